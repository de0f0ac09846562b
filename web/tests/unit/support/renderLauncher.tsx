import { act, render } from '@testing-library/react';
import { vi } from 'vitest';
import type { PageConfig } from '../../../src/config';
import { launcherConfig } from '../../../src/config';
import { installFakeShell } from './fakeShell';

type Replies = Parameters<typeof installFakeShell>[0];

// Mounts the whole page inside a scripted launcher window. The desktop flag
// is read when the bridge module loads, so the page is imported afresh.
export async function renderLauncher(replies: Replies, config: PageConfig = launcherConfig) {
  const fake = installFakeShell(replies);
  vi.resetModules();
  const { LauncherApp } = await import('../../../src/app/LauncherApp');
  const view = render(<LauncherApp systemLanguages={['en-US']} config={config} />);
  await settle();
  const calls = (name: string) => fake.shell.invoke.mock.calls.filter(([called]) => called === name);
  return { ...fake, view, calls };
}

// Lets pending answers and the renders they cause run; with fake timers it
// also moves the clock.
export async function settle(ms = 0) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}

