import type { Translate } from '../i18n/translator';

interface NewsArticleViewProps {
  t: Translate;
  articleId: string | null;
}

export function NewsArticleView({ t }: NewsArticleViewProps) {
  return <h2 id="dialog-heading">{t('gameNews')}</h2>;
}
