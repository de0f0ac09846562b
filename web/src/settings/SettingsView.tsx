import type { Translate } from '../i18n/translator';

interface SettingsViewProps {
  t: Translate;
}

export function SettingsView({ t }: SettingsViewProps) {
  return <h2 id="dialog-heading">{t('settings')}</h2>;
}
