import { fireEvent, render, screen, within } from '@testing-library/react';
import { useState } from 'react';
import { describe, expect, it, vi } from 'vitest';
import type { Status } from '../../src/bridge/records';
import type { PageConfig } from '../../src/config';
import { launcherConfig } from '../../src/config';
import { translator } from '../../src/i18n/translator';
import type { Preferences } from '../../src/preferences/preferences';
import { SettingsSelect } from '../../src/settings/SettingsSelect';
import type { SettingsViewProps } from '../../src/settings/SettingsView';
import { SettingsView } from '../../src/settings/SettingsView';

const t = translator('en');
const windowsStatus: Status = {
  installed: '1.4.0',
  installPath: 'C:\\Games\\Maravel Vorlen',
  configured: true,
  platform: 'windows-x86_64',
  running: false,
};
const preferences: Preferences = { reducedEffects: false, language: 'en', graphicsApi: 'dx12' };

function renderView(props: Partial<SettingsViewProps> = {}) {
  const calls: string[] = [];
  const record = (name: string) => () => calls.push(name);
  const onPreferencesChange = vi.fn();
  render(
    <SettingsView
      t={t}
      desktop
      config={launcherConfig}
      preferences={preferences}
      onPreferencesChange={onPreferencesChange}
      status={windowsStatus}
      awaitingStatus={false}
      operation={null}
      releaseChecking={false}
      ready
      onClose={record('close')}
      onChangeFolder={record('changeFolder')}
      onCheckRelease={record('checkRelease')}
      onRepair={record('repair')}
      onCheckLauncherUpdate={record('checkLauncherUpdate')}
      {...props}
    />,
  );
  const buttons = {
    graphics: screen.getByRole('combobox', { name: 'Graphics API' }) as HTMLButtonElement,
    changeFolder: screen.getByRole('button', { name: 'Change folder' }) as HTMLButtonElement,
    checkGame: screen.getByRole('button', { name: 'Check for updates' }) as HTMLButtonElement,
    repair: screen.getByRole('button', { name: 'Repair files' }) as HTMLButtonElement,
    checkLauncher: screen.getByRole('button', { name: 'Check' }) as HTMLButtonElement,
  };
  const enabled = Object.fromEntries(Object.entries(buttons).map(([name, button]) => [name, !button.disabled]));
  return { calls, buttons, enabled, onPreferencesChange };
}

const withoutLauncherUpdate: PageConfig = { ...launcherConfig, launcherUpdate: undefined };

describe('SettingsView', () => {
  const all = { graphics: true, changeFolder: true, checkGame: true, repair: true, checkLauncher: true };
  it.each<[string, Partial<SettingsViewProps>, Record<string, boolean>]>([
    ['ready on Windows', {}, all],
    [
      'before the first status',
      { status: null, awaitingStatus: true, ready: false },
      { ...all, graphics: false, changeFolder: false, checkGame: false, repair: false },
    ],
    // The way out of a game folder that has gone.
    [
      'when the status cannot be read',
      { status: null, ready: false },
      { ...all, graphics: false, checkGame: false, repair: false },
    ],
    ['on Linux', { status: { ...windowsStatus, platform: 'linux-x86_64' } }, { ...all, graphics: false }],
    ['in the preview', { desktop: false, status: null, ready: false }, { ...all, changeFolder: false, checkGame: false, repair: false, checkLauncher: false }],
    ['during an operation', { operation: 'installing' }, { ...all, changeFolder: false, checkGame: false, repair: false, checkLauncher: false }],
    ['during a release check', { releaseChecking: true }, { ...all, checkGame: false }],
    ['while the game runs', { status: { ...windowsStatus, running: true } }, { ...all, changeFolder: false, repair: false }],
    ['with nothing installed', { status: { ...windowsStatus, installed: null } }, { ...all, repair: false }],
    ['without launcher updates', { config: withoutLauncherUpdate }, { ...all, checkLauncher: false }],
  ])('enables its controls %s', (_, props, expected) => {
    expect(renderView(props).enabled).toEqual(expected);
  });

  it('shows what applies before the first status', () => {
    const { buttons } = renderView({ status: null, awaitingStatus: true, ready: false });
    expect(buttons.graphics.textContent).toBe('Automatic');
    expect(screen.getByText('Graphics API overrides are available on Windows.')).toBeTruthy();
    expect(document.querySelector('.setting-block code')!.textContent).toBe('Loading…');
  });

  it('stops loading the folder once the status cannot be read', () => {
    renderView({ status: null, ready: false });
    expect(document.querySelector('.setting-block code')!.textContent).toBe('Folder unavailable');
  });

  it('shows the folder, the stored choice and the launcher version', () => {
    const { buttons } = renderView();
    expect(buttons.graphics.textContent).toBe('DirectX 12');
    expect(document.querySelector('.setting-block code')!.textContent).toBe(windowsStatus.installPath);
    expect(screen.getByRole('heading', { name: `Launcher ${launcherConfig.launcherVersion}` })).toBeTruthy();
  });

  it('offers every graphics choice in the preview and names no folder', () => {
    const { buttons } = renderView({ desktop: false, status: null, ready: false });
    expect(document.querySelector('.setting-block code')!.textContent).toBe('Available in the desktop app.');
    fireEvent.click(buttons.graphics);
    const options = within(screen.getByRole('listbox')).getAllByRole('option');
    expect(options.map((option) => option.textContent)).toEqual(['Automatic', 'Vulkan', 'DirectX 11', 'DirectX 12']);
  });

  it('spins the check icon while a release check runs', () => {
    const { buttons } = renderView({ releaseChecking: true });
    expect(buttons.checkGame.querySelector('svg')!.classList.contains('spin')).toBe(true);
  });

  it('closes the dialog before starting each action', () => {
    const { calls, buttons } = renderView();
    fireEvent.click(buttons.changeFolder);
    fireEvent.click(buttons.checkGame);
    fireEvent.click(buttons.repair);
    fireEvent.click(buttons.checkLauncher);
    expect(calls).toEqual(['close', 'changeFolder', 'close', 'checkRelease', 'close', 'repair', 'close', 'checkLauncherUpdate']);
  });

  it('changes preferences through the switch and the drop-down', () => {
    const { buttons, onPreferencesChange } = renderView();
    const toggle = screen.getByRole('switch', { name: 'Reduce visual effects' });
    expect(toggle.getAttribute('aria-checked')).toBe('false');
    fireEvent.click(toggle);
    fireEvent.click(buttons.graphics);
    fireEvent.click(screen.getByRole('option', { name: 'Vulkan' }));
    const [invert, choose] = onPreferencesChange.mock.calls.map(([update]) => update as (p: Preferences) => Preferences);
    expect(invert!(preferences)).toEqual({ ...preferences, reducedEffects: true });
    expect(choose!(preferences)).toEqual({ ...preferences, graphicsApi: 'vulkan' });
  });
});

function SelectHarness({ onKeyOutside }: { onKeyOutside: (key: string) => void }) {
  const [value, setValue] = useState<'a' | 'b' | 'c'>('b');
  return (
    <div onKeyDown={(event) => onKeyOutside(event.key)}>
      <SettingsSelect
        label="Letter"
        value={value}
        options={[
          { value: 'a', label: 'Alpha' },
          { value: 'b', label: 'Bravo' },
          { value: 'c', label: 'Charlie' },
        ]}
        onChange={setValue}
      />
      <button type="button">Elsewhere</button>
    </div>
  );
}

describe('SettingsSelect', () => {
  const setup = () => {
    const outside = vi.fn();
    render(<SelectHarness onKeyOutside={outside} />);
    const trigger = screen.getByRole('combobox', { name: 'Letter' });
    const focused = () => document.activeElement?.textContent;
    return { outside, trigger, focused };
  };

  it('opens on the current value and moves round the list by keys', () => {
    const { trigger, focused } = setup();
    expect(trigger.getAttribute('aria-controls')).toBeNull();
    fireEvent.keyDown(trigger, { key: 'ArrowDown' });
    const list = screen.getByRole('listbox', { name: 'Letter' });
    expect(trigger.getAttribute('aria-controls')).toBe(list.id);
    expect(focused()).toBe('Bravo');
    const steps: [string, string][] = [
      ['ArrowDown', 'Charlie'],
      ['ArrowDown', 'Alpha'],
      ['ArrowUp', 'Charlie'],
      ['Home', 'Alpha'],
      ['End', 'Charlie'],
      ['ArrowRight', 'Charlie'],
      ['c', 'Charlie'],
    ];
    for (const [key, expected] of steps) {
      fireEvent.keyDown(document.activeElement!, { key });
      expect(focused(), key).toBe(expected);
    }
    fireEvent.click(document.activeElement!);
    expect(screen.queryByRole('listbox')).toBeNull();
    expect(document.activeElement).toBe(trigger);
    expect(trigger.textContent).toBe('Charlie');
  });

  it('keeps the first Escape to itself and lets the second through', () => {
    const { outside, trigger } = setup();
    fireEvent.click(trigger);
    fireEvent.keyDown(document.activeElement!, { key: 'Escape' });
    expect(screen.queryByRole('listbox')).toBeNull();
    expect(document.activeElement).toBe(trigger);
    expect(outside).not.toHaveBeenCalled();
    fireEvent.keyDown(trigger, { key: 'Escape' });
    expect(outside).toHaveBeenCalledWith('Escape');
  });

  it('closes without choosing when the focus or a press goes elsewhere', () => {
    const { trigger } = setup();
    fireEvent.click(trigger);
    fireEvent.blur(document.activeElement!, { relatedTarget: screen.getByRole('button', { name: 'Elsewhere' }) });
    expect(screen.queryByRole('listbox')).toBeNull();
    fireEvent.click(trigger);
    fireEvent.pointerDown(screen.getByRole('button', { name: 'Elsewhere' }));
    expect(screen.queryByRole('listbox')).toBeNull();
    expect(trigger.textContent).toBe('Bravo');
  });
});
