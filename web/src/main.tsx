import './styles/fonts.css';
import './styles/index.css';

import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';

import { App } from './app/App';
import { installFormTexts } from './lib/formValidity';
import { applyLanguageDirection, storedLang } from './lib/i18n';

// Before the first render, so an English user never sees a right-to-left first paint.
if (storedLang() === 'en') applyLanguageDirection('en');
installFormTexts();

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <App />
  </StrictMode>,
);
