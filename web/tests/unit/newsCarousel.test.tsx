import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { translator } from '../../src/i18n/translator';
import type { NewsItem } from '../../src/news/feed';
import { NewsArticleView } from '../../src/news/NewsArticleView';
import type { NewsCarouselProps } from '../../src/news/NewsCarousel';
import { NewsCarousel } from '../../src/news/NewsCarousel';

const t = translator('en');
const itemsOf = (...titles: string[]): NewsItem[] =>
  titles.map((title, n) => ({ id: `n${n}`, title, body: `${title} body`, image: `https://news.example.test/${n}.png` }));
const three = itemsOf('First', 'Second', 'Third');

// The clock on demand: `elapse(ms)` moves it and runs the timers that fall due.
let now = 0;
beforeEach(() => {
  now = 0;
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval'] });
  vi.spyOn(performance, 'now').mockImplementation(() => now);
  vi.stubGlobal('matchMedia', (query: string) => ({ matches: false, media: query, addEventListener() {}, removeEventListener() {} }));
  return () => {
    vi.useRealTimers();
    vi.unstubAllGlobals();
  };
});
function elapse(...steps: number[]) {
  for (const step of steps) {
    now += step;
    act(() => vi.advanceTimersByTime(step));
  }
}

function setDocumentHidden(hidden: boolean) {
  Object.defineProperty(document, 'hidden', { configurable: true, get: () => hidden });
  act(() => {
    document.dispatchEvent(new Event('visibilitychange'));
  });
}

function renderCarousel(props: Partial<NewsCarouselProps> = {}) {
  const onOpen = vi.fn();
  const all: NewsCarouselProps = { t, items: three, modalOpen: false, reducedEffects: false, language: 'en', onOpen, ...props };
  const view = render(<NewsCarousel {...all} />);
  const section = () => screen.getByRole('region', { name: 'Game news' });
  return {
    onOpen,
    current: () => Number(section().dataset.current),
    paused: () => section().dataset.paused,
    slide: () => screen.getByRole('button', { name: /^Read news/ }),
    rerender: (next: Partial<NewsCarouselProps>) => view.rerender(<NewsCarousel {...all} {...next} />),
  };
}

describe('NewsCarousel timing', () => {
  it('changes slide after five seconds of running time, wrapping to the first', () => {
    const carousel = renderCarousel();
    elapse(4_999);
    expect(carousel.current()).toBe(0);
    elapse(1);
    expect(carousel.current()).toBe(1);
    elapse(5_000, 5_000);
    expect(carousel.current()).toBe(0);
  });

  it('keeps the time spent while paused: paused at 3 s, it changes 2 s after resuming', () => {
    const carousel = renderCarousel();
    elapse(3_000);
    fireEvent.click(screen.getByRole('button', { name: 'Pause slideshow' }));
    expect(carousel.paused()).toBe('true');
    elapse(60_000);
    expect(carousel.current()).toBe(0);
    fireEvent.click(screen.getByRole('button', { name: 'Resume slideshow' }));
    elapse(1_999);
    expect(carousel.current()).toBe(0);
    elapse(1);
    expect(carousel.current()).toBe(1);
  });

  it.each<[string, (c: ReturnType<typeof renderCarousel>) => void, string]>([
    ['focus on the slide', (c) => fireEvent.focus(c.slide()), 'true'],
    ['focus on an indicator', () => fireEvent.focus(screen.getAllByRole('button', { name: /^Show news/ })[1]!), 'false'],
    ['an open dialog', (c) => c.rerender({ modalOpen: true }), 'true'],
    ['reduced effects', (c) => c.rerender({ reducedEffects: true }), 'true'],
    ['a hidden page', () => setDocumentHidden(true), 'true'],
  ])('%s', (_, act_, paused) => {
    const carousel = renderCarousel();
    act_(carousel);
    expect(carousel.paused()).toBe(paused);
    elapse(5_000);
    expect(carousel.current()).toBe(paused === 'true' ? 0 : 1);
    // Nothing is left to wake the page while it holds still.
    if (paused === 'true') expect(vi.getTimerCount()).toBe(0);
    setDocumentHidden(false);
  });

  it('turns the pause button off while motion is reduced', () => {
    renderCarousel({ reducedEffects: true });
    const button = screen.getByRole('button', { name: 'Pause slideshow' }) as HTMLButtonElement;
    expect(button.disabled).toBe(true);
    expect(button.title).toBe('Automatic slideshow is off with reduced motion');
    expect(button.querySelector('.lucide-play')).not.toBeNull();
  });

  it('goes to articles by keys and indicators, and opens the shown one', () => {
    const carousel = renderCarousel();
    const press = (key: string) => fireEvent.keyDown(carousel.slide(), { key });
    press('ArrowLeft');
    expect(carousel.current()).toBe(2);
    press('ArrowRight');
    expect(carousel.current()).toBe(0);
    press('End');
    expect(carousel.current()).toBe(2);
    press('Home');
    expect(carousel.current()).toBe(0);
    fireEvent.click(screen.getByRole('button', { name: 'Show news 2: Second' }));
    expect(carousel.current()).toBe(1);
    expect(screen.getByRole('button', { name: 'Show news 2: Second' }).getAttribute('aria-current')).toBe('true');
    fireEvent.click(carousel.slide());
    expect(carousel.onOpen).toHaveBeenCalledWith(three[1]);
  });

  it('restarts at the first article and a full slide on every new list, even an equal one', () => {
    const carousel = renderCarousel();
    elapse(5_000, 4_000);
    expect(carousel.current()).toBe(1);
    carousel.rerender({ items: itemsOf('First', 'Second', 'Third') });
    expect(carousel.current()).toBe(0);
    elapse(4_999);
    expect(carousel.current()).toBe(0);
  });

  it('pauses and resumes one fill animation per slide', () => {
    renderCarousel();
    const fill = () => document.querySelector<HTMLElement>('.carousel-fill')!;
    const first = fill();
    expect(first.dataset.running).toBe('true');
    elapse(2_500);
    fireEvent.click(screen.getByRole('button', { name: 'Pause slideshow' }));
    expect([fill(), fill().dataset.running]).toEqual([first, 'false']);
    elapse(10_000);
    fireEvent.click(screen.getByRole('button', { name: 'Resume slideshow' }));
    expect([fill(), fill().dataset.running]).toEqual([first, 'true']);
    elapse(2_500);
    expect(fill()).not.toBe(first);
    expect(fill().dataset.running).toBe('true');
  });
});

describe('NewsCarousel content', () => {
  it('shows "No news yet." for an empty feed', () => {
    renderCarousel({ items: [] });
    expect(screen.getByRole('region', { name: 'Game news' }).textContent).toBe('No news yet.');
  });

  it('has no controls and no advance with one article', () => {
    const carousel = renderCarousel({ items: itemsOf('Only') });
    expect(document.querySelector('.carousel-controls')).toBeNull();
    elapse(10_000);
    expect(carousel.current()).toBe(0);
    expect(vi.getTimerCount()).toBe(0);
  });

  it('replaces an image that fails with the title and a note, until the image changes', () => {
    const carousel = renderCarousel();
    fireEvent.error(within(carousel.slide()).getByRole('img'));
    const fallback = within(carousel.slide()).getByRole('img', { name: 'First' });
    expect(fallback.className).toBe('news-image-fallback');
    expect(fallback.textContent).toBe('FirstImage unavailable');
    carousel.rerender({ items: [{ ...three[0]!, image: 'https://news.example.test/new.png' }, ...three.slice(1)] });
    expect(within(carousel.slide()).getByRole('img').tagName).toBe('IMG');
  });
});

describe('NewsArticleView', () => {
  it('shows the body as plain text and the feed day in the chosen language', () => {
    const article: NewsItem = {
      id: 'a',
      title: 'Patch <b>notes</b>',
      body: 'Line one\n  <img src=x onerror=alert(1)>\nLine three',
      image: 'https://news.example.test/a.png',
      date: '2024-02-29',
    };
    const { container } = render(<NewsArticleView t={translator('de')} language="de" article={article} />);
    expect(container.querySelector('.news-article-text')!.textContent).toBe(article.body);
    expect(container.querySelectorAll('b, .news-article-text img')).toHaveLength(0);
    const time = container.querySelector('time')!;
    expect(time.dateTime).toBe('2024-02-29');
    expect(time.textContent).toBe('29. Februar 2024');
    expect(screen.getByRole('heading', { name: 'Patch <b>notes</b>' }).id).toBe('dialog-heading');
  });
});
