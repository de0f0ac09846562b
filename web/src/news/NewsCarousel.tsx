import type { Translate } from '../i18n/translator';

interface NewsCarouselProps {
  t: Translate;
}

export function NewsCarousel({ t }: NewsCarouselProps) {
  return (
    <section className="news-carousel" aria-label={t('gameNews')}>
      <div className="news-empty glass">{t('noNews')}</div>
    </section>
  );
}
