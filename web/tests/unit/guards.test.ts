import { describe, expect, it } from 'vitest';
import { installPageGuards, isBlockedShortcut } from '../../src/app/guards';

const chord = (key: string, mods: Partial<Record<'ctrlKey' | 'metaKey' | 'shiftKey' | 'altKey', boolean>> = {}) => ({
  key,
  ctrlKey: false,
  metaKey: false,
  shiftKey: false,
  altKey: false,
  ...mods,
});

describe('isBlockedShortcut', () => {
  it.each([
    ['F12', chord('F12')],
    ['Shift+F12', chord('F12', { shiftKey: true })],
    ['Ctrl+Shift+I', chord('I', { ctrlKey: true, shiftKey: true })],
    ['Ctrl+Shift+J', chord('J', { ctrlKey: true, shiftKey: true })],
    ['Ctrl+Shift+C', chord('C', { ctrlKey: true, shiftKey: true })],
    ['Ctrl+U', chord('u', { ctrlKey: true })],
    ['Ctrl+Shift+U', chord('U', { ctrlKey: true, shiftKey: true })],
    ['Meta+U', chord('u', { metaKey: true })],
    ['Meta+Alt+J', chord('j', { metaKey: true, altKey: true })],
    ['Meta+Alt+I', chord('i', { metaKey: true, altKey: true })],
  ])('swallows %s', (_name, keys) => {
    expect(isBlockedShortcut(keys)).toBe(true);
  });

  it.each([
    ['Ctrl+C', chord('c', { ctrlKey: true })],
    ['Ctrl+I', chord('i', { ctrlKey: true })],
    ['Alt+I', chord('i', { altKey: true })],
    ['Ctrl+Alt+I', chord('i', { ctrlKey: true, altKey: true })],
    ['Shift+U', chord('U', { shiftKey: true })],
    ['plain i', chord('i')],
  ])('lets %s through', (_name, keys) => {
    expect(isBlockedShortcut(keys)).toBe(false);
  });
});

describe('installPageGuards', () => {
  it('cancels context menus and hides blocked keys from every other listener until removed', () => {
    const remove = installPageGuards();
    const heard: string[] = [];
    const listener = (event: KeyboardEvent) => heard.push(event.key);
    document.body.addEventListener('keydown', listener);

    const f12 = new KeyboardEvent('keydown', { key: 'F12', bubbles: true, cancelable: true });
    const copy = new KeyboardEvent('keydown', { key: 'c', ctrlKey: true, bubbles: true, cancelable: true });
    const menu = new MouseEvent('contextmenu', { bubbles: true, cancelable: true });
    document.body.dispatchEvent(f12);
    document.body.dispatchEvent(copy);
    document.body.dispatchEvent(menu);
    expect(f12.defaultPrevented).toBe(true);
    expect(copy.defaultPrevented).toBe(false);
    expect(menu.defaultPrevented).toBe(true);
    expect(heard).toEqual(['c']);

    remove();
    const later = new MouseEvent('contextmenu', { bubbles: true, cancelable: true });
    document.body.dispatchEvent(later);
    expect(later.defaultPrevented).toBe(false);
    document.body.removeEventListener('keydown', listener);
  });
});
