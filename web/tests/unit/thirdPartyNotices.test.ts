// @vitest-environment node
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterEach, describe, expect, it } from 'vitest';
import { noticesText, packageFolderOf, readShippedPackage } from '../../plugins/thirdPartyNotices';

describe('third-party notices', () => {
  let scratch: string | undefined;
  afterEach(() => {
    if (scratch) rmSync(scratch, { recursive: true, force: true });
    scratch = undefined;
  });

  it('finds the package each bundled file came from', () => {
    scratch = mkdtempSync(join(tmpdir(), 'notices-'));
    mkdirSync(join(scratch, 'node_modules', 'vite'), { recursive: true });
    writeFileSync(join(scratch, 'node_modules', 'vite', 'package.json'), '{}');
    const root = scratch;
    const cases: Array<[string, string | undefined]> = [
      ['/w/node_modules/react/cjs/react.production.js', '/w/node_modules/react'],
      ['/w/node_modules/@fontsource/ibm-plex-sans/files/x.woff2', '/w/node_modules/@fontsource/ibm-plex-sans'],
      // A dependency installed inside another package is its own package.
      ['/w/node_modules/react-dom/node_modules/scheduler/index.js', '/w/node_modules/react-dom/node_modules/scheduler'],
      ['/w/node_modules/flag-icons/flags/4x3/br.svg?url', '/w/node_modules/flag-icons'],
      // Assets name their source relative to the root.
      ['node_modules/@fontsource/saira-condensed/files/a.woff2', `${root}/node_modules/@fontsource/saira-condensed`],
      // The bundler's helpers, named after an installed package or not.
      ['\0vite/modulepreload-polyfill.js', join(root, 'node_modules', 'vite')],
      ['\0not-installed/helper.js', undefined],
      ['\0commonjsHelpers.js', undefined],
      ['/w/src/main.tsx', undefined],
      ['/w/node_modules/@scope', undefined],
    ];
    for (const [file, folder] of cases) expect(packageFolderOf(file, root), file).toBe(folder);
  });

  it('takes each package licence text and refuses a package without one', () => {
    scratch = mkdtempSync(join(tmpdir(), 'notices-'));
    const tool = join(scratch, 'tool');
    mkdirSync(tool);
    writeFileSync(join(tool, 'package.json'), '{"name":"tool","version":"2.0.0","license":"MIT"}');
    writeFileSync(
      join(tool, 'LICENSE.md'),
      'MIT License\r\nCopyright tool\r\n\r\n# Licenses of bundled dependencies\r\nApache-2.0 text\r\n',
    );
    const shipped = readShippedPackage(tool);
    expect(shipped).toEqual({ name: 'tool', version: '2.0.0', licence: 'MIT', licenceText: 'MIT License\nCopyright tool' });

    const text = noticesText([shipped, { name: 'alpha', version: '1.0.0', licence: 'ISC', licenceText: 'ISC text' }], {
      tool: 'A note.',
    });
    expect(text).toContain('- alpha 1.0.0 (ISC)\n- tool 2.0.0 (MIT)\n');
    expect(text.indexOf('ISC text')).toBeLessThan(text.indexOf('Copyright tool'));
    expect(text).toContain('tool 2.0.0\nLicence: MIT\n\nA note.\n\nMIT License');
    expect(text).not.toContain('Apache-2.0 text');

    const bare = join(scratch, 'bare');
    mkdirSync(bare);
    writeFileSync(join(bare, 'package.json'), '{"name":"bare","version":"1.0.0"}');
    expect(() => readShippedPackage(bare)).toThrow('bare ships no licence file');
  });
});
