import { Copy, Signal } from 'lucide-react';
import type { GraphicsApi, Status } from '../bridge/records';
import type { PageConfig } from '../config';
import type { LanguageCode } from '../i18n/languages';
import type { TranslationKey, Translate } from '../i18n/translator';
import { errorSentence } from './errorSentence';
import type { ErrorRecord } from './records';
import { buildSupportDetails } from './supportDetails';

interface SupportViewProps {
  t: Translate;
  language: LanguageCode;
  config: PageConfig;
  status: Status | null;
  lastError: ErrorRecord | null;
  graphicsApi: GraphicsApi;
  onNotice: (key: TranslationKey) => void;
}

function localTime(occurredAt: string, language: LanguageCode): string {
  try {
    return new Date(occurredAt).toLocaleString(language);
  } catch {
    return occurredAt;
  }
}

// The help view: first advice, the last error in the player's words and the
// copyable support details.
export function SupportView({ t, language, config, status, lastError, graphicsApi, onNotice }: SupportViewProps) {
  const details = buildSupportDetails(status, lastError, graphicsApi, config);

  const copy = () => {
    // Built anew so the copy matches the newest state even mid-operation.
    const text = buildSupportDetails(status, lastError, graphicsApi, config);
    let writing: Promise<void>;
    try {
      writing = navigator.clipboard.writeText(text);
    } catch (error) {
      writing = Promise.reject(error);
    }
    writing.then(
      () => onNotice('detailsCopied'),
      () => onNotice('copyManually'),
    );
  };

  return (
    <>
      <h2 id="dialog-heading">{t('help')}</h2>
      <p className="muted">{t('helpIntro')}</p>
      <div className="setting-block">
        <h3>
          <Signal size={16} /> {t('connectionProblem')}
        </h3>
        <p>{t('connectionInfo')}</p>
      </div>
      {lastError && (
        <div className="setting-block last-error-summary">
          <h3>{t('lastError')}</h3>
          <p>{errorSentence(t, lastError)}</p>
          <time dateTime={lastError.occurredAt}>{localTime(lastError.occurredAt, language)}</time>
        </div>
      )}
      <label className="diagnostic-label" htmlFor="diagnostics">
        {t('supportDetails')}
      </label>
      <textarea id="diagnostics" readOnly value={details} spellCheck={false} />
      <button type="button" className="secondary-button" onClick={copy}>
        <Copy size={15} /> {t('copyDetails')}
      </button>
    </>
  );
}
