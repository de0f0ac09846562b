import { CircleHelp, X } from 'lucide-react';
import type { Translate } from '../i18n/translator';
import type { OperationName } from './operations';

export interface ShownFailure {
  operation: OperationName;
  details: string;
}

interface FeedbackBannerProps {
  t: Translate;
  failure: ShownFailure;
  onHelp: () => void;
  onDismiss: () => void;
}

// Until failures are classified by their wording every one reads as the
// generic sentence; the technical text is never shown here.
export function FeedbackBanner({ t, onHelp, onDismiss }: FeedbackBannerProps) {
  return (
    <div className="feedback error" role="alert">
      <span>{t('errorGeneric')}</span>
      <button type="button" className="text-button" onClick={onHelp}>
        <CircleHelp size={14} /> {t('help')}
      </button>
      <button type="button" className="icon-button" aria-label={t('dismiss')} onClick={onDismiss}>
        <X size={16} />
      </button>
    </div>
  );
}
