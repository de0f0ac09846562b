import type { TranslationKey } from './tables/en';
import { en } from './tables/en';

// The placeholder names of a text, in the order they appear.
export type PlaceholderNames<S extends string> =
  S extends `${string}{${infer Name}}${infer Rest}` ? [Name, ...PlaceholderNames<Rest>] : [];

// Any text that holds the given placeholders in the given order.
type TextWith<Names extends string[]> = Names extends [
  infer First extends string,
  ...infer Rest extends string[],
]
  ? `${string}{${First}}${TextWith<Rest>}`
  : string;

// A complete table of one language: every key of the English table, each
// text carrying the English text's placeholders in the same order. The
// compiler rejects a table that misses a key or drops or reorders a
// placeholder; the table tests check the rest (no extra placeholders, no
// empty texts, the loan words).
export type TranslationTable = {
  readonly [K in TranslationKey]: TextWith<PlaceholderNames<(typeof en)[K]>>;
};

// A regional variant: a few keys that differ from its base language.
export type TranslationOverlay = Partial<TranslationTable>;
