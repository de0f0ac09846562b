import { act, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { loadCachedNews, newsCacheKey, refreshNews } from '../../src/news/newsStore';
import { sampleNewsItems } from '../../src/news/samples';
import { newsMinimumGapMs, newsRefreshMs, useNewsFeed } from '../../src/news/useNewsFeed';
import { installFakeShell } from './support/fakeShell';

const feedUrl = 'https://news.example.test/news/news.json';
const key = newsCacheKey('game', feedUrl);
const feedWith = (...ids: string[]) =>
  JSON.stringify({ schema: 1, items: ids.map((id) => ({ id, title: id, body: 'Body', image: `${id}.png` })) });

describe('the news cache', () => {
  it('is keyed by game and feed address', () => {
    expect(key).toBe('vorlen-launcher:game:news:v1:https://news.example.test/news/news.json');
  });

  it('stores an accepted feed exactly as received and reads it back', async () => {
    const text = `  ${feedWith('a', 'b')}\n`;
    installFakeShell({ get_news: () => text });
    const items = await refreshNews('game', feedUrl, true);
    expect(items.map((item) => item.id)).toEqual(['a', 'b']);
    expect(localStorage.getItem(key)).toBe(text);
    expect(loadCachedNews('game', feedUrl, sampleNewsItems)).toEqual(items);
  });

  it.each([
    ['no feed configured', () => null, 'News is not configured.'],
    ['a rejected command', () => Promise.reject('News feed is unavailable.'), 'News feed is unavailable.'],
    ['an invalid feed', () => feedWith('a', 'a'), 'News articles need unique IDs.'],
  ])('keeps the cache as it was on %s', async (_, reply, error) => {
    localStorage.setItem(key, feedWith('old'));
    installFakeShell({ get_news: reply });
    await expect(refreshNews('game', feedUrl, true)).rejects.toThrow(error);
    expect(localStorage.getItem(key)).toBe(feedWith('old'));
  });

  it('shows an accepted feed even when it cannot be stored', async () => {
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new DOMException('full', 'QuotaExceededError');
    });
    installFakeShell({ get_news: () => feedWith('a') });
    await expect(refreshNews('game', feedUrl, true)).resolves.toHaveLength(1);
  });

  it.each([
    ['nothing cached', () => {}],
    ['an empty value', () => localStorage.setItem(key, '')],
    ['a text that no longer passes', () => localStorage.setItem(key, feedWith('bad.id'))],
    ['a cache of another feed address', () => localStorage.setItem(newsCacheKey('game', `${feedUrl}?v=2`), feedWith('a'))],
    [
      'unreadable storage',
      () => {
        localStorage.setItem(key, feedWith('a'));
        vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
          throw new DOMException('denied', 'SecurityError');
        });
      },
    ],
  ])('falls back to the samples with %s', (_, prepare) => {
    prepare();
    expect(loadCachedNews('game', feedUrl, sampleNewsItems)).toBe(sampleNewsItems);
  });
});

describe('the refresh schedule', () => {
  let hidden = false;
  beforeEach(() => {
    hidden = false;
    vi.spyOn(document, 'hidden', 'get').mockImplementation(() => hidden);
    vi.useFakeTimers();
  });
  afterEach(() => vi.useRealTimers());

  const setHidden = (value: boolean) => {
    hidden = value;
    act(() => {
      document.dispatchEvent(new Event('visibilitychange'));
    });
  };
  const advance = async (ms: number) => {
    await act(async () => {
      await vi.advanceTimersByTimeAsync(ms);
    });
  };

  it('starts from the cache, refreshes at mount and keeps the items on failure', async () => {
    localStorage.setItem(key, feedWith('cached'));
    const replies = [() => feedWith('fresh'), () => Promise.reject('offline')];
    const { shell } = installFakeShell({ get_news: () => replies.shift()!() });
    const { result } = renderHook(() => useNewsFeed('game', feedUrl, true));
    expect(result.current.map((item) => item.id)).toEqual(['cached']);
    await advance(0);
    expect(result.current.map((item) => item.id)).toEqual(['fresh']);
    await advance(newsRefreshMs);
    expect(shell.invoke).toHaveBeenCalledTimes(2);
    expect(result.current.map((item) => item.id)).toEqual(['fresh']);
  });

  it('skips attempts while hidden, too soon after the last one, or while one is in flight', async () => {
    let finish: (text: string) => void = () => {};
    const { shell } = installFakeShell({
      get_news: () => new Promise<string>((resolve) => (finish = resolve)),
    });
    renderHook(() => useNewsFeed('game', feedUrl, true));
    expect(shell.invoke).toHaveBeenCalledTimes(1);

    // Still in flight when the page comes back after a minute.
    await advance(newsMinimumGapMs);
    setHidden(true);
    setHidden(false);
    expect(shell.invoke).toHaveBeenCalledTimes(1);
    finish(feedWith('a'));
    await advance(0);

    // The timer fires while hidden: no request.
    setHidden(true);
    await advance(newsRefreshMs - newsMinimumGapMs);
    expect(shell.invoke).toHaveBeenCalledTimes(1);

    // Shown again: an attempt; shown once more within a minute: none.
    setHidden(false);
    expect(shell.invoke).toHaveBeenCalledTimes(2);
    finish(feedWith('b'));
    await advance(newsMinimumGapMs - 1);
    setHidden(true);
    setHidden(false);
    expect(shell.invoke).toHaveBeenCalledTimes(2);
    await advance(1);
    setHidden(true);
    setHidden(false);
    expect(shell.invoke).toHaveBeenCalledTimes(3);
  });
});
