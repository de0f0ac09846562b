interface KeyChord {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  shiftKey: boolean;
  altKey: boolean;
}

// Shortcuts that open developer tools or the page source in a web view. They
// are swallowed so a player cannot wander into the page's internals; every
// other key (copy with Ctrl+C among them) passes untouched.
export function isBlockedShortcut({ key, ctrlKey, metaKey, shiftKey, altKey }: KeyChord): boolean {
  const name = key.toLowerCase();
  if (name === 'f12') return true;
  if ((ctrlKey || metaKey) && ((shiftKey && ['i', 'j', 'c'].includes(name)) || name === 'u')) return true;
  return metaKey && altKey && ['i', 'j', 'c'].includes(name);
}

// Installs the context-menu and key guards on the document; returns their removal.
export function installPageGuards(target: Document = document): () => void {
  const onContextMenu = (event: Event) => event.preventDefault();
  const onKeyDown = (event: KeyboardEvent) => {
    if (!isBlockedShortcut(event)) return;
    event.preventDefault();
    event.stopImmediatePropagation();
  };
  target.addEventListener('contextmenu', onContextMenu);
  target.addEventListener('keydown', onKeyDown, true);
  return () => {
    target.removeEventListener('contextmenu', onContextMenu);
    target.removeEventListener('keydown', onKeyDown, true);
  };
}
