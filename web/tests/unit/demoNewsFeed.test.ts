import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { describe, expect, it } from 'vitest';
import { parseNewsFeed } from '../../src/news/feed';

// The demo content host publishes this feed as it is; the page must accept
// every article (the tests run from web/), with each image resolved on the feed's own origin.
describe('the demo host news feed', () => {
  it('passes the page validation with images on the feed origin', () => {
    const text = readFileSync(resolve(process.cwd(), '../tools/demo-host/site/maravelvorlen/news/news.json'), 'utf8');
    const feedUrl = 'https://127.0.0.1:8443/maravelvorlen/news/news.json';
    const items = parseNewsFeed(text, feedUrl);
    expect(items.length).toBeGreaterThanOrEqual(2);
    for (const item of items) {
      expect(item.image).toMatch(/^https:\/\/127\.0\.0\.1:8443\/maravelvorlen\/news\/images\/[a-z-]+\.svg$/);
    }
    expect(items.some((item) => item.date !== undefined)).toBe(true);
  });
});
