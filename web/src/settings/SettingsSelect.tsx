import { Check, ChevronDown } from 'lucide-react';
import type { KeyboardEvent } from 'react';
import { useId } from 'react';
import { usePopupMenu } from './usePopupMenu';

export interface SelectOption<T extends string> {
  value: T;
  label: string;
}

interface SettingsSelectProps<T extends string> {
  label: string;
  value: T;
  options: readonly SelectOption<T>[];
  disabled?: boolean;
  onChange: (value: T) => void;
}

// The settings dialog's drop-down, drawn by the page so it matches the rest
// of the look. Escape closes only the list; the dialog around it stays.
export function SettingsSelect<T extends string>({
  label,
  value,
  options,
  disabled = false,
  onChange,
}: SettingsSelectProps<T>) {
  const count = options.length;
  const menu = usePopupMenu(
    count,
    options.findIndex((option) => option.value === value),
  );
  const listId = useId();

  const onListKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    const current = menu.focusedPosition();
    const moves: Record<string, number> = {
      ArrowDown: current + 1,
      ArrowUp: current - 1,
      Home: 0,
      End: count - 1,
    };
    const target = moves[event.key];
    if (target === undefined) return;
    event.preventDefault();
    menu.focusItem(target);
  };

  const shown = options.find((option) => option.value === value);

  return (
    <div
      className="settings-select"
      ref={menu.outer}
      onKeyDown={(event) => {
        if (event.key !== 'Escape' || !menu.open) return;
        event.preventDefault();
        event.stopPropagation();
        menu.closeToTrigger();
      }}
      onBlur={menu.onOuterBlur}
    >
      <button
        ref={menu.trigger}
        type="button"
        className="settings-select-trigger"
        role="combobox"
        aria-label={label}
        aria-expanded={menu.open}
        aria-haspopup="listbox"
        aria-controls={menu.open ? listId : undefined}
        disabled={disabled}
        onClick={() => menu.setOpen((wasOpen) => !wasOpen)}
        onKeyDown={menu.onTriggerKeyDown}
      >
        <span>{shown?.label}</span>
        <ChevronDown size={14} aria-hidden="true" />
      </button>
      {menu.open && (
        <div id={listId} className="settings-select-menu" role="listbox" aria-label={label} onKeyDown={onListKeyDown}>
          {options.map((option, position) => (
            <button
              key={option.value}
              ref={menu.itemRef(position)}
              type="button"
              role="option"
              tabIndex={-1}
              aria-selected={option.value === value}
              onClick={() => {
                onChange(option.value);
                menu.closeToTrigger();
              }}
            >
              <span>{option.label}</span>
              {option.value === value && <Check size={14} aria-hidden="true" />}
            </button>
          ))}
        </div>
      )}
    </div>
  );
}
