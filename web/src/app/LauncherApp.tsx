import { useCallback, useEffect, useMemo, useState } from 'react';
import logo from '../assets/logo.png';
import type { WindowOperation } from '../bridge/bridge';
import { isDesktop, openGameLink, windowAction } from '../bridge/bridge';
import type { LinkKey } from '../bridge/records';
import type { PageConfig } from '../config';
import { launcherConfig } from '../config';
import type { ShownFailure } from '../errors/FeedbackBanner';
import { FeedbackBanner } from '../errors/FeedbackBanner';
import type { ReportError } from '../errors/operations';
import { SupportView } from '../errors/SupportView';
import type { LanguageCode } from '../i18n/languages';
import { translator } from '../i18n/translator';
import { LaunchZone } from '../launch/LaunchZone';
import { NewsArticleView } from '../news/NewsArticleView';
import { NewsCarousel } from '../news/NewsCarousel';
import type { NewsItem } from '../news/feed';
import { useNewsFeed } from '../news/useNewsFeed';
import type { Preferences } from '../preferences/preferences';
import { loadPreferences, storePreferences } from '../preferences/preferences';
import { SettingsView } from '../settings/SettingsView';
import type { DialogMode } from './AppDialog';
import { AppDialog } from './AppDialog';
import { GameLinks } from './GameLinks';
import { installPageGuards } from './guards';
import { TitleBar } from './TitleBar';

interface LauncherAppProps {
  systemLanguages: readonly string[];
  config?: PageConfig;
}

function describe(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

export function LauncherApp({ systemLanguages, config = launcherConfig }: LauncherAppProps) {
  const [preferences, setPreferences] = useState<Preferences>(() => loadPreferences(systemLanguages));
  const [dialogMode, setDialogMode] = useState<DialogMode>(null);
  const [shownFailure, setShownFailure] = useState<ShownFailure | null>(null);
  const [selectedArticle, setSelectedArticle] = useState<NewsItem | null>(null);
  const newsItems = useNewsFeed(config.id, config.news?.feedUrl, isDesktop);

  const t = useMemo(() => translator(preferences.language), [preferences.language]);

  const reportError = useCallback<ReportError>((error, operation) => {
    setShownFailure({ operation, details: describe(error) });
  }, []);

  useEffect(() => {
    document.title = config.name;
  }, [config.name]);

  useEffect(() => installPageGuards(), []);

  useEffect(() => storePreferences(preferences), [preferences]);

  useEffect(() => {
    document.documentElement.lang = preferences.language;
  }, [preferences.language]);

  const setLanguage = (language: LanguageCode) =>
    setPreferences((current) => ({ ...current, language }));

  const onWindowAction = (operation: WindowOperation) => {
    windowAction(operation).catch((error: unknown) => reportError(error, 'window'));
  };

  const onOpenLink = (key: LinkKey) => {
    openGameLink(key).catch((error: unknown) => reportError(error, 'openingLink'));
  };

  const closeDialog = () => setDialogMode(null);

  return (
    <div className={preferences.reducedEffects ? 'app-shell reduced-effects' : 'app-shell'}>
      <div className="cosmos" aria-hidden="true">
        <div className="nebula nebula-primary" />
        <div className="nebula nebula-secondary" />
        <div className="stars" />
        <div className="orbit-ring" />
        <div className="space-vignette" />
        <div className="space-grid" />
      </div>

      <TitleBar
        t={t}
        desktop={isDesktop}
        language={preferences.language}
        onLanguageChange={setLanguage}
        onOpenSettings={() => setDialogMode('settings')}
        onOpenHelp={() => setDialogMode('support')}
        onWindowAction={onWindowAction}
      />

      <aside className="launcher-sidebar glass" aria-label={t('installation')}>
        <div className="sidebar-brand" data-drag-region="">
          <img className="game-logo" src={logo} alt={config.name} draggable={false} data-drag-region="" />
        </div>
        <GameLinks t={t} config={config} onOpen={onOpenLink} />
        <LaunchZone t={t} installedVersion={null} launcherVersion={config.launcherVersion} />
      </aside>

      <main className="scene">
        <NewsCarousel
          t={t}
          items={newsItems}
          modalOpen={dialogMode !== null}
          reducedEffects={preferences.reducedEffects}
          language={preferences.language}
          onOpen={(article) => {
            setSelectedArticle(article);
            setDialogMode('news');
          }}
        />
      </main>

      {shownFailure && (
        <FeedbackBanner
          t={t}
          failure={shownFailure}
          onHelp={() => setDialogMode('support')}
          onDismiss={() => setShownFailure(null)}
        />
      )}

      <AppDialog t={t} mode={dialogMode} onClose={closeDialog}>
        {dialogMode === 'settings' && <SettingsView t={t} />}
        {dialogMode === 'support' && <SupportView t={t} />}
        {dialogMode === 'news' && selectedArticle !== null && (
          <NewsArticleView t={t} language={preferences.language} article={selectedArticle} />
        )}
      </AppDialog>
    </div>
  );
}
