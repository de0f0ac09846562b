import type { RefObject } from 'react';
import { useCallback, useEffect, useRef, useState } from 'react';
import {
  fetchStatus,
  listenInstallProgress,
  requestFolderChange,
  requestInstall,
  requestLaunch,
  requestPause,
  requestReleaseCheck,
} from '../bridge/bridge';
import type { FolderChangeOutcome, GraphicsApi, InstallProgress, ReleaseCheck, Status } from '../bridge/records';
import { classifyError } from '../errors/classify';
import { describeError } from '../errors/describe';
import { unavailableFolder as unavailableFolderIn } from '../errors/failureFolders';
import type { TranslationKey } from '../i18n/translator';
import type { Feedback } from '../errors/useFeedback';

// Long back-end work shown on the main button; one runs at a time.
export type OperationKind = 'installing' | 'verifying' | 'changingFolder' | 'updatingLauncher';

export const statusPollMs = 5_000;
export const releaseCheckMs = 10_000;

// The back end's own sentence when the player paused a download; such a
// failure is a state, not an error.
const pausedText = 'Download paused.';

// Each says only what the change did; a reply without an outcome is a copy.
const folderChangeNotices: Readonly<Record<FolderChangeOutcome, TranslationKey>> = {
  moved: 'folderChanged',
  unchanged: 'folderUnchanged',
  takenOver: 'folderTakenOver',
  created: 'folderCreated',
};

type FeedbackActions = Pick<Feedback, 'reportError' | 'recordBackgroundError' | 'showNotice' | 'clearFeedback'>;

interface Options {
  desktop: boolean;
  feedback: FeedbackActions;
  // Kept current with the newest status's platform key for the error reports.
  platform: { current: string };
}

export interface LauncherOperations {
  status: Status | null;
  release: ReleaseCheck | null;
  progress: InstallProgress | null;
  // While a resumed install starts, the figures the paused one had shown:
  // its first payloads ("checking", all zeros) know nothing yet of what it
  // kept. Null once it sends figures of its own, and for any other run.
  heldProgress: InstallProgress | null;
  operation: OperationKind | null;
  releaseChecking: boolean;
  paused: boolean;
  ready: boolean;
  awaitingStatus: boolean;
  // The game folder that the newest status refresh could not reach, if it
  // said which; null once a status comes.
  unavailableFolder: string | null;
  // Read and written at once, unlike the drawn `operation`, so two clicks
  // before a redraw cannot both start work.
  operationRunning: RefObject<boolean>;
  runOperation: (name: OperationKind, body: () => Promise<void>) => Promise<void>;
  refreshStatus: () => Promise<void>;
  installGame: () => Promise<void>;
  pauseDownload: () => Promise<void>;
  launchGame: (graphicsApi: GraphicsApi) => Promise<void>;
  changeGameFolder: (title: string) => Promise<void>;
  checkRelease: (silent: boolean) => Promise<void>;
}

export function useLauncherOperations({ desktop, feedback, platform }: Options): LauncherOperations {
  const { reportError, recordBackgroundError, showNotice, clearFeedback } = feedback;
  const [status, setStatus] = useState<Status | null>(null);
  const [release, setRelease] = useState<ReleaseCheck | null>(null);
  const [progress, setProgress] = useState<InstallProgress | null>(null);
  const [heldProgress, setHeldProgress] = useState<InstallProgress | null>(null);
  // The newest "installing" payload of the runs since the last one that
  // started afresh: what a paused run had shown last.
  const lastInstalling = useRef<InstallProgress | null>(null);
  const [operation, setOperation] = useState<OperationKind | null>(null);
  const [releaseChecking, setReleaseChecking] = useState(false);
  const [paused, setPaused] = useState(false);
  // The newest status refresh failed. Before any status has come, that is
  // the end of waiting: the installation is unknown, and the player must be
  // able to leave a game folder that cannot be read.
  const [statusUnreadable, setStatusUnreadable] = useState(false);
  const [unavailableFolder, setUnavailableFolder] = useState<string | null>(null);

  const mounted = useRef(false);
  const operationRunning = useRef(false);
  // Raised whenever an operation begins; a release check that started before
  // an operation is dropped on return, as its answer may predate the change.
  const operationGeneration = useRef(0);
  const releaseCheckRunning = useRef(false);
  const lastStatusErrorText = useRef<string | null>(null);
  // Set by a status received, cleared when its game folder has gone; read
  // where a redraw may not have happened yet.
  const statusKnown = useRef(false);
  const lastReleaseCheckErrorText = useRef<string | null>(null);

  const storeStatus = useCallback(
    (next: Status) => {
      platform.current = next.platform;
      statusKnown.current = true;
      setStatus(next);
    },
    [platform],
  );

  // A status failure repeats at every poll; it is shown once until a poll
  // succeeds. `alreadyReported` holds it back after an operation that has
  // reported its own failure.
  const reportStatusError = useCallback(
    (error: unknown, alreadyReported: boolean) => {
      const text = describeError(error);
      if (text === lastStatusErrorText.current) return;
      lastStatusErrorText.current = text;
      if (!alreadyReported) reportError(error, 'status');
    },
    [reportError],
  );

  // A game folder that has gone (moved, deleted, its drive away) leaves
  // nothing of the last status true: the game cannot be played from it, and
  // no game running from it can be seen any more, so a kept "running" would
  // lock the folder change until a restart. The screen then shows what it
  // shows for a folder gone at start. Other failures keep the last status,
  // as they may pass at the next poll.
  const forgetGoneFolder = useCallback(
    (failure: string) => {
      if (classifyError(failure, 'status', platform.current) !== 'drive') return;
      statusKnown.current = false;
      setStatus(null);
      setRelease(null);
    },
    [platform],
  );

  const loadStatus = useCallback(
    (alreadyReported: boolean) =>
      fetchStatus().then(
        (answer) => {
          if (!mounted.current) return;
          lastStatusErrorText.current = null;
          setStatusUnreadable(false);
          setUnavailableFolder(null);
          storeStatus(answer);
        },
        (error: unknown) => {
          if (!mounted.current) return;
          setStatusUnreadable(true);
          const failure = describeError(error);
          forgetGoneFolder(failure);
          setUnavailableFolder(unavailableFolderIn(failure));
          reportStatusError(error, alreadyReported);
        },
      ),
    [storeStatus, reportStatusError, forgetGoneFolder],
  );

  const refreshStatus = useCallback(() => loadStatus(false), [loadStatus]);

  const runOperation = useCallback(
    async (name: OperationKind, body: () => Promise<void>) => {
      if (operationRunning.current) return;
      operationRunning.current = true;
      operationGeneration.current += 1;
      setOperation(name);
      clearFeedback();
      // While no status is known, the banner is all that explains the
      // screen: a status failure that outlasts the operation (a cancelled
      // folder change) is shown again.
      if (!statusKnown.current) lastStatusErrorText.current = null;
      let reported = false;
      try {
        await body();
      } catch (error) {
        if (describeError(error).includes(pausedText)) {
          setPaused(true);
          showNotice('pausedNotice');
        } else {
          reportError(error, name);
          reported = true;
        }
      } finally {
        operationRunning.current = false;
        setOperation(null);
        if (mounted.current) void loadStatus(reported);
      }
    },
    [clearFeedback, showNotice, reportError, loadStatus],
  );

  const installGame = useCallback(
    () =>
      runOperation('installing', async () => {
        if (!paused) lastInstalling.current = null;
        setHeldProgress(lastInstalling.current);
        setPaused(false);
        setProgress(null);
        storeStatus(await requestInstall());
        setRelease((current) => (current ? { ...current, updateAvailable: false } : current));
        showNotice('filesVerified');
      }),
    [runOperation, storeStatus, showNotice, paused],
  );

  // Sent beside the running install; that call then ends with the paused text.
  const pauseDownload = useCallback(
    () => requestPause().catch((error: unknown) => reportError(error, 'pausing')),
    [reportError],
  );

  const launchGame = useCallback(
    (graphicsApi: GraphicsApi) =>
      runOperation('verifying', async () => {
        await requestLaunch(graphicsApi);
        showNotice('gameLaunched');
      }),
    [runOperation, showNotice],
  );

  const changeGameFolder = useCallback(
    (title: string) =>
      runOperation('changingFolder', async () => {
        setProgress(null);
        const answer = await requestFolderChange(title);
        if (answer === null) return;
        const { outcome = 'moved', ...next } = answer;
        storeStatus(next);
        // The game stayed where it was: a paused download and the known
        // release still hold.
        if (outcome !== 'unchanged') {
          setPaused(false);
          setRelease(null);
        }
        showNotice(Object.hasOwn(folderChangeNotices, outcome) ? folderChangeNotices[outcome] : 'folderChanged');
      }),
    [runOperation, storeStatus, showNotice],
  );

  const checkRelease = useCallback(
    async (silent: boolean) => {
      if (releaseCheckRunning.current || operationRunning.current) return;
      releaseCheckRunning.current = true;
      setReleaseChecking(true);
      const generation = operationGeneration.current;
      if (!silent) clearFeedback();
      try {
        const answer = await requestReleaseCheck();
        if (mounted.current && generation === operationGeneration.current) {
          lastReleaseCheckErrorText.current = null;
          setRelease(answer);
          if (!silent) {
            showNotice(answer.updateAvailable ? 'releaseReady' : 'gameCurrent', { version: answer.version });
          }
        }
      } catch (error) {
        if (mounted.current && generation === operationGeneration.current) {
          if (silent) recordBackgroundError(error, 'checkingGame', lastReleaseCheckErrorText);
          else reportError(error, 'checkingGame');
        }
      } finally {
        releaseCheckRunning.current = false;
        setReleaseChecking(false);
      }
    },
    [clearFeedback, showNotice, recordBackgroundError, reportError],
  );

  // Subscriptions and the status poll live as long as the screen.
  useEffect(() => {
    mounted.current = true;
    let active = true;
    let stopProgress: (() => void) | undefined;
    listenInstallProgress((payload) => {
      if (!active) return;
      setProgress(payload);
      if (payload.phase === 'installing') lastInstalling.current = payload;
      if (payload.phase !== 'checking') setHeldProgress(null);
    }).then(
      (stop) => {
        if (active) stopProgress = stop;
        else stop();
      },
      (error: unknown) => {
        if (active) reportError(error, 'progress');
      },
    );
    void refreshStatus();
    const poll = setInterval(() => {
      if (!operationRunning.current) void refreshStatus();
    }, statusPollMs);
    return () => {
      active = false;
      mounted.current = false;
      clearInterval(poll);
      stopProgress?.();
    };
  }, [refreshStatus, reportError]);

  const ready = desktop && status?.configured === true;
  // A status, once received, is replaced by a newer one, or dropped when its
  // game folder has gone. Without one, a failed refresh ends the wait.
  const awaitingStatus = desktop && status === null && !statusUnreadable;

  // The timer calls the newest check so each tick sees the newest state.
  const checkReleaseNow = useRef(checkRelease);
  useEffect(() => {
    checkReleaseNow.current = checkRelease;
  }, [checkRelease]);

  // Silent checks run while the launcher is configured: at once whenever that
  // becomes true, then on a timer.
  useEffect(() => {
    if (!ready) return;
    void checkReleaseNow.current(true);
    const timer = setInterval(() => void checkReleaseNow.current(true), releaseCheckMs);
    return () => clearInterval(timer);
  }, [ready]);

  return {
    status,
    release,
    progress,
    heldProgress,
    operation,
    releaseChecking,
    paused,
    ready,
    awaitingStatus,
    unavailableFolder,
    operationRunning,
    runOperation,
    refreshStatus,
    installGame,
    pauseDownload,
    launchGame,
    changeGameFolder,
    checkRelease,
  };
}
