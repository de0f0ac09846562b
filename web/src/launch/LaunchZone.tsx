import type { Translate } from '../i18n/translator';

interface LaunchZoneProps {
  t: Translate;
  installedVersion: string | null;
  launcherVersion: string;
}

export function LaunchZone({ t, installedVersion, launcherVersion }: LaunchZoneProps) {
  return (
    <div className="launch-zone">
      <div className="build-versions">
        <span>
          {t('game')} {installedVersion ?? t('notInstalled')}
        </span>
        <span className="version-separator" aria-hidden="true" />
        <span>
          {t('launcher')} {launcherVersion}
        </span>
      </div>
    </div>
  );
}
