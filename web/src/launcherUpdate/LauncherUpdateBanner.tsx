import { Check, X } from 'lucide-react';
import type { LauncherUpdateProgress } from '../bridge/records';
import type { LanguageCode } from '../i18n/languages';
import type { Translate } from '../i18n/translator';
import { formatSize } from '../launch/screen';

interface LauncherUpdateBannerProps {
  t: Translate;
  language: LanguageCode;
  version: string;
  updating: boolean;
  progress: LauncherUpdateProgress | null;
  // An operation runs or the game runs: the update must wait.
  blocked: boolean;
  onUpdate: () => void;
  onDismiss: () => void;
}

export function LauncherUpdateBanner({
  t,
  language,
  version,
  updating,
  progress,
  blocked,
  onUpdate,
  onDismiss,
}: LauncherUpdateBannerProps) {
  const text = !updating
    ? t('launcherReady', { version })
    : progress?.installing
      ? t('installingLauncher')
      : t('downloadingLauncher', { amount: progress ? formatSize(progress.downloaded, language) : '0 MB' });
  return (
    <div className="launcher-update glass">
      <Check size={18} />
      <span role="status">{text}</span>
      <button type="button" className="text-button" disabled={blocked} onClick={onUpdate}>
        {t('updateRestart')}
      </button>
      <button
        type="button"
        className="icon-button"
        aria-label={t('dismissLauncherUpdate')}
        disabled={updating}
        onClick={onDismiss}
      >
        <X size={16} />
      </button>
    </div>
  );
}
