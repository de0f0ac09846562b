import { describe, expect, it } from 'vitest';
import { languageOptions } from '../../src/i18n/languages';
import { languageTables, regionalOverlays } from '../../src/i18n/tables';
import { en } from '../../src/i18n/tables/en';
import { translator } from '../../src/i18n/translator';

const englishKeys = Object.keys(en).sort();
const placeholders = (text: string) => [...text.matchAll(/\{([A-Za-z0-9_]+)\}/g)].map((match) => match[1]);
const codes = languageOptions.map((option) => option.value);

describe('every language table', () => {
  it('exists for each offered language and for nothing else', () => {
    expect(Object.keys(languageTables).sort()).toEqual([...codes].sort());
    expect(englishKeys).toHaveLength(123);
  });

  it.each(codes)('%s holds every key once, the English placeholders in order, and no empty text', (code) => {
    const table = languageTables[code] as Record<string, string>;
    expect(Object.keys(table).sort()).toEqual(englishKeys);
    for (const key of englishKeys) {
      const text = table[key]!;
      expect(text.trim(), key).toBe(text);
      expect(text.length, key).toBeGreaterThan(0);
      expect(placeholders(text), key).toEqual(placeholders(en[key as keyof typeof en]));
      // Typographic ellipsis, never three dots, wherever English has one.
      expect(text, key).not.toContain('...');
      if (en[key as keyof typeof en].includes('…')) expect(text, key).toContain('…');
    }
  });

  it('keeps brand and loan words where the language uses them', () => {
    for (const code of codes) expect(languageTables[code].discord, code).toBe('Discord');
    const loans: [string, keyof typeof en, string][] = [
      ['de', 'shop', 'Shop'],
      ['de', 'website', 'Website'],
      ['de', 'launcher', 'Launcher'],
      ['nl', 'website', 'Website'],
      ['nl', 'launcher', 'Launcher'],
      ['it', 'launcher', 'Launcher'],
      ['pl', 'launcher', 'Launcher'],
      ['fr', 'pause', 'Pause'],
    ];
    for (const [code, key, word] of loans) {
      expect(languageTables[code as keyof typeof languageTables][key], `${code} ${key}`).toBe(word);
    }
  });

  it('speaks its own language rather than falling back to English', () => {
    for (const code of codes.filter((c) => c !== 'en')) {
      const table = languageTables[code];
      const sameAsEnglish = englishKeys.filter(
        (key) => table[key as keyof typeof en] === en[key as keyof typeof en],
      );
      // Only short shared words (Discord, loan words) may match English.
      expect(sameAsEnglish.length, `${code}: ${sameAsEnglish.join(', ')}`).toBeLessThanOrEqual(4);
    }
  });
});

describe('regional tables', () => {
  const ptBrKeys =
    'downloadedBytes changingFolder copyingFiles errorFolder errorDrive errorDestination errorConnection errorTimeout errorServer errorDiskSpace errorPermission errorFileLocked errorVerification errorGameRunning errorBusy errorConfiguration errorInstallation errorInstall errorLaunch errorCheck errorLauncherUpdate errorBrowser errorGeneric gameLinks linkUnavailable settings closeLauncher installing verifying updatingLauncher resume runningStatus paused connecting checkingRelease preparingFiles loading reducedEffectsInfo previewFolder repairFilesHeading repairFiles downloadingLauncher installingLauncher launcherUpdatesNotConnected helpIntro connectionProblem connectionInfo supportDetails launcherReady dismissLauncherUpdate pausedNotice gameCurrent filesVerified gameLaunched launcherAvailable launcherCurrent copyManually launcher graphicsApiInfo errorFolderLink errorFolderState'.split(
      ' ',
    );
  const esArKeys =
    'errorFolder errorDrive errorDestination errorNestedFolder errorConnection errorTimeout errorServer errorDiskSpace errorPermission errorFileLocked errorVerification errorGameRunning errorBusy errorInstallation errorInstall errorLaunch errorCheck errorLauncherUpdate errorBrowser errorGeneric settings helpIntro connectionInfo filesVerified gameLaunched copyManually folderUnchanged folderCreated errorFolderLink errorFolderState errorFolderIncomplete'.split(
      ' ',
    );

  it.each([
    ['pt-BR', 'pt', ptBrKeys, 61],
    ['es-AR', 'es', esArKeys, 31],
  ] as const)('%s differs from %s in exactly its own keys', (code, baseCode, keys, count) => {
    expect(keys).toHaveLength(count);
    const table = languageTables[code] as Record<string, string>;
    const base = languageTables[baseCode] as Record<string, string>;
    const differing = englishKeys.filter((key) => table[key] !== base[key]);
    expect(differing.sort()).toEqual([...keys].sort());
    expect(Object.keys(regionalOverlays[code]).sort()).toEqual([...keys].sort());
  });

  it('reads the regional words and inherits the rest', () => {
    expect(translator('pt-BR')('settings')).toBe('Configurações');
    expect(translator('pt')('settings')).toBe('Definições');
    expect(translator('pt-BR')('game')).toBe(translator('pt')('game'));
    expect(translator('es-AR')('settings')).toBe('Configuración');
    expect(translator('es')('settings')).toBe('Ajustes');
    expect(translator('es-AR')('errorConfiguration')).toBe(translator('es')('errorConfiguration'));
  });
});
