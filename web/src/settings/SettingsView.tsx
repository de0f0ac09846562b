import { Folder, RefreshCw } from 'lucide-react';
import type { GraphicsApi, Status } from '../bridge/records';
import type { PageConfig } from '../config';
import { hasLauncherUpdate } from '../config';
import type { Translate } from '../i18n/translator';
import type { Preferences } from '../preferences/preferences';
import { effectiveGraphicsApi, graphicsOverridesAvailable } from '../preferences/preferences';
import type { SelectOption } from './SettingsSelect';
import { SettingsSelect } from './SettingsSelect';

export interface SettingsViewProps {
  t: Translate;
  desktop: boolean;
  config: PageConfig;
  preferences: Preferences;
  onPreferencesChange: (update: (current: Preferences) => Preferences) => void;
  status: Status | null;
  // No status has come yet and none has failed: the folder is not known yet.
  // Once a refresh has failed, the folder can be changed even without a
  // status, as that is how the player leaves a folder that cannot be read.
  awaitingStatus: boolean;
  // The game folder that a failed status refresh could not reach, if known.
  unavailableFolder?: string | null;
  // The name of the running operation, if any.
  operation: string | null;
  releaseChecking: boolean;
  ready: boolean;
  // Closes the dialog; every action first closes it so its progress and
  // outcome show on the main screen.
  onClose: () => void;
  onChangeFolder: () => void;
  onCheckRelease: () => void;
  onRepair: () => void;
  onCheckLauncherUpdate: () => void;
}

// Their names are the same in every language.
const overrideOptions: readonly SelectOption<GraphicsApi>[] = [
  { value: 'vulkan', label: 'Vulkan' },
  { value: 'dx11', label: 'DirectX 11' },
  { value: 'dx12', label: 'DirectX 12' },
];

export function SettingsView(props: SettingsViewProps) {
  const { t, desktop, config, preferences, onPreferencesChange, status, awaitingStatus, operation, releaseChecking, ready } =
    props;
  const overrides = graphicsOverridesAvailable(desktop, status);
  const idle = operation === null;
  const gameRunning = status?.running === true;
  const launcherUpdates = hasLauncherUpdate(config);
  const folderKnown = desktop && !awaitingStatus;
  const folderText = !desktop
    ? t('previewFolder')
    : status?.installPath
      ? status.installPath
      : status === null && folderKnown
        ? props.unavailableFolder
          ? t('folderUnavailableAt', { folder: props.unavailableFolder })
          : t('folderUnavailable')
        : t('loading');

  const act = (action: () => void) => () => {
    props.onClose();
    action();
  };

  return (
    <>
      <h2 id="dialog-heading">{t('settings')}</h2>

      <div className="setting-row">
        <div>
          <h3>{t('graphicsApi')}</h3>
          <p>{overrides ? t('graphicsApiInfo') : t('graphicsApiWindowsOnly')}</p>
        </div>
        <SettingsSelect
          label={t('graphicsApi')}
          value={effectiveGraphicsApi(desktop, status, preferences)}
          options={[{ value: 'automatic', label: t('automatic') }, ...(overrides ? overrideOptions : [])]}
          disabled={!overrides}
          onChange={(graphicsApi) => onPreferencesChange((current) => ({ ...current, graphicsApi }))}
        />
      </div>

      <div className="setting-row">
        <div>
          <h3>{t('reducedEffects')}</h3>
          <p>{t('reducedEffectsInfo')}</p>
        </div>
        <button
          type="button"
          className="switch"
          role="switch"
          aria-label={t('reducedEffects')}
          aria-checked={preferences.reducedEffects}
          onClick={() => onPreferencesChange((current) => ({ ...current, reducedEffects: !current.reducedEffects }))}
        >
          <span />
        </button>
      </div>

      <div className="setting-block">
        <div className="setting-block-header">
          <h3>
            <Folder size={16} /> {t('installationFolder')}
          </h3>
          <button
            type="button"
            className="secondary-button"
            disabled={!(folderKnown && idle && !gameRunning)}
            onClick={act(props.onChangeFolder)}
          >
            {t('changeFolder')}
          </button>
        </div>
        <code>{folderText}</code>
      </div>

      <div className="setting-row">
        <div>
          <h3>{t('gameUpdates')}</h3>
          <p>{t('gameUpdatesInfo')}</p>
        </div>
        <button
          type="button"
          className="secondary-button"
          aria-label={t('checkUpdates')}
          disabled={!(ready && idle && !releaseChecking)}
          onClick={act(props.onCheckRelease)}
        >
          <RefreshCw size={15} className={releaseChecking ? 'spin' : undefined} /> {t('check')}
        </button>
      </div>

      <div className="setting-row">
        <div>
          <h3>{t('repairFilesHeading')}</h3>
          <p>{t('repairFilesInfo')}</p>
        </div>
        <button
          type="button"
          className="secondary-button"
          disabled={!(ready && status?.installed && idle && !gameRunning)}
          onClick={act(props.onRepair)}
        >
          <RefreshCw size={15} /> {t('repairFiles')}
        </button>
      </div>

      <div className="setting-row">
        <div>
          <h3>
            {t('launcher')} {config.launcherVersion}
          </h3>
          <p>{launcherUpdates ? t('signedLauncherUpdates') : t('launcherUpdatesNotConnected')}</p>
        </div>
        <button
          type="button"
          className="secondary-button"
          disabled={!(desktop && launcherUpdates && idle)}
          onClick={act(props.onCheckLauncherUpdate)}
        >
          {t('check')}
        </button>
      </div>
    </>
  );
}
