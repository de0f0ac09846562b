import { describe, expect, it } from 'vitest';
import { fillPlaceholders, translator } from '../../src/i18n/translator';

describe('translator', () => {
  const t = translator('en');

  it('fills every placeholder it has a value for', () => {
    expect(t('showNews', { number: 2, title: 'Patch notes' })).toBe('Show news 2: Patch notes');
  });

  it('keeps placeholders without a value exactly as written', () => {
    expect(t('showNews', { title: 'Patch notes' })).toBe('Show news {number}: Patch notes');
    expect(t('showNews')).toBe('Show news {number}: {title}');
  });

  it('ignores values the text has no placeholder for', () => {
    expect(t('gameCurrent', { version: '1.2.3' })).toBe('Your game is up to date.');
  });

  it('never expands placeholders inside an inserted value', () => {
    expect(t('showNews', { number: 1, title: 'Top {number} tips {title}' })).toBe(
      'Show news 1: Top {number} tips {title}',
    );
  });
});

describe('fillPlaceholders', () => {
  it.each<[string, Record<string, string | number>, string]>([
    ['{a}{a}', { a: 'x' }, 'xx'],
    ['{a_1} and {B2}', { a_1: 0, B2: 3.5 }, '0 and 3.5'],
    ['{ a } {a-b} {}', { a: 'x', 'a-b': 'y' }, '{ a } {a-b} {}'],
    ['{toString} {constructor}', {}, '{toString} {constructor}'],
    ['{{a}}', { a: 'x' }, '{x}'],
  ])('fills %j', (text, values, expected) => {
    expect(fillPlaceholders(text, values)).toBe(expected);
  });
});
