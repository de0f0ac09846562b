import type { RefObject } from 'react';
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import type { PlaceholderValues, TranslationKey } from '../i18n/translator';
import { describeError } from './describe';
import type { OperationName } from './operations';
import type { ErrorRecord } from './records';
import { createErrorRecord, loadLastError, saveLastError } from './records';

// A success or information text, kept as its key and values so a change of
// language redraws it.
export interface Notice {
  readonly key: TranslationKey;
  readonly values?: PlaceholderValues;
}

// A remembered failure text of a background check, so one that repeats at
// every tick is recorded once.
export type RememberedText = { current: string | null };

export interface Feedback {
  shownError: ErrorRecord | null;
  notice: Notice | null;
  lastError: ErrorRecord | null;
  reportError: (error: unknown, operation: OperationName) => void;
  recordBackgroundError: (error: unknown, operation: OperationName, remembered: RememberedText) => void;
  showNotice: (key: TranslationKey, values?: PlaceholderValues) => void;
  clearShownError: () => void;
  clearFeedback: () => void;
}

// The banner's error and notice and the last error. `platform` gives the
// platform key of the newest status at the moment of a report, since the
// numeric system error codes depend on it.
export function useFeedback(configId: string, platform: RefObject<string>): Feedback {
  const [shownError, setShownError] = useState<ErrorRecord | null>(null);
  const [notice, setNotice] = useState<Notice | null>(null);
  const [lastError, setLastError] = useState<ErrorRecord | null>(() => loadLastError(configId));
  // Completions that end late must see the newest last error, not the one of
  // the render that started them.
  const lastErrorRef = useRef(lastError);
  const mounted = useRef(false);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  const keepLastError = useCallback(
    (record: ErrorRecord) => {
      lastErrorRef.current = record;
      setLastError(record);
      saveLastError(configId, record);
    },
    [configId],
  );

  const reportError = useCallback(
    (error: unknown, operation: OperationName) => {
      if (!mounted.current) return;
      const record = createErrorRecord(error, operation, platform.current ?? '');
      keepLastError(record);
      setShownError(record);
      setNotice(null);
    },
    [keepLastError, platform],
  );

  // A background check's failure is kept for support without interrupting the
  // player, and never hides the last error of something they did.
  const recordBackgroundError = useCallback(
    (error: unknown, operation: OperationName, remembered: RememberedText) => {
      if (!mounted.current) return;
      const text = describeError(error);
      if (text === remembered.current) return;
      remembered.current = text;
      const current = lastErrorRef.current;
      if (current !== null && current.operation !== operation) return;
      keepLastError(createErrorRecord(error, operation, platform.current ?? ''));
    },
    [keepLastError, platform],
  );

  const showNotice = useCallback((key: TranslationKey, values?: PlaceholderValues) => {
    if (!mounted.current) return;
    setNotice(values === undefined ? { key } : { key, values });
  }, []);

  const clearShownError = useCallback(() => setShownError(null), []);

  const clearFeedback = useCallback(() => {
    setShownError(null);
    setNotice(null);
  }, []);

  return useMemo(
    () => ({
      shownError,
      notice,
      lastError,
      reportError,
      recordBackgroundError,
      showNotice,
      clearShownError,
      clearFeedback,
    }),
    [shownError, notice, lastError, reportError, recordBackgroundError, showNotice, clearShownError, clearFeedback],
  );
}
