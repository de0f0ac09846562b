import { describe, expect, it } from 'vitest';
import type { ErrorCode } from '../../src/errors/classify';
import { classifyError, errorMessageKeys } from '../../src/errors/classify';
import type { OperationName } from '../../src/errors/operations';
import { operationNames } from '../../src/errors/operations';
import { en } from '../../src/i18n/tables/en';

const foundThere = 'The game folder found there cannot be used.: /mnt/games/maravelvorlen';

// Every sentence the back end can reject a command with, as the page receives
// it, and the code its wording must select whatever the operation.
const backEndSentences: ReadonlyArray<readonly [string, ErrorCode]> = [
  ['The selected game folder is unavailable. Reconnect its drive and try again.', 'drive'],
  ['The destination game folder already exists. Choose another parent folder.', 'destination'],
  ['The destination game folder already exists.', 'destination'],
  ['The new game folder must be outside the current installation.', 'nestedFolder'],
  ['The new game folder cannot be inside a game folder.: /games/old/maravelvorlen', 'nestedFolder'],
  ['Not enough free disk space. At least 3.2 GB is needed to safely stage and verify this update.', 'diskSpace'],
  ['Not enough free disk space to copy the game.', 'diskSpace'],
  ['The game folder is not writable. Check its permissions or your security software.', 'permission'],
  ['The destination folder is not writable.', 'permission'],
  ['Could not finish installation. A file may be locked by security software. Resume to retry.', 'fileLocked'],
  ['Close the game before updating or repairing it.', 'gameRunning'],
  ['Close the game before finishing installation. Resume to try again.', 'gameRunning'],
  ['Close the game before changing its folder.', 'gameRunning'],
  ['Close the game before updating the launcher.', 'gameRunning'],
  ['The game is already running.', 'gameRunning'],
  ['Another operation is already running.', 'busy'],
  ['Another launcher operation is already running.', 'busy'],
  ['Release signature is invalid. No game files were changed.', 'verification'],
  ['Invalid release encoding.', 'verification'],
  ['Invalid release key.', 'verification'],
  ['Invalid release metadata.', 'verification'],
  ['Invalid release response.', 'verification'],
  ['Invalid release chunk size or checksum.', 'verification'],
  ['Invalid release URL configuration.', 'verification'],
  ['Unsupported release manifest.', 'verification'],
  ['The server offered an older release. Update refused; your installed game is unchanged.', 'verification'],
  ['Server sent an oversized chunk.', 'verification'],
  ['Downloaded data failed checksum verification.', 'verification'],
  ['Decompressed game data failed checksum verification.', 'verification'],
  ['Invalid file checksum.', 'verification'],
  ['The signature verification failed', 'verification'],
  ['Installation state is damaged. Keep your game files and contact support.', 'installation'],
  ['Installation state is invalid.', 'installation'],
  ['Invalid installation directory in saved state.', 'installation'],
  ['Invalid installation directory.', 'installation'],
  ['Installation path contains a symbolic link. Choose a normal local folder.', 'installation'],
  ['Installation path contains a Windows junction or reparse point.', 'installation'],
  ['Windows releases must not contain symbolic links.', 'installation'],
  ['Unsafe symbolic link.', 'installation'],
  ['Symbolic link escapes the game directory.', 'installation'],
  ['Symbolic links are unsupported on this platform.', 'installation'],
  ['Symbolic link points outside the installation.', 'installation'],
  ['A game symbolic link is damaged. Use Repair files.', 'installation'],
  ['A release path traverses a file or symbolic link.', 'installation'],
  ['Windows game releases cannot contain symbolic links.', 'installation'],
  ['Game downloads have not been connected yet.', 'configuration'],
  ['Game releases are not configured yet.', 'configuration'],
  ['Game downloads require HTTPS.', 'configuration'],
  ['This platform is not supported by this game.', 'configuration'],
  ['Launcher updates are not configured in this build.', 'configuration'],
  ['Launcher updates are not configured.', 'configuration'],
  ['Unsupported platform.', 'configuration'],
  ['This game link is not configured.', 'configuration'],
  [
    'Cannot retrieve the release. Check your connection or try again later. Your installed game is unchanged.',
    'connection',
  ],
  ['Release request failed.', 'connection'],
  ['Download ended early.', 'connection'],
  ['Download request failed with status: 404 Not Found', 'connection'],
  // A gone game folder names itself.
  ['The selected game folder is unavailable. Reconnect its drive and try again.: /mnt/games/maravelvorlen', 'drive'],
  // A game folder found where the player pointed, refused: what is wrong
  // with it decides, but the faults of any folder keep their own codes.
  [`${foundThere}: Installation path contains a symbolic link. Choose a normal local folder.`, 'folderLink'],
  [`${foundThere}: Installation path contains a Windows junction or reparse point.`, 'folderLink'],
  [
    `${foundThere}: Installation state is damaged. Keep your game files and contact support.: EOF while parsing at line 1 column 40`,
    'folderState',
  ],
  [`${foundThere}: Installation state is invalid.`, 'folderState'],
  [`${foundThere}: Invalid installation directory in saved state.`, 'folderState'],
  [`${foundThere}: The destination game folder already exists. Choose another parent folder.`, 'folderIncomplete'],
  [`${foundThere}: No such file or directory (os error 2)`, 'folderIncomplete'],
  [`${foundThere}: Release signature is invalid.`, 'folderIncomplete'],
  [`${foundThere}: /mnt/games/maravelvorlen/operation.lock: Permission denied (os error 13)`, 'permission'],
  [`${foundThere}: Another launcher operation is already running.`, 'busy'],
];

// Sentences no pattern claims: the operation decides.
const unclaimedSentences = [
  'Installation state is unavailable.',
  'Install the game first.',
  'A game file is missing or damaged: data/level1.pak',
  'This release does not match this launcher, platform or channel.',
  'Graphics API overrides are only supported on Windows.',
  'Could not start the game. Check security software and required Unity runtime dependencies.',
  'Choose an existing local folder.',
  'A game file changed while copying. Try again.',
  'The available launcher version changed. Check for updates again.',
  'Launcher updates require an HTTPS download URL.',
  'Game links must use HTTPS without credentials.',
  'Another update check is already running.',
  'Another launcher update check is already running.',
  'Invalid launcher update endpoint.',
  'Invalid game link.',
];

const fallbacks: Readonly<Record<OperationName, ErrorCode>> = {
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

describe('classifyError', () => {
  it.each(backEndSentences)('%s → %s', (text, code) => {
    for (const operation of operationNames) expect(classifyError(text, operation, 'windows-x86_64')).toBe(code);
    expect(classifyError(text, 'installing', '')).toBe(code);
  });

  it('leaves unclaimed sentences to the operation', () => {
    for (const text of unclaimedSentences) {
      for (const operation of operationNames) {
        expect([text, operation, classifyError(text, operation, 'windows-x86_64')]).toEqual([
          text,
          operation,
          fallbacks[operation],
        ]);
      }
    }
  });

  it.each<[string, string, ErrorCode]>([
    // Causes as the HTTP client and the system write them.
    [
      'Cannot retrieve the release. Check your connection or try again later. Your installed game is unchanged.: operation timed out',
      'installing',
      'timeout',
    ],
    [
      'Cannot retrieve the release. Check your connection or try again later. Your installed game is unchanged.: HTTP status server error (503 Service Unavailable) for url (https://cdn.example/releases/stable/windows-x86_64/latest.json)',
      'installing',
      'server',
    ],
    ['Download stopped.: HTTP status client error (404 Not Found) for url (https://cdn.example/chunks/ab)', 'installing', 'server'],
    ['Download stopped.: error sending request for url (https://cdn.example/chunks/ab): dns error', 'installing', 'connection'],
    ['Download stopped.: connection reset by peer', 'installing', 'connection'],
    ['News failed: deadline has elapsed', 'status', 'timeout'],
    ['Could not copy a game file.: Permission denied (os error 13)', 'changingFolder', 'permission'],
    ['Could not copy a game file.: No space left on device (os error 28)', 'changingFolder', 'diskSpace'],
    ['Could not copy a game file.: Read-only file system (os error 30)', 'changingFolder', 'permission'],
    ['Could not copy a game file.: Zugriff verweigert (os error 5)', 'changingFolder', 'permission'],
    ['TypeError: Failed to fetch', 'openingLink', 'connection'],
    // An earlier pattern in a cause wins over the leading sentence.
    [
      'Could not finish installation. A file may be locked by security software. Resume to retry.: Access is denied. (os error 5)',
      'installing',
      'permission',
    ],
    // Letters in any case.
    ['ANOTHER OPERATION IS ALREADY RUNNING.', 'installing', 'busy'],
  ])('%s (%s) → %s', (text, operation, code) => {
    expect(classifyError(text, operation as OperationName, 'windows-x86_64')).toBe(code);
  });

  it('masks addresses so their words cannot choose the code', () => {
    expect(classifyError('error sending request for url (https://timeout.example/a/timeout)', 'installing')).toBe(
      'connection',
    );
    expect(classifyError('Invalid game link.: HTTP://Host.Example/signature/404', 'openingLink')).toBe('browser');
    // The address ends at white space or ")", so the text after it still counts.
    expect(classifyError('Download stopped. (https://cdn.example/x) operation timed out', 'installing')).toBe('timeout');
  });

  describe('numbered system errors count only on their own platform', () => {
    // A cause in a language no word pattern knows, so only the number can match.
    const locked = 'Could not finish installation. A file may be locked by security software. Resume to retry.';
    const table: ReadonlyArray<readonly [string, string, ErrorCode]> = [
      [`${locked}: Pääsy estetty. (os error 5)`, 'windows-x86_64', 'permission'],
      [`${locked}: Pääsy estetty. (os error 5)`, '', 'fileLocked'],
      [`${locked}: Pääsy estetty. (os error 5)`, 'Browser preview', 'fileLocked'],
      [`${locked}: Pääsy estetty. (os error 5)`, 'linux-x86_64', 'fileLocked'],
      [`${locked}: Pääsy estetty. (os error 50)`, 'windows-x86_64', 'fileLocked'],
      ['Could not copy a game file.: Tiedosto on käytössä (os error 32)', 'windows-x86_64', 'fileLocked'],
      ['Could not copy a game file.: Tiedosto on käytössä (os error 32)', 'linux-x86_64', 'folder'],
      ['Could not copy a game file.: Levy täynnä (os error 112)', 'windows-x86_64', 'diskSpace'],
      ['Could not copy a game file.: Host is down (os error 112)', 'linux-x86_64', 'folder'],
      ['Could not copy a game file.: Keine Berechtigung (os error 13)', 'linux-x86_64', 'permission'],
      ['Could not copy a game file.: Keine Berechtigung (os error 13)', 'windows-x86_64', 'folder'],
      ['Could not copy a game file.: Kein Speicherplatz (os error 28)', 'linux-x86_64', 'diskSpace'],
      ['Could not copy a game file.: Kein Speicherplatz (os error 28)', 'windows-x86_64', 'folder'],
      ['Could not copy a game file.: Kein Speicherplatz (os error 281)', 'linux-x86_64', 'folder'],
    ];
    it.each(table)('%s on "%s" → %s', (text, platform, code) => {
      expect(classifyError(text, 'changingFolder', platform)).toBe(code);
    });
  });

  it('maps every code to a sentence of the English table', () => {
    expect(Object.keys(errorMessageKeys)).toHaveLength(24);
    for (const key of Object.values(errorMessageKeys)) expect(en[key]).toMatch(/\S/);
  });
});
