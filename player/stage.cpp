#include "stage.h"

#include "movieplayer.h"
#include "stageserver.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QEvent>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <QWebChannel>
#include <QWebEngineDownloadRequest>
#include <QWebEngineFullScreenRequest>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>

namespace {

// One off-the-record profile for every stage: our scheme, no downloads, nothing the page may
// not need.
QWebEngineProfile *stageProfile()
{
    static QWebEngineProfile *profile = [] {
        // No storage name: off the record, nothing kept on disk.
        auto *p = new QWebEngineProfile(QCoreApplication::instance());
        p->installUrlSchemeHandler(StageServer::scheme, new StageServer(p));
        p->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
        p->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
        QObject::connect(p, &QWebEngineProfile::downloadRequested, p,
                         [](QWebEngineDownloadRequest *download) { download->cancel(); });
        QWebEngineSettings *s = p->settings();
        s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
        s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
        s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
        s->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
        s->setAttribute(QWebEngineSettings::NavigateOnDropEnabled, false);
        s->setAttribute(QWebEngineSettings::FullScreenSupportEnabled, false);
        s->setAttribute(QWebEngineSettings::ScreenCaptureEnabled, false);
        s->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
        s->setAttribute(QWebEngineSettings::PluginsEnabled, false);
        s->setAttribute(QWebEngineSettings::ShowScrollBars, false);
        s->setAttribute(QWebEngineSettings::PdfViewerEnabled, false);
        s->setAttribute(QWebEngineSettings::FocusOnNavigationEnabled, false);
        // A game plays its sound at once, as a desktop player does.
        s->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);
        return p;
    }();
    return profile;
}

// A movie's web link goes to the user's browser; nothing else leaves the stage.
void openIfWebLink(const QUrl &url)
{
    if (url.scheme() == u"http" || url.scheme() == u"https")
        QDesktopServices::openUrl(url);
}

// Catches where a window the page tried to open would go, and hands web links to the browser.
class LinkCatcher : public QWebEnginePage
{
public:
    using QWebEnginePage::QWebEnginePage;

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType, bool) override
    {
        openIfWebLink(url);
        deleteLater();
        return false;
    }
};

} // namespace

class StagePage : public QWebEnginePage
{
public:
    explicit StagePage(QObject *parent)
        : QWebEnginePage(stageProfile(), parent)
    {
        setBackgroundColor(Qt::transparent);
        connect(this, &QWebEnginePage::featurePermissionRequested, this,
                [this](const QUrl &origin, Feature feature) {
                    setFeaturePermission(origin, feature, PermissionDeniedByUser);
                });
        connect(this, &QWebEnginePage::fullScreenRequested, this,
                [](QWebEngineFullScreenRequest request) { request.reject(); });
    }

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override
    {
        // The stage never leaves its page; a movie's web link opens in the user's browser.
        if (isMainFrame && url == StageServer::pageUrl()
            && (type == NavigationTypeTyped || type == NavigationTypeReload))
            return true;
        openIfWebLink(url);
        return false;
    }
    QWebEnginePage *createWindow(WebWindowType) override
    {
        return new LinkCatcher(profile(), this);
    }
    void javaScriptAlert(const QUrl &, const QString &) override { }
    bool javaScriptConfirm(const QUrl &, const QString &) override { return false; }
    bool javaScriptPrompt(const QUrl &, const QString &, const QString &, QString *) override
    {
        return false;
    }
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString &, int,
                                  const QString &) override
    {
    }
};

// The one object the bridge script can reach: three slots taking strings and numbers.
class StageBridge : public QObject
{
    Q_OBJECT
public:
    explicit StageBridge(Stage *stage)
        : QObject(stage)
        , m_stage(stage)
    {
    }

public slots:
    void ready() { m_stage->pageReady(); }
    void command(int player, int generation, const QString &command, const QString &args)
    {
        m_stage->movieCommand(player, generation, command, args);
    }
    void panicked(int player, int generation) { m_stage->moviePanicked(player, generation); }

private:
    Stage *m_stage;
};

Stage::Stage(QWidget *window)
    : QWebEngineView(window)
    , m_page(new StagePage(this))
    , m_bridge(new StageBridge(this))
    , m_panicWindow(new QTimer(this))
{
    setPage(m_page);
    setContextMenuPolicy(Qt::NoContextMenu);
    setAcceptDrops(false);
    setAttribute(Qt::WA_TranslucentBackground);
    setGeometry(window->rect());
    window->installEventFilter(this);

    auto *channel = new QWebChannel(this);
    channel->registerObject(QStringLiteral("stage"), m_bridge);
    m_page->setWebChannel(channel, QWebEngineScript::ApplicationWorld);

    QFile channelScript(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    QFile bridgeScript(QStringLiteral(":/stage/bridge.js"));
    channelScript.open(QIODevice::ReadOnly);
    bridgeScript.open(QIODevice::ReadOnly);
    QWebEngineScript bridge;
    bridge.setName(QStringLiteral("bridge"));
    bridge.setWorldId(QWebEngineScript::ApplicationWorld);
    bridge.setInjectionPoint(QWebEngineScript::DocumentReady);
    bridge.setRunsOnSubFrames(false);
    bridge.setSourceCode(
        QString::fromUtf8(channelScript.readAll() + '\n' + bridgeScript.readAll()));
    m_page->scripts().insert(bridge);

    for (MoviePlayer *player : window->findChildren<MoviePlayer *>(Qt::FindDirectChildrenOnly)) {
        const int id = int(m_players.size());
        m_players.append(player);
        m_brokenGeneration.append(-1);
        connect(player, &MoviePlayer::changed, this,
                [this, player](MoviePlayer::Change what) { playerChanged(player, what); });
    }

    // Panics of one shared runtime reach every player at once; gather them before acting.
    m_panicWindow->setSingleShot(true);
    m_panicWindow->setInterval(300);
    connect(m_panicWindow, &QTimer::timeout, this, &Stage::recover);
    connect(m_page, &QWebEnginePage::renderProcessTerminated, this, [this] {
        m_ready = false;
        QTimer::singleShot(0, this, [this] { load(StageServer::pageUrl()); });
    });

    load(StageServer::pageUrl());
}

bool Stage::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Resize && watched == parentWidget())
        setGeometry(parentWidget()->rect());
    return QWebEngineView::eventFilter(watched, event);
}

void Stage::call(const QString &function, const QJsonArray &args)
{
    if (!m_ready)
        return;
    const QString list = QString::fromUtf8(QJsonDocument(args).toJson(QJsonDocument::Compact));
    m_page->runJavaScript(QStringLiteral("stage.%1(...%2)").arg(function, list),
                          QWebEngineScript::MainWorld);
}

void Stage::pageReady()
{
    m_ready = true;
    for (MoviePlayer *player : std::as_const(m_players))
        restore(player);
    emit playersRestored();
}

void Stage::restore(MoviePlayer *player)
{
    const int id = int(m_players.indexOf(player));
    QJsonObject settings {
        { "windowed", player->isWindowed() },
        { "menu", player->menu() },
        { "disablePopup", player->disableFlashPopup() },
        { "disableCursor", player->disableFlashCursor() },
        { "background", parentWidget()->palette().color(QPalette::Window).name() },
    };
    call("create", { id, settings });
    sendGeometry(id);
    call("visible", { id, !player->isHidden() });
    if (!player->movie().isEmpty() && m_brokenGeneration[id] != player->generation()) {
        sendMovie(id);
    }
    if (m_focused == id)
        call("focus", { id });
}

void Stage::sendMovie(int id)
{
    const MoviePlayer *player = m_players[id];
    call("load",
         { id, player->generation(),
           StageServer::movieUrl(player->movie()).toString(QUrl::FullyEncoded),
           player->isStopped() });
}

void Stage::sendGeometry(int id)
{
    const QRect r = m_players[id]->geometry();
    call("geometry", { id, r.x(), r.y(), r.width(), r.height() });
}

void Stage::playerChanged(MoviePlayer *player, MoviePlayer::Change what)
{
    const int id = int(m_players.indexOf(player));
    switch (what) {
    case MoviePlayer::Change::Movie:
        sendMovie(id);
        break;
    case MoviePlayer::Change::Stop:
        call("stop", { id, player->generation() });
        break;
    case MoviePlayer::Change::Visibility:
        sendGeometry(id);
        call("visible", { id, !player->isHidden() });
        break;
    case MoviePlayer::Change::Geometry:
        sendGeometry(id);
        break;
    case MoviePlayer::Change::Focus:
        // The keyboard goes to the stage, and in it to the player's element.
        m_focused = id;
        setFocus(Qt::OtherFocusReason);
        call("focus", { id });
        break;
    }
}

void Stage::movieCommand(int player, int generation, const QString &command, const QString &args)
{
    // A command still on its way from a movie the shell has since replaced is dropped.
    if (player < 0 || player >= m_players.size() || m_players[player]->generation() != generation)
        return;
    MoviePlayer *sender = m_players[player];
    emit sender->FSCommand(sender, command, args);
}

void Stage::moviePanicked(int player, int generation)
{
    if (player < 0 || player >= m_players.size() || m_players[player]->generation() != generation)
        return;
    m_panicked.append(player);
    if (!m_panicWindow->isActive())
        m_panicWindow->start();
}

void Stage::recover()
{
    const QList<int> panicked = std::exchange(m_panicked, {});
    if (panicked.isEmpty())
        return;
    // The runtime tells every other player of a panic first; the player that was running
    // when it happened learns of it last, from its own failed call. That movie stays off:
    // playing it again would only bring the runtime down again.
    const int culprit = panicked.last();
    m_brokenGeneration[culprit] = m_players[culprit]->generation();
    if (panicked.size() == 1)
        return;
    // Several at once: the shared runtime itself went down. Start it afresh and put every
    // player back as the shell last set it.
    m_ready = false;
    load(StageServer::pageUrl());
}

#include "stage.moc"
