import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { detectSystemLanguages } from '../../src/startup/systemLanguages';
import { installFakeShell } from './support/fakeShell';

const webViewList = ['fr-FR', 'en'];

beforeEach(() => {
  vi.useFakeTimers();
  vi.spyOn(navigator, 'languages', 'get').mockReturnValue(webViewList);
  vi.spyOn(navigator, 'language', 'get').mockReturnValue('fr-FR');
});

afterEach(() => {
  vi.useRealTimers();
});

function systemAnswers(after: number, reply: () => unknown) {
  return installFakeShell({
    get_system_languages: () =>
      new Promise((resolve, reject) =>
        setTimeout(() => {
          try {
            resolve(reply());
          } catch (error) {
            reject(error);
          }
        }, after),
      ),
  });
}

async function settledAfter(ms: number) {
  let result: string[] | undefined;
  void detectSystemLanguages().then((languages) => (result = languages));
  await vi.advanceTimersByTimeAsync(ms);
  return result;
}

describe('detectSystemLanguages', () => {
  it('takes the web view list plus its primary language in the preview, invoking nothing', async () => {
    expect(await settledAfter(0)).toEqual(['fr-FR', 'en', 'fr-FR']);
  });

  it.each<[string, () => unknown]>([
    ['an empty list', () => []],
    ['a failure', () => {
      throw 'boom';
    }],
    ['something not a list', () => 'de-DE'],
  ])('falls back to the web view list on %s', async (_name, reply) => {
    systemAnswers(10, reply);
    expect(await settledAfter(10)).toEqual(['fr-FR', 'en', 'fr-FR']);
  });

  it('stops waiting at two seconds and ignores a late answer', async () => {
    systemAnswers(2500, () => ['de-DE']);
    let result: string[] | undefined;
    void detectSystemLanguages().then((languages) => (result = languages));
    await vi.advanceTimersByTimeAsync(1999);
    expect(result).toBeUndefined();
    await vi.advanceTimersByTimeAsync(1);
    expect(result).toEqual(['fr-FR', 'en', 'fr-FR']);
    await vi.advanceTimersByTimeAsync(1000);
    expect(result).toEqual(['fr-FR', 'en', 'fr-FR']);
    expect(vi.getTimerCount()).toBe(0);
  });

  it('resolves with the system list and clears its timer', async () => {
    systemAnswers(300, () => ['de-DE']);
    let result: string[] | undefined;
    void detectSystemLanguages().then((languages) => (result = languages));
    await vi.advanceTimersByTimeAsync(300);
    expect(result).toEqual(['de-DE']);
    expect(vi.getTimerCount()).toBe(0);
  });
});
