import { describe, expect, it, vi } from 'vitest';
import type { Status } from '../../src/bridge/records';
import {
  effectiveGraphicsApi,
  graphicsOverridesAvailable,
  loadPreferences,
  preferencesKey,
  storePreferences,
} from '../../src/preferences/preferences';

const french = ['fr-FR'];

function loadWith(stored: string | null, languages = french) {
  if (stored !== null) window.localStorage.setItem(preferencesKey(), stored);
  return loadPreferences(languages);
}

describe('loadPreferences', () => {
  it('uses the key of this game', () => {
    expect(preferencesKey()).toBe('vorlen-launcher:maravelvorlen:preferences:v1');
  });

  it('defaults to the language picked from the system when nothing is stored', () => {
    expect(loadWith(null, ['de-DE', 'en-US'])).toEqual({
      reducedEffects: false,
      language: 'de',
      graphicsApi: 'automatic',
    });
  });

  it('keeps valid stored members over the system languages', () => {
    expect(loadWith('{"reducedEffects":true,"language":"de","graphicsApi":"dx12"}')).toEqual({
      reducedEffects: true,
      language: 'de',
      graphicsApi: 'dx12',
    });
  });

  it.each<[string, string, { reducedEffects: boolean; language: string; graphicsApi: string }]>([
    ['not JSON', '{reducedEffects:true', { reducedEffects: false, language: 'fr', graphicsApi: 'automatic' }],
    ['empty text', '', { reducedEffects: false, language: 'fr', graphicsApi: 'automatic' }],
    ['JSON null', 'null', { reducedEffects: false, language: 'fr', graphicsApi: 'automatic' }],
    ['a number', '7', { reducedEffects: false, language: 'fr', graphicsApi: 'automatic' }],
    ['a list', '[true,"de","dx12"]', { reducedEffects: false, language: 'fr', graphicsApi: 'automatic' }],
    [
      'odd case language',
      '{"language":"PT-br","graphicsApi":"vulkan"}',
      { reducedEffects: false, language: 'pt-BR', graphicsApi: 'vulkan' },
    ],
    [
      'unoffered language',
      '{"reducedEffects":true,"language":"ja"}',
      { reducedEffects: true, language: 'fr', graphicsApi: 'automatic' },
    ],
    [
      'upper case graphics and text "true"',
      '{"reducedEffects":"true","language":"bg","graphicsApi":"DX12"}',
      { reducedEffects: false, language: 'bg', graphicsApi: 'automatic' },
    ],
    [
      'wrong types throughout',
      '{"reducedEffects":1,"language":42,"graphicsApi":null}',
      { reducedEffects: false, language: 'fr', graphicsApi: 'automatic' },
    ],
    [
      'inherited names only',
      '{"__proto__":{"language":"de","reducedEffects":true}}',
      { reducedEffects: false, language: 'fr', graphicsApi: 'automatic' },
    ],
  ])('falls back member by member for %s', (_name, stored, expected) => {
    expect(loadWith(stored)).toEqual(expected);
  });

  it('gives the defaults when the storage itself throws', () => {
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new DOMException('denied', 'SecurityError');
    });
    expect(loadPreferences(['cs-CZ'])).toEqual({ reducedEffects: false, language: 'cs', graphicsApi: 'automatic' });
  });
});

describe('storePreferences', () => {
  it('writes compact JSON in field order and reads back the same record', () => {
    const record = { graphicsApi: 'vulkan', language: 'es-AR', reducedEffects: true } as const;
    storePreferences(record);
    expect(window.localStorage.getItem(preferencesKey())).toBe(
      '{"reducedEffects":true,"language":"es-AR","graphicsApi":"vulkan"}',
    );
    expect(loadPreferences([])).toEqual(record);
  });

  it('ignores a storage that refuses the write', () => {
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new DOMException('full', 'QuotaExceededError');
    });
    expect(() => storePreferences({ reducedEffects: false, language: 'en', graphicsApi: 'automatic' })).not.toThrow();
  });
});

describe('effectiveGraphicsApi', () => {
  const status = (platform: string): Status => ({
    installed: null,
    installPath: '/games',
    configured: true,
    platform,
    running: false,
  });
  const chosen = { reducedEffects: false, language: 'en', graphicsApi: 'dx12' } as const;

  it.each<[string, boolean, Status | null, boolean]>([
    ['the preview', false, null, true],
    ['the desktop before any status', true, null, false],
    ['a Windows status', true, status('windows-x86_64'), true],
    ['a Linux status', true, status('linux-x86_64'), false],
    ['a platform merely containing windows', true, status('xwindows-'), false],
  ])('in %s', (_name, desktop, current, available) => {
    expect(graphicsOverridesAvailable(desktop, current)).toBe(available);
    expect(effectiveGraphicsApi(desktop, current, chosen)).toBe(available ? 'dx12' : 'automatic');
  });
});
