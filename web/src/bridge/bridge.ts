import { linkAddress } from '../config';
import type {
  FolderChange,
  GraphicsApi,
  InstallProgress,
  LauncherUpdateProgress,
  LinkKey,
  ReleaseCheck,
  Status,
} from './records';
import { currentShell, readDesktopFlag } from './shellInterface';

// Fixed once, when the script is evaluated: the page either runs inside the
// launcher's window or, as a preview, in an ordinary browser.
export const isDesktop: boolean = readDesktopFlag();

// What the preview shows in place of the back end's status.
export const previewStatus: Readonly<Status> = Object.freeze({
  installed: null,
  configured: false,
  platform: 'Browser preview',
  running: false,
  installPath: 'The desktop app chooses a writable folder in your user account.',
});

export type WindowOperation = 'minimize' | 'toggleMaximize' | 'close';
type Unlisten = () => void;

function shell() {
  const found = currentShell();
  if (!found) throw new Error('The launcher window interface is unavailable.');
  return found;
}

// Invokes a launcher command. Failures pass through unchanged: their wording
// is what the error reporting classifies.
export function invokeCommand<T>(name: string, args: Record<string, unknown> = {}): Promise<T> {
  try {
    return shell().invoke(name, args) as Promise<T>;
  } catch (error) {
    return Promise.reject(error);
  }
}

function listenTo<T>(event: string, handler: (payload: T) => void): Promise<Unlisten> {
  if (!isDesktop) return Promise.resolve(() => {});
  try {
    return shell().listen(event, (received) => handler(received.payload as T));
  } catch (error) {
    return Promise.reject(error);
  }
}

export function fetchStatus(): Promise<Status> {
  return isDesktop ? invokeCommand<Status>('get_status') : Promise.resolve(previewStatus);
}

export function requestReleaseCheck(): Promise<ReleaseCheck> {
  return invokeCommand<ReleaseCheck>('check_release');
}

export function requestInstall(): Promise<Status> {
  return invokeCommand<Status>('install_game');
}

export function requestPause(): Promise<void> {
  return invokeCommand<void>('pause_download');
}

export function requestLaunch(graphicsApi: GraphicsApi = 'automatic'): Promise<void> {
  return invokeCommand<void>('launch_game', { graphicsApi });
}

// Resolves to null when the player cancelled the folder picker.
export function requestFolderChange(title: string): Promise<FolderChange | null> {
  return invokeCommand<FolderChange | null>('change_install_folder', { title });
}

// Resolves to the offered version, or null when the launcher is current.
export function requestLauncherUpdateCheck(): Promise<string | null> {
  return invokeCommand<string | null>('check_launcher_update');
}

export function requestLauncherUpdateInstall(version: string): Promise<void> {
  return invokeCommand<void>('install_launcher_update', { version });
}

export function listenLauncherUpdateProgress(
  handler: (progress: LauncherUpdateProgress) => void,
): Promise<Unlisten> {
  return listenTo('launcher-update-progress', handler);
}

export function openGameLink(key: LinkKey): Promise<void> {
  if (isDesktop) return invokeCommand<void>('open_game_link', { key });
  const address = linkAddress(key);
  if (address) window.open(address, '_blank', 'noopener,noreferrer');
  return Promise.resolve();
}

export function listenInstallProgress(handler: (progress: InstallProgress) => void): Promise<Unlisten> {
  return listenTo('install-progress', handler);
}

// Window buttons of the title bar; nothing to do in the preview.
export function windowAction(operation: WindowOperation): Promise<void> {
  if (!isDesktop) return Promise.resolve();
  try {
    const controls = shell().window;
    const call =
      operation === 'minimize'
        ? controls.minimize()
        : operation === 'toggleMaximize'
          ? controls.toggleMaximize()
          : controls.close();
    return call.then(() => undefined);
  } catch (error) {
    return Promise.reject(error);
  }
}
