// What the launcher's window injects into the page before any script runs.
// An ordinary browser has none of it.
export interface ShellEvent<T = unknown> {
  event: string;
  payload: T;
}

export interface VorlenShell {
  readonly desktop: boolean;
  invoke(name: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (event: ShellEvent) => void): Promise<() => void>;
  readonly window: {
    minimize(): Promise<unknown>;
    toggleMaximize(): Promise<unknown>;
    close(): Promise<unknown>;
    startDragging(): Promise<unknown>;
    internalToggleMaximize(): Promise<unknown>;
  };
}

declare global {
  interface Window {
    vorlenShell?: VorlenShell;
  }
}

export function currentShell(): VorlenShell | undefined {
  return typeof window === 'undefined' ? undefined : window.vorlenShell;
}

export function readDesktopFlag(): boolean {
  return currentShell()?.desktop === true;
}
