import { fireEvent, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Status } from '../../src/bridge/records';
import { deferred } from './support/deferred';
import { renderLauncher, settle } from './support/renderLauncher';

const installed: Status = {
  installed: '1.4.0',
  installPath: '/home/player/Games/Maravel Vorlen',
  configured: true,
  platform: 'windows-x86_64',
  running: false,
};

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

async function openSettings() {
  fireEvent.click(screen.getByRole('button', { name: 'Settings' }));
  await settle();
  return within(document.querySelector('dialog')!);
}

describe('settings actions in the launcher window', () => {
  it.each([
    ['Check for updates', 'check_release'],
    ['Repair files', 'install_game'],
    ['Change folder', 'change_install_folder'],
    ['Check', 'check_launcher_update'],
  ])('%s closes the dialog and invokes %s', async (name, command) => {
    const pending = deferred<unknown>();
    let releaseChecks = 0;
    const { calls } = await renderLauncher({
      get_status: () => installed,
      // The silent check at start must have finished for the button to be usable.
      check_release: () => (releaseChecks++ === 0 ? { version: '1.4.0', updateAvailable: false } : pending.promise),
      install_game: () => pending.promise,
      change_install_folder: () => pending.promise,
      check_launcher_update: () => pending.promise,
      get_news: () => null,
    });
    const dialog = await openSettings();
    expect(dialog.getByText(installed.installPath)).toBeTruthy();
    const before = calls(command).length;
    fireEvent.click(dialog.getByRole('button', { name }));
    await settle();
    expect(document.querySelector('dialog')!.open).toBe(false);
    expect(calls(command).length).toBe(before + 1);
    if (command === 'change_install_folder') {
      expect(calls(command).at(-1)![1]).toEqual({ title: 'Choose a parent folder for the game' });
    }
  });

  it('disables the maintenance buttons while an operation runs, but not the preferences', async () => {
    const install = deferred<Status>();
    await renderLauncher({ get_status: () => installed, install_game: () => install.promise, get_news: () => null });
    let dialog = await openSettings();
    fireEvent.click(dialog.getByRole('button', { name: 'Repair files' }));
    await settle();
    dialog = await openSettings();
    for (const name of ['Change folder', 'Check for updates', 'Repair files', 'Check']) {
      expect((dialog.getByRole('button', { name }) as HTMLButtonElement).disabled, name).toBe(true);
    }
    expect((dialog.getByRole('combobox', { name: 'Graphics API' }) as HTMLButtonElement).disabled).toBe(false);
    expect((dialog.getByRole('switch') as HTMLButtonElement).disabled).toBe(false);
  });
});
