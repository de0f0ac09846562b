import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { screenshot, startHarness } from './harness.mjs';

let harness;
before(async () => {
  harness = await startHarness();
});
after(() => harness?.close());

const fresh = {
  installed: null,
  installPath: 'C:\\Users\\Player\\AppData\\Local\\games.maravelvorlen.launcher\\library',
  configured: true,
  platform: 'windows-x86_64',
  running: false,
};
const installed = { ...fresh, installed: '1.5.0' };
const release = { version: '1.5.0', sequence: 7, notes: '', totalBytes: 3_100_000_000, downloadBytes: 2_000_000_000, updateAvailable: true };
const pausedText = 'Download paused. Verified chunks are saved; choose Resume to continue.';

const progress = (phase, completed, downloaded, reused) => ({
  phase,
  completed,
  total: 3_100_000_000,
  downloaded,
  reused,
  message: '',
});

const emit = (page, event, payload) => page.evaluate(([name, body]) => window.__shellEmit(name, body), [event, payload]);
const settle = (page, name, spec) => page.evaluate(([command, answer]) => window.__shellSettle(command, answer), [name, spec]);
const callsOf = (page, name) => page.evaluate((command) => window.__shellCalls.filter((call) => call.name === command), name);
const waitForHeld = (page, name) => page.waitForFunction((command) => window.__shellHeld(command) > 0, name);
const text = (page, selector) => page.locator(selector).first().innerText();

async function expectText(page, selector, expected) {
  const locator = page.locator(selector).first();
  await locator.filter({ hasText: expected }).waitFor({ timeout: 10_000 });
  return locator.innerText();
}

describe('the launcher screen in the launcher window', () => {
  it('shows no installation state before the first status answer', async () => {
    const { page, context, errors } = await harness.openPage({
      shell: {
        replies: {
          get_system_languages: { value: [] },
          get_status: [{ hold: true }, { value: { ...installed, installed: '2.0.0' } }],
          check_release: { value: { ...release, version: '2.0.0', updateAvailable: false } },
        },
      },
    });
    await waitForHeld(page, 'get_status');
    const main = page.locator('.play-button');
    await main.waitFor();
    const zone = await text(page, '.launch-zone');
    assert.doesNotMatch(zone, /not installed|install game|ready to/i);
    assert.match(await text(page, '.build-versions'), /^Game Loading…/);
    assert.equal(await text(page, '.launch-status'), 'LOADING…');
    assert.equal(await main.innerText(), 'LOADING…');
    assert.equal(await main.isDisabled(), true);
    await screenshot(page, 'desktop-awaiting-status');

    await settle(page, 'get_status', { value: { ...installed, installed: '2.0.0' } });
    await expectText(page, '.launch-status', 'Ready to play');
    assert.equal(await main.innerText(), 'PLAY NOW');
    assert.match(await text(page, '.build-versions'), /^Game 2\.0\.0/);
    assert.deepEqual(errors, []);
    await context.close();
  });

  it('installs with live progress, pauses and resumes', async () => {
    const { page, context, errors } = await harness.openPage({
      shell: {
        replies: {
          get_system_languages: { value: [] },
          get_status: { value: fresh },
          check_release: { value: release },
          install_game: { hold: true },
          pause_download: { value: null },
        },
      },
    });
    await expectText(page, '.launch-status', 'Update available');
    const main = page.locator('.play-button');
    assert.equal(await main.innerText(), 'INSTALL GAME');

    await main.click();
    await waitForHeld(page, 'install_game');
    await expectText(page, '.download-panel', 'Connecting…');
    assert.match(await text(page, '.download-panel'), /0% · 0\.0 MB \/ 0\.0 MB/);
    assert.equal(await main.isDisabled(), true);

    await emit(page, 'install-progress', progress('checking', 0, 0, 0));
    await expectText(page, '.download-panel', 'Checking the signed release…');
    await emit(page, 'install-progress', progress('installing', 1_302_000_000, 1_302_000_000, 0));
    const panel = await expectText(page, '.download-panel', '42% · 1.3 GB / 3.1 GB');
    assert.match(panel, /Downloaded: 1\.3 GB/);
    assert.match(panel, /0\.0 MB reused/);
    assert.equal(await page.locator('.download-progress').evaluate((bar) => bar.value), 42);
    await screenshot(page, 'desktop-install-progress');

    await page.getByRole('button', { name: 'Pause', exact: true }).click();
    assert.equal((await callsOf(page, 'pause_download')).length, 1);
    await settle(page, 'install_game', { error: pausedText });
    await expectText(page, '.launch-status', 'Download paused');
    assert.equal(await main.innerText(), 'RESUME DOWNLOAD');
    assert.match(await text(page, '.feedback'), /Download paused\. Your progress is saved\./);
    assert.equal(await page.locator('.feedback.error').count(), 0);
    assert.equal(await page.locator('.download-panel').count(), 0);
    await screenshot(page, 'desktop-paused');

    await main.click();
    await waitForHeld(page, 'install_game');
    await expectText(page, '.launch-status', 'Installing game');
    assert.equal(await page.locator('.feedback').count(), 0);
    // The resumed install starts from the paused figures, not from nothing.
    assert.match(await text(page, '.download-panel'), /42% · 1\.3 GB \/ 3\.1 GB/);
    await emit(page, 'install-progress', progress('installing', 2_480_000_000, 1_302_000_000, 1_178_000_000));
    await expectText(page, '.download-panel', '1.2 GB reused');
    await emit(page, 'install-progress', progress('complete', 3_100_000_000, 1_922_000_000, 1_178_000_000));
    await expectText(page, '.download-panel', 'Verified and ready to play.');

    await page.evaluate(([status, check]) => {
      window.__shellReplies.get_status = { value: status };
      window.__shellReplies.check_release = { value: check };
    }, [installed, { ...release, updateAvailable: false }]);
    await settle(page, 'install_game', { value: installed });
    await expectText(page, '.launch-status', 'Ready to play');
    assert.equal(await main.innerText(), 'PLAY NOW');
    assert.match(await text(page, '.build-versions'), /Game 1\.5\.0/);
    assert.match(await text(page, '.feedback'), /All files verified\. You’re ready to play\./);
    assert.equal((await callsOf(page, 'install_game')).length, 2);
    await screenshot(page, 'desktop-installed');
    assert.deepEqual(errors, []);
    await context.close();
  });

  it('shows a failure as its sentence and keeps the details for the help view', async () => {
    const failure =
      'Not enough free disk space. At least 3.3 GB is needed to safely stage and verify this update.';
    const { page, context } = await harness.openPage({
      shell: {
        replies: {
          get_system_languages: { value: [] },
          get_status: { value: fresh },
          check_release: { value: release },
          install_game: { error: failure, delay: 50 },
        },
      },
    });
    await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: harness.url });
    await expectText(page, '.launch-status', 'Update available');
    await page.locator('.play-button').click();
    const banner = page.getByRole('alert');
    await banner.waitFor();
    assert.match(await banner.innerText(), /Not enough disk space\. Free up some space and try again\./);
    assert.doesNotMatch(await banner.innerText(), /3\.3 GB/);
    await screenshot(page, 'desktop-install-failure');

    await banner.getByRole('button', { name: 'Help & support' }).click();
    const dialog = page.locator('dialog');
    await dialog.getByRole('heading', { name: 'Help & support' }).waitFor();
    assert.equal(await page.getByRole('alert').count(), 0);
    assert.match(await dialog.locator('.last-error-summary').innerText(), /Not enough disk space/);
    const details = JSON.parse(await dialog.locator('#diagnostics').inputValue());
    assert.deepEqual(Object.keys(details), [
      'game',
      'launcher',
      'channel',
      'platform',
      'installed',
      'installPath',
      'graphicsApi',
      'lastError',
    ]);
    assert.equal(details.installed, null);
    assert.equal(details.lastError.code, 'diskSpace');
    assert.equal(details.lastError.operation, 'installing');
    assert.equal(details.lastError.details, failure);
    await screenshot(page, 'desktop-help-view');

    await dialog.getByRole('button', { name: 'Copy support details' }).click();
    await expectText(page, '.feedback', 'Support details copied.');
    const copied = await page.evaluate(() => navigator.clipboard.readText());
    assert.deepEqual(JSON.parse(copied), details);

    // The last error outlives a restart, offered in the help view only.
    await page.reload();
    await expectText(page, '.launch-status', 'Update available');
    assert.equal(await page.getByRole('alert').count(), 0);
    await page.getByRole('button', { name: 'Help & support' }).click();
    assert.match(await dialog.locator('.last-error-summary').innerText(), /Not enough disk space/);
    await context.close();
  });

  it('offers a launcher update and shows its download', async () => {
    const { page, context, errors } = await harness.openPage({
      shell: {
        replies: {
          get_system_languages: { value: [] },
          get_status: { value: installed },
          check_release: { value: { ...release, updateAvailable: false } },
          check_launcher_update: { value: '0.2.0' },
          install_launcher_update: { hold: true },
        },
      },
    });
    const banner = page.locator('.launcher-update');
    await expectText(page, '.launcher-update', 'Launcher 0.2.0 is ready.');
    assert.equal((await callsOf(page, 'check_launcher_update')).length, 1);
    await screenshot(page, 'desktop-launcher-update-offer');

    await banner.getByRole('button', { name: 'Update & restart' }).click();
    await waitForHeld(page, 'install_launcher_update');
    assert.deepEqual((await callsOf(page, 'install_launcher_update'))[0].args, { version: '0.2.0' });
    await expectText(page, '.launcher-update', 'Downloading launcher update · 0 MB');
    assert.equal(await banner.getByRole('button', { name: 'Dismiss launcher update' }).isDisabled(), true);
    assert.equal(await page.locator('.play-button').innerText(), 'UPDATING LAUNCHER');

    await emit(page, 'launcher-update-progress', { downloaded: 12_345_678, total: 40_000_000, installing: false });
    await expectText(page, '.launcher-update', 'Downloading launcher update · 12.3 MB');
    await screenshot(page, 'desktop-launcher-update-download');
    await emit(page, 'launcher-update-progress', { downloaded: 40_000_000, total: 40_000_000, installing: true });
    await expectText(page, '.launcher-update', 'Installing launcher update…');

    // The update banner sits above the feedback banner.
    await settle(page, 'install_launcher_update', { error: 'Download request failed with status: 404 Not Found' });
    await expectText(page, '.launcher-update', 'Launcher 0.2.0 is ready.');
    await page.getByRole('alert').waitFor();
    assert.match(await page.getByRole('alert').innerText(), /Couldn't connect/);
    const [update, feedback] = await Promise.all([banner.boundingBox(), page.locator('.feedback').boundingBox()]);
    assert.equal(update.y + update.height, 780 - 18);
    assert.ok(feedback.y + feedback.height <= 780 - 22);
    const onTop = await page.evaluate(([x, y]) => document.elementFromPoint(x, y)?.closest('.launcher-update') !== null, [
      update.x + update.width / 2,
      update.y + update.height / 2,
    ]);
    assert.ok(onTop);
    await screenshot(page, 'desktop-launcher-update-failed');

    await banner.getByRole('button', { name: 'Dismiss launcher update' }).click();
    assert.equal(await banner.count(), 0);
    assert.deepEqual(errors, []);
    await context.close();
  });
});

describe('the launch zone’s looks', () => {
  it('keeps the main button’s own disabled look and label size at every width', async () => {
    const { page, context } = await harness.openPage();
    const main = page.locator('.play-button');
    await main.waitFor();
    assert.equal(await main.isDisabled(), true);
    const look = await main.evaluate((button) => {
      const style = getComputedStyle(button);
      return [style.backgroundColor, style.color, style.opacity];
    });
    assert.deepEqual(look, ['rgb(36, 49, 74)', 'rgb(147, 161, 186)', '1']);
    for (const width of [1180, 1000, 700]) {
      await page.setViewportSize({ width, height: 780 });
      assert.equal(await page.locator('.play-label').evaluate((label) => getComputedStyle(label).fontSize), '25px');
    }
    await context.close();
  });

  it('stills the spinner with reduced effects', async () => {
    const { page, context } = await harness.openPage({
      storage: { 'vorlen-launcher:maravelvorlen:preferences:v1': '{"reducedEffects":true}' },
      shell: {
        replies: {
          get_system_languages: { value: [] },
          get_status: { value: fresh },
          check_release: { value: release },
          install_game: { hold: true },
        },
      },
    });
    await expectText(page, '.launch-status', 'Update available');
    await page.locator('.play-button').click();
    const spinner = page.locator('.play-button .spin');
    await spinner.waitFor();
    assert.equal(await spinner.evaluate((icon) => getComputedStyle(icon).animationName), 'none');
    await context.close();
  });
});
