import { act, fireEvent, renderHook, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Status } from '../../src/bridge/records';
import { launcherConfig } from '../../src/config';
import { deferred } from './support/deferred';
import { installFakeShell } from './support/fakeShell';
import { renderLauncher, settle } from './support/renderLauncher';

const status: Status = {
  installed: '1.4.0',
  installPath: '/games/maravelvorlen',
  configured: false,
  platform: 'windows-x86_64',
  running: false,
};
const bannerText = () => document.querySelector('.launcher-update [role="status"]')?.textContent ?? null;

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

describe('the launcher update banner', () => {
  it('sends no check in a build without an update feed', async () => {
    const { calls, listenerCount } = await renderLauncher(
      { get_status: () => status, check_launcher_update: () => '0.2.0' },
      { ...launcherConfig, launcherUpdate: undefined },
    );
    await settle(1_800_000);
    expect(calls('check_launcher_update')).toHaveLength(0);
    expect(listenerCount('launcher-update-progress')).toBe(0);
  });

  it('offers, downloads with progress and installs', async () => {
    const install = deferred<null>();
    const { calls, emit } = await renderLauncher({
      get_status: () => status,
      check_launcher_update: () => '0.2.0',
      install_launcher_update: () => install.promise,
    });
    await settle(1_499);
    expect(calls('check_launcher_update')).toHaveLength(0);
    await settle(1);
    expect(bannerText()).toBe('Launcher 0.2.0 is ready.');

    fireEvent.click(screen.getByRole('button', { name: 'Update & restart' }));
    await settle();
    expect(calls('install_launcher_update')[0]?.[1]).toEqual({ version: '0.2.0' });
    expect(bannerText()).toBe('Downloading launcher update · 0 MB');
    expect(screen.getByRole('button', { name: 'Dismiss launcher update' })).toHaveProperty('disabled', true);
    expect(screen.getByRole('button', { name: 'Update & restart' })).toHaveProperty('disabled', true);
    expect(document.querySelector('.launch-status')?.textContent).toBe('Updating launcher');

    act(() => emit('launcher-update-progress', { downloaded: 12_345_678, total: null, installing: false }));
    expect(bannerText()).toBe('Downloading launcher update · 12.3 MB');
    act(() => emit('launcher-update-progress', { downloaded: 20_000_000, total: 20_000_000, installing: true }));
    expect(bannerText()).toBe('Installing launcher update…');

    // An answer means the back end found nothing to install after all.
    install.resolve(null);
    await settle();
    expect(bannerText()).toBeNull();
    expect(screen.queryByRole('status')).toBeNull();
  });

  it('keeps the offer when the install fails and reports it', async () => {
    await renderLauncher({
      get_status: () => status,
      check_launcher_update: () => '0.2.0',
      install_launcher_update: () => {
        throw 'The available launcher version changed. Check for updates again.';
      },
    });
    await settle(1_500);
    fireEvent.click(screen.getByRole('button', { name: 'Update & restart' }));
    await settle();
    expect(bannerText()).toBe('Launcher 0.2.0 is ready.');
    expect(screen.getByRole('alert').textContent).toContain("The launcher update couldn't finish.");
  });

  it('is not offered again by silent checks once dismissed', async () => {
    const { calls } = await renderLauncher({
      get_status: () => status,
      check_launcher_update: () => '0.2.0',
    });
    await settle(1_500);
    fireEvent.click(screen.getByRole('button', { name: 'Dismiss launcher update' }));
    await settle(1_800_000);
    expect(calls('check_launcher_update')).toHaveLength(2);
    expect(bannerText()).toBeNull();
  });

  it('waits while the game runs', async () => {
    await renderLauncher({
      get_status: () => ({ ...status, running: true }),
      check_launcher_update: () => '0.2.0',
    });
    await settle(1_500);
    expect(screen.getByRole('button', { name: 'Update & restart' })).toHaveProperty('disabled', true);
  });
});

describe('checkLauncherUpdate', () => {
  async function mountUpdate(answers: Array<string | null>) {
    let next = 0;
    installFakeShell({ check_launcher_update: () => answers[Math.min(next++, answers.length - 1)] });
    vi.resetModules();
    const { useLauncherUpdate } = await import('../../src/launcherUpdate/useLauncherUpdate');
    const feedback = { reportError: vi.fn(), recordBackgroundError: vi.fn(), showNotice: vi.fn() };
    const operations = { runOperation: vi.fn(), operationRunning: { current: false } };
    const hook = renderHook(() => useLauncherUpdate({ enabled: true, feedback, operations }));
    return { hook, feedback, operations };
  }

  it('offers a dismissed version again when the player asks', async () => {
    const { hook, feedback } = await mountUpdate(['0.2.0']);
    await settle(1_500);
    act(() => hook.result.current.dismissLauncherUpdate());
    await act(() => hook.result.current.checkLauncherUpdate(false));
    expect(hook.result.current.launcherOffer).toBe('0.2.0');
    expect(feedback.showNotice).toHaveBeenLastCalledWith('launcherAvailable', { version: '0.2.0' });
  });

  it('clears the offer when the player’s check finds nothing, but a silent one keeps it', async () => {
    const { hook, feedback } = await mountUpdate(['0.2.0', null, null]);
    await settle(1_500);
    await settle(1_800_000);
    expect(hook.result.current.launcherOffer).toBe('0.2.0');
    await act(() => hook.result.current.checkLauncherUpdate(false));
    expect(hook.result.current.launcherOffer).toBeNull();
    expect(feedback.showNotice).toHaveBeenLastCalledWith('launcherCurrent', { version: '' });
  });

  it('does nothing while an operation runs', async () => {
    const { hook, operations } = await mountUpdate(['0.2.0']);
    operations.operationRunning.current = true;
    await settle(1_500);
    await act(() => hook.result.current.checkLauncherUpdate(false));
    expect(hook.result.current.launcherOffer).toBeNull();
  });
});
