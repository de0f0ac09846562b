import { describe, expect, it } from 'vitest';
import type { InstallProgress, Status } from '../../src/bridge/records';
import type { ScreenState } from '../../src/launch/screen';
import {
  canRepair,
  mainActionInstalls,
  mainButtonDisabled,
  mainButtonLabel,
  formatSize,
  progressPercent,
  statusLine,
} from '../../src/launch/screen';

describe('formatSize', () => {
  it.each<[number, string, string]>([
    [0, '0.0 MB', '0,0 MB'],
    [49_999, '0.0 MB', '0,0 MB'],
    [50_000, '0.1 MB', '0,1 MB'],
    [12_345_678, '12.3 MB', '12,3 MB'],
    [999_949_999, '999.9 MB', '999,9 MB'],
    [999_999_999, '1,000.0 MB', '1.000,0 MB'],
    [1_000_000_000, '1.0 GB', '1,0 GB'],
    [1_234_567_890, '1.2 GB', '1,2 GB'],
    [1_250_000_000, '1.3 GB', '1,3 GB'],
    [12_345_000_000_000, '12,345.0 GB', '12.345,0 GB'],
  ])('%d bytes read %s in English and %s in German', (bytes, english, german) => {
    expect(formatSize(bytes, 'en')).toBe(english);
    expect(formatSize(bytes, 'de')).toBe(german);
  });
});

describe('progressPercent', () => {
  const at = (completed: number, total: number): InstallProgress => ({
    phase: 'installing',
    completed,
    total,
    downloaded: 0,
    reused: 0,
  });

  it.each<[string, InstallProgress | null, number]>([
    ['no progress yet', null, 0],
    ['a total of 0', at(5, 0), 0],
    ['a half that rounds up', at(1, 200), 1],
    ['just under a half', at(249, 1000), 25],
    ['almost done', at(994, 1000), 99],
    ['all but the last bytes', at(999_999, 1_000_000), 99],
    ['done', at(1000, 1000), 100],
    ['completed above total', at(1500, 1000), 100],
  ])('%s', (_name, progress, percent) => {
    expect(progressPercent(progress)).toBe(percent);
  });
});

describe('the launch zone tables', () => {
  const installed: Status = {
    installed: '1.4.0',
    installPath: '/games/maravelvorlen',
    configured: true,
    platform: 'windows-x86_64',
    running: false,
  };
  const fresh: Status = { ...installed, installed: null };
  const update = { version: '1.5.0', updateAvailable: true };
  const base: ScreenState = {
    status: null,
    release: null,
    operation: null,
    paused: false,
    ready: false,
    awaitingStatus: false,
  };

  // Label, status line, disabled, installs (rather than launches), can repair.
  it.each<[string, ScreenState, string, string, boolean, boolean, boolean]>([
    ['the preview, which has no status', base, 'install', 'notInstalled', true, true, false],
    ['before the first status answer', { ...base, awaitingStatus: true }, 'loading', 'loading', true, true, false],
    ['unavailable', { ...base, status: { ...fresh, configured: false } }, 'install', 'notInstalled', true, true, false],
    ['ready to install', { ...base, status: fresh, ready: true }, 'install', 'readyToInstall', false, true, false],
    [
      'nothing installed and a release found',
      { ...base, status: fresh, ready: true, release: update },
      'install',
      'updateAvailable',
      false,
      true,
      false,
    ],
    [
      'update available',
      { ...base, status: installed, ready: true, release: update },
      'updateGame',
      'updateAvailable',
      false,
      true,
      true,
    ],
    ['ready to play', { ...base, status: installed, ready: true }, 'play', 'readyToPlay', false, false, true],
    [
      'installed in a build without a release server',
      { ...base, status: { ...installed, configured: false } },
      'play',
      'readyToPlay',
      false,
      false,
      false,
    ],
    ['paused', { ...base, status: fresh, ready: true, paused: true }, 'resume', 'paused', false, true, false],
    [
      'game running',
      { ...base, status: { ...installed, running: true }, ready: true },
      'running',
      'runningStatus',
      true,
      false,
      false,
    ],
    [
      'game running while paused',
      { ...base, status: { ...installed, running: true }, ready: true, paused: true },
      'resume',
      'runningStatus',
      true,
      true,
      false,
    ],
    [
      'an operation runs',
      { ...base, status: installed, ready: true, operation: 'verifying' },
      'play',
      'verifying',
      true,
      false,
      false,
    ],
  ])('%s', (_name, screen, label, line, disabled, installs, repair) => {
    expect({
      label: mainButtonLabel(screen),
      line: statusLine(screen),
      disabled: mainButtonDisabled(screen),
      installs: mainActionInstalls(screen),
      repair: canRepair(screen),
    }).toEqual({ label, line, disabled, installs, repair });
  });
});
