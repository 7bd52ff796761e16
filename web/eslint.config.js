// Lint rules of the interface: the recommended JavaScript, TypeScript and hooks rules, and the
// one-way imports of docs/architecture.md (a feature never imports another feature nor app/; lib/
// and components/ never import a feature nor app/).
import js from '@eslint/js';
import reactHooks from 'eslint-plugin-react-hooks';
import globals from 'globals';
import tseslint from 'typescript-eslint';

import noAnswerCast from './eslint/noAnswerCast.js';

const noFeatureImports = {
  regex: '(^|/)features(/|$)',
  message: 'lib/ and components/ never import a feature.',
};
// app/ assembles the screens: what a screen needs from it (the signed-in user, the remote
// configuration, the sync state) lives in lib/.
const noAppImports = { regex: '^(\\.\\./)+app(/|$)', message: 'Only app/ and main.tsx import app/; shared state lives in lib/.' };

export default tseslint.config(
  { ignores: ['dist/', 'node_modules/'] },
  js.configs.recommended,
  ...tseslint.configs.recommended,
  {
    files: ['src/**/*.{ts,tsx}'],
    languageOptions: { globals: globals.browser },
    plugins: { 'react-hooks': reactHooks, vavarazi: { rules: { 'no-answer-cast': noAnswerCast } } },
    // The two rules of hooks; the plugin's compiler-only rules are for code built by React Compiler,
    // which this interface does not use.
    rules: { 'react-hooks/rules-of-hooks': 'error', 'react-hooks/exhaustive-deps': 'error', 'vavarazi/no-answer-cast': 'error' },
  },
  {
    files: ['e2e/**/*.mjs', 'bench/**/*.mjs', 'perf/**/*.mjs', 'eslint.config.js', 'eslint/**/*.js', 'vite.config.ts'],
    languageOptions: { globals: { ...globals.node, ...globals.browser } },
  },
  {
    files: ['src/features/**/*.{ts,tsx}'],
    rules: {
      'no-restricted-imports': [
        'error',
        {
          patterns: [
            // "../x/..." from features/<name>/ is a sibling feature; features/ by a longer path too.
            { regex: '^\\.\\./(?!\\.\\./)', message: 'A feature never imports another feature.' },
            { regex: '^(\\.\\./)+features/', message: 'A feature never imports another feature.' },
            noAppImports,
          ],
        },
      ],
    },
  },
  {
    files: ['src/lib/**/*.{ts,tsx}', 'src/components/**/*.{ts,tsx}'],
    rules: { 'no-restricted-imports': ['error', { patterns: [noFeatureImports, noAppImports] }] },
  },
);
