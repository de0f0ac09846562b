import type { Translate } from '../i18n/translator';
import { errorMessageKeys, folderNamingCodes } from './classify';
import { refusedFolder } from './failureFolders';
import type { ErrorRecord } from './records';

// What the player reads for a failure. A sentence about one game folder
// names it; should the folder not be found in the text (a record stored by
// hand), the folder change's general sentence stands in.
export function errorSentence(t: Translate, record: ErrorRecord): string {
  if (!folderNamingCodes.has(record.code)) return t(errorMessageKeys[record.code]);
  const folder = refusedFolder(record.details);
  return folder === null ? t(errorMessageKeys.folder) : t(errorMessageKeys[record.code], { folder });
}
