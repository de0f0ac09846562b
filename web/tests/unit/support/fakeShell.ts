import { vi } from 'vitest';
import type { ShellEvent, VorlenShell } from '../../../src/bridge/shellInterface';

// A scripted launcher window: commands answer from `replies`, events are
// pushed with `emit`, and every call is recorded.
export function installFakeShell(replies: Record<string, (args: Record<string, unknown>) => unknown> = {}) {
  const handlers = new Map<string, Set<(event: ShellEvent) => void>>();
  const shell = {
    desktop: true,
    invoke: vi.fn(async (name: string, args: Record<string, unknown> = {}) => {
      const reply = replies[name];
      if (!reply) throw `Command ${name} not found`;
      return reply(args);
    }),
    listen: vi.fn(async (event: string, handler: (event: ShellEvent) => void) => {
      const set = handlers.get(event) ?? new Set();
      set.add(handler);
      handlers.set(event, set);
      return () => set.delete(handler);
    }),
    window: {
      minimize: vi.fn(async () => null),
      toggleMaximize: vi.fn(async () => null),
      close: vi.fn(async () => null),
      startDragging: vi.fn(async () => null),
      internalToggleMaximize: vi.fn(async () => null),
    },
  } satisfies VorlenShell;
  window.vorlenShell = shell;
  const emit = (event: string, payload: unknown) =>
    handlers.get(event)?.forEach((handler) => handler({ event, payload }));
  const listenerCount = (event: string) => handlers.get(event)?.size ?? 0;
  return { shell, emit, listenerCount };
}
