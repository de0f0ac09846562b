import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { after, before, describe, it } from 'node:test';
import { screenshot, startHarness } from './harness.mjs';

let harness;
before(async () => {
  harness = await startHarness();
});
after(() => harness?.close());

const preferencesKey = 'vorlen-launcher:maravelvorlen:preferences:v1';
// The page's build reads the same document.
const launcherVersion = JSON.parse(
  readFileSync(process.env.VORLEN_LAUNCHER_CONFIG ?? new URL('../../config/launcher.json', import.meta.url), 'utf8'),
).launcherVersion;

// Every text the player can see or hear on the main screen: visible text and
// the accessible names and tooltips of visible elements, in document order.
function visibleTexts(page) {
  return page.evaluate(() => {
    const texts = [];
    const shell = document.querySelector('.app-shell');
    const walker = document.createTreeWalker(shell, NodeFilter.SHOW_ELEMENT | NodeFilter.SHOW_TEXT);
    for (let node = walker.currentNode; node; node = walker.nextNode()) {
      if (node.nodeType === Node.TEXT_NODE) {
        const text = node.textContent.trim();
        if (text && node.parentElement.checkVisibility()) texts.push(text);
      } else if (node.checkVisibility()) {
        for (const name of ['aria-label', 'title', 'alt']) {
          const value = node.getAttribute(name);
          if (value) texts.push(value);
        }
      }
    }
    return texts;
  });
}

async function chooseLanguage(page, label) {
  await page.locator('.language-trigger').click();
  await page.getByRole('menuitemradio', { name: label }).click();
  await page.locator('#language-menu').waitFor({ state: 'detached' });
}

async function storedPreferences(page) {
  return page.evaluate((key) => localStorage.getItem(key), preferencesKey);
}

describe('switching the language', () => {
  it('changes every visible text to German and then to Bulgarian', async () => {
    // Reduced motion keeps the same news article in view while texts are compared.
    const { page, context, errors } = await harness.openPage({ reducedMotion: 'reduce' });
    await page.locator('.app-shell').waitFor();
    const english = await visibleTexts(page);
    assert.ok(english.includes('Game installation'));

    // Brand words, the launcher's version, the logo's name and the news
    // article's own title stay the same in every language; German also keeps
    // its loan words.
    const unchanged = ['Discord', launcherVersion, 'Maravel Vorlen', 'Beyond the vorlen'];
    const cases = [
      ['Deutsch', 'de', [...unchanged, 'Website', 'Shop', 'Launcher']],
      ['Български', 'bg', unchanged],
    ];
    for (const [label, code, allowed] of cases) {
      await chooseLanguage(page, label);
      const translated = await visibleTexts(page);
      assert.equal(translated.length, english.length, code);
      const same = english.filter((text, index) => translated[index] === text && !allowed.includes(text));
      assert.deepEqual(same, [], `${code}: untranslated texts`);
      assert.equal(await page.evaluate(() => document.documentElement.lang), code);
      assert.equal(
        await storedPreferences(page),
        `{"reducedEffects":false,"language":"${code}","graphicsApi":"automatic"}`,
      );
      await screenshot(page, `preview-language-${code}`);
    }
    assert.ok((await visibleTexts(page)).includes('Инсталация на играта'));

    // The choice outlives a restart of the page.
    await page.reload();
    await page.locator('.app-shell').waitFor();
    assert.equal(await page.locator('.language-trigger').textContent(), 'BG');
    assert.deepEqual(errors, []);
    await context.close();
  });

  it('draws Latin text in the page fonts and Cyrillic display text in its condensed face', async () => {
    const { page, context } = await harness.openPage({
      storage: { [preferencesKey]: '{"language":"bg"}' },
    });
    await page.locator('.app-shell').waitFor();
    await page.evaluate(() => document.fonts.ready);
    const loaded = await page.evaluate(() =>
      [...document.fonts].filter((face) => face.status === 'loaded').map((face) => face.family.replaceAll('"', '')),
    );
    assert.ok(loaded.includes('IBM Plex Sans'), loaded.join());
    assert.ok(loaded.includes('Saira Condensed'), loaded.join());
    assert.ok(loaded.includes('Sofia Sans Condensed'), loaded.join());
    await context.close();
  });
});

describe('starting in the player’s language', () => {
  it('uses the system languages of the launcher window and stores the pick', async () => {
    const { page, context } = await harness.openPage({
      locale: 'fr-FR',
      shell: { replies: { get_system_languages: { value: ['de-DE'], delay: 300 } } },
    });
    await page.getByRole('button', { name: 'Einstellungen' }).waitFor();
    assert.equal(await page.evaluate(() => document.documentElement.lang), 'de');
    assert.equal(
      await storedPreferences(page),
      '{"reducedEffects":false,"language":"de","graphicsApi":"automatic"}',
    );
    await screenshot(page, 'desktop-german-start');
    await context.close();
  });

  it('falls back to the web view languages when the system list is late', async () => {
    const { page, context } = await harness.openPage({
      locale: 'fr-FR',
      shell: { replies: { get_system_languages: { hold: true } } },
    });
    await page.getByRole('button', { name: 'Paramètres' }).waitFor();

    // The list arrives after all; once its answer has been handled and a
    // frame drawn, the page still speaks French.
    await page.evaluate(async () => {
      window.__shellSettle('get_system_languages', { value: ['de-DE'] });
      await new Promise((done) => setTimeout(done));
      await new Promise((done) => requestAnimationFrame(() => setTimeout(done)));
    });
    assert.equal(await page.evaluate(() => window.__shellHeld('get_system_languages')), 0);
    assert.equal(await page.evaluate(() => document.documentElement.lang), 'fr');
    assert.equal(
      await storedPreferences(page),
      '{"reducedEffects":false,"language":"fr","graphicsApi":"automatic"}',
    );
    await context.close();
  });

  it('keeps a stored language over the system languages', async () => {
    const { page, context } = await harness.openPage({
      locale: 'fr-FR',
      storage: { [preferencesKey]: '{"reducedEffects":"yes","language":"PT-br","graphicsApi":"DX12"}' },
    });
    await page.getByRole('button', { name: 'Configurações' }).waitFor();
    assert.equal(
      await storedPreferences(page),
      '{"reducedEffects":false,"language":"pt-BR","graphicsApi":"automatic"}',
    );
    await context.close();
  });
});
