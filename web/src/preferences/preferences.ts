import type { GraphicsApi, Status } from '../bridge/records';
import { graphicsApis } from '../bridge/records';
import { storageKey } from '../config';
import type { LanguageCode } from '../i18n/languages';
import { matchLanguage, pickLanguage } from '../i18n/languages';

export interface Preferences {
  readonly reducedEffects: boolean;
  readonly language: LanguageCode;
  readonly graphicsApi: GraphicsApi;
}

export const preferencesKey = (): string => storageKey('preferences:v1');

function readStored(): string | null {
  try {
    return window.localStorage.getItem(preferencesKey());
  } catch {
    return null;
  }
}

// Reads the stored preferences, checking every member on its own: a member of
// the wrong type or value takes its default and leaves the others alone.
// Unreadable storage or text gives all defaults; nothing is reported. The
// system languages decide only while no valid language is stored.
export function loadPreferences(systemLanguages: readonly string[]): Preferences {
  const fallbackLanguage = pickLanguage(systemLanguages);
  let stored: unknown;
  try {
    const text = readStored();
    stored = JSON.parse(text === null || text === '' ? '{}' : text);
  } catch {
    stored = {};
  }
  const member = (name: string): unknown =>
    typeof stored === 'object' && stored !== null && !Array.isArray(stored)
      ? (stored as Record<string, unknown>)[name]
      : undefined;
  const graphicsApi = member('graphicsApi');
  return {
    reducedEffects: member('reducedEffects') === true,
    language: matchLanguage(member('language')) ?? fallbackLanguage,
    graphicsApi: graphicsApis.find((api) => api === graphicsApi) ?? 'automatic',
  };
}

// Writes the whole record in field order; a full or unavailable storage only
// means the choice lasts until the page closes.
export function storePreferences(preferences: Preferences): void {
  const text = JSON.stringify({
    reducedEffects: preferences.reducedEffects,
    language: preferences.language,
    graphicsApi: preferences.graphicsApi,
  });
  try {
    window.localStorage.setItem(preferencesKey(), text);
  } catch {
    // Ignored on purpose.
  }
}

// Graphics overrides exist only for Windows builds of the game; the preview
// offers them so every choice can be seen.
export function graphicsOverridesAvailable(desktop: boolean, status: Status | null): boolean {
  return !desktop || (status !== null && status.platform.startsWith('windows-'));
}

// What a launch sends and the settings show. The stored choice stays as it is
// where overrides are unavailable, so it returns once they are.
export function effectiveGraphicsApi(
  desktop: boolean,
  status: Status | null,
  preferences: Preferences,
): GraphicsApi {
  return graphicsOverridesAvailable(desktop, status) ? preferences.graphicsApi : 'automatic';
}
