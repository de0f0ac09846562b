import type { LanguageCode } from '../i18n/languages';
import type { Translate } from '../i18n/translator';
import type { NewsItem } from './feed';
import { NewsImage } from './NewsImage';

interface NewsArticleViewProps {
  t: Translate;
  language: LanguageCode;
  article: NewsItem;
}

// The feed's day is a calendar day, not an instant: it is shown from noon of
// that day in local time, so no time zone moves it to a neighbour.
export function formatNewsDate(date: string, language: LanguageCode): string {
  const [year, month, day] = date.split('-').map(Number) as [number, number, number];
  const noon = new Date(year, month - 1, day, 12);
  noon.setFullYear(year);
  return new Intl.DateTimeFormat(language, { dateStyle: 'long' }).format(noon);
}

// The body is plain text: nothing in it is read as markup.
export function NewsArticleView({ t, language, article }: NewsArticleViewProps) {
  return (
    <>
      <NewsImage item={article} unavailable={t('imageUnavailable')} />
      <article className="news-article">
        {article.date !== undefined && <time dateTime={article.date}>{formatNewsDate(article.date, language)}</time>}
        <h2 id="dialog-heading">{article.title}</h2>
        <div className="news-article-text">{article.body}</div>
      </article>
    </>
  );
}
