import type { LanguageCode } from '../languages';
import type { TranslationOverlay, TranslationTable } from '../tableShape';
import { bg } from './bg';
import { cs } from './cs';
import { de } from './de';
import { en } from './en';
import { es } from './es';
import { esAR } from './es-AR';
import { fr } from './fr';
import { hu } from './hu';
import { it } from './it';
import { nl } from './nl';
import { pl } from './pl';
import { pt } from './pt';
import { ptBR } from './pt-BR';
import { ro } from './ro';
import { sq } from './sq';
import { tr } from './tr';

// A regional table is its base language with the texts where the region
// speaks differently.
const regional = (base: TranslationTable, overlay: TranslationOverlay): TranslationTable =>
  Object.freeze({ ...base, ...overlay });

export const languageTables: Readonly<Record<LanguageCode, TranslationTable>> = {
  en,
  de,
  tr,
  fr,
  it,
  nl,
  hu,
  es,
  pt,
  pl,
  ro,
  bg,
  cs,
  'pt-BR': regional(pt, ptBR),
  'es-AR': regional(es, esAR),
  sq,
};

export const regionalOverlays = { 'pt-BR': ptBR, 'es-AR': esAR } as const;
