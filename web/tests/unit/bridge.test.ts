import { beforeEach, describe, expect, it, vi } from 'vitest';
import { launcherConfig } from '../../src/config';
import { installFakeShell } from './support/fakeShell';

// The desktop flag is fixed when the module is evaluated, so each test loads
// a fresh copy after arranging the window.
async function loadBridge() {
  vi.resetModules();
  return import('../../src/bridge/bridge');
}

beforeEach(() => {
  delete window.vorlenShell;
});

describe('in the launcher window', () => {
  it.each<[string, (bridge: Awaited<ReturnType<typeof loadBridge>>) => Promise<unknown>, string, object]>([
    ['fetchStatus', (b) => b.fetchStatus(), 'get_status', {}],
    ['requestReleaseCheck', (b) => b.requestReleaseCheck(), 'check_release', {}],
    ['requestInstall', (b) => b.requestInstall(), 'install_game', {}],
    ['requestPause', (b) => b.requestPause(), 'pause_download', {}],
    ['requestLaunch without a choice', (b) => b.requestLaunch(), 'launch_game', { graphicsApi: 'automatic' }],
    ['requestLaunch with vulkan', (b) => b.requestLaunch('vulkan'), 'launch_game', { graphicsApi: 'vulkan' }],
    ['requestFolderChange', (b) => b.requestFolderChange('Pick'), 'change_install_folder', { title: 'Pick' }],
    ['requestLauncherUpdateCheck', (b) => b.requestLauncherUpdateCheck(), 'check_launcher_update', {}],
    [
      'requestLauncherUpdateInstall',
      (b) => b.requestLauncherUpdateInstall('0.2.0'),
      'install_launcher_update',
      { version: '0.2.0' },
    ],
    ['openGameLink', (b) => b.openGameLink('discord'), 'open_game_link', { key: 'discord' }],
  ])('%s reaches its command', async (_name, call, command, args) => {
    const { shell } = installFakeShell({ [command]: () => null });
    const bridge = await loadBridge();
    expect(bridge.isDesktop).toBe(true);
    await call(bridge);
    expect(shell.invoke).toHaveBeenCalledExactlyOnceWith(command, args);
  });

  it('passes a rejection text through unchanged', async () => {
    const text = 'Another operation is already running.';
    installFakeShell({
      install_game: () => {
        throw text;
      },
    });
    const bridge = await loadBridge();
    await expect(bridge.requestInstall()).rejects.toBe(text);
  });

  it('hands listeners only the payload and stops on request', async () => {
    const fake = installFakeShell();
    const bridge = await loadBridge();
    const seen: unknown[] = [];
    const stop = await bridge.listenInstallProgress((progress) => seen.push(progress));
    const payload = { phase: 'installing', completed: 1, total: 2, downloaded: 1, reused: 0, message: '' };
    fake.emit('install-progress', payload);
    fake.emit('launcher-update-progress', { downloaded: 5, total: null, installing: false });
    stop();
    fake.emit('install-progress', payload);
    expect(seen).toEqual([payload]);
    expect(fake.listenerCount('install-progress')).toBe(0);
  });

  it('rejects a subscription the window refuses', async () => {
    const fake = installFakeShell();
    fake.shell.listen.mockRejectedValueOnce('Command plugin:event|listen not allowed by ACL');
    const bridge = await loadBridge();
    await expect(bridge.listenLauncherUpdateProgress(() => {})).rejects.toBe(
      'Command plugin:event|listen not allowed by ACL',
    );
  });

  it.each([
    ['minimize', 'minimize'],
    ['toggleMaximize', 'toggleMaximize'],
    ['close', 'close'],
  ] as const)('windowAction %s calls the window', async (operation, method) => {
    const { shell } = installFakeShell();
    const bridge = await loadBridge();
    await bridge.windowAction(operation);
    expect(shell.window[method]).toHaveBeenCalledOnce();
  });

  it('rejects when the window refuses an action', async () => {
    const { shell } = installFakeShell();
    shell.window.minimize.mockRejectedValueOnce('Command plugin:window|minimize not allowed by ACL');
    const bridge = await loadBridge();
    await expect(bridge.windowAction('minimize')).rejects.toBe('Command plugin:window|minimize not allowed by ACL');
  });
});

describe('in the browser preview', () => {
  it.each([[undefined], [{ desktop: false }], [{ desktop: 'true' }]])(
    'treats a window with %j as the preview',
    async (shell) => {
      if (shell) (window as unknown as { vorlenShell: unknown }).vorlenShell = shell;
      const bridge = await loadBridge();
      expect(bridge.isDesktop).toBe(false);
    },
  );

  it('answers the same preview status every time without any call', async () => {
    const bridge = await loadBridge();
    const first = await bridge.fetchStatus();
    expect(first).toEqual({
      installed: null,
      configured: false,
      platform: 'Browser preview',
      running: false,
      installPath: 'The desktop app chooses a writable folder in your user account.',
    });
    expect(await bridge.fetchStatus()).toBe(first);
  });

  it('opens a configured link in a new context without opener or referrer', async () => {
    const open = vi.spyOn(window, 'open').mockReturnValue(null);
    const bridge = await loadBridge();
    await bridge.openGameLink('discord');
    expect(open).toHaveBeenCalledExactlyOnceWith(launcherConfig.links?.discord, '_blank', 'noopener,noreferrer');
    expect(launcherConfig.links?.discord).toMatch(/^https:\/\//);
  });

  it('listens to nothing and does nothing with the window', async () => {
    const bridge = await loadBridge();
    const stops = await Promise.all([
      bridge.listenInstallProgress(() => {}),
      bridge.listenLauncherUpdateProgress(() => {}),
    ]);
    stops.forEach((stop) => expect(() => stop()).not.toThrow());
    await expect(bridge.windowAction('close')).resolves.toBeUndefined();
  });

  it('stays the preview when a window interface appears later', async () => {
    const bridge = await loadBridge();
    const { shell } = installFakeShell({ get_status: () => ({}) });
    await bridge.fetchStatus();
    expect(shell.invoke).not.toHaveBeenCalled();
  });
});
