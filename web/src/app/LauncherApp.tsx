import { useEffect, useMemo, useRef, useState } from 'react';
import logo from '../assets/logo.png';
import type { WindowOperation } from '../bridge/bridge';
import { isDesktop, openGameLink, windowAction } from '../bridge/bridge';
import type { LinkKey } from '../bridge/records';
import type { PageConfig } from '../config';
import { hasLauncherUpdate, launcherConfig } from '../config';
import { FeedbackBanner } from '../errors/FeedbackBanner';
import { SupportView } from '../errors/SupportView';
import { useFeedback } from '../errors/useFeedback';
import type { LanguageCode } from '../i18n/languages';
import { translator } from '../i18n/translator';
import { LaunchZone } from '../launch/LaunchZone';
import { useLauncherOperations } from '../launch/useLauncherOperations';
import { LauncherUpdateBanner } from '../launcherUpdate/LauncherUpdateBanner';
import { useLauncherUpdate } from '../launcherUpdate/useLauncherUpdate';
import { NewsArticleView } from '../news/NewsArticleView';
import { NewsCarousel } from '../news/NewsCarousel';
import type { NewsItem } from '../news/feed';
import { useNewsFeed } from '../news/useNewsFeed';
import type { Preferences } from '../preferences/preferences';
import { effectiveGraphicsApi, loadPreferences, storePreferences } from '../preferences/preferences';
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

export function LauncherApp({ systemLanguages, config = launcherConfig }: LauncherAppProps) {
  const [preferences, setPreferences] = useState<Preferences>(() => loadPreferences(systemLanguages));
  const [dialogMode, setDialogMode] = useState<DialogMode>(null);
  const [selectedArticle, setSelectedArticle] = useState<NewsItem | null>(null);
  const newsItems = useNewsFeed(config.id, config.news?.feedUrl, isDesktop);

  const t = useMemo(() => translator(preferences.language), [preferences.language]);

  // The platform key of the newest status; error reports are classified by it.
  const platform = useRef('');
  const feedback = useFeedback(config.id, platform);
  const { reportError } = feedback;
  const operations = useLauncherOperations({ desktop: isDesktop, feedback, platform });
  const { status } = operations;
  const launcherUpdate = useLauncherUpdate({
    enabled: isDesktop && hasLauncherUpdate(config),
    feedback,
    operations,
  });
  const graphicsApi = effectiveGraphicsApi(isDesktop, status, preferences);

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

  // Shown over the page, or inside the dialog while one is open.
  const feedbackBanner = (
    <FeedbackBanner
      t={t}
      shownError={feedback.shownError}
      notice={feedback.notice}
      onHelp={() => {
        feedback.clearShownError();
        setDialogMode('support');
      }}
      onDismiss={feedback.clearFeedback}
    />
  );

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
        <LaunchZone
          t={t}
          language={preferences.language}
          screen={operations}
          progress={operations.progress}
          heldProgress={operations.heldProgress}
          launcherVersion={config.launcherVersion}
          onInstall={() => void operations.installGame()}
          onLaunch={() => void operations.launchGame(graphicsApi)}
          onPause={() => void operations.pauseDownload()}
        />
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

      {dialogMode === null && feedbackBanner}

      {launcherUpdate.launcherOffer !== null && (
        <LauncherUpdateBanner
          t={t}
          language={preferences.language}
          version={launcherUpdate.launcherOffer}
          updating={operations.operation === 'updatingLauncher'}
          progress={launcherUpdate.launcherProgress}
          blocked={operations.operation !== null || status?.running === true}
          onUpdate={() => void launcherUpdate.installLauncherUpdate()}
          onDismiss={launcherUpdate.dismissLauncherUpdate}
        />
      )}

      <AppDialog t={t} mode={dialogMode} onClose={closeDialog} notice={feedbackBanner}>
        {dialogMode === 'settings' && (
          <SettingsView
            t={t}
            desktop={isDesktop}
            config={config}
            preferences={preferences}
            onPreferencesChange={setPreferences}
            status={status}
            awaitingStatus={operations.awaitingStatus}
            unavailableFolder={operations.unavailableFolder}
            operation={operations.operation}
            releaseChecking={operations.releaseChecking}
            ready={operations.ready}
            onClose={closeDialog}
            onChangeFolder={() => void operations.changeGameFolder(t('chooseFolder'))}
            onCheckRelease={() => void operations.checkRelease(false)}
            onRepair={() => void operations.installGame()}
            onCheckLauncherUpdate={() => void launcherUpdate.checkLauncherUpdate(false)}
          />
        )}
        {dialogMode === 'support' && (
          <SupportView
            t={t}
            language={preferences.language}
            config={config}
            status={status}
            lastError={feedback.lastError}
            graphicsApi={graphicsApi}
            onNotice={feedback.showNotice}
          />
        )}
        {dialogMode === 'news' && selectedArticle !== null && (
          <NewsArticleView t={t} language={preferences.language} article={selectedArticle} />
        )}
      </AppDialog>
    </div>
  );
}
