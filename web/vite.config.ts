import { defineConfig } from 'vite';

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
  },
});
