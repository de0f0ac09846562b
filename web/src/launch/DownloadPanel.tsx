import { Pause } from 'lucide-react';
import type { InstallProgress } from '../bridge/records';
import type { LanguageCode } from '../i18n/languages';
import type { Translate } from '../i18n/translator';
import { downloadHeadline, formatSize, progressPercent } from './screen';

interface DownloadPanelProps {
  t: Translate;
  language: LanguageCode;
  operation: 'installing' | 'changingFolder';
  // The headline follows `progress`; the bar and the byte counts show
  // `figures`, which a resumed install keeps at the paused ones until its
  // own come.
  progress: InstallProgress | null;
  figures: InstallProgress | null;
  onPause: () => void;
}

// Progress of an install or of a game-folder move. Only an install can be
// paused and only an install downloads or reuses data.
export function DownloadPanel({ t, language, operation, progress, figures, onPause }: DownloadPanelProps) {
  const installing = operation === 'installing';
  const percent = progressPercent(figures);
  const size = (bytes: number | undefined) => formatSize(bytes ?? 0, language);
  return (
    <div className="download-panel" aria-live="polite">
      <div className="download-line">
        <span>{t(downloadHeadline(operation, progress))}</span>
        {installing && (
          <button type="button" className="text-button" onClick={onPause}>
            <Pause size={12} /> {t('pause')}
          </button>
        )}
      </div>
      <progress className="download-progress" max={100} value={percent} aria-label={t('installationProgress')} />
      {installing && (
        <div className="download-line">
          <span>{t('downloadedBytes', { size: size(figures?.downloaded) })}</span>
        </div>
      )}
      <div className="download-line">
        <span>
          {percent}% · {size(figures?.completed)} / {size(figures?.total)}
        </span>
        {installing && <span>{t('reused', { size: size(figures?.reused) })}</span>}
      </div>
    </div>
  );
}
