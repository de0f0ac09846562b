import type { Translate } from '../i18n/translator';

interface SupportViewProps {
  t: Translate;
}

export function SupportView({ t }: SupportViewProps) {
  return (
    <>
      <h2 id="dialog-heading">{t('help')}</h2>
      <p className="muted">{t('helpIntro')}</p>
    </>
  );
}
