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
const focusedText = (page) => page.evaluate(() => document.activeElement?.textContent ?? null);

async function openSettings(page) {
  await page.getByRole('button', { name: 'Settings' }).click();
  await page.locator('dialog[open] #dialog-heading').waitFor(patience);
}

describe('settings view', () => {
  it('is worked by keyboard: drop-down, switch and the two Escapes', async () => {
    const { page, context, errors } = await harness.openPage();
    await openSettings(page);
    const dialog = page.locator('dialog');
    const trigger = dialog.getByRole('combobox', { name: 'Graphics API' });

    await trigger.focus();
    await page.keyboard.press('ArrowDown');
    await dialog.getByRole('listbox', { name: 'Graphics API' }).waitFor(patience);
    assert.equal(await focusedText(page), 'Automatic');
    await page.keyboard.press('End');
    assert.equal(await focusedText(page), 'DirectX 12');
    await page.keyboard.press('ArrowDown');
    assert.equal(await focusedText(page), 'Automatic');
    await page.keyboard.press('ArrowDown');
    await screenshot(page, 'settings-select-open');
    await page.keyboard.press('Enter');
    assert.equal(await trigger.textContent(), 'Vulkan');
    assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('role')), 'combobox');

    // Escape with the list open closes only the list.
    await page.keyboard.press('Space');
    await dialog.getByRole('listbox').waitFor(patience);
    await page.keyboard.press('Escape');
    await dialog.getByRole('listbox').waitFor({ state: 'detached', ...patience });
    assert.equal(await dialog.evaluate((node) => node.open), true);

    // The switch is next in the tab order; Space turns reduced effects on.
    await page.keyboard.press('Tab');
    assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('role')), 'switch');
    await page.keyboard.press('Space');
    await page.locator('.app-shell.reduced-effects').waitFor(patience);
    assert.equal(await page.getByRole('switch').getAttribute('aria-checked'), 'true');
    await screenshot(page, 'settings-preview-reduced-effects');

    assert.deepEqual(JSON.parse(await page.evaluate((key) => localStorage.getItem(key), preferencesKey)), {
      reducedEffects: true,
      language: 'en',
      graphicsApi: 'vulkan',
    });

    // The preview has no folder and no back end to ask.
    assert.equal(await dialog.locator('.setting-block code').textContent(), 'Available in the desktop app.');
    for (const name of ['Change folder', 'Check for updates', 'Repair files', 'Check']) {
      assert.equal(await dialog.getByRole('button', { name, exact: true }).isDisabled(), true, name);
    }

    await page.keyboard.press('Escape');
    await page.locator('dialog[open]').waitFor({ state: 'detached', ...patience });
    assert.deepEqual(errors, []);
    await context.close();
  });

  it('draws the rows, the switch and the drop-down as designed', async () => {
    const { page, context } = await harness.openPage();
    await openSettings(page);
    const look = (selector, names) =>
      page.locator(selector).first().evaluate((node, properties) => {
        const style = getComputedStyle(node);
        return Object.fromEntries(properties.map((name) => [name, style.getPropertyValue(name)]));
      }, names);
    const select = await page.locator('.setting-row .settings-select').boundingBox();
    assert.equal(select.width, 170);
    const knobOff = await page.locator('.switch span').boundingBox();
    await page.getByRole('switch').click();
    const knobOn = await page.locator('.switch span').boundingBox();
    assert.equal(knobOn.x - knobOff.x, 13);
    assert.deepEqual(await look('.switch', ['background-color', 'width', 'height']), {
      'background-color': 'rgb(63, 157, 255)',
      width: '36px',
      height: '21px',
    });
    assert.deepEqual(await look('.setting-row:last-child', ['border-bottom-width', 'padding-bottom']), {
      'border-bottom-width': '0px',
      'padding-bottom': '0px',
    });
    await context.close();
  });
});
