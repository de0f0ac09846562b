import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { screenshot, startHarness } from './harness.mjs';

let harness;
before(async () => {
  harness = await startHarness();
});
after(() => harness?.close());

const preferencesKey = 'vorlen-launcher:maravelvorlen:preferences:v1';

function styleOf(page, selector, properties) {
  return page.locator(selector).first().evaluate((node, names) => {
    const style = getComputedStyle(node);
    return Object.fromEntries(names.map((name) => [name, style.getPropertyValue(name)]));
  }, properties);
}

describe('layout grid', () => {
  const cases = [
    { width: 1180, height: 780, sidebar: 342, columns: 2, sceneTop: '24px' },
    { width: 1001, height: 780, sidebar: 342, columns: 2, sceneTop: '24px' },
    { width: 1000, height: 780, sidebar: 300, columns: 2, sceneTop: '20px' },
    { width: 780, height: 700, sidebar: 300, columns: 2, sceneTop: '14px' },
    { width: 780, height: 711, sidebar: 300, columns: 2, sceneTop: '20px' },
    { width: 701, height: 780, sidebar: 300, columns: 2, sceneTop: '20px' },
    { width: 700, height: 780, sidebar: 700, columns: 1, sceneTop: '22px' },
  ];
  for (const { width, height, sidebar, columns, sceneTop } of cases) {
    it(`at ${width} x ${height}`, async () => {
      const { page, context } = await harness.openPage({ viewport: { width, height } });
      const aside = await page.locator('.launcher-sidebar').boundingBox();
      const titlebar = await page.locator('.titlebar').boundingBox();
      assert.equal(aside.width, sidebar);
      assert.equal(titlebar.height, 46);
      if (columns === 2) {
        assert.equal(titlebar.x, sidebar);
        assert.equal(aside.y, 0);
      } else {
        assert.equal(titlebar.x, 0);
        assert.equal(aside.y, 46);
      }
      assert.equal((await styleOf(page, '.scene', ['padding-top']))['padding-top'], sceneTop);
      await context.close();
    });
  }
});

describe('reduced effects', () => {
  it('turns glass into solid panels without blur and stills the nebulae', async () => {
    const { page, context } = await harness.openPage({
      storage: { [preferencesKey]: '{"reducedEffects":true,"language":"en","graphicsApi":"automatic"}' },
    });
    for (const selector of ['.launcher-sidebar', '.settings-button', '.language-trigger']) {
      const style = await styleOf(page, selector, ['background-color', 'background-image', 'backdrop-filter']);
      assert.deepEqual(
        style,
        { 'background-color': 'rgb(10, 19, 36)', 'background-image': 'none', 'backdrop-filter': 'none' },
        selector,
      );
    }
    // Hover only changes the border of a glass button.
    await page.locator('.settings-button').hover();
    assert.equal((await styleOf(page, '.settings-button', ['background-color']))['background-color'], 'rgb(10, 19, 36)');
    const nebula = await styleOf(page, '.nebula-primary', ['filter', 'opacity']);
    assert.deepEqual(nebula, { filter: 'none', opacity: '0.2' });
    await screenshot(page, 'preview-reduced-effects');
    await context.close();
  });

  it('keeps the glass blur by default', async () => {
    const { page, context } = await harness.openPage();
    const style = await styleOf(page, '.settings-button', ['backdrop-filter']);
    assert.equal(style['backdrop-filter'], 'blur(24px) saturate(1.25)');
    assert.equal((await styleOf(page, '.nebula-primary', ['opacity']))['opacity'], '0.12');
    await context.close();
  });
});
