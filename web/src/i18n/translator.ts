import type { LanguageCode } from './languages';
import { languageTables } from './tables';
import type { TranslationKey } from './tables/en';

export type { TranslationKey };
export type PlaceholderValues = Readonly<Record<string, string | number>>;
export type Translate = (key: TranslationKey, values?: PlaceholderValues) => string;

const placeholder = /\{([A-Za-z0-9_]+)\}/g;

// Fills the placeholders of a text in one left-to-right pass, so an inserted
// value (a news title holding "{number}", say) is never expanded again.
// Placeholders without a value stay as written.
export function fillPlaceholders(text: string, values: PlaceholderValues = {}): string {
  return text.replace(placeholder, (whole, name: string) =>
    Object.hasOwn(values, name) ? String(values[name]) : whole,
  );
}

export function translator(language: LanguageCode): Translate {
  const table = languageTables[language];
  return (key, values) => fillPlaceholders(table[key], values);
}
