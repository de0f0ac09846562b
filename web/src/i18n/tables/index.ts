import type { LanguageCode } from '../languages';
import type { TranslationTable } from '../tableShape';
import { en } from './en';

// Languages whose own table has not been written yet read English.
export const languageTables: Readonly<Record<LanguageCode, TranslationTable>> = {
  en,
  de: en,
  tr: en,
  fr: en,
  it: en,
  nl: en,
  hu: en,
  es: en,
  pt: en,
  pl: en,
  ro: en,
  bg: en,
  cs: en,
  'pt-BR': en,
  'es-AR': en,
  sq: en,
};
