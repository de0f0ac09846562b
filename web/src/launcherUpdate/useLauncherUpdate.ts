import type { RefObject } from 'react';
import { useCallback, useEffect, useRef, useState } from 'react';
import {
  listenLauncherUpdateProgress,
  requestLauncherUpdateCheck,
  requestLauncherUpdateInstall,
} from '../bridge/bridge';
import type { LauncherUpdateProgress } from '../bridge/records';
import type { Feedback } from '../errors/useFeedback';
import type { LauncherOperations } from '../launch/useLauncherOperations';

export const launcherCheckDelayMs = 1_500;
export const launcherCheckEveryMs = 1_800_000;

interface Options {
  // Checks run only inside the launcher's window of a build with an update feed.
  enabled: boolean;
  feedback: Pick<Feedback, 'reportError' | 'recordBackgroundError' | 'showNotice'>;
  operations: Pick<LauncherOperations, 'runOperation'> & { operationRunning: RefObject<boolean> };
}

export interface LauncherUpdate {
  launcherOffer: string | null;
  launcherProgress: LauncherUpdateProgress | null;
  checkLauncherUpdate: (silent: boolean) => Promise<void>;
  installLauncherUpdate: () => Promise<void>;
  dismissLauncherUpdate: () => void;
}

export function useLauncherUpdate({ enabled, feedback, operations }: Options): LauncherUpdate {
  const { reportError, recordBackgroundError, showNotice } = feedback;
  const { runOperation, operationRunning } = operations;
  const [launcherOffer, setLauncherOffer] = useState<string | null>(null);
  const [launcherProgress, setLauncherProgress] = useState<LauncherUpdateProgress | null>(null);

  const mounted = useRef(false);
  const launcherCheckRunning = useRef(false);
  // Remembered for this run of the launcher only: a restart offers it again.
  const dismissedLauncherVersion = useRef<string | null>(null);
  const lastLauncherCheckErrorText = useRef<string | null>(null);
  const offer = useRef<string | null>(null);

  const setOffer = useCallback((version: string | null) => {
    offer.current = version;
    setLauncherOffer(version);
  }, []);

  const checkLauncherUpdate = useCallback(
    async (silent: boolean) => {
      if (launcherCheckRunning.current || operationRunning.current) return;
      launcherCheckRunning.current = true;
      try {
        const version = await requestLauncherUpdateCheck();
        if (!mounted.current) return;
        lastLauncherCheckErrorText.current = null;
        if (!silent) {
          setOffer(version);
          showNotice(version !== null ? 'launcherAvailable' : 'launcherCurrent', { version: version ?? '' });
        } else if (version !== dismissedLauncherVersion.current) {
          // A silent check never brings back what the player dismissed, and
          // a silent "nothing new" keeps an offer already shown.
          setOffer(version);
        }
      } catch (error) {
        if (!mounted.current) return;
        if (silent) recordBackgroundError(error, 'checkingLauncher', lastLauncherCheckErrorText);
        else reportError(error, 'checkingLauncher');
      } finally {
        launcherCheckRunning.current = false;
      }
    },
    [operationRunning, setOffer, showNotice, recordBackgroundError, reportError],
  );

  // On success the back end restarts the launcher and never answers; an
  // answer means its own check found nothing to install.
  const installLauncherUpdate = useCallback(
    () =>
      runOperation('updatingLauncher', async () => {
        const version = offer.current;
        if (version === null) return;
        setLauncherProgress(null);
        await requestLauncherUpdateInstall(version);
        if (mounted.current) setOffer(null);
      }),
    [runOperation, setOffer],
  );

  const dismissLauncherUpdate = useCallback(() => {
    dismissedLauncherVersion.current = offer.current;
    setOffer(null);
  }, [setOffer]);

  const checkNow = useRef(checkLauncherUpdate);
  useEffect(() => {
    checkNow.current = checkLauncherUpdate;
  }, [checkLauncherUpdate]);

  useEffect(() => {
    mounted.current = true;
    if (!enabled) {
      return () => {
        mounted.current = false;
      };
    }
    let active = true;
    let stopProgress: (() => void) | undefined;
    listenLauncherUpdateProgress((payload) => {
      if (active) setLauncherProgress(payload);
    }).then(
      (stop) => {
        if (active) stopProgress = stop;
        else stop();
      },
      (error: unknown) => {
        if (active) reportError(error, 'checkingLauncher');
      },
    );
    const first = setTimeout(() => void checkNow.current(true), launcherCheckDelayMs);
    const every = setInterval(() => void checkNow.current(true), launcherCheckEveryMs);
    return () => {
      active = false;
      mounted.current = false;
      clearTimeout(first);
      clearInterval(every);
      stopProgress?.();
    };
  }, [enabled, reportError]);

  return { launcherOffer, launcherProgress, checkLauncherUpdate, installLauncherUpdate, dismissLauncherUpdate };
}
