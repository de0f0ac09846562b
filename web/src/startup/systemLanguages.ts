import { invokeCommand } from '../bridge/bridge';
import { readDesktopFlag } from '../bridge/shellInterface';

export const systemLanguagesTimeoutMs = 2000;

// The web view's own list, then its primary language (appended even when
// already present: the list may be empty while the primary one is not).
function webViewLanguages(): string[] {
  return [...(navigator.languages ?? []), navigator.language].filter(
    (tag): tag is string => typeof tag === 'string',
  );
}

// The user's preferred languages, most preferred first. Inside the launcher
// the system's list wins; the web view's list stands in when the system
// gives none, fails, or takes longer than two seconds, so the first paint is
// never held up for long. Never rejects.
export function detectSystemLanguages(): Promise<string[]> {
  const fallback = webViewLanguages();
  if (!readDesktopFlag()) return Promise.resolve(fallback);

  return new Promise((resolve) => {
    let settled = false;
    const settle = (languages: string[]) => {
      if (settled) return;
      settled = true;
      clearTimeout(timer);
      resolve(languages.length > 0 ? languages : fallback);
    };
    const timer = setTimeout(() => settle([]), systemLanguagesTimeoutMs);
    invokeCommand<unknown>('get_system_languages').then(
      (reply) =>
        settle(Array.isArray(reply) ? reply.filter((tag): tag is string => typeof tag === 'string') : []),
      () => settle([]),
    );
  });
}
