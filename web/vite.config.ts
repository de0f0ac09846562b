import { defineConfig } from 'vite';

// Flags are filed under the language they stand for; Brazil's flag is the
// one the flag set names after its country.
const assetNamesByFile: Readonly<Record<string, string>> = { 'br.svg': 'pt-br' };

// The page is embedded into the launcher and served from its own origin, so
// every asset is referred to from the root ("/assets/...").
export default defineConfig({
  base: '/',
  server: {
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
