import type { FocusEvent, KeyboardEvent } from 'react';
import { useEffect, useRef, useState } from 'react';

// What a trigger button with a pop-up list of choices needs: the open state,
// focus that moves into the list when it opens and back to the trigger when a
// choice is made, and closing on a press or focus outside.
export function usePopupMenu(count: number, selectedPosition: number) {
  const [open, setOpen] = useState(false);
  const outer = useRef<HTMLDivElement>(null);
  const trigger = useRef<HTMLButtonElement>(null);
  const items = useRef<(HTMLButtonElement | null)[]>([]);

  // Positions go round the list, so callers may step past either end.
  const focusItem = (position: number) => {
    if (count > 0) items.current[((position % count) + count) % count]?.focus();
  };

  const focusedPosition = () => items.current.findIndex((item) => item === document.activeElement);

  useEffect(() => {
    if (!open) return;
    focusItem(selectedPosition);
    // The watcher exists only while the list is open.
    const onPointerDown = (event: PointerEvent) => {
      if (!outer.current?.contains(event.target as Node)) setOpen(false);
    };
    document.addEventListener('pointerdown', onPointerDown);
    return () => document.removeEventListener('pointerdown', onPointerDown);
    // The focus moves only when the list opens, not when the value changes.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [open]);

  const closeToTrigger = () => {
    setOpen(false);
    trigger.current?.focus();
  };

  const onTriggerKeyDown = (event: KeyboardEvent<HTMLButtonElement>) => {
    if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
      event.preventDefault();
      setOpen(true);
    }
  };

  const onOuterBlur = (event: FocusEvent<HTMLDivElement>) => {
    if (open && !outer.current?.contains(event.relatedTarget as Node | null)) setOpen(false);
  };

  // A ref callback that keeps each choice's button at its position.
  const itemRef = (position: number) => (element: HTMLButtonElement | null) => {
    items.current[position] = element;
  };

  return {
    open,
    setOpen,
    outer,
    trigger,
    itemRef,
    focusItem,
    focusedPosition,
    closeToTrigger,
    onTriggerKeyDown,
    onOuterBlur,
  };
}
