import { act, fireEvent, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ReleaseCheck, Status } from '../../src/bridge/records';
import { lastErrorKey } from '../../src/errors/records';
import { deferred } from './support/deferred';
import { renderLauncher, settle } from './support/renderLauncher';

const fresh: Status = {
  installed: null,
  installPath: '/home/player/.local/share/games.maravelvorlen.launcher/library',
  configured: true,
  platform: 'windows-x86_64',
  running: false,
};
const installed: Status = { ...fresh, installed: '1.4.0' };
const newer: ReleaseCheck = { version: '1.5.0', updateAvailable: true };
const pausedText = 'Download paused. Verified chunks are saved; choose Resume to continue.';

const storedLastError = () => {
  const text = window.localStorage.getItem(lastErrorKey('maravelvorlen'));
  return text === null ? null : (JSON.parse(text) as { code: string; operation: string; details: string });
};
const mainButton = () => screen.getByRole('button', { name: /install game|update game|play now|resume download|installing game|game is running/i });
const statusText = () => document.querySelector('.launch-status')?.textContent;

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

describe('operations', () => {
  it('starts one install for two clicks before the screen redraws', async () => {
    const install = deferred<Status>();
    let current = fresh;
    const { calls } = await renderLauncher({
      get_status: () => current,
      check_release: () => newer,
      install_game: () => install.promise,
    });
    const button = screen.getByRole('button', { name: 'Install game' });
    act(() => {
      fireEvent.click(button);
      fireEvent.click(button);
    });
    await settle();
    expect(calls('install_game')).toHaveLength(1);
    expect(mainButton()).toHaveProperty('disabled', true);
    expect(mainButton().textContent).toBe('Installing game');

    current = { ...fresh, installed: '1.5.0' };
    install.resolve(current);
    await settle();
    expect(screen.getByRole('status').textContent).toContain('All files verified. You’re ready to play.');
    // The finished install clears the update flag at once.
    expect(mainButton().textContent).toBe('Play now');
  });

  it('shows a pause as the paused state, resumes, and leaves it when the resume fails', async () => {
    const installs = [deferred<Status>(), deferred<Status>()];
    let next = 0;
    const { calls, emit } = await renderLauncher({
      get_status: () => fresh,
      check_release: () => newer,
      install_game: () => installs[next++]!.promise,
      pause_download: () => null,
    });
    fireEvent.click(screen.getByRole('button', { name: 'Install game' }));
    await settle();
    act(() =>
      emit('install-progress', {
        phase: 'installing',
        completed: 420_000_000,
        total: 1_000_000_000,
        downloaded: 300_000_000,
        reused: 120_000_000,
        message: '',
      }),
    );
    expect(document.querySelector('.download-panel')?.textContent).toContain('42% · 420.0 MB / 1.0 GB');

    fireEvent.click(screen.getByRole('button', { name: 'Pause' }));
    await settle();
    expect(calls('pause_download')).toHaveLength(1);
    installs[0]!.reject(pausedText);
    await settle();

    expect(statusText()).toBe('Download paused');
    expect(mainButton().textContent).toBe('Resume download');
    expect(screen.getByRole('status').textContent).toContain('Download paused. Your progress is saved.');
    expect(screen.queryByRole('alert')).toBeNull();
    expect(storedLastError()).toBeNull();
    expect(document.querySelector('.download-panel')).toBeNull();

    fireEvent.click(mainButton());
    await settle();
    expect(calls('install_game')).toHaveLength(2);
    expect(statusText()).toBe('Installing game');
    expect(screen.queryByRole('status', { name: '' })?.textContent ?? '').not.toContain('Download paused.');

    installs[1]!.reject('Download stopped.: error sending request for url (https://cdn.example/chunks/ab)');
    await settle();
    expect(statusText()).toBe('Update available');
    expect(mainButton().textContent).toBe('Install game');
    expect(screen.getByRole('alert').textContent).toContain(
      "Couldn't connect. Check your internet connection and try again.",
    );
    expect(storedLastError()).toMatchObject({ code: 'connection', operation: 'installing' });
  });

  it('keeps the paused figures on the panel while the resumed install starts, and only then', async () => {
    const installs = [deferred<Status>(), deferred<Status>(), deferred<Status>()];
    let next = 0;
    const { emit } = await renderLauncher({
      get_status: () => fresh,
      check_release: () => newer,
      install_game: () => installs[next++]!.promise,
      pause_download: () => null,
    });
    const panel = () => document.querySelector('.download-panel')?.textContent ?? '';
    const progress = (phase: string, completed: number, total: number, downloaded: number) =>
      act(() => emit('install-progress', { phase, completed, total, downloaded, reused: 0, message: '' }));

    fireEvent.click(screen.getByRole('button', { name: 'Install game' }));
    await settle();
    progress('checking', 0, 0, 0);
    progress('installing', 510_000_000, 1_000_000_000, 510_000_000);
    fireEvent.click(screen.getByRole('button', { name: 'Pause' }));
    installs[0]!.reject(pausedText);
    await settle();
    expect(mainButton().textContent).toBe('Resume download');

    fireEvent.click(mainButton());
    await settle();
    expect(panel()).toContain('Connecting…');
    expect(panel()).toContain('51% · 510.0 MB / 1.0 GB');
    progress('checking', 0, 0, 0);
    expect(panel()).toContain('Checking the signed release…');
    expect(panel()).toContain('51% · 510.0 MB / 1.0 GB');
    expect(panel()).toContain('Downloaded: 510.0 MB');
    // Its own figures take over as soon as they come.
    progress('installing', 480_000_000, 1_000_000_000, 0);
    expect(panel()).toContain('48% · 480.0 MB / 1.0 GB');
    expect(panel()).toContain('Downloaded: 0.0 MB');

    installs[1]!.resolve({ ...fresh, installed: '1.5.0' });
    await settle();
    // A run that does not resume a paused one starts from nothing.
    expect(mainButton().textContent).toBe('Install game');
    fireEvent.click(mainButton());
    await settle();
    expect(panel()).toContain('Connecting…');
    expect(panel()).toContain('0% · 0.0 MB / 0.0 MB');
  });

  it('reports a failed pause request and keeps waiting for the install', async () => {
    const install = deferred<Status>();
    await renderLauncher({
      get_status: () => fresh,
      check_release: () => newer,
      install_game: () => install.promise,
      pause_download: () => {
        throw 'Installation state is unavailable.';
      },
    });
    fireEvent.click(screen.getByRole('button', { name: 'Install game' }));
    await settle();
    fireEvent.click(screen.getByRole('button', { name: 'Pause' }));
    await settle();
    expect(screen.getByRole('alert').textContent).toContain("That action couldn't be completed.");
    expect(storedLastError()).toMatchObject({ code: 'generic', operation: 'pausing' });
    expect(statusText()).toBe('Installing game');
  });
});

describe('release checks', () => {
  it.each([
    ['an answer', (check: ReturnType<typeof deferred<ReleaseCheck>>) => check.resolve(newer)],
    ['a failure', (check: ReturnType<typeof deferred<ReleaseCheck>>) => check.reject('Release request failed.')],
  ])('drops %s that arrives after an install began', async (_name, settleCheck) => {
    const check = deferred<ReleaseCheck>();
    const install = deferred<Status>();
    await renderLauncher({
      get_status: () => installed,
      check_release: () => check.promise,
      install_game: () => install.promise,
    });
    fireEvent.click(screen.getByRole('button', { name: 'Repair game' }));
    await settle();
    settleCheck(check);
    await settle();
    install.resolve(installed);
    await settle();
    expect(mainButton().textContent).toBe('Play now');
    expect(statusText()).toBe('Ready to play');
    expect(storedLastError()).toBeNull();
  });

  it('records silent failures once per text and never over another operation’s error', async () => {
    const answers: Array<() => ReleaseCheck> = [
      () => {
        throw 'Release request failed.: operation timed out';
      },
      () => {
        throw 'Release request failed.: operation timed out';
      },
      () => {
        throw 'Invalid release key.';
      },
    ];
    let next = 0;
    await renderLauncher({
      get_status: () => fresh,
      check_release: () => answers[Math.min(next++, answers.length - 1)]!(),
    });
    expect(storedLastError()).toMatchObject({ code: 'timeout', operation: 'checkingGame' });
    const first = window.localStorage.getItem(lastErrorKey('maravelvorlen'));
    await settle(10_000);
    expect(window.localStorage.getItem(lastErrorKey('maravelvorlen'))).toBe(first);
    await settle(10_000);
    expect(storedLastError()).toMatchObject({ code: 'verification', operation: 'checkingGame' });
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('leaves a stored error of another operation alone', async () => {
    window.localStorage.setItem(
      lastErrorKey('maravelvorlen'),
      JSON.stringify({
        code: 'install',
        operation: 'installing',
        occurredAt: '2026-01-01T00:00:00.000Z',
        details: 'Download stopped.',
      }),
    );
    await renderLauncher({
      get_status: () => fresh,
      check_release: () => {
        throw 'Release request failed.';
      },
    });
    expect(storedLastError()).toMatchObject({ operation: 'installing', details: 'Download stopped.' });
  });
});

describe('status polling', () => {
  it('reports a repeating failure once and again after a success', async () => {
    const answers: Array<Status | string> = [
      'The selected game folder is unavailable. Reconnect its drive and try again.',
      'The selected game folder is unavailable. Reconnect its drive and try again.',
      installed,
      'The selected game folder is unavailable. Reconnect its drive and try again.',
    ];
    let next = 0;
    const { calls } = await renderLauncher({
      get_status: () => {
        const answer = answers[Math.min(next++, answers.length - 1)]!;
        if (typeof answer === 'string') throw answer;
        return answer;
      },
      check_release: () => ({ version: '1.4.0', updateAvailable: false }),
    });
    const banner = () => screen.queryByRole('alert')?.textContent ?? null;
    expect(banner()).toContain('The game folder is unavailable. Reconnect its drive and try again.');
    expect(storedLastError()).toMatchObject({ code: 'drive', operation: 'status' });
    fireEvent.click(screen.getByRole('button', { name: 'Dismiss message' }));

    await settle(5_000);
    expect(calls('get_status')).toHaveLength(2);
    expect(banner()).toBeNull();

    await settle(5_000);
    expect(statusText()).toBe('Ready to play');
    await settle(5_000);
    expect(banner()).toContain('The game folder is unavailable.');
    // The last good status is of a folder that has gone.
    expect(statusText()).toBe('Not installed');
  });

  // The game folder moves away while the launcher is open: nothing the last
  // status said holds, and a game that ends meanwhile can no longer be seen.
  const current: ReleaseCheck = { version: '1.4.0', updateAvailable: false };
  it.each<[string, Status, ReleaseCheck, string, string]>([
    ['a running game', { ...installed, running: true }, current, 'Game is running', 'Your adventure is underway'],
    ['a game ready to play', installed, current, 'Play now', 'Ready to play'],
    ['an update', installed, newer, 'Update game', 'Update available'],
  ])('leaves %s for the gone-folder state at the first poll that finds the folder gone', async (_name, before, release, main, line) => {
    let gone = false;
    const { calls } = await renderLauncher({
      get_status: () => {
        if (gone) throw 'The selected game folder is unavailable. Reconnect its drive and try again.';
        return before;
      },
      check_release: () => release,
      change_install_folder: () => null,
    });
    expect(mainButton().textContent).toBe(main);
    expect(statusText()).toBe(line);

    gone = true;
    await settle(5_000);
    expect(statusText()).toBe('Not installed');
    expect(mainButton().textContent).toBe('Install game');
    expect(mainButton()).toHaveProperty('disabled', true);
    expect(screen.getByRole('alert').textContent).toContain('The game folder is unavailable. Reconnect its drive and try again.');

    fireEvent.click(screen.getByRole('button', { name: 'Settings' }));
    const dialog = document.querySelector('dialog')!;
    expect((within(dialog).getByRole('button', { name: 'Repair files' }) as HTMLButtonElement).disabled).toBe(true);
    const change = within(dialog).getByRole('button', { name: 'Change folder' }) as HTMLButtonElement;
    expect(change.disabled).toBe(false);
    fireEvent.click(change);
    await settle();
    expect(calls('change_install_folder')).toHaveLength(1);
    // The picker was cancelled: the banner says again why nothing is known.
    expect(statusText()).toBe('Not installed');
    expect(screen.getByRole('alert').textContent).toContain('The game folder is unavailable.');
  });
});
