import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { LauncherApp } from '../../src/app/LauncherApp';
import type { Status } from '../../src/bridge/records';
import type { PageConfig } from '../../src/config';
import { launcherConfig } from '../../src/config';
import { preferencesKey } from '../../src/preferences/preferences';
import { deferred } from './support/deferred';
import { installFakeShell } from './support/fakeShell';

const withLinks = (links: PageConfig['links']): PageConfig => ({ ...launcherConfig, links });

describe('LauncherApp in the preview', () => {
  it('stores the picked preferences right after the first render and sets title and language', () => {
    render(<LauncherApp systemLanguages={['de-DE', 'en-US']} />);
    expect(window.localStorage.getItem(preferencesKey())).toBe(
      '{"reducedEffects":false,"language":"de","graphicsApi":"automatic"}',
    );
    expect(document.title).toBe('Maravel Vorlen');
    expect(document.documentElement.lang).toBe('de');
    expect(screen.getByRole('button', { name: 'Einstellungen' })).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Fenster minimieren' })).toBeNull();
  });

  it('marks the shell for reduced effects from the stored preference', () => {
    window.localStorage.setItem(preferencesKey(), '{"reducedEffects":true}');
    const { container } = render(<LauncherApp systemLanguages={[]} />);
    expect(container.firstElementChild?.className).toBe('app-shell reduced-effects');
  });

  it.each<[string, PageConfig['links'], Record<string, boolean>]>([
    ['all links', launcherConfig.links, { Website: true, Shop: true, Discord: true }],
    ['no shop', { website: 'https://a.example/', discord: 'https://b.example/' }, { Website: true, Shop: false, Discord: true }],
    ['an empty shop', { ...launcherConfig.links, shop: '' }, { Website: true, Shop: false, Discord: true }],
    ['no links at all', undefined, { Website: false, Shop: false, Discord: false }],
  ])('enables game links that are configured: %s', (_name, links, enabled) => {
    render(<LauncherApp systemLanguages={['en']} config={withLinks(links)} />);
    const nav = screen.getByRole('navigation', { name: 'Game links' });
    for (const [label, isEnabled] of Object.entries(enabled)) {
      const button = within(nav).getByRole('button', { name: label }) as HTMLButtonElement;
      expect(button.disabled, label).toBe(!isEnabled);
      expect(button.title, label).toBe(isEnabled ? 'Open in your browser' : 'This link is not configured yet.');
    }
  });

  it('opens the dialog from the title bar and closes it by Escape, backdrop and close button', () => {
    render(<LauncherApp systemLanguages={['en']} />);
    const dialog = document.querySelector('dialog')!;

    fireEvent.click(screen.getByRole('button', { name: 'Settings' }));
    expect(dialog.open).toBe(true);
    expect(within(dialog).getByRole('heading', { name: 'Settings' }).id).toBe('dialog-heading');

    fireEvent(dialog, new Event('cancel', { cancelable: true }));
    expect(dialog.open).toBe(false);

    fireEvent.click(screen.getByRole('button', { name: 'Help & support' }));
    expect(within(dialog).getByRole('heading', { name: 'Help & support' })).toBeTruthy();
    fireEvent.click(within(dialog).getByText(/If a download stops/));
    expect(dialog.open).toBe(true);
    fireEvent.click(dialog);
    expect(dialog.open).toBe(false);

    fireEvent.click(screen.getByRole('button', { name: 'Settings' }));
    fireEvent.click(within(dialog).getByRole('button', { name: 'Close dialog' }));
    expect(dialog.open).toBe(false);
  });
});

describe('LauncherApp in the launcher window', () => {
  async function renderDesktop(fake: ReturnType<typeof installFakeShell>) {
    vi.resetModules();
    const { LauncherApp: DesktopApp } = await import('../../src/app/LauncherApp');
    render(<DesktopApp systemLanguages={['en']} />);
    return fake;
  }

  // The game folder was moved while the launcher was closed: every status
  // request fails. The screen must not wait for ever, and the settings must
  // let the player point the launcher at where the game is now.
  it('shows an unknown installation when the status cannot be read and lets the folder be changed', async () => {
    const gone = 'The selected game folder is unavailable. Reconnect its drive and try again.';
    const found: Status = {
      installed: '1.4.0',
      installPath: '/mnt/games/maravelvorlen',
      configured: true,
      platform: 'linux-x86_64',
      running: false,
    };
    let current: Status | null = null;
    const fake = installFakeShell({
      get_status: () => {
        if (!current) throw gone;
        return current;
      },
      check_release: () => ({ version: '1.4.0', sequence: 4, notes: '', totalBytes: 0, downloadBytes: 0, updateAvailable: false }),
      change_install_folder: () => (current = found),
    });
    await renderDesktop(fake);
    await act(async () => {});

    const play = () => document.querySelector<HTMLButtonElement>('button.play-button')!;
    expect(play().getAttribute('aria-label')).toBe('Install game');
    expect(play().disabled).toBe(true);
    expect(document.querySelector('.launch-status')!.textContent).toBe('Not installed');
    expect(document.querySelector('.build-versions')!.textContent).toContain('Game Not installed');
    expect((screen.getByRole('button', { name: 'Repair game' }) as HTMLButtonElement).disabled).toBe(true);
    expect(screen.getByRole('alert').textContent).toContain('The game folder is unavailable.');

    fireEvent.click(screen.getByRole('button', { name: 'Settings' }));
    const dialog = document.querySelector('dialog')!;
    expect(within(dialog).getByText('Folder unavailable')).toBeTruthy();
    expect((within(dialog).getByRole('button', { name: 'Repair files' }) as HTMLButtonElement).disabled).toBe(true);
    const change = within(dialog).getByRole('button', { name: 'Change folder' }) as HTMLButtonElement;
    expect(change.disabled).toBe(false);
    await act(async () => fireEvent.click(change));

    expect(fake.shell.invoke).toHaveBeenCalledWith('change_install_folder', { title: 'Choose a parent folder for the game' });
    expect(play().getAttribute('aria-label')).toBe('Play now');
    expect(play().disabled).toBe(false);
    expect(document.querySelector('.launch-status')!.textContent).toBe('Ready to play');
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('reports a refused window button and a failed game link as errors', async () => {
    const fake = installFakeShell({
      get_status: () => ({ installed: null, installPath: '/x', configured: false, platform: 'linux-x86_64', running: false }),
      open_game_link: () => {
        throw 'Game links must use HTTPS without credentials.';
      },
    });
    fake.shell.window.minimize.mockRejectedValueOnce('Command plugin:window|minimize not allowed by ACL');
    await renderDesktop(fake);

    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Close launcher' })));
    expect(fake.shell.window.close).toHaveBeenCalledOnce();
    expect(screen.queryByRole('alert')).toBeNull();

    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Minimize window' })));
    expect(screen.getByRole('alert').textContent).toContain("That action couldn't be completed.");
    fireEvent.click(screen.getByRole('button', { name: 'Dismiss message' }));
    expect(screen.queryByRole('alert')).toBeNull();

    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Discord' })));
    expect(fake.shell.invoke).toHaveBeenCalledWith('open_game_link', { key: 'discord' });
    expect(screen.getByRole('alert').textContent).toContain("Couldn't open your browser.");
  });

  describe('changing the game folder', () => {
    const installed: Status = {
      installed: '1.0.0',
      installPath: '/games/maravelvorlen',
      configured: true,
      platform: 'linux-x86_64',
      running: false,
    };

    async function startChange() {
      const picker = deferred<Status | null>();
      const fake = installFakeShell({
        get_status: () => installed,
        check_release: () => ({ version: '1.0.0', updateAvailable: false }),
        change_install_folder: () => picker.promise,
      });
      await renderDesktop(fake);
      await act(async () => {});
      fireEvent.click(screen.getByRole('button', { name: 'Settings' }));
      await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Change folder' })));
      expect(fake.shell.invoke).toHaveBeenCalledWith('change_install_folder', {
        title: 'Choose a parent folder for the game',
      });
      return { ...fake, picker };
    }

    it('shows the copying panel once copying begins, not while the folder picker is open', async () => {
      const { emit, picker } = await startChange();
      expect(screen.getByRole('button', { name: 'Changing game folder' })).toBeTruthy();
      expect(document.querySelector('.download-panel')).toBeNull();

      const moving = {
        phase: 'moving',
        completed: 0,
        total: 1_048_576,
        downloaded: 0,
        reused: 0,
        message: 'Copying game files',
      };
      act(() => emit('install-progress', moving));
      expect(document.querySelector('.download-panel')?.textContent).toContain('0% · 0.0 MB / 1.0 MB');
      act(() => emit('install-progress', { ...moving, completed: 524_288 }));
      expect(document.querySelector('.download-panel')?.textContent).toContain('50% · 0.5 MB / 1.0 MB');

      await act(async () => picker.resolve({ ...installed, installPath: '/mnt/big/maravelvorlen' }));
      expect(document.querySelector('.download-panel')).toBeNull();
      expect(screen.getByRole('status').textContent).toContain('Game folder changed.');
    });

    // The folder picker opens beside the current game folder, which a
    // player may pick at once; a kept old game folder is as easy to pick.
    it.each([
      ['the current game folder', 'The new game folder must be outside the current installation.'],
      ['a kept game folder', 'The new game folder cannot be inside a game folder.: /games/old/maravelvorlen'],
    ])('says why %s cannot be the new parent, in the banner and the support details', async (_name, failure) => {
      const { picker } = await startChange();
      await act(async () => picker.reject(failure));
      const reason = "The game can't be moved into a game folder. Choose another parent folder.";
      expect(screen.getByRole('alert').textContent).toContain(reason);

      fireEvent.click(within(screen.getByRole('alert')).getByRole('button', { name: 'Help & support' }));
      const dialog = document.querySelector('dialog')!;
      expect(dialog.querySelector('.last-error-summary p')?.textContent).toBe(reason);
      const details = JSON.parse((dialog.querySelector('#diagnostics') as HTMLTextAreaElement).value);
      expect(details.lastError).toMatchObject({ code: 'nestedFolder', operation: 'changingFolder', details: failure });
    });

    // Only a copy leaves an old folder behind; each other ending says what
    // it did instead.
    it.each([
      ['moved', 'Game folder changed. The original folder was kept.'],
      ['unchanged', 'The game is already in this folder. Nothing was changed.'],
      ['takenOver', 'Game folder changed. The launcher now uses the game it found there.'],
      ['created', 'New game folder created. Install the game to play.'],
    ])('says what a change that ended %s did', async (outcome, notice) => {
      const { picker } = await startChange();
      await act(async () => picker.resolve({ ...installed, outcome } as Status));
      expect(screen.getByRole('status').textContent).toBe(notice);
    });

    // A game folder found where a gone one went, refused as it was found:
    // the banner says which folder, and what is wrong with it.
    const found = 'The game folder found there cannot be used.: /mnt/games/maravelvorlen';
    it.each([
      [
        `${found}: Installation path contains a symbolic link. Choose a normal local folder.`,
        'The game folder /mnt/games/maravelvorlen is a link. Choose the folder it points to.',
      ],
      [
        `${found}: Installation state is damaged. Keep your game files and contact support.: EOF while parsing at line 1 column 40`,
        'The installation state in /mnt/games/maravelvorlen is damaged. Keep your game files and contact support.',
      ],
      [
        `${found}: No such file or directory (os error 2)`,
        'The folder /mnt/games/maravelvorlen holds no complete game installation. Copy it again or choose another parent folder.',
      ],
    ])('names the refused game folder and its fault: %s', async (failure, reason) => {
      const { picker } = await startChange();
      await act(async () => picker.reject(failure));
      expect(screen.getByRole('alert').querySelector('.feedback-text')?.textContent).toBe(reason);

      fireEvent.click(within(screen.getByRole('alert')).getByRole('button', { name: 'Help & support' }));
      const dialog = document.querySelector('dialog')!;
      expect(dialog.querySelector('.last-error-summary p')?.textContent).toBe(reason);
    });
  });

  it('names the game folder that cannot be reached in the settings', async () => {
    const fake = installFakeShell({
      get_status: () => {
        throw 'The selected game folder is unavailable. Reconnect its drive and try again.: /media/usb/maravelvorlen';
      },
    });
    await renderDesktop(fake);
    await act(async () => {});
    fireEvent.click(screen.getByRole('button', { name: 'Settings' }));
    const dialog = document.querySelector('dialog')!;
    expect(dialog.querySelector('.setting-block code')?.textContent).toBe(
      'Folder unavailable: /media/usb/maravelvorlen',
    );
  });
});
