import { fileURLToPath } from 'node:url';
import { defineConfig, type Plugin } from 'vite';
import { thirdPartyNotices } from './plugins/thirdPartyNotices.ts';

// The launcher build may name another configuration document of the same
// form (VORLEN_LAUNCHER_CONFIG, a demo or release build); the page must read
// the document the native half compiles in, not the checked-in one.
const checkedInConfig = fileURLToPath(new URL('../config/launcher.json', import.meta.url));

function launcherConfigDocument(path: string | undefined): Plugin[] {
  if (!path) return [];
  return [
    {
      name: 'vorlen-launcher-config',
      enforce: 'pre',
      async resolveId(source, importer, options) {
        const resolved = await this.resolve(source, importer, { ...options, skipSelf: true });
        return resolved?.id === checkedInConfig ? path : null;
      },
    },
  ];
}

// Flags are filed under the language they stand for; Brazil's flag is the
// one the flag set names after its country.
const assetNamesByFile: Readonly<Record<string, string>> = { 'br.svg': 'pt-br' };

// Which flag of the set stands for which of the page's languages, where the
// two differ; Spanish uses a civil flag of our own, not the set's.
const flagNote =
  'The language picker shows flags of this set named after the page\'s ' +
  'language codes: en shows the British flag, cs the Czech, pt-BR the ' +
  'Brazilian, es-AR the Argentine and sq the Albanian; es shows the Spanish ' +
  'civil flag without the coat of arms, drawn for the launcher.';

// The page is embedded into the launcher and served from its own origin, so
// every asset is referred to from the root ("/assets/...").
export default defineConfig({
  base: '/',
  plugins: [
    ...launcherConfigDocument(process.env.VORLEN_LAUNCHER_CONFIG),
    thirdPartyNotices({ 'flag-icons': flagNote }),
  ],
  server: {
    // The address a launcher built with VORLEN_PAGE_DEV_SERVER loads the page
    // from; loopback only, and a fixed port so that address holds.
    host: '127.0.0.1',
    port: 1420,
    strictPort: true,
    // Lets the dev server read the shared launcher configuration one level up.
    fs: { allow: ['..'] },
  },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    target: 'es2022',
    sourcemap: false,
    // Small images (most flags) travel inside the script as data URLs.
    assetsInlineLimit: 4096,
    rollupOptions: {
      output: {
        assetFileNames: (asset) => {
          const renamed = assetNamesByFile[asset.names[0] ?? ''];
          return renamed ? `assets/${renamed}-[hash][extname]` : 'assets/[name]-[hash][extname]';
        },
      },
    },
  },
});
