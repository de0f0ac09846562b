import { X } from 'lucide-react';
import type { ReactNode } from 'react';
import { useEffect, useRef } from 'react';
import type { Translate } from '../i18n/translator';

export type DialogMode = 'settings' | 'support' | 'news' | null;

interface AppDialogProps {
  t: Translate;
  mode: DialogMode;
  onClose: () => void;
  children: ReactNode;
  // A notice raised while the dialog is open; part of it, since the rest of
  // the page lies under the dialog's backdrop and is inert, though drawn in
  // the band the dialog keeps free below itself (dialog.css).
  notice?: ReactNode;
}

// The page's one modal dialog; the settings, help and news views take turns
// inside it. Escape, the close button and a click on the backdrop all close it.
export function AppDialog({ t, mode, onClose, children, notice }: AppDialogProps) {
  const dialog = useRef<HTMLDialogElement>(null);

  useEffect(() => {
    const element = dialog.current;
    if (!element) return;
    if (mode !== null && !element.open) element.showModal();
    if (mode === null && element.open) element.close();
  }, [mode]);

  return (
    <dialog
      ref={dialog}
      className={mode === 'news' ? 'news-dialog' : undefined}
      aria-labelledby="dialog-heading"
      onCancel={(event) => {
        event.preventDefault();
        onClose();
      }}
      onClick={(event) => {
        if (event.target === event.currentTarget) onClose();
      }}
    >
      <div className="dialog-body">
        <button type="button" className="dialog-close" aria-label={t('closeDialog')} onClick={onClose}>
          <X size={20} />
        </button>
        {mode !== null && children}
      </div>
      {mode !== null && notice}
    </dialog>
  );
}
