import type { InstallProgress, ReleaseCheck, Status } from '../bridge/records';
import type { LanguageCode } from '../i18n/languages';
import type { TranslationKey } from '../i18n/translator';
import type { OperationKind } from './useLauncherOperations';

// What the launch zone is drawn from.
export interface ScreenState {
  status: Status | null;
  release: ReleaseCheck | null;
  operation: OperationKind | null;
  paused: boolean;
  ready: boolean;
  // In the launcher window before its first status answer, while no status
  // refresh has failed: nothing about the installation is known yet, so none
  // of its states is shown.
  awaitingStatus: boolean;
}

const numberFormats = new Map<LanguageCode, Intl.NumberFormat>();

function oneDecimal(language: LanguageCode): Intl.NumberFormat {
  let format = numberFormats.get(language);
  if (!format) {
    format = new Intl.NumberFormat(language, { minimumFractionDigits: 1, maximumFractionDigits: 1 });
    numberFormats.set(language, format);
  }
  return format;
}

// Decimal units, as disks and downloads are sold: GB from 10^9 bytes up.
export function formatSize(bytes: number, language: LanguageCode): string {
  return bytes >= 1_000_000_000
    ? `${oneDecimal(language).format(bytes / 1_000_000_000)} GB`
    : `${oneDecimal(language).format(bytes / 1_000_000)} MB`;
}

// Rounded, but 100 only once every byte is done: the last bytes of a large
// game would otherwise show a full bar while they still download.
export function progressPercent(progress: InstallProgress | null): number {
  if (!progress || !progress.total) return 0;
  const percent = Math.round((progress.completed / progress.total) * 100);
  return Math.min(progress.completed < progress.total ? 99 : 100, percent);
}

// The main button's text while no operation runs; the first match wins.
export function mainButtonLabel({ status, release, paused, awaitingStatus }: ScreenState): TranslationKey {
  if (awaitingStatus) return 'loading';
  if (paused) return 'resume';
  if (status?.running) return 'running';
  if (release?.updateAvailable && status?.installed) return 'updateGame';
  if (status?.installed) return 'play';
  return 'install';
}

export function mainButtonDisabled({ status, operation, ready }: ScreenState): boolean {
  return operation !== null || status === null || status.running || !(ready || status.installed);
}

// True when the main button installs (install, update, resume) rather than
// starts the game.
export function mainActionInstalls({ status, release, paused }: ScreenState): boolean {
  return paused || !status?.installed || release?.updateAvailable === true;
}

// The status line puts a running game ahead of a paused download, where the
// main button does the reverse: the game must be closed before resuming.
export function statusLine({ status, release, operation, paused, ready, awaitingStatus }: ScreenState): TranslationKey {
  if (operation !== null) return operation;
  if (awaitingStatus) return 'loading';
  if (status?.running) return 'runningStatus';
  if (paused) return 'paused';
  if (release?.updateAvailable) return 'updateAvailable';
  if (status?.installed) return 'readyToPlay';
  if (ready) return 'readyToInstall';
  return 'notInstalled';
}

export function canRepair({ status, operation, ready }: ScreenState): boolean {
  return ready && !!status?.installed && operation === null && !status.running;
}

export function downloadHeadline(operation: OperationKind, progress: InstallProgress | null): TranslationKey {
  if (operation === 'changingFolder') return 'copyingFiles';
  if (!progress) return 'connecting';
  if (progress.phase === 'checking') return 'checkingRelease';
  if (progress.phase === 'complete') return 'verified';
  return 'preparingFiles';
}
