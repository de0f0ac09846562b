import { flagImages } from './flags';

// The offered languages in the order of the language menu; each label is the
// language's own name for itself.
export const languageOptions = [
  { value: 'en', label: 'English' },
  { value: 'de', label: 'Deutsch' },
  { value: 'tr', label: 'Türkçe' },
  { value: 'fr', label: 'Français' },
  { value: 'it', label: 'Italiano' },
  { value: 'nl', label: 'Nederlands' },
  { value: 'hu', label: 'Magyar' },
  { value: 'es', label: 'Español' },
  { value: 'pt', label: 'Português' },
  { value: 'pl', label: 'Polski' },
  { value: 'ro', label: 'Română' },
  { value: 'bg', label: 'Български' },
  { value: 'cs', label: 'Čeština' },
  { value: 'pt-BR', label: 'Português (Brasil)' },
  { value: 'es-AR', label: 'Español (Argentina)' },
  { value: 'sq', label: 'Shqip' },
] as const;

export type LanguageCode = (typeof languageOptions)[number]['value'];

// The offered code equal to the value apart from case, written the table's
// way. Deliberately no prefix match and no "_" for "-": callers that want
// that (pickLanguage) normalise first.
export function matchLanguage(value: unknown): LanguageCode | undefined {
  if (typeof value !== 'string') return undefined;
  const wanted = value.toLowerCase();
  return languageOptions.find((option) => option.value.toLowerCase() === wanted)?.value;
}

// Chooses the language for a list of tags in the user's order of
// preference: a regional variant we offer wins, then its base language; tags
// in languages we do not offer are passed over; English when nothing fits.
export function pickLanguage(tags: readonly string[]): LanguageCode {
  for (const tag of tags) {
    let locale: Intl.Locale;
    try {
      locale = new Intl.Locale(String(tag).replaceAll('_', '-'));
    } catch {
      continue;
    }
    const regional = locale.region ? matchLanguage(`${locale.language}-${locale.region}`) : undefined;
    const found = regional ?? matchLanguage(locale.language);
    if (found) return found;
  }
  return 'en';
}

// The URL of a language's flag (an inline data URL or an asset path).
export function flagImage(code: string): string {
  return flagImages[code.toLowerCase()] ?? flagImages.en!;
}
