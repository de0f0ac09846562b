import { describe, expect, it, vi } from 'vitest';
import type { Status } from '../../src/bridge/records';
import { describeError } from '../../src/errors/describe';
import type { ErrorRecord } from '../../src/errors/records';
import { createErrorRecord, lastErrorKey, loadLastError, saveLastError } from '../../src/errors/records';
import { buildSupportDetails } from '../../src/errors/supportDetails';

describe('describeError', () => {
  it('keeps a text of exactly 16,000 characters and cuts one longer', () => {
    const exact = 'x'.repeat(16_000);
    expect(describeError(exact) === exact).toBe(true);
    const cut = describeError(`${'y'.repeat(15_984)}${'z'.repeat(17)}`);
    expect(cut).toHaveLength(15_996);
    expect(cut.endsWith('y\n[truncated]')).toBe(true);
    expect(cut.includes('z')).toBe(false);
  });

  it.each<[string, unknown, string]>([
    ['a rejection text as it is', 'Install the game first.', 'Install the game first.'],
    ['a plain object as indented JSON', { code: 7, ok: false }, '{\n  "code": 7,\n  "ok": false\n}'],
    ['null as JSON', null, 'null'],
    ['an absent value by its text form', undefined, 'undefined'],
    ['a function by its text form', Object.assign(() => 1, { toString: () => 'fn' }), 'fn'],
  ])('describes %s', (_name, value, text) => {
    expect(describeError(value)).toBe(text);
  });

  it('falls back when the value cannot be written', () => {
    const cyclic: Record<string, unknown> = {};
    cyclic.self = cyclic;
    expect(describeError(cyclic)).toBe('Unknown technical error.');
    expect(describeError(10n)).toBe('Unknown technical error.');
    const hostileCause = new Error('outer', { cause: { toString: () => { throw new Error('no'); } } });
    hostileCause.stack = '';
    expect(describeError(hostileCause)).toBe('Unknown technical error.');
  });

  it('gives an error object its stack, else its message, and its cause', () => {
    const error = new TypeError('Failed to fetch', { cause: 'socket closed' });
    error.stack = 'TypeError: Failed to fetch\n    at load (page.js:1:1)';
    expect(describeError(error)).toBe('TypeError: Failed to fetch\n    at load (page.js:1:1)\nCaused by: socket closed');

    const framesOnly = new TypeError('Load failed');
    framesOnly.stack = 'load@vorlen://localhost/assets/index.js:1:200';
    expect(describeError(framesOnly)).toBe('TypeError: Load failed\nload@vorlen://localhost/assets/index.js:1:200');

    const bare = new Error('JSON.parse: bad');
    bare.stack = '';
    expect(describeError(bare)).toBe('JSON.parse: bad');

    const loop = new Error('loop');
    loop.stack = '';
    (loop as { cause?: unknown }).cause = loop;
    expect(describeError(loop)).toBe('loop');
  });
});

describe('createErrorRecord', () => {
  it('classifies the capped text and stamps the time in UTC', () => {
    const long = `Another operation is already running.${'.'.repeat(20_000)}`;
    const record = createErrorRecord(long, 'installing', 'windows-x86_64', new Date(Date.UTC(2026, 0, 2, 3, 4, 5, 6)));
    expect(record).toEqual({
      code: 'busy',
      operation: 'installing',
      occurredAt: '2026-01-02T03:04:05.006Z',
      details: describeError(long),
    });
    expect(Object.keys(record)).toEqual(['code', 'operation', 'occurredAt', 'details']);
  });
});

describe('the stored last error', () => {
  const id = 'maravelvorlen';
  const key = lastErrorKey(id);
  const good: ErrorRecord = {
    code: 'install',
    operation: 'installing',
    occurredAt: '2026-03-04T05:06:07.089Z',
    details: 'Download stopped.',
  };

  it('is written as compact JSON in field order and read back', () => {
    saveLastError(id, good);
    expect(key).toBe('vorlen-launcher:maravelvorlen:last-error:v1');
    expect(window.localStorage.getItem(key)).toBe(
      '{"code":"install","operation":"installing","occurredAt":"2026-03-04T05:06:07.089Z","details":"Download stopped."}',
    );
    expect(loadLastError(id)).toEqual(good);
  });

  it('drops fields it does not know', () => {
    window.localStorage.setItem(key, JSON.stringify({ extra: 1, ...good, more: { a: 1 } }));
    const loaded = loadLastError(id);
    expect(loaded).toEqual(good);
    expect(Object.keys(loaded ?? {})).toEqual(['code', 'operation', 'occurredAt', 'details']);
  });

  it('keeps details of exactly 16,000 characters', () => {
    window.localStorage.setItem(key, JSON.stringify({ ...good, details: 'd'.repeat(16_000) }));
    expect(loadLastError(id)?.details).toHaveLength(16_000);
  });

  it.each<[string, string | null]>([
    ['nothing stored', null],
    ['an empty value', ''],
    ['text that is not JSON', '{"code":'],
    ['JSON null', 'null'],
    ['a number', '5'],
    ['a list', JSON.stringify([good])],
    ['an unknown code', JSON.stringify({ ...good, code: 'meltdown' })],
    ['a code inherited by every object', JSON.stringify({ ...good, code: 'toString' })],
    ['a code that is a list holding a known code', JSON.stringify({ ...good, code: ['install'] })],
    ['an unknown operation', JSON.stringify({ ...good, operation: 'exploding' })],
    ['a missing operation', JSON.stringify({ code: 'install', occurredAt: good.occurredAt, details: 'x' })],
    ['details one character too long', JSON.stringify({ ...good, details: 'd'.repeat(16_001) })],
    ['details that are not text', JSON.stringify({ ...good, details: 42 })],
    ['an unparseable time', JSON.stringify({ ...good, occurredAt: 'yesterday-ish' })],
    ['a time that is not text', JSON.stringify({ ...good, occurredAt: 1_700_000_000_000 })],
    ['a value longer than 97,024 characters', JSON.stringify({ ...good, pad: 'p'.repeat(97_024) })],
  ])('is ignored with %s', (_name, stored) => {
    if (stored !== null) window.localStorage.setItem(key, stored);
    expect(loadLastError(id)).toBeNull();
  });

  it('survives storage that refuses access', () => {
    const storage = Object.getPrototypeOf(window.localStorage) as Storage;
    const get = vi.spyOn(storage, 'getItem').mockImplementation(() => {
      throw new DOMException('denied', 'SecurityError');
    });
    const set = vi.spyOn(storage, 'setItem').mockImplementation(() => {
      throw new DOMException('full', 'QuotaExceededError');
    });
    expect(() => saveLastError(id, good)).not.toThrow();
    expect(loadLastError(id)).toBeNull();
    get.mockRestore();
    set.mockRestore();
  });
});

describe('buildSupportDetails', () => {
  const config = { id: 'maravelvorlen', name: 'Maravel Vorlen', launcherVersion: '0.1.8', channel: 'stable' };

  it('leaves the installation out until a status has arrived', () => {
    expect(buildSupportDetails(null, null, 'automatic', config)).toBe(
      '{\n  "game": "maravelvorlen",\n  "launcher": "0.1.8",\n  "channel": "stable",\n  "graphicsApi": "automatic",\n  "lastError": null\n}',
    );
  });

  it('writes the status facts, a missing version as null, and the whole last error', () => {
    const status: Status = {
      installed: null,
      installPath: 'C:\\Games\\maravelvorlen',
      configured: true,
      platform: 'windows-x86_64',
      running: false,
    };
    const lastError: ErrorRecord = {
      code: 'timeout',
      operation: 'checkingGame',
      occurredAt: '2026-03-04T05:06:07.089Z',
      details: 'operation timed out',
    };
    const parsed = JSON.parse(buildSupportDetails(status, lastError, 'dx12', config)) as Record<string, unknown>;
    expect(Object.keys(parsed)).toEqual([
      'game',
      'launcher',
      'channel',
      'platform',
      'installed',
      'installPath',
      'graphicsApi',
      'lastError',
    ]);
    expect(parsed).toMatchObject({ platform: 'windows-x86_64', installed: null, installPath: status.installPath });
    expect(parsed.graphicsApi).toBe('dx12');
    expect(parsed.lastError).toEqual(lastError);
  });
});
