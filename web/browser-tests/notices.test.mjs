import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { screenshot, startHarness } from './harness.mjs';

let harness;
before(async () => {
  harness = await startHarness();
});
after(() => harness?.close());

const preferencesKey = 'vorlen-launcher:maravelvorlen:preferences:v1';
const smallest = { width: 780, height: 640 };
const status = {
  installed: null,
  installPath: '/home/player/.local/share/games.maravelvorlen.launcher/library',
  configured: true,
  platform: 'linux-x86_64',
  running: false,
};
const release = { version: '1.5.0', sequence: 7, notes: '', totalBytes: 3_100_000, downloadBytes: 2_000_000, updateAvailable: true };

const connectionFailure = { error: 'error sending request for url (https://content.test/chunks/x)', delay: 20 };

// The launcher window (by default at its smallest) in the given language,
// with an install started. By default it fails to connect: the error banner
// shows the language's sentence (a long one in German); a held install runs.
async function startInstall(language, { install = connectionFailure, viewport = smallest } = {}) {
  const opened = await harness.openPage({
    viewport,
    storage: { [preferencesKey]: `{"reducedEffects":false,"language":"${language}","graphicsApi":"automatic"}` },
    shell: {
      replies: {
        get_system_languages: { value: [] },
        get_status: { value: status },
        check_release: { value: release },
        install_game: install,
      },
    },
  });
  await opened.page.locator('.play-button:not(:disabled)').waitFor({ timeout: 60_000 });
  await opened.page.locator('.play-button').click();
  if (install.hold) await opened.page.waitForFunction(() => window.__shellHeld('install_game') > 0);
  else await opened.page.locator('.feedback.error').waitFor();
  return opened;
}

// Each word of the element's text, and on how many lines it lies.
const linesPerWord = (locator) =>
  locator.evaluate((element) => {
    const node = element.firstChild;
    const words = [];
    for (const match of node.textContent.matchAll(/\S+/g)) {
      const range = document.createRange();
      range.setStart(node, match.index);
      range.setEnd(node, match.index + match[0].length);
      const tops = new Set([...range.getClientRects()].map((rect) => Math.round(rect.top)));
      words.push({ word: match[0], lines: tops.size });
    }
    return words;
  });

const overlaps = (a, b) => a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;

describe('notices', () => {
  it('break between words, split only a word too long for a line, and never cover the main button', async () => {
    const { page, context } = await startInstall('de');
    const banner = page.locator('.feedback');
    const text = page.locator('.feedback-text');
    assert.match(await text.innerText(), /versuche es erneut/);
    assert.ok((await text.boundingBox()).height > 30, 'the sentence takes several lines');
    for (const { word, lines } of await linesPerWord(text)) assert.equal(lines, 1, `"${word}" is split`);

    const [notice, button] = await Promise.all([banner.boundingBox(), page.locator('.play-button').boundingBox()]);
    assert.ok(!overlaps(notice, button), `notice ${JSON.stringify(notice)} covers the button ${JSON.stringify(button)}`);
    assert.ok(notice.x >= 0 && notice.x + notice.width <= smallest.width);
    await screenshot(page, 'notice-german-780');

    // A word longer than the line is split, and nothing spills out.
    await text.evaluate((element) => {
      element.textContent = `Ordner /${'Verzeichnisname'.repeat(30)}/spiel nicht gefunden`;
    });
    const spill = await text.evaluate((element) => element.scrollWidth - element.clientWidth);
    assert.equal(spill, 0);
    const long = await banner.boundingBox();
    assert.ok(long.x >= 0 && long.x + long.width <= smallest.width, JSON.stringify(long));
    const words = await linesPerWord(text);
    assert.ok(words.find(({ word }) => word.length > 100).lines > 1);
    assert.deepEqual(words.filter(({ word, lines }) => word.length < 30 && lines > 1), []);
    await context.close();
  });

  it('raised inside the help dialog are readable and dismissable while it is open', async () => {
    const { page, context, errors } = await startInstall('en');
    await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: harness.url });
    await page.locator('.feedback').getByRole('button', { name: 'Help & support' }).click();
    const dialog = page.locator('dialog[open]');
    await dialog.getByRole('heading', { name: 'Help & support' }).waitFor();

    await dialog.getByRole('button', { name: 'Copy support details' }).click();
    const notice = page.getByRole('status').filter({ hasText: 'Support details copied.' });
    await notice.waitFor();
    const box = await notice.boundingBox();
    const onTop = await page.evaluate(
      ([x, y]) => document.elementFromPoint(x, y)?.closest('.feedback')?.textContent ?? null,
      [box.x + box.width / 2, box.y + box.height / 2],
    );
    assert.equal(onTop, 'Support details copied.');
    const viewport = page.viewportSize();
    assert.ok(box.y >= 0 && box.y + box.height <= viewport.height);
    await screenshot(page, 'notice-in-help-dialog');

    await notice.getByRole('button', { name: 'Dismiss' }).click();
    await notice.waitFor({ state: 'detached' });
    assert.equal(await dialog.count(), 1, 'the dialog stays open');
    assert.deepEqual(errors, []);
    await context.close();
  });
});

// The dialog's own controls and its box, each by its position among them.
const dialogLayout = (page) =>
  page.evaluate(() => {
    const dialog = document.querySelector('dialog[open]');
    const controls = dialog.querySelectorAll('button, [role="switch"], [role="combobox"], code, h2, h3');
    return [dialog, ...controls]
      .filter((element) => !element.closest('.feedback'))
      .map((element) => {
        const { x, y, width, height } = element.getBoundingClientRect();
        return { x, y, width, height };
      });
  });

describe('over an open dialog', () => {
  const installed = { ...status, installed: '1.5.0' };
  // An install that ends while the player looks at the settings: in a
  // window where the dialog has room to spare, and in the smallest, where it
  // fills the height.
  const cases = [
    { language: 'en', viewport: { width: 1180, height: 780 }, outcome: { value: installed }, role: 'status' },
    { language: 'de', viewport: smallest, outcome: { error: 'error sending request for url (https://content.test/x)' }, role: 'alert' },
  ];
  for (const { language, viewport, outcome, role } of cases) {
    it(`leave the settings where they were and cover none of them (${role}, ${language}, ${viewport.height} px high)`, async () => {
      const { page, context, errors } = await startInstall(language, { install: { hold: true }, viewport });
      await page.locator('.settings-button').click();
      await page.locator('dialog[open] .setting-row').first().waitFor();
      const before = await dialogLayout(page);

      await page.evaluate((answer) => window.__shellSettle('install_game', answer), outcome);
      const notice = page.getByRole(role);
      await notice.waitFor();
      assert.deepEqual(await dialogLayout(page), before);
      const box = await notice.boundingBox();
      assert.ok(!overlaps(box, before[0]), `notice ${JSON.stringify(box)} covers the dialog ${JSON.stringify(before[0])}`);
      assert.ok(box.y >= 0 && box.y + box.height <= viewport.height && box.x >= 0 && box.x + box.width <= viewport.width);
      const onTop = await page.evaluate(
        ([x, y]) => document.elementFromPoint(x, y)?.closest('.feedback') !== null,
        [box.x + box.width / 2, box.y + box.height / 2],
      );
      assert.ok(onTop);
      await screenshot(page, `notice-over-settings-${viewport.height}`);
      assert.deepEqual(errors, []);
      await context.close();
    });
  }

  it('hides the help button’s tooltip once the help dialog opens', async () => {
    const { page, context } = await harness.openPage();
    const help = page.locator('.help-button');
    const tooltip = help.getByRole('tooltip', { includeHidden: true });
    await help.hover();
    await tooltip.waitFor({ state: 'visible' });
    assert.equal(await tooltip.textContent(), 'Help & support');

    await help.click();
    await page.locator('dialog[open]').getByRole('heading', { name: 'Help & support' }).waitFor();
    assert.equal(await tooltip.isVisible(), false);
    await context.close();
  });
});
