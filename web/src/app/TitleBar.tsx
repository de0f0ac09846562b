import { CircleHelp, Maximize2, Minus, Settings2, X } from 'lucide-react';
import type { WindowOperation } from '../bridge/bridge';
import type { LanguageCode } from '../i18n/languages';
import type { Translate } from '../i18n/translator';
import { LanguagePicker } from '../settings/LanguagePicker';

interface TitleBarProps {
  t: Translate;
  desktop: boolean;
  language: LanguageCode;
  onLanguageChange: (language: LanguageCode) => void;
  onOpenSettings: () => void;
  onOpenHelp: () => void;
  onWindowAction: (operation: WindowOperation) => void;
}

export function TitleBar({
  t,
  desktop,
  language,
  onLanguageChange,
  onOpenSettings,
  onOpenHelp,
  onWindowAction,
}: TitleBarProps) {
  return (
    <header className="titlebar">
      <div className="drag-area" data-drag-region="" />
      <div className="titlebar-actions">
        <button type="button" className="settings-button glass" onClick={onOpenSettings}>
          <Settings2 size={14} /> {t('settings')}
        </button>
        <LanguagePicker t={t} value={language} onChange={onLanguageChange} />
        {/* The page draws this tooltip itself: the window's own tooltip would
            stay over the help dialog that the button opens. */}
        <button type="button" className="icon-button help-button" aria-label={t('help')} onClick={onOpenHelp}>
          <CircleHelp size={16} />
          <span className="tooltip" role="tooltip">
            {t('help')}
          </span>
        </button>
        {desktop && (
          <div className="window-controls">
            <button type="button" aria-label={t('minimize')} onClick={() => onWindowAction('minimize')}>
              <Minus size={15} />
            </button>
            <button type="button" aria-label={t('maximize')} onClick={() => onWindowAction('toggleMaximize')}>
              <Maximize2 size={12} />
            </button>
            <button
              type="button"
              className="window-close"
              aria-label={t('closeLauncher')}
              onClick={() => onWindowAction('close')}
            >
              <X size={16} />
            </button>
          </div>
        )}
      </div>
    </header>
  );
}
