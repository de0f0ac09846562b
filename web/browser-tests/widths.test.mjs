import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { screenshot, startHarness } from './harness.mjs';

let harness;
before(async () => {
  harness = await startHarness();
});
after(() => harness?.close());

const patience = { timeout: 60_000 };
const preferencesKey = 'vorlen-launcher:maravelvorlen:preferences:v1';

// The news area and the settings dialog at the window's default size, at the
// medium breakpoint and in one column; screenshots of each are kept.
describe('news and settings across widths', () => {
  const cases = [
    { width: 1180, height: 780, slide: 660, scrolls: false },
    { width: 1000, height: 780, slide: 1000 - 300 - 44, scrolls: false },
    { width: 700, height: 780, slide: 660, scrolls: true },
    { width: 600, height: 780, slide: 600 - 32, scrolls: true },
  ];
  for (const { width, height, slide, scrolls } of cases) {
    it(`at ${width} px wide`, async () => {
      const { page, context, errors } = await harness.openPage({ viewport: { width, height }, reducedMotion: 'reduce' });
      const box = await page.locator('.news-slide').boundingBox();
      assert.equal(box.width, slide);
      assert.ok(Math.abs(box.height - (slide * 9) / 16) < 0.01, `${box.height}`);
      const documentScrolls = await page.evaluate(() => document.documentElement.scrollHeight > innerHeight);
      assert.equal(documentScrolls, scrolls);
      await screenshot(page, `layout-${width}`);

      await page.getByRole('button', { name: 'Settings' }).click();
      await page.locator('dialog[open] .setting-row').first().waitFor(patience);
      const dialog = await page.locator('dialog').boundingBox();
      assert.equal(dialog.width, Math.min(580, width - 32));
      await screenshot(page, `settings-${width}`);
      assert.deepEqual(errors, []);
      await context.close();
    });
  }

  it('with reduced effects: solid slide and controls, nothing moving', async () => {
    const { page, context } = await harness.openPage({
      storage: { [preferencesKey]: '{"reducedEffects":true,"language":"en","graphicsApi":"automatic"}' },
    });
    await page.locator('.news-carousel[data-paused="true"]').waitFor(patience);
    for (const selector of ['.news-slide', '.carousel-pause']) {
      const style = await page.locator(selector).evaluate((node) => {
        const computed = getComputedStyle(node);
        return { background: computed.backgroundColor, image: computed.backgroundImage, filter: computed.backdropFilter };
      });
      assert.deepEqual(style, { background: 'rgb(10, 19, 36)', image: 'none', filter: 'none' }, selector);
    }
    const knob = await page.evaluate(() => {
      const probe = document.createElement('span');
      probe.className = 'spin';
      document.querySelector('.app-shell').append(probe);
      return getComputedStyle(probe).animationName;
    });
    assert.equal(knob, 'none');
    await screenshot(page, 'news-reduced-effects');
    await context.close();
  });
});
