import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import logo from './assets/logo.png';
import { LauncherApp } from './app/LauncherApp';
import { preloadImage } from './startup/preloadImage';
import { detectSystemLanguages } from './startup/systemLanguages';
import './styles/index.css';

// The first paint waits for the system's languages (at most two seconds), so
// the page opens in the player's language rather than switching after, and
// for the logo, so the first frame of the page already shows it.
void Promise.all([detectSystemLanguages(), preloadImage(logo)]).then(([systemLanguages]) => {
  const root = document.getElementById('root');
  if (!root) return;
  createRoot(root).render(
    <StrictMode>
      <LauncherApp systemLanguages={systemLanguages} />
    </StrictMode>,
  );
});
