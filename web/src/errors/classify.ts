import type { TranslationKey } from '../i18n/translator';
import type { OperationName } from './operations';

// The stable codes a failure is sorted into, each with the sentence the
// player sees. Table order is kept: stored records are checked against it.
export const errorMessageKeys = {
  folder: 'errorFolder',
  drive: 'errorDrive',
  destination: 'errorDestination',
  nestedFolder: 'errorNestedFolder',
  connection: 'errorConnection',
  timeout: 'errorTimeout',
  server: 'errorServer',
  diskSpace: 'errorDiskSpace',
  permission: 'errorPermission',
  fileLocked: 'errorFileLocked',
  verification: 'errorVerification',
  gameRunning: 'errorGameRunning',
  busy: 'errorBusy',
  configuration: 'errorConfiguration',
  installation: 'errorInstallation',
  install: 'errorInstall',
  launch: 'errorLaunch',
  check: 'errorCheck',
  launcherUpdate: 'errorLauncherUpdate',
  browser: 'errorBrowser',
  generic: 'errorGeneric',
  folderLink: 'errorFolderLink',
  folderState: 'errorFolderState',
  folderIncomplete: 'errorFolderIncomplete',
} as const satisfies Record<string, TranslationKey>;

// The codes whose sentence names the game folder the failure is about; the
// folder is read from the failure's own text (see failureFolders).
export const folderNamingCodes: ReadonlySet<ErrorCode> = new Set(['folderLink', 'folderState', 'folderIncomplete']);

export type ErrorCode = keyof typeof errorMessageKeys;

export function isErrorCode(value: unknown): value is ErrorCode {
  return typeof value === 'string' && Object.hasOwn(errorMessageKeys, value);
}

// What a failure means when its wording matches nothing below.
const operationFallbacks: Readonly<Record<OperationName, ErrorCode>> = {
  changingFolder: 'folder',
  installing: 'install',
  verifying: 'launch',
  checkingLauncher: 'check',
  updatingLauncher: 'launcherUpdate',
  checkingGame: 'check',
  status: 'installation',
  openingLink: 'browser',
  window: 'generic',
  pausing: 'generic',
  progress: 'generic',
};

// Operating-system error numbers differ between systems, so each only counts
// on the platform whose numbering it is (the platform key of the status).
interface SystemCodes {
  diskSpace: RegExp;
  permission: RegExp;
  fileLocked: RegExp | null;
}

const windowsCodes: SystemCodes = {
  diskSpace: /os error 112\b/,
  permission: /os error 5\b/,
  fileLocked: /os error 32\b/,
};

const linuxCodes: SystemCodes = {
  diskSpace: /os error 28\b/,
  permission: /os error 13\b/,
  fileLocked: null,
};

function systemCodes(platform: string): SystemCodes | null {
  if (platform.startsWith('windows')) return windowsCodes;
  if (platform.startsWith('linux')) return linuxCodes;
  return null;
}

type Rule = readonly [ErrorCode, RegExp, keyof SystemCodes | null];

// Searched in order over the whole text, causes included; the first match
// decides, so a specific cause wins over a vaguer leading sentence.
// A game folder found where the player pointed, refused as it was found
// (when the old folder had gone): the launcher's text names it first, then
// what is wrong with it.
const foundFolder = 'the game folder found there cannot be used';
const refusedFound = (cause: string) => new RegExp(`${foundFolder}[\\s\\S]*(?:${cause})`);

const rules: readonly Rule[] = [
  ['folderLink', refusedFound('symbolic link|junction|reparse point'), null],
  ['folderState', refusedFound('installation state is (?:damaged|invalid)|invalid installation directory'), null],
  ['folderIncomplete', refusedFound('destination game folder already exists'), null],
  ['drive', /selected game folder is unavailable/, null],
  ['destination', /destination game folder already exists/, null],
  ['nestedFolder', /must be outside the current installation|cannot be inside a game folder/, null],
  ['diskSpace', /not enough (?:free )?(?:disk )?space|no space left|disk (?:is )?full/, 'diskSpace'],
  ['permission', /permission denied|access (?:is )?denied|zugriff verweigert|not writable|read-only file system/, 'permission'],
  ['fileLocked', /being used by another process|sharing violation|file (?:is |may be )?locked/, 'fileLocked'],
  ['gameRunning', /close the game|game is already running/, null],
  ['busy', /another (?:launcher )?operation is already running/, null],
  // Any other fault of a found folder that no rule above explains (no
  // stored release, one signed for another game) is one its files leave.
  ['folderIncomplete', new RegExp(foundFolder), null],
  ['verification', /signature|checksum|hash mismatch|invalid release|unsupported release manifest|older release|oversized chunk/, null],
  ['installation', /installation state is (?:damaged|invalid)|invalid installation directory|symbolic link|reparse point/, null],
  ['configuration', /not (?:been )?(?:configured|connected)|require https|requires https|unsupported platform|platform is not supported/, null],
  ['timeout', /timed? ?out|timeout|deadline (?:has )?elapsed/, null],
  ['server', /status (?:client |server )?error|http(?: status)?[ :]+[45]\d{2}\b|status code[ :]+[45]\d{2}\b/, null],
  ['connection', /error sending request|request failed|failed to fetch|networkerror|network error|connection (?:refused|reset|closed)|dns error|dns lookup|unable to resolve|cannot retrieve the release|download ended early/, null],
];

// Addresses are masked first: a host or path holding "timeout" or "404"
// must not choose the code.
const urlPattern = /https?:\/\/[^\s)]+/gi;

// Sorts a technical text into an error code by its wording. `platform` is the
// platform key of the newest status, or empty while there is none.
export function classifyError(text: string, operation: OperationName, platform = ''): ErrorCode {
  const searched = text.replace(urlPattern, '[url]').toLowerCase();
  const codes = systemCodes(platform);
  for (const [code, pattern, systemCode] of rules) {
    if (pattern.test(searched)) return code;
    const numbered = systemCode !== null ? codes?.[systemCode] : null;
    if (numbered && numbered.test(searched)) return code;
  }
  return operationFallbacks[operation];
}
