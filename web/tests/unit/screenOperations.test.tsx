import { act, renderHook } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import type { Status } from '../../src/bridge/records';
import { deferred } from './support/deferred';
import { installFakeShell } from './support/fakeShell';

const status: Status = {
  installed: '1.4.0',
  installPath: '/games/maravelvorlen',
  configured: true,
  platform: 'windows-x86_64',
  running: false,
};

// The folder change is started from the settings view; its flow is driven
// here through the screen's operations alone.
async function mountOperations(replies: Parameters<typeof installFakeShell>[0]) {
  const fake = installFakeShell(replies);
  vi.resetModules();
  const { useLauncherOperations } = await import('../../src/launch/useLauncherOperations');
  const feedback = {
    reportError: vi.fn(),
    recordBackgroundError: vi.fn(),
    showNotice: vi.fn(),
    clearFeedback: vi.fn(),
  };
  const hook = renderHook(() => useLauncherOperations({ desktop: true, feedback, platform: { current: '' } }));
  await act(async () => {});
  return { ...fake, hook, feedback };
}

describe('changeGameFolder', () => {
  it('runs as an operation while the picker is open and changes nothing when cancelled', async () => {
    const picker = deferred<Status | null>();
    const { hook, feedback, shell } = await mountOperations({
      get_status: () => status,
      check_release: () => ({ version: '1.5.0', updateAvailable: true }),
      change_install_folder: () => picker.promise,
    });
    const before = hook.result.current.release;
    expect(before).toEqual({ version: '1.5.0', updateAvailable: true });

    let change: Promise<void> | undefined;
    act(() => {
      change = hook.result.current.changeGameFolder('Choose a parent folder for the game');
    });
    expect(hook.result.current.operation).toBe('changingFolder');
    expect(shell.invoke).toHaveBeenCalledWith('change_install_folder', { title: 'Choose a parent folder for the game' });

    await act(async () => {
      picker.resolve(null);
      await change;
    });
    expect(hook.result.current.operation).toBeNull();
    expect(hook.result.current.release).toBe(before);
    expect(feedback.showNotice).not.toHaveBeenCalled();
    expect(feedback.reportError).not.toHaveBeenCalled();
  });

  it('takes the new status, forgets the release and says so', async () => {
    const moved: Status = { ...status, installPath: '/mnt/big/maravelvorlen' };
    let current = status;
    const { hook, feedback } = await mountOperations({
      get_status: () => current,
      check_release: () => ({ version: '1.5.0', updateAvailable: true }),
      change_install_folder: () => (current = moved),
    });
    await act(() => hook.result.current.changeGameFolder('title'));
    expect(hook.result.current.status).toEqual(moved);
    expect(hook.result.current.release).toBeNull();
    expect(feedback.showNotice).toHaveBeenCalledWith('folderChanged');
  });

  // A pick of the folder that already holds the game changes nothing, so a
  // paused download and the known release stay; every other ending starts
  // the screen afresh from the new folder.
  it.each([
    ['moved', 'folderChanged', false],
    ['unchanged', 'folderUnchanged', true],
    ['takenOver', 'folderTakenOver', false],
    ['created', 'folderCreated', false],
  ])('after a change that ended %s shows %s', async (outcome, notice, kept) => {
    const next: Status = { ...status, installPath: '/mnt/big/maravelvorlen' };
    let current = status;
    const { hook, feedback } = await mountOperations({
      get_status: () => current,
      check_release: () => ({ version: '1.5.0', updateAvailable: true }),
      install_game: () => {
        throw 'Download paused. Verified chunks are saved; choose Resume to continue.';
      },
      change_install_folder: () => {
        current = next;
        return { ...next, outcome };
      },
    });
    await act(() => hook.result.current.installGame());
    expect(hook.result.current.paused).toBe(true);

    await act(() => hook.result.current.changeGameFolder('title'));
    expect(feedback.showNotice).toHaveBeenLastCalledWith(notice);
    expect(hook.result.current.status).toEqual(next);
    expect(hook.result.current.paused).toBe(kept);
    expect(hook.result.current.release).toEqual(kept ? { version: '1.5.0', updateAvailable: true } : null);
  });
});

describe('a status that cannot be read', () => {
  const gone = 'The selected game folder is unavailable. Reconnect its drive and try again.';

  it('ends the wait, and its banner comes back after a cancelled folder change', async () => {
    const { hook, feedback } = await mountOperations({
      get_status: () => {
        throw gone;
      },
      change_install_folder: () => null,
    });
    expect(hook.result.current.awaitingStatus).toBe(false);
    expect(hook.result.current.status).toBeNull();
    expect(feedback.reportError).toHaveBeenCalledExactlyOnceWith(gone, 'status');

    // The operation cleared the banner; nothing else would say why the
    // screen knows no installation.
    await act(() => hook.result.current.changeGameFolder('title'));
    expect(feedback.clearFeedback).toHaveBeenCalledOnce();
    expect(feedback.reportError).toHaveBeenCalledTimes(2);
    expect(feedback.reportError).toHaveBeenLastCalledWith(gone, 'status');

    // Polls between operations still report it once.
    await act(() => hook.result.current.refreshStatus());
    expect(feedback.reportError).toHaveBeenCalledTimes(2);
  });

  it('keeps the folder that cannot be reached until a status comes', async () => {
    let answer: () => Status = () => {
      throw `${gone}: /media/usb/maravelvorlen`;
    };
    const { hook } = await mountOperations({ get_status: () => answer() });
    expect(hook.result.current.unavailableFolder).toBe('/media/usb/maravelvorlen');

    answer = () => {
      throw 'Installation state is damaged. Keep your game files and contact support.';
    };
    await act(() => hook.result.current.refreshStatus());
    expect(hook.result.current.unavailableFolder).toBeNull();

    answer = () => {
      throw `${gone}: /media/usb/maravelvorlen`;
    };
    await act(() => hook.result.current.refreshStatus());
    answer = () => status;
    await act(() => hook.result.current.refreshStatus());
    expect(hook.result.current.unavailableFolder).toBeNull();
  });
});

describe('a release check started by the player', () => {
  // Not configured, so no timer checks on its own.
  const quiet: Status = { ...status, configured: false };

  it.each<[string, { version: string; updateAvailable: boolean }, string]>([
    ['an update', { version: '1.5.0', updateAvailable: true }, 'releaseReady'],
    ['none', { version: '1.4.0', updateAvailable: false }, 'gameCurrent'],
  ])('clears the banner first and announces %s', async (_name, answer, notice) => {
    const { hook, feedback } = await mountOperations({ get_status: () => quiet, check_release: () => answer });
    await act(() => hook.result.current.checkRelease(false));
    expect(feedback.clearFeedback).toHaveBeenCalledOnce();
    expect(feedback.showNotice).toHaveBeenCalledExactlyOnceWith(notice, { version: answer.version });
    expect(hook.result.current.release).toEqual(answer);
    expect(hook.result.current.releaseChecking).toBe(false);
  });

  it('reports its failure where a silent one only records it', async () => {
    const { hook, feedback } = await mountOperations({
      get_status: () => quiet,
      check_release: () => {
        throw 'Another update check is already running.';
      },
    });
    await act(() => hook.result.current.checkRelease(false));
    expect(feedback.reportError).toHaveBeenCalledExactlyOnceWith('Another update check is already running.', 'checkingGame');
    await act(() => hook.result.current.checkRelease(true));
    expect(feedback.reportError).toHaveBeenCalledOnce();
    expect(feedback.recordBackgroundError).toHaveBeenCalledOnce();
    expect(feedback.showNotice).not.toHaveBeenCalled();
  });
});
