import { Pause, Play } from 'lucide-react';
import type { CSSProperties, KeyboardEvent } from 'react';
import { useEffect, useRef, useState } from 'react';
import type { LanguageCode } from '../i18n/languages';
import type { Translate } from '../i18n/translator';
import type { NewsItem } from './feed';
import { NewsImage } from './NewsImage';

export const slideDurationMs = 5_000;
const reducedMotionQuery = '(prefers-reduced-motion: reduce)';

export interface NewsCarouselProps {
  t: Translate;
  items: readonly NewsItem[];
  // Any dialog is open: the slideshow holds still behind it.
  modalOpen: boolean;
  reducedEffects: boolean;
  language: LanguageCode;
  onOpen: (item: NewsItem) => void;
}

function useDocumentHidden(): boolean {
  const [hidden, setHidden] = useState(() => document.hidden);
  useEffect(() => {
    const update = () => setHidden(document.hidden);
    document.addEventListener('visibilitychange', update);
    return () => document.removeEventListener('visibilitychange', update);
  }, []);
  return hidden;
}

function useReducedMotion(): boolean {
  const [reduced, setReduced] = useState(() => window.matchMedia?.(reducedMotionQuery).matches ?? false);
  useEffect(() => {
    const query = window.matchMedia?.(reducedMotionQuery);
    if (!query) return;
    const update = () => setReduced(query.matches);
    update();
    query.addEventListener('change', update);
    return () => query.removeEventListener('change', update);
  }, []);
  return reduced;
}

// The fill of the current slide's indicator: one animation per turn, which
// pauses and resumes with the slideshow, so it keeps the running time just as
// the timer does.
function IndicatorFill({ running }: { running: boolean }) {
  const style = { '--fill-duration': `${slideDurationMs}ms` } as CSSProperties;
  return <span className="carousel-fill" data-running={running ? 'true' : 'false'} style={style} />;
}

// The news slideshow. Each slide stays five seconds of unpaused time; the
// indicator's fill shows how much of it has passed. Any reason to hold still
// (the player's pause, a mouse over the slide, focus on it, a hidden page, an
// open dialog, reduced effects or reduced motion) stops the timer and keeps
// the time already spent.
//
// The fill is a stepped CSS animation of a transform: no script runs while
// it moves, and it changes only as often as a pixel of its track fills.
export function NewsCarousel({ t, items, modalOpen, reducedEffects, onOpen }: NewsCarouselProps) {
  const [index, setIndex] = useState(0);
  // Counts the slides shown, the same one again included: each gets a fresh
  // five seconds.
  const [turn, setTurn] = useState(0);
  const [pausedByPlayer, setPausedByPlayer] = useState(false);
  const [hovered, setHovered] = useState(false);
  const [focused, setFocused] = useState(false);
  const hidden = useDocumentHidden();
  const reducedMotion = useReducedMotion();
  // Running time spent on a turn before its present run.
  const spent = useRef({ turn: 0, ms: 0 });

  const count = items.length;
  const motionOff = reducedEffects || reducedMotion;
  const paused = pausedByPlayer || hovered || focused || hidden || modalOpen || motionOff;
  const running = !paused && count >= 2;
  const shown = Math.min(index, Math.max(0, count - 1));
  const spentOn = (which: number) => (spent.current.turn === which ? spent.current.ms : 0);

  const restartAt = (target: number) => {
    setTurn((was) => was + 1);
    setIndex(count > 0 ? ((target % count) + count) % count : 0);
  };

  // Every accepted feed starts again from its first article, even when its
  // content is the same as before.
  useEffect(() => {
    setTurn((was) => was + 1);
    setIndex(0);
  }, [items]);

  useEffect(() => {
    if (!running) return;
    const before = spentOn(turn);
    const started = performance.now();
    const timer = setTimeout(() => {
      setTurn((was) => was + 1);
      setIndex((current) => (current + 1) % count);
    }, slideDurationMs - before);
    return () => {
      clearTimeout(timer);
      spent.current = { turn, ms: Math.min(slideDurationMs, before + Math.max(0, performance.now() - started)) };
    };
    // spentOn reads a ref; the turn names what it reads.
  }, [running, count, turn]);

  if (count === 0) {
    return (
      <section className="news-empty glass" aria-label={t('gameNews')}>
        <p>{t('noNews')}</p>
      </section>
    );
  }

  const item = items[shown]!;
  const slideKeys: Record<string, number> = { ArrowLeft: shown - 1, ArrowRight: shown + 1, Home: 0, End: count - 1 };
  const onSlideKeyDown = (event: KeyboardEvent<HTMLButtonElement>) => {
    const target = slideKeys[event.key];
    if (target === undefined) return;
    event.preventDefault();
    restartAt(target);
  };
  const pauseLabel = pausedByPlayer ? t('resumeNews') : t('pauseNews');

  return (
    <section
      className="news-carousel"
      aria-label={t('gameNews')}
      aria-roledescription={t('carousel')}
      data-current={shown}
      data-paused={paused ? 'true' : 'false'}
    >
      <button
        type="button"
        className="news-slide glass"
        aria-label={t('readNews', { title: item.title })}
        onClick={() => onOpen(item)}
        onKeyDown={onSlideKeyDown}
        onPointerEnter={(event) => {
          if (event.pointerType === 'mouse') setHovered(true);
        }}
        onPointerLeave={() => setHovered(false)}
        onFocus={() => setFocused(true)}
        onBlur={() => setFocused(false)}
      >
        <NewsImage item={item} unavailable={t('imageUnavailable')} />
      </button>
      {count >= 2 && (
        <div className="carousel-controls">
          <div className="carousel-indicators" role="group" aria-label={t('chooseNews')}>
            {items.map((entry, position) => (
              <button
                key={entry.id}
                type="button"
                className="carousel-indicator"
                aria-label={t('showNews', { number: position + 1, title: entry.title })}
                aria-current={position === shown ? 'true' : undefined}
                onClick={() => restartAt(position)}
              >
                <span className="carousel-track">
                  {position === shown && <IndicatorFill key={turn} running={running} />}
                </span>
              </button>
            ))}
          </div>
          <button
            type="button"
            className="carousel-pause icon-button glass"
            aria-label={pauseLabel}
            aria-pressed={pausedByPlayer}
            title={motionOff ? t('newsMotionOff') : pauseLabel}
            disabled={motionOff}
            onClick={() => setPausedByPlayer((was) => !was)}
          >
            {pausedByPlayer || motionOff ? <Play size={13} aria-hidden="true" /> : <Pause size={13} aria-hidden="true" />}
          </button>
        </div>
      )}
    </section>
  );
}
