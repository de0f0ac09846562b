import type { NewsItem } from './feed';
import { parseNewsFeed } from './feed';
import { fetchNewsText } from './fetchNews';

// A build with another feed address keeps a cache of its own.
export function newsCacheKey(configId: string, feedUrl: unknown): string {
  return `vorlen-launcher:${configId}:news:v1:${String(feedUrl ?? '')}`;
}

// Fetches and validates the feed; only an accepted text is cached, exactly as
// it was received, so it is validated again on the next start.
export async function refreshNews(configId: string, feedUrl: unknown, isDesktop: boolean): Promise<NewsItem[]> {
  const text = await fetchNewsText(feedUrl, isDesktop);
  if (text === null) throw new Error('News is not configured.');
  const items = parseNewsFeed(text, feedUrl);
  try {
    window.localStorage.setItem(newsCacheKey(configId, feedUrl), text);
  } catch {
    // Without storage the feed is shown but not kept.
  }
  return items;
}

export function loadCachedNews(
  configId: string,
  feedUrl: unknown,
  fallback: readonly NewsItem[],
): readonly NewsItem[] {
  try {
    const text = window.localStorage.getItem(newsCacheKey(configId, feedUrl));
    return text ? parseNewsFeed(text, feedUrl) : fallback;
  } catch {
    return fallback;
  }
}
