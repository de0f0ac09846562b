import type { LanguageCode } from '../i18n/languages';
import type { Translate } from '../i18n/translator';

export interface NewsCarouselProps {
  t: Translate;
  language: LanguageCode;
  reducedEffects: boolean;
  // While the dialog is open the slideshow holds still.
  dialogOpen: boolean;
  onOpenArticle: (articleId: string) => void;
}

export function NewsCarousel({ t }: NewsCarouselProps) {
  return (
    <section className="news-carousel" aria-label={t('gameNews')}>
      <div className="news-empty glass">{t('noNews')}</div>
    </section>
  );
}
