import { describe, expect, it } from 'vitest';
import { checkNewsUrl, parseNewsFeed } from '../../src/news/feed';

const feedUrl = 'https://news.example.test/maravelvorlen/news/news.json';

const item = (overrides: Record<string, unknown> = {}, id = 'launch'): Record<string, unknown> => ({
  id,
  title: 'Launch day',
  body: 'The gates open.',
  image: 'images/launch.png',
  ...overrides,
});
const feedOf = (items: unknown, extra: Record<string, unknown> = {}) => JSON.stringify({ schema: 1, items, ...extra });
const many = (count: number) => Array.from({ length: count }, (_, n) => item({}, `item-${n}`));

// A valid feed of exactly `bytes` UTF-8 bytes, padded with `filler` in a key
// that the reader ignores.
function feedOfBytes(bytes: number, filler: string): string {
  const frame = feedOf([item()], { padding: '' });
  const fillerBytes = new TextEncoder().encode(filler).length;
  const room = bytes - new TextEncoder().encode(frame).length;
  const padding = filler.repeat(Math.floor(room / fillerBytes)) + 'x'.repeat(room % fillerBytes);
  const text = feedOf([item()], { padding });
  expect(new TextEncoder().encode(text).length).toBe(bytes);
  return text;
}

describe('parseNewsFeed', () => {
  const rejected: [string, string, string | RegExp][] = [
    ['one byte over the limit', feedOfBytes(262_145, 'x'), 'News feed is too large.'],
    ['one byte over in fewer characters', feedOfBytes(262_145, 'é'), 'News feed is too large.'],
    ['broken JSON', '{"schema": 1,', /JSON/],
    ['schema as text', JSON.stringify({ schema: '1', items: [] }), 'Unsupported news feed.'],
    ['schema 2', JSON.stringify({ schema: 2, items: [] }), 'Unsupported news feed.'],
    ['null document', 'null', 'Unsupported news feed.'],
    ['items missing', JSON.stringify({ schema: 1 }), 'News must contain at most 12 articles.'],
    ['items not a list', feedOf({ 0: item() }), 'News must contain at most 12 articles.'],
    ['13 items', feedOf(many(13)), 'News must contain at most 12 articles.'],
    ['a null item', feedOf([null]), 'News articles need unique IDs.'],
    ['a repeated id', feedOf([item({}, 'a'), item({}, 'a')]), 'News articles need unique IDs.'],
    ['an id of 81 characters', feedOf([item({}, 'a'.repeat(81))]), 'News articles need unique IDs.'],
    ['an id with a dot', feedOf([item({}, 'news.1')]), 'News articles need unique IDs.'],
    ['an empty id', feedOf([item({}, '')]), 'News articles need unique IDs.'],
    ['a numeric id', feedOf([item({ id: 7 })]), 'News articles need unique IDs.'],
    ['a blank title', feedOf([item({ title: '   ' })]), 'Invalid news title.'],
    ['a title of no-break spaces', feedOf([item({ title: '\u00a0\u3000' })]), 'Invalid news title.'],
    ['a title of 161 characters', feedOf([item({ title: 't'.repeat(161) })]), 'Invalid news title.'],
    ['a body of 16,001 characters', feedOf([item({ body: 'b'.repeat(16_001) })]), 'Invalid news body.'],
    ['a missing body', feedOf([item({ body: undefined })]), 'Invalid news body.'],
    ['a numeric image', feedOf([item({ image: 5 })]), 'Invalid news image.'],
    ['29 February of a common year', feedOf([item({ date: '2025-02-29' })]), 'Invalid news date.'],
    ['a thirteenth month', feedOf([item({ date: '2024-13-01' })]), 'Invalid news date.'],
    ['a one-digit month', feedOf([item({ date: '2024-2-01' })]), 'Invalid news date.'],
    ['a date with a time', feedOf([item({ date: '2024-02-01T00:00' })]), 'Invalid news date.'],
    ['a numeric date', feedOf([item({ date: 20240201 })]), 'Invalid news date.'],
    ['an image on another host', feedOf([item({ image: 'https://cdn.example.test/a.png' })]), "News images must use the feed's origin."],
    ['an image on another port', feedOf([item({ image: 'https://news.example.test:8443/a.png' })]), "News images must use the feed's origin."],
    ['an image over http', feedOf([item({ image: 'http://news.example.test/a.png' })]), 'News URLs must use HTTPS without credentials.'],
    ['an image with a user name', feedOf([item({ image: 'https://editor@news.example.test/a.png' })]), 'News URLs must use HTTPS without credentials.'],
    ['an image with a space', feedOf([item({ image: 'images/a b.png' })]), 'Invalid news image.'],
    ['an image with a tab', feedOf([item({ image: 'images/a\tb.png' })]), 'Invalid news image.'],
    ['an image of 2,049 characters', feedOf([item({ image: `/${'i'.repeat(2048)}` })]), 'Invalid news image.'],
    // Short as written, longer than the limit once resolved against the feed.
    ['an image that resolves past 2,048', feedOf([item({ image: `/${'i'.repeat(2030)}` })]), 'Invalid news URL.'],
    ['a data image', feedOf([item({ image: 'data:image/png;base64,AAAA' })]), 'News URLs must use HTTPS without credentials.'],
    ['one bad item among good ones', feedOf([item({}, 'a'), item({ title: '' }, 'b')]), 'Invalid news title.'],
  ];
  it.each(rejected)('rejects %s', (_, text, error) => {
    expect(() => parseNewsFeed(text, feedUrl)).toThrow(error);
  });

  const accepted: [string, string, number][] = [
    ['exactly 262,144 bytes', feedOfBytes(262_144, 'x'), 1],
    ['exactly 262,144 bytes of two-byte text', feedOfBytes(262_144, 'é'), 1],
    ['12 items', feedOf(many(12)), 12],
    ['an empty list', feedOf([]), 0],
    ['ids differing only in case', feedOf([item({}, 'a'), item({}, 'A')]), 2],
    ['an id of 80 characters', feedOf([item({}, `${'a'.repeat(78)}_-`)]), 1],
    ['29 February of a leap year', feedOf([item({ date: '2024-02-29' })]), 1],
    ['a null date', feedOf([item({ date: null })]), 1],
    ['a title of 160 characters', feedOf([item({ title: 't'.repeat(160) })]), 1],
    ['unknown keys', feedOf([item({ author: 'x' })], { version: 'x' }), 1],
  ];
  it.each(accepted)('accepts %s', (_, text, count) => {
    expect(parseNewsFeed(text, feedUrl)).toHaveLength(count);
  });

  it('builds items in the feed order, resolving images and keeping texts untrimmed', () => {
    const items = parseNewsFeed(
      feedOf([
        item({ title: '  Leading spaces', date: '2026-01-31', extra: true }, 'b'),
        item({ image: '/shared/top.png' }, 'a'),
        item({ image: 'https://news.example.test/abs.png', date: null }, 'c'),
      ]),
      feedUrl,
    );
    expect(items).toEqual([
      {
        id: 'b',
        title: '  Leading spaces',
        body: 'The gates open.',
        image: 'https://news.example.test/maravelvorlen/news/images/launch.png',
        date: '2026-01-31',
      },
      { id: 'a', title: 'Launch day', body: 'The gates open.', image: 'https://news.example.test/shared/top.png' },
      { id: 'c', title: 'Launch day', body: 'The gates open.', image: 'https://news.example.test/abs.png' },
    ]);
    expect(Object.keys(items[0]!)).toEqual(['id', 'title', 'body', 'image', 'date']);
    expect('date' in items[2]!).toBe(false);
  });

  it('checks the date before the image', () => {
    const text = feedOf([item({ date: '2025-02-30', image: 'https://elsewhere.test/x.png' })]);
    expect(() => parseNewsFeed(text, feedUrl)).toThrow('Invalid news date.');
  });

  it('refuses every feed when the configured address is unusable', () => {
    expect(() => parseNewsFeed(feedOf([]), null)).toThrow('Invalid news URL.');
    expect(() => parseNewsFeed(feedOf([]), 'http://news.example.test/news.json')).toThrow(
      'News URLs must use HTTPS without credentials.',
    );
  });
});

describe('checkNewsUrl', () => {
  it.each([
    ['no text', undefined, 'Invalid news URL.'],
    ['a space', 'https://news.example.test/ news.json', 'Invalid news URL.'],
    ['a NUL', 'https://news.example.test/\u0000', 'Invalid news URL.'],
    ['2,049 characters', `https://news.example.test/${'n'.repeat(2023)}`, 'Invalid news URL.'],
    ['a relative path', 'news.json', /Invalid URL/],
    ['ftp', 'ftp://news.example.test/news.json', 'News URLs must use HTTPS without credentials.'],
    ['credentials', 'https://user:secret@news.example.test/news.json', 'News URLs must use HTTPS without credentials.'],
  ])('rejects %s', (_, value, error) => {
    expect(() => checkNewsUrl(value)).toThrow(error);
  });

  it('returns the parsed address', () => {
    expect(checkNewsUrl('https://NEWS.example.test/a/../news.json').href).toBe('https://news.example.test/news.json');
  });
});
