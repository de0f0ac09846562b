// The news feed is outside input: every text is checked in full before any of
// it is shown, and one bad item rejects the whole feed.

export interface NewsItem {
  readonly id: string;
  readonly title: string;
  readonly body: string;
  // Absolute https URL on the feed's own origin.
  readonly image: string;
  // YYYY-MM-DD of a real calendar day, when the feed gives one.
  readonly date?: string;
}

export const maxFeedBytes = 262_144;
export const maxNewsItems = 12;
const maxUrlLength = 2_048;

// The web view's white space (what `trim` removes) and the control characters.
// eslint-disable-next-line no-control-regex
const whiteSpaceOrControl = /[\s\u0000-\u001F\u007F]/;
const idPattern = /^[a-zA-Z0-9_-]{1,80}$/;
const datePattern = /^\d{4}-\d{2}-\d{2}$/;

const textLimits = [
  ['title', 160],
  ['body', 16_000],
  ['image', maxUrlLength],
] as const;

// Every UTF-16 code unit takes at least one UTF-8 byte, so a long text is
// known to be too large without encoding it.
function exceedsFeedBytes(text: string): boolean {
  return text.length > maxFeedBytes || new TextEncoder().encode(text).byteLength > maxFeedBytes;
}

export function checkNewsUrl(value: unknown): URL {
  if (typeof value !== 'string' || value.length > maxUrlLength || whiteSpaceOrControl.test(value)) {
    throw new Error('Invalid news URL.');
  }
  const url = new URL(value);
  if (url.protocol !== 'https:' || url.hostname === '' || url.username !== '' || url.password !== '') {
    throw new Error('News URLs must use HTTPS without credentials.');
  }
  return url;
}

function isRealDay(text: string): boolean {
  if (!datePattern.test(text)) return false;
  const parsed = new Date(text);
  // A date such as 2025-02-30 parses to another day (or not at all); only a
  // day that reads back unchanged exists.
  return !Number.isNaN(parsed.getTime()) && parsed.toISOString().slice(0, 10) === text;
}

export function parseNewsItems(items: unknown, resolveImage: (image: string) => string): NewsItem[] {
  if (!Array.isArray(items) || items.length > maxNewsItems) {
    throw new Error('News must contain at most 12 articles.');
  }
  const seen = new Set<string>();
  return items.map((entry: unknown): NewsItem => {
    const record = typeof entry === 'object' && entry !== null ? (entry as Record<string, unknown>) : null;
    const id = record?.id;
    if (record === null || typeof id !== 'string' || !idPattern.test(id) || seen.has(id)) {
      throw new Error('News articles need unique IDs.');
    }
    seen.add(id);
    for (const [field, limit] of textLimits) {
      const value = record[field];
      if (typeof value !== 'string' || value.trim() === '' || value.length > limit) {
        throw new Error(`Invalid news ${field}.`);
      }
    }
    const date = record.date;
    if (date !== undefined && date !== null && (typeof date !== 'string' || !isRealDay(date))) {
      throw new Error('Invalid news date.');
    }
    const item: NewsItem = {
      id,
      title: record.title as string,
      body: record.body as string,
      image: resolveImage(record.image as string),
    };
    return typeof date === 'string' ? { ...item, date } : item;
  });
}

export function parseNewsFeed(text: string, feedUrl: unknown): NewsItem[] {
  if (exceedsFeedBytes(text)) throw new Error('News feed is too large.');
  const feed: unknown = JSON.parse(text);
  if (typeof feed !== 'object' || feed === null || (feed as Record<string, unknown>).schema !== 1) {
    throw new Error('Unsupported news feed.');
  }
  const feedLocation = checkNewsUrl(feedUrl);
  // Images come only from the feed's own https origin, the one host the
  // page's content policy admits besides itself.
  const resolveImage = (image: string): string => {
    if (whiteSpaceOrControl.test(image)) throw new Error('Invalid news image.');
    const resolved = new URL(image, feedLocation).href;
    if (checkNewsUrl(resolved).origin !== feedLocation.origin) {
      throw new Error("News images must use the feed's origin.");
    }
    return resolved;
  };
  return parseNewsItems((feed as Record<string, unknown>).items, resolveImage);
}
