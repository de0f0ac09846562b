import { ChevronDown } from 'lucide-react';
import type { KeyboardEvent } from 'react';
import type { LanguageCode } from '../i18n/languages';
import { flagImage, languageOptions } from '../i18n/languages';
import type { Translate } from '../i18n/translator';
import { usePopupMenu } from './usePopupMenu';

interface LanguagePickerProps {
  t: Translate;
  value: LanguageCode;
  onChange: (language: LanguageCode) => void;
}

const count = languageOptions.length;
// The menu is a grid of two columns filled row by row; up and down move a row.
const columns = 2;

export function LanguagePicker({ t, value, onChange }: LanguagePickerProps) {
  const menu = usePopupMenu(
    count,
    languageOptions.findIndex((option) => option.value === value),
  );

  const choose = (language: LanguageCode) => {
    onChange(language);
    menu.closeToTrigger();
  };

  const onMenuKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    const current = menu.focusedPosition();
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
      menu.focusItem(target);
      return;
    }
    if (event.key === 'Escape') {
      event.preventDefault();
      menu.closeToTrigger();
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
          menu.focusItem(position);
          return;
        }
      }
    }
  };

  return (
    <div className="language-picker" ref={menu.outer} onBlur={menu.onOuterBlur}>
      <button
        ref={menu.trigger}
        type="button"
        className="language-trigger glass"
        aria-label={t('language')}
        aria-haspopup="menu"
        aria-expanded={menu.open}
        aria-controls="language-menu"
        onClick={() => menu.setOpen((wasOpen) => !wasOpen)}
        onKeyDown={menu.onTriggerKeyDown}
      >
        <img className="language-flag" src={flagImage(value)} alt="" />
        <span>{value.toUpperCase()}</span>
        <ChevronDown size={12} aria-hidden="true" />
      </button>
      {menu.open && (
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
              ref={menu.itemRef(position)}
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
