import document from '../../config/launcher.json';
import type { LinkKey } from './bridge/records';

// The fields of the launcher configuration that the page reads. The whole
// document is compiled in; nothing is fetched at run time.
export interface PageConfig {
  id: string;
  name: string;
  links?: Partial<Record<LinkKey, string>>;
  news?: { feedUrl?: string | null };
  launcherVersion: string;
  channel: string;
  launcherUpdate?: unknown;
}

export const launcherConfig: PageConfig = document;

export function hasLauncherUpdate(config: PageConfig = launcherConfig): boolean {
  return config.launcherUpdate !== undefined && config.launcherUpdate !== null;
}

// The configured address of a game link, or undefined when it is missing or empty.
export function linkAddress(key: LinkKey, config: PageConfig = launcherConfig): string | undefined {
  const address = config.links?.[key];
  return typeof address === 'string' && address !== '' ? address : undefined;
}

// Local-storage keys are scoped by game so two launchers never share them.
export function storageKey(store: string, config: PageConfig = launcherConfig): string {
  return `vorlen-launcher:${config.id}:${store}`;
}
