import { CircleHelp, X } from 'lucide-react';
import type { Translate } from '../i18n/translator';
import { errorSentence } from './errorSentence';
import type { ErrorRecord } from './records';
import type { Notice } from './useFeedback';

interface FeedbackBannerProps {
  t: Translate;
  shownError: ErrorRecord | null;
  notice: Notice | null;
  onHelp: () => void;
  onDismiss: () => void;
}

// An error wins over a notice. The technical text never shows here; it waits
// in the support details behind the help button.
export function FeedbackBanner({ t, shownError, notice, onHelp, onDismiss }: FeedbackBannerProps) {
  if (!shownError && !notice) return null;
  const dismiss = (
    <button type="button" className="icon-button" aria-label={t('dismiss')} onClick={onDismiss}>
      <X size={16} />
    </button>
  );
  if (shownError) {
    return (
      <div className="feedback error" role="alert">
        <span className="feedback-text">{errorSentence(t, shownError)}</span>
        <button type="button" className="text-button feedback-help" onClick={onHelp}>
          <CircleHelp size={14} /> {t('help')}
        </button>
        {dismiss}
      </div>
    );
  }
  return (
    <div className="feedback" role="status">
      <span className="feedback-text">{notice && t(notice.key, notice.values)}</span>
      {dismiss}
    </div>
  );
}
