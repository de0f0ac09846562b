import type { GraphicsApi, Status } from '../bridge/records';
import type { PageConfig } from '../config';
import { launcherConfig } from '../config';
import type { ErrorRecord } from './records';

// The facts a player can copy for support. Until the first status arrives the
// installation's three facts are left out rather than guessed.
export function buildSupportDetails(
  status: Status | null,
  lastError: ErrorRecord | null,
  graphicsApi: GraphicsApi = 'automatic',
  config: PageConfig = launcherConfig,
): string {
  return JSON.stringify(
    {
      game: config.id,
      launcher: config.launcherVersion,
      channel: config.channel,
      platform: status?.platform,
      installed: status ? status.installed : undefined,
      installPath: status?.installPath,
      graphicsApi,
      lastError: lastError
        ? {
            code: lastError.code,
            operation: lastError.operation,
            occurredAt: lastError.occurredAt,
            details: lastError.details,
          }
        : null,
    },
    null,
    2,
  );
}
