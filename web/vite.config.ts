import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';

// The built files are embedded in the program and served from its own origin, so paths are
// absolute from "/" and nothing is fetched from elsewhere at run time.
export default defineConfig({
  plugins: [react()],
  base: '/',
  build: {
    outDir: 'dist',
    assetsDir: 'assets',
    emptyOutDir: true,
    sourcemap: false,
    rolldownOptions: {
      // The application, and the fixed pages the desktop smoke test compares between the engines.
      input: { index: 'index.html', 'font-check': 'font-check.html', 'print-check': 'print-check.html' },
      output: {
        // The framework in a bundle of its own: it changes far less often than the screens.
        codeSplitting: {
          groups: [{ name: 'vendor-react', test: /node_modules[\\/](react|react-dom|scheduler)[\\/]/ }],
        },
      },
    },
  },
  test: {
    environment: 'node',
    include: ['src/**/*.test.ts', 'src/**/*.test.tsx', 'eslint/**/*.test.js'],
    // Screen tests render whole dialogs: on a machine busy with a build the default 5 s is too tight.
    testTimeout: 20000,
  },
});
