import { defineConfig } from 'vitest/config';

export default defineConfig({
  test: {
    environment: 'jsdom',
    include: ['tests/unit/**/*.test.{ts,tsx}'],
    setupFiles: ['tests/unit/setup.ts'],
    restoreMocks: true,
    // Only hang guards: a busy machine can take seconds to load a module graph.
    testTimeout: 60_000,
    hookTimeout: 60_000,
  },
});
