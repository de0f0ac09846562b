import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { screenshot, startHarness } from './harness.mjs';

let harness;
before(async () => {
  harness = await startHarness();
});
after(() => harness?.close());

const box = (page, selector) => page.locator(selector).first().boundingBox();

describe('browser preview', () => {
  it('draws the frame at the default window size without window controls', async () => {
    const { page, context, errors } = await harness.openPage();
    await page.locator('.app-shell').waitFor();
    assert.equal(await page.title(), 'Maravel Vorlen');
    assert.equal((await box(page, '.launcher-sidebar')).width, 342);
    assert.equal((await box(page, '.titlebar')).height, 46);
    assert.equal(await page.locator('.window-controls').count(), 0);
    for (const name of ['Settings', 'Language', 'Help & support']) {
      assert.ok(await page.getByRole('button', { name, exact: true }).isVisible(), name);
    }
    assert.equal(await page.locator('.game-logo').getAttribute('alt'), 'Maravel Vorlen');
    const dragRegions = await page.locator('[data-drag-region]').evaluateAll((nodes) =>
      nodes.map((node) => node.className),
    );
    assert.deepEqual(dragRegions, ['drag-area', 'sidebar-brand', 'game-logo']);
    await screenshot(page, 'preview-frame');
    assert.deepEqual(errors, []);
    await context.close();
  });

  it('opens and closes the one dialog by button, Escape and backdrop', async () => {
    const { page, context } = await harness.openPage();
    const dialog = page.locator('dialog');
    await page.getByRole('button', { name: 'Settings', exact: true }).click();
    await dialog.getByRole('heading', { name: 'Settings' }).waitFor();
    await page.keyboard.press('Escape');
    assert.equal(await dialog.evaluate((node) => node.open), false);

    await page.getByRole('button', { name: 'Help & support' }).click();
    await dialog.getByRole('heading', { name: 'Help & support' }).waitFor();
    // A click at the window's corner lands on the backdrop, outside the body.
    await page.mouse.click(5, 770);
    assert.equal(await dialog.evaluate((node) => node.open), false);

    await page.getByRole('button', { name: 'Settings', exact: true }).click();
    await dialog.getByRole('button', { name: 'Close dialog' }).click();
    assert.equal(await dialog.evaluate((node) => node.open), false);
    await context.close();
  });

  it('lays the language menu out as two columns of every language', async () => {
    const { page, context } = await harness.openPage();
    await page.getByRole('button', { name: 'Language' }).click();
    const items = page.getByRole('menuitemradio');
    assert.equal(await items.count(), 16);
    assert.equal(await page.getByRole('menuitemradio', { name: 'English' }).getAttribute('aria-checked'), 'true');
    const first = await items.nth(0).boundingBox();
    const second = await items.nth(1).boundingBox();
    assert.equal(first.y, second.y);
    assert.ok(second.x > first.x);
    await screenshot(page, 'preview-language-menu');
    await context.close();
  });
});

describe('language menu keys', () => {
  const focusedLabel = (page) => page.evaluate(() => document.activeElement?.textContent ?? '');

  it('moves by row and column with wrap-around, types ahead and closes on Escape and Tab', async () => {
    const { page, context } = await harness.openPage();
    const trigger = page.locator('.language-trigger');
    await trigger.focus();
    await page.keyboard.press('ArrowDown');
    assert.equal(await focusedLabel(page), 'English');

    const steps = [
      ['End', 'Shqip'],
      ['ArrowDown', 'Deutsch'],
      ['ArrowLeft', 'English'],
      ['ArrowUp', 'Español (Argentina)'],
      ['Home', 'English'],
      ['p', 'Português'],
      ['p', 'Polski'],
      ['p', 'Português (Brasil)'],
      ['p', 'Português'],
      ['б', 'Български'],
      ['c', 'Български'],
    ];
    for (const [key, expected] of steps) {
      if (/^[A-Za-z]/.test(key)) await page.keyboard.press(key);
      // Keys outside the US layout arrive as a bare key event.
      else
        await page.evaluate((name) => {
          const event = new KeyboardEvent('keydown', { key: name, bubbles: true, cancelable: true });
          document.activeElement.dispatchEvent(event);
        }, key);
      assert.equal(await focusedLabel(page), expected, `after ${key}`);
    }

    await page.keyboard.press('Escape');
    assert.equal(await page.locator('#language-menu').count(), 0);
    assert.equal(await page.evaluate(() => document.activeElement?.className), 'language-trigger glass');

    await trigger.click();
    await page.keyboard.press('Tab');
    assert.equal(await page.locator('#language-menu').count(), 0);

    await trigger.click();
    await page.keyboard.press('ArrowRight');
    await page.keyboard.press('Enter');
    assert.equal(await trigger.textContent(), 'DE');
    await context.close();
  });
});

describe('inside the launcher window', () => {
  it('drives the window buttons and reports a refused one', async () => {
    const { page, context } = await harness.openPage({
      shell: {
        replies: {
          get_system_languages: { value: [] },
          get_status: {
            value: { installed: null, installPath: '/tmp/x', configured: false, platform: 'linux-x86_64', running: false },
          },
        },
        windowFailures: { minimize: 'Command plugin:window|minimize not allowed by ACL' },
      },
    });
    await page.getByRole('button', { name: 'Maximize or restore window' }).click();
    await page.getByRole('button', { name: 'Close launcher' }).click();
    const calls = await page.evaluate(() => window.__shellCalls.map((call) => call.name));
    assert.ok(calls.includes('window.toggleMaximize'));
    assert.ok(calls.includes('window.close'));
    assert.equal(await page.locator('.feedback').count(), 0);

    await page.getByRole('button', { name: 'Minimize window' }).click();
    await page.locator('.feedback.error').waitFor();
    await screenshot(page, 'desktop-window-error');
    await context.close();
  });
});
