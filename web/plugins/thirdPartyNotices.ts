import { existsSync, readdirSync, readFileSync } from 'node:fs';
import { isAbsolute, join } from 'node:path';
import type { Plugin } from 'vite';

// Writes THIRD_PARTY_NOTICES.txt beside the page: one section for every
// installed package that something in the output came from (code in the
// script, a font or a flag image among the assets), with the licence text
// that package ships. It is worked out from the finished bundle, so a
// package that stops being used drops out and a new one cannot be shipped
// without its notice. A shipped package without a licence file stops the
// build rather than ship without its notice.

export const noticesFileName = 'THIRD_PARTY_NOTICES.txt';

export interface ShippedPackage {
  name: string;
  version: string;
  licence: string;
  licenceText: string;
}

const licenceFile = /^(licen[cs]e|copying)(\.(md|txt))?$/i;

// The folder of the package that `file` belongs to. Installed files: the
// innermost node_modules wins, so a package's own dependencies are told apart
// from it; assets name their source relative to the page's root, modules
// absolutely. The bundler's own helpers come as virtual modules named after
// the package that writes them ("\0vite/modulepreload-polyfill.js").
export function packageFolderOf(file: string, root: string): string | undefined {
  const virtual = file.startsWith('\0');
  const bare = (virtual ? file.slice(1) : file).split('?')[0] ?? '';
  if (virtual) {
    const parts = bare.split('/');
    const depth = parts[0]?.startsWith('@') ? 2 : 1;
    if (parts.length <= depth) return undefined;
    const folder = join(root, 'node_modules', ...parts.slice(0, depth));
    return existsSync(join(folder, 'package.json')) ? folder : undefined;
  }
  const path = (isAbsolute(bare) ? bare : join(root, bare)).replace(/\\/g, '/');
  const marker = '/node_modules/';
  const at = path.lastIndexOf(marker);
  if (at < 0) return undefined;
  const parts = path.slice(at + marker.length).split('/');
  const depth = parts[0]?.startsWith('@') ? 2 : 1;
  if (parts.length <= depth) return undefined;
  return path.slice(0, at + marker.length) + parts.slice(0, depth).join('/');
}

// Some packages append the licences of what they bundle into themselves
// (the build tool's own dependencies); none of that reaches the page.
function ownLicenceText(text: string): string {
  const bundled = text.search(/^#+ *Licen[cs]es of bundled dependencies/im);
  return bundled < 0 ? text : text.slice(0, bundled);
}

export function readShippedPackage(folder: string): ShippedPackage {
  const manifest = JSON.parse(readFileSync(join(folder, 'package.json'), 'utf8')) as {
    name?: string;
    version?: string;
    license?: string;
  };
  const file = readdirSync(folder).find((entry) => licenceFile.test(entry));
  if (!file) throw new Error(`${manifest.name ?? folder} ships no licence file; its notice cannot be written.`);
  return {
    name: manifest.name ?? folder,
    version: manifest.version ?? '',
    licence: manifest.license ?? 'see the licence text',
    licenceText: ownLicenceText(readFileSync(join(folder, file), 'utf8').replace(/\r\n/g, '\n')).trimEnd(),
  };
}

export function noticesText(packages: readonly ShippedPackage[], notes: Readonly<Record<string, string>>): string {
  const rule = '-'.repeat(72);
  const sorted = [...packages].sort((a, b) => a.name.localeCompare(b.name));
  let text =
    'Third-party software in the Maravel Vorlen launcher\n' +
    '===================================================\n\n' +
    'The launcher window shows a page built with the packages below. Each\n' +
    'is listed with its version, its licence and the licence text it ships.\n\n' +
    sorted.map((p) => `- ${p.name} ${p.version} (${p.licence})`).join('\n') +
    '\n';
  for (const p of sorted) {
    text += `\n${rule}\n${p.name} ${p.version}\nLicence: ${p.licence}\n`;
    const note = notes[p.name];
    if (note) text += `\n${note.trimEnd()}\n`;
    text += `\n${p.licenceText}\n`;
  }
  return text;
}

export function thirdPartyNotices(notes: Readonly<Record<string, string>> = {}): Plugin {
  let root = process.cwd();
  return {
    name: 'vorlen-third-party-notices',
    apply: 'build',
    configResolved(config) {
      root = config.root;
    },
    generateBundle(_options, bundle) {
      const folders = new Set<string>();
      for (const output of Object.values(bundle)) {
        const sources = output.type === 'chunk' ? output.moduleIds : output.originalFileNames;
        for (const source of sources) {
          const folder = packageFolderOf(source, root);
          if (folder) folders.add(folder);
        }
      }
      const packages: ShippedPackage[] = [];
      for (const folder of folders) {
        try {
          packages.push(readShippedPackage(folder));
        } catch (error) {
          this.error(error instanceof Error ? error.message : String(error));
        }
      }
      this.emitFile({ type: 'asset', fileName: noticesFileName, source: noticesText(packages, notes) });
    },
  };
}
