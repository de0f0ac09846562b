import { useEffect, useState } from 'react';
import type { NewsItem } from './feed';
import { loadCachedNews, refreshNews } from './newsStore';
import { sampleNewsItems } from './samples';

export const newsRefreshMs = 900_000;
export const newsMinimumGapMs = 60_000;

// The items the carousel shows: the cached feed (or the samples) at first
// render, replaced by every feed a refresh accepts. Refreshes run at mount,
// every fifteen minutes and when the launcher is shown again, never two at
// once, never while hidden and at most once a minute. A failed refresh
// changes nothing and reports nothing.
export function useNewsFeed(configId: string, feedUrl: unknown, isDesktop: boolean): readonly NewsItem[] {
  const [items, setItems] = useState(() => loadCachedNews(configId, feedUrl, sampleNewsItems));

  useEffect(() => {
    let mounted = true;
    let inFlight = false;
    let lastStart: number | null = null;

    const attempt = () => {
      const now = Date.now();
      if (inFlight || document.hidden) return;
      if (lastStart !== null && now - lastStart < newsMinimumGapMs) return;
      inFlight = true;
      lastStart = now;
      refreshNews(configId, feedUrl, isDesktop)
        .then(
          (fresh) => {
            if (mounted) setItems(fresh);
          },
          () => {},
        )
        .finally(() => {
          inFlight = false;
        });
    };
    const onVisibilityChange = () => {
      if (!document.hidden) attempt();
    };

    attempt();
    const timer = window.setInterval(attempt, newsRefreshMs);
    document.addEventListener('visibilitychange', onVisibilityChange);
    return () => {
      mounted = false;
      window.clearInterval(timer);
      document.removeEventListener('visibilitychange', onVisibilityChange);
    };
  }, [configId, feedUrl, isDesktop]);

  return items;
}
