import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { screenshot, startHarness } from './harness.mjs';

let harness;
before(async () => {
  harness = await startHarness();
});
after(() => harness?.close());

const patience = { timeout: 60_000 };
const smallest = { width: 780, height: 640 };
const fresh = {
  installed: null,
  installPath: '/home/player/.local/share/games.maravelvorlen.launcher/library',
  configured: true,
  platform: 'linux-x86_64',
  running: false,
};
const installed = { ...fresh, installed: '1.4.0' };
const release = { version: '1.5.0', sequence: 7, notes: '', totalBytes: 3_100_000_000, downloadBytes: 2_000_000_000, updateAvailable: true };
const current = { ...release, updateAvailable: false };
const pausedText = 'Download paused. Verified chunks are saved; choose Resume to continue.';
const progress = { phase: 'installing', completed: 1_302_000_000, total: 3_100_000_000, downloaded: 1_302_000_000, reused: 0, message: '' };

// Every offered language, in the menu's order.
const languages = ['en', 'de', 'tr', 'fr', 'it', 'nl', 'hu', 'es', 'pt', 'pl', 'ro', 'bg', 'cs', 'pt-BR', 'es-AR', 'sq'];

const clickMain = (page) => page.locator('.play-button:not(:disabled)').click();
const waitForHeld = (page, name) => page.waitForFunction((command) => window.__shellHeld(command) > 0, name, patience);

// Each state of the main screen: the back end's replies and the steps that
// lead there from the first status.
const states = [
  { name: 'install', status: fresh, check: release },
  {
    name: 'download running',
    status: fresh,
    check: release,
    install: { hold: true },
    async reach(page) {
      await clickMain(page);
      await waitForHeld(page, 'install_game');
      await page.evaluate((payload) => window.__shellEmit('install-progress', payload), progress);
      await page.locator('.download-panel progress[value="42"]').waitFor(patience);
    },
  },
  {
    name: 'download paused',
    status: fresh,
    check: release,
    install: { error: pausedText },
    async reach(page) {
      await clickMain(page);
      await page.getByRole('status').waitFor(patience);
    },
  },
  { name: 'update offered', status: installed, check: release },
  { name: 'play', status: installed, check: current },
  {
    name: 'error notice',
    status: fresh,
    check: release,
    install: { error: 'error sending request for url (https://content.test/chunks/x)' },
    async reach(page) {
      await clickMain(page);
      await page.getByRole('alert').waitFor(patience);
    },
  },
];

// Where the main button lies and whether anything of the sidebar is hidden.
function measure(page) {
  return page.evaluate(() => {
    const box = document.querySelector('.play-button').getBoundingClientRect();
    const sidebar = document.querySelector('.launcher-sidebar');
    const hit = document.elementFromPoint(box.x + box.width / 2, box.y + box.height / 2);
    return {
      box: { top: box.top, bottom: box.bottom, left: box.left, right: box.right },
      hidden: sidebar.scrollHeight - sidebar.clientHeight,
      onTop: hit?.closest('.play-button') !== null,
    };
  });
}

async function chooseLanguage(page, code) {
  await page.locator('.language-trigger').click();
  await page.locator(`#language-menu [lang="${code}"]`).click();
  await page.locator('#language-menu').waitFor({ state: 'detached' });
}

describe('the smallest window', () => {
  for (const { name, status, check, install, reach } of states) {
    it(`shows the whole main button in every language: ${name}`, async () => {
      const { page, context, errors } = await harness.openPage({
        viewport: smallest,
        reducedMotion: 'reduce',
        shell: {
          replies: {
            get_system_languages: { value: [] },
            get_status: { value: status },
            check_release: { value: check },
            ...(install && { install_game: install }),
          },
        },
      });
      const settled = check.updateAvailable ? 'Update available' : 'Ready to play';
      await page.locator('.launch-status').filter({ hasText: settled }).waitFor(patience);
      await reach?.(page);

      const faults = [];
      for (const code of languages) {
        await chooseLanguage(page, code);
        const { box, hidden, onTop } = await measure(page);
        const inside = box.top >= 0 && box.left >= 0 && box.bottom <= smallest.height && box.right <= smallest.width;
        if (!inside || hidden > 0 || !onTop) faults.push({ code, box, hidden, onTop });
        if (code === 'hu') await screenshot(page, `smallest-${name.replaceAll(' ', '-')}-${code}`);
      }
      assert.deepEqual(faults, []);
      assert.deepEqual(errors, []);
      await context.close();
    });
  }
});
