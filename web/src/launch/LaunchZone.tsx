import { ArrowDownToLine, ArrowRight, LoaderCircle, Play, RefreshCw } from 'lucide-react';
import type { InstallProgress } from '../bridge/records';
import type { LanguageCode } from '../i18n/languages';
import type { Translate } from '../i18n/translator';
import { DownloadPanel } from './DownloadPanel';
import type { ScreenState } from './screen';
import { canRepair, mainActionInstalls, mainButtonDisabled, mainButtonLabel, statusLine } from './screen';

interface LaunchZoneProps {
  t: Translate;
  language: LanguageCode;
  screen: ScreenState;
  progress: InstallProgress | null;
  heldProgress: InstallProgress | null;
  launcherVersion: string;
  onInstall: () => void;
  onLaunch: () => void;
  onPause: () => void;
}

// The foot of the sidebar: versions, status line with Repair, the download
// panel while files move, and the main button.
export function LaunchZone({
  t,
  language,
  screen,
  progress,
  heldProgress,
  launcherVersion,
  onInstall,
  onLaunch,
  onPause,
}: LaunchZoneProps) {
  const { status, operation, awaitingStatus } = screen;
  const label = operation !== null ? t(operation) : t(mainButtonLabel(screen));
  const installs = mainActionInstalls(screen);
  // A folder change runs while the folder picker is open; its panel waits
  // for the copy, so no figure stands still while the player chooses.
  const copying = progress?.phase === 'moving';
  const leadingIcon =
    operation !== null || awaitingStatus ? (
      <LoaderCircle className="spin" size={23} />
    ) : status?.installed && screen.release?.updateAvailable !== true ? (
      <Play size={23} />
    ) : (
      <ArrowDownToLine size={23} />
    );

  return (
    <div className="launch-zone">
      <div className="build-versions">
        <span>
          {t('game')} {status?.installed || t(awaitingStatus ? 'loading' : 'notInstalled')}
        </span>
        <span className="version-separator" aria-hidden="true" />
        <span>
          {t('launcher')} {launcherVersion}
        </span>
      </div>

      <div className="launch-status-row">
        <span className="launch-status">
          <span className={status?.installed ? 'status-dot ready' : 'status-dot'} aria-hidden="true" />
          {t(statusLine(screen))}
        </span>
        <button
          type="button"
          className="repair-button"
          aria-label={t('repairGame')}
          disabled={!canRepair(screen)}
          onClick={onInstall}
        >
          <RefreshCw size={12} /> {t('repair')}
        </button>
      </div>

      {(operation === 'installing' || (operation === 'changingFolder' && copying)) && (
        <DownloadPanel
          t={t}
          language={language}
          operation={operation}
          progress={progress}
          figures={heldProgress ?? progress}
          onPause={onPause}
        />
      )}

      <button
        type="button"
        className="play-button"
        aria-label={label}
        disabled={mainButtonDisabled(screen)}
        onClick={installs ? onInstall : onLaunch}
      >
        {leadingIcon}
        <span className="play-label">{label}</span>
        <ArrowRight className="play-arrow" size={21} />
      </button>
    </div>
  );
}
