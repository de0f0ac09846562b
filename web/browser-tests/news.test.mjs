import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { screenshot, startHarness } from './harness.mjs';

let harness;
before(async () => {
  harness = await startHarness();
});
after(() => harness?.close());

// Generous: the machine may be busy; a slide lasts five seconds of running time.
const patience = { timeout: 60_000 };

const status = { installed: null, installPath: '/home/player/Games/Maravel Vorlen', configured: true, platform: 'linux-x86_64', running: false };
// Images on the feed's own host, which the test browser cannot reach.
const feed = JSON.stringify({
  schema: 1,
  items: [
    { id: 'harbour', title: 'The harbour reopens', body: 'Line one.\n\n<b>Not bold</b>', image: 'images/harbour.png', date: '2026-03-01' },
    { id: 'lights', title: 'Keepers of the lights', body: 'Second story.', image: 'images/lights.png' },
  ],
});

const carousel = (page) => page.locator('.news-carousel');
const current = (page) => carousel(page).getAttribute('data-current');
const paused = (page) => carousel(page).getAttribute('data-paused');

const slideMs = 5_000;
const fillStates = (page) =>
  page.locator('.carousel-fill').evaluate((fill) => fill.getAnimations().map((animation) => animation.playState));
// Resolves after the next frame has been drawn and the tasks queued before it have run.
const nextFrame = (page) => page.evaluate(() => new Promise((done) => requestAnimationFrame(() => setTimeout(done))));

async function waitForAttribute(page, name, value) {
  await page.waitForFunction(
    ([attribute, expected]) => document.querySelector('.news-carousel')?.getAttribute(attribute) === expected,
    [name, value],
    patience,
  );
}

describe('news carousel', () => {
  it('shows the samples in the preview, advances by itself and holds still under the mouse', async () => {
    const { page, context, errors } = await harness.openPage();
    await carousel(page).waitFor(patience);
    await screenshot(page, 'news-samples');

    await waitForAttribute(page, 'data-current', '1');
    assert.equal(await page.locator('.news-slide').getAttribute('aria-label'), 'Read news: Better together');

    // The fill grows while the slideshow runs, and stands still under the mouse.
    const fillShown = () => page.locator('.carousel-fill').evaluate((fill) => getComputedStyle(fill).transform);
    const growing = await fillShown();
    await page.waitForFunction(
      (before) => getComputedStyle(document.querySelector('.carousel-fill')).transform !== before,
      growing,
      patience,
    );

    await page.locator('.news-slide').hover();
    await waitForAttribute(page, 'data-paused', 'true');
    // A pause takes hold at the next frame (the animation's pending pause);
    // until then the fill may still take one more step.
    await page.locator('.carousel-fill').evaluate((fill) => Promise.all(fill.getAnimations().map((a) => a.ready)));
    const shown = await current(page);
    const fillBefore = await fillShown();
    assert.deepEqual(await fillStates(page), ['paused']);
    // A whole slide's time on the page's own timers: a slideshow timer left
    // running would be due first and would have moved on by now.
    await page.evaluate((ms) => new Promise((done) => setTimeout(done, ms)), slideMs);
    await nextFrame(page);
    assert.equal(await current(page), shown);
    assert.equal(await fillShown(), fillBefore);
    assert.deepEqual(await fillStates(page), ['paused']);

    // Leaving with the mouse resumes; a pen over the slide does not pause.
    await page.mouse.move(5, 300);
    await waitForAttribute(page, 'data-paused', 'false');
    await page.locator('.news-slide').dispatchEvent('pointerover', { pointerType: 'pen', bubbles: true });
    assert.equal(await paused(page), 'false');
    assert.deepEqual(errors, []);
    await context.close();
  });

  it('moves by keys on the focused slide, which holds the slideshow, and opens the article', async () => {
    const { page, context } = await harness.openPage();
    const slide = page.locator('.news-slide');
    await slide.focus();
    await waitForAttribute(page, 'data-paused', 'true');
    await page.keyboard.press('End');
    assert.equal(await current(page), '2');
    await page.keyboard.press('ArrowRight');
    assert.equal(await current(page), '0');
    await page.keyboard.press('ArrowLeft');
    assert.equal(await current(page), '2');

    // The pause button and the indicators do not pause on focus.
    await page.getByRole('button', { name: 'Show news 2: Better together' }).focus();
    await waitForAttribute(page, 'data-paused', 'false');

    await slide.focus();
    await page.keyboard.press('Home');
    await page.keyboard.press('Enter');
    const dialog = page.locator('dialog.news-dialog');
    await dialog.waitFor(patience);
    assert.equal(await dialog.locator('#dialog-heading').textContent(), 'Beyond the vorlen');
    assert.equal(await paused(page), 'true');
    await screenshot(page, 'news-article-sample');
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'hidden', ...patience });
    await context.close();
  });

  it('takes the feed from the launcher and shows a fallback where an image cannot load', async () => {
    // With reduced motion the first article stays in place however slow the machine.
    const { page, context, errors } = await harness.openPage({
      shell: { replies: { get_news: { value: feed }, get_status: { value: status } } },
      reducedMotion: 'reduce',
    });
    await page.locator('.news-slide[aria-label="Read news: The harbour reopens"]').waitFor(patience);
    const fallback = page.locator('.news-slide .news-image-fallback');
    await fallback.waitFor(patience);
    assert.equal(await fallback.getAttribute('aria-label'), 'The harbour reopens');
    assert.equal(await fallback.textContent(), 'The harbour reopensImage unavailable');
    const box = await fallback.boundingBox();
    assert.ok(Math.abs(box.width / box.height - 16 / 9) < 0.02, `${box.width} x ${box.height}`);
    await screenshot(page, 'news-image-fallback');

    // The feed text was cached as received.
    const cached = await page.evaluate(() =>
      localStorage.getItem('vorlen-launcher:maravelvorlen:news:v1:https://news.maravelvorlen.invalid/maravelvorlen/news/news.json'),
    );
    assert.equal(cached, feed);

    await page.locator('.news-slide').click();
    const article = page.locator('dialog.news-dialog .news-article');
    await article.waitFor(patience);
    assert.equal(await article.locator('time').getAttribute('datetime'), '2026-03-01');
    assert.equal(await article.locator('time').textContent(), 'March 1, 2026');
    assert.equal(await article.locator('.news-article-text').textContent(), 'Line one.\n\n<b>Not bold</b>');
    assert.equal(await article.locator('.news-article-text b').count(), 0);
    await page.locator('dialog .news-image-fallback').waitFor(patience);
    await screenshot(page, 'news-article-fallback');
    assert.deepEqual(errors, []);
    await context.close();
  });

  it('stops advancing and turns off the pause button when the system reduces motion', async () => {
    const { page, context } = await harness.openPage();
    await page.emulateMedia({ reducedMotion: 'reduce' });
    await waitForAttribute(page, 'data-paused', 'true');
    const pause = page.locator('.carousel-pause');
    assert.equal(await pause.isDisabled(), true);
    assert.equal(await pause.getAttribute('title'), 'Automatic slideshow is off with reduced motion');
    assert.equal(await pause.locator('.lucide-play').count(), 1);
    await page.emulateMedia({ reducedMotion: 'no-preference' });
    await waitForAttribute(page, 'data-paused', 'false');
    assert.equal(await pause.isDisabled(), false);
    await context.close();
  });
});
