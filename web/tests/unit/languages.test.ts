import { describe, expect, it } from 'vitest';
import { flagImage, matchLanguage, pickLanguage } from '../../src/i18n/languages';
import { flagImages } from '../../src/i18n/flags';

describe('matchLanguage', () => {
  it.each([
    ['ES-ar', 'es-AR'],
    ['pt-br', 'pt-BR'],
    ['DE', 'de'],
    ['sq', 'sq'],
  ])('matches %s to %s regardless of case', (value, expected) => {
    expect(matchLanguage(value)).toBe(expected);
  });

  it.each([['english'], [42], [null], [undefined], [{}], ['pt_BR'], ['en-US'], [' de'], ['']])(
    'gives nothing for %j',
    (value) => {
      expect(matchLanguage(value)).toBeUndefined();
    },
  );
});

describe('pickLanguage', () => {
  it.each<[string[], string]>([
    [['fr-CA', 'en-US'], 'fr'],
    [['pt-BR'], 'pt-BR'],
    [['pt-PT'], 'pt'],
    [['es_AR'], 'es-AR'],
    [['es-MX'], 'es'],
    [['es-419'], 'es'],
    [['en-GB'], 'en'],
    [['ja-JP', 'de-DE'], 'de'],
    [['ja-JP', 'zh-CN'], 'en'],
    [[], 'en'],
    [['', 'bg-BG'], 'bg'],
    [['not a tag!', 'cs'], 'cs'],
    [['sq-AL'], 'sq'],
    [['PT-br'], 'pt-BR'],
  ])('picks from %j the language %s', (tags, expected) => {
    expect(pickLanguage(tags)).toBe(expected);
  });
});

describe('flagImage', () => {
  it('finds a flag for every code in any case', () => {
    expect(flagImage('PT-BR')).toBe(flagImages['pt-br']);
    expect(flagImage('pt-br')).toBe(flagImages['pt-br']);
    expect(flagImage('en')).toBe(flagImages.en);
    expect(flagImage('pt-BR')).not.toBe(flagImage('pt'));
  });

  it('draws the Spanish flag as red, yellow, red bands of 1:2:1', () => {
    const svg = decodeURIComponent(flagImage('es').replace('data:image/svg+xml,', ''));
    expect(svg).toContain('viewBox="0 0 640 480"');
    expect(svg).toContain('fill="#aa151b" d="M0 0h640v480H0z"');
    expect(svg).toContain('fill="#f1bf00" d="M0 120h640v240H0z"');
  });
});
