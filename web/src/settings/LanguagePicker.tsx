import { ChevronDown } from 'lucide-react';
import type { KeyboardEvent } from 'react';
import { useEffect, useRef, useState } from 'react';
import type { LanguageCode } from '../i18n/languages';
import { flagImage, languageOptions } from '../i18n/languages';
import type { Translate } from '../i18n/translator';

interface LanguagePickerProps {
  t: Translate;
  value: LanguageCode;
  onChange: (language: LanguageCode) => void;
}

const count = languageOptions.length;
// The menu is a grid of two columns filled row by row; up and down move a row.
const columns = 2;

export function LanguagePicker({ t, value, onChange }: LanguagePickerProps) {
  const [open, setOpen] = useState(false);
  const outer = useRef<HTMLDivElement>(null);
  const trigger = useRef<HTMLButtonElement>(null);
  const items = useRef<(HTMLButtonElement | null)[]>([]);

  const focusItem = (position: number) => items.current[((position % count) + count) % count]?.focus();

  useEffect(() => {
    if (!open) return;
    focusItem(languageOptions.findIndex((option) => option.value === value));
    // A press anywhere outside the picker closes the menu; the watcher exists
    // only while the menu is open.
    const onPointerDown = (event: PointerEvent) => {
      if (!outer.current?.contains(event.target as Node)) setOpen(false);
    };
    document.addEventListener('pointerdown', onPointerDown);
    return () => document.removeEventListener('pointerdown', onPointerDown);
    // The focus moves only when the menu opens, not when the value changes.
  }, [open]);

  const closeToTrigger = () => {
    setOpen(false);
    trigger.current?.focus();
  };

  const choose = (language: LanguageCode) => {
    onChange(language);
    closeToTrigger();
  };

  const onTriggerKeyDown = (event: KeyboardEvent<HTMLButtonElement>) => {
    if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
      event.preventDefault();
      setOpen(true);
    }
  };

  const onMenuKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    const current = items.current.findIndex((item) => item === document.activeElement);
    const moves: Record<string, number> = {
      ArrowRight: current + 1,
      ArrowLeft: current - 1,
      ArrowDown: current + columns,
      ArrowUp: current - columns,
      Home: 0,
      End: count - 1,
    };
    const target = moves[event.key];
    if (target !== undefined) {
      event.preventDefault();
      focusItem(target);
      return;
    }
    if (event.key === 'Escape') {
      event.preventDefault();
      closeToTrigger();
      return;
    }
    if (event.key.length === 1 && !event.ctrlKey && !event.metaKey && !event.altKey) {
      // Type-ahead: the next label after the focused one that begins with
      // the typed character, going round the list.
      const typed = event.key.toLocaleLowerCase();
      for (let step = 1; step <= count; step += 1) {
        const position = (current + step + count) % count;
        if (languageOptions[position]!.label.toLocaleLowerCase().startsWith(typed)) {
          event.preventDefault();
          focusItem(position);
          return;
        }
      }
    }
  };

  return (
    <div
      className="language-picker"
      ref={outer}
      onBlur={(event) => {
        if (open && !outer.current?.contains(event.relatedTarget as Node | null)) setOpen(false);
      }}
    >
      <button
        ref={trigger}
        type="button"
        className="language-trigger glass"
        aria-label={t('language')}
        aria-haspopup="menu"
        aria-expanded={open}
        aria-controls="language-menu"
        onClick={() => setOpen((wasOpen) => !wasOpen)}
        onKeyDown={onTriggerKeyDown}
      >
        <img className="language-flag" src={flagImage(value)} alt="" />
        <span>{value.toUpperCase()}</span>
        <ChevronDown size={12} aria-hidden="true" />
      </button>
      {open && (
        <div
          id="language-menu"
          className="language-menu glass"
          role="menu"
          aria-label={t('language')}
          onKeyDown={onMenuKeyDown}
        >
          {languageOptions.map((option, position) => (
            <button
              key={option.value}
              ref={(element) => {
                items.current[position] = element;
              }}
              type="button"
              role="menuitemradio"
              className="language-item"
              tabIndex={-1}
              aria-checked={option.value === value}
              lang={option.value}
              onClick={() => choose(option.value)}
            >
              <img className="language-flag" src={flagImage(option.value)} alt="" />
              <span>{option.label}</span>
            </button>
          ))}
        </div>
      )}
    </div>
  );
}
