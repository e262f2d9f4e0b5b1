#include "stage.h"

#include "stagefacts.h"
#include "stagepage.h"
#include "stageserver.h"

#include <moviestorage.h>
#include <servedmovie.h>
#include <storagepage.h>

#include <QApplication>
#include <QDateTime>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaMethod>
#include <QPointer>
#include <QTimer>
#include <QWebChannel>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

#include <utility>

// The one object the bridge script can reach: slots taking strings and numbers, named as
// StageFacts::Said names them. What the page says is acted on once the channel has delivered
// it, in order: a handler that waits for the page (closing the window ends the movies and waits
// for them) would otherwise hold back every later message of the page until it gave up.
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
    void ready()
    {
        later([this] {
            // A page that asked for its first calls has them already.
            if (!std::exchange(m_stage->m_askedFirst, false))
                m_stage->pageReady();
        });
    }
    void command(int player, int generation, const QString &command, const QString &args)
    {
        later([=] { m_stage->movieCommand(player, generation, command, args); });
    }
    void panicked(int player, int generation, const QString &message, bool failed)
    {
        later([=] { m_stage->moviePanicked(player, generation, message, failed); });
    }
    void started(int player, int generation)
    {
        later([=] {
            if (MoviePlayer *started = m_stage->livePlayer(player, generation))
                emit m_stage->movieStarted(started);
        });
    }
    void ended()
    {
        later([this] { m_stage->moviesEnded(); });
    }

private:
    template<typename Work> void later(Work work)
    {
        QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
    }

    Stage *m_stage;
};

Stage::Stage(QWidget *window)
    : QWebEngineView(window)
    , m_page(new StagePage(this))
    , m_bridge(new StageBridge(this))
    , m_panicGathering(new QTimer(this))
    , m_endSilence(new QTimer(this))
{
    setPage(m_page);
    setContextMenuPolicy(Qt::NoContextMenu);
    setAcceptDrops(false);
    setAttribute(Qt::WA_TranslucentBackground);
    setGeometry(window->rect());
    window->installEventFilter(this);
    // The user's clicks on the stage, which may each open one of a movie's links.
    qApp->installEventFilter(this);
    m_page->setAnswer(
        [this](const QString &kind, const QString &data) { return answer(kind, data); });
    openBridge();

    for (MoviePlayer *player : window->findChildren<MoviePlayer *>(Qt::FindDirectChildrenOnly))
        Stage::adopt(player); // the stage itself, not yet its link: it is still being made

    // Panics of one shared runtime reach every player at once; gather them before acting.
    m_panicGathering->setSingleShot(true);
    m_panicGathering->setInterval(300);
    connect(m_panicGathering, &QTimer::timeout, this, &Stage::recover);
    m_endSilence->setSingleShot(true);
    m_endSilence->setInterval(endSilenceMs);
    connect(m_endSilence, &QTimer::timeout, this, &Stage::moviesEnded);
    connect(m_page, &QWebEnginePage::renderProcessTerminated, this, &Stage::pageDied);

    reloadPage();
}

void Stage::openBridge()
{
    // The page's script names the bridge's slots by the facts; a slot that is not there would
    // leave the page talking to nobody.
    for (const char *slot : StageFacts::Said::all) {
        bool found = false;
        for (int i = 0; i < m_bridge->metaObject()->methodCount(); ++i)
            found = found || m_bridge->metaObject()->method(i).name() == slot;
        if (!found)
            qFatal("The stage's bridge has no slot %s", slot);
    }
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
    const QString bridgeSource = QString::fromUtf8(
        StageFacts::script() + '\n' + channelScript.readAll() + '\n' + bridgeScript.readAll());
    bridge.setSourceCode(bridgeSource);
    m_page->scripts().insert(bridge);
    // A render process started again may load the page before the engine has handed it the
    // bridge script: the page then never speaks. Loaded without it, it gets it now.
    connect(m_page, &QWebEnginePage::loadFinished, this, [this, bridgeSource](bool ok) {
        if (!ok)
            return;
        m_page->runJavaScript(
            QStringLiteral("typeof QWebChannel"), QWebEngineScript::ApplicationWorld,
            [this, bridgeSource](const QVariant &type) {
                if (type.toString() == u"undefined")
                    m_page->runJavaScript(bridgeSource, QWebEngineScript::ApplicationWorld);
            });
    });
}

void Stage::pageDied()
{
    // Ending, a page that is gone has nothing more to write.
    moviesEnded();
    if (m_end == End::Over)
        return;
    m_ready = false;
    // Started again, the page plays every movie from its start; a process that keeps dying
    // would restart them without end.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    m_deaths.removeIf([now](qint64 at) { return now - at > 60000; });
    m_deaths.append(now);
    if (m_deaths.size() > restartsPerMinute) {
        // The engine's own processes write files larger than some limits allow.
        const QString limited = StagePage::fileSizeLimitMessage();
        emit failed(!limited.isEmpty()
                        ? limited
                        : tr("The movie player stopped working: its page failed %1 times "
                             "within a minute. Start Quellara again; if this happens again, the "
                             "movies may be damaged")
                              .arg(m_deaths.size()));
        return;
    }
    QTimer::singleShot(0, this, &Stage::reloadPage);
}

Stage::~Stage()
{
    for (const Slot &slot : std::as_const(m_slots)) {
        if (slot.player)
            slot.player->m_link = nullptr;
    }
}

bool Stage::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType()
        && isAncestorOf(static_cast<QWidget *>(watched)))
        m_page->userClicked();
    if (watched == parentWidget()) {
        if (event->type() == QEvent::Resize) {
            setGeometry(parentWidget()->rect());
        } else if (event->type() == QEvent::WindowStateChange || event->type() == QEvent::Show
                   || event->type() == QEvent::Hide) {
            sendWindowSeen();
        } else if (event->type() == QEvent::Close && m_end != End::Over && m_ready) {
            // The window goes at once; it closes for good once the movies have ended.
            event->ignore();
            endMovies();
            return true;
        }
    }
    return QWebEngineView::eventFilter(watched, event);
}

void Stage::endMovies()
{
    if (m_end != End::None)
        return;
    // The page writes what every movie's shared objects hold as it ends them, each write
    // answered once it is on disk, and says when it is done. As long as it goes on writing,
    // it is waited for; a page that falls silent is not.
    call(StageFacts::Call::end, {});
    m_end = End::Under;
    parentWidget()->hide();
    m_endSilence->start();
}

void Stage::moviesEnded()
{
    if (m_end != End::Under)
        return;
    m_end = End::Over;
    m_endSilence->stop();
    m_ready = false;
    parentWidget()->close();
}

QString Stage::answer(const QString &kind, const QString &data)
{
    if (m_end == End::Under)
        m_endSilence->start();
    if (kind == QLatin1StringView(ServedMovie::askHeld))
        return ServedMovie::answerHeld(data);
    if (kind == QLatin1StringView(StageFacts::Ask::start))
        return startCalls();
    if (kind == QLatin1StringView(StageFacts::Ask::sound))
        return StageServer::maySound(QUrl(data)) ? QStringLiteral("1") : QStringLiteral("0");
    return StoragePage::answer(m_storage.get(), kind, data);
}

void Stage::adopt(MoviePlayer *player)
{
    player->m_link = this;
    m_slots.append({ player });
    // A player created after the page is up joins it once its constructor and the settings
    // that follow it are done.
    if (m_ready) {
        const int id = int(m_slots.size() - 1);
        QTimer::singleShot(0, this, [this, id] {
            if (m_ready && m_slots[id].player && !m_slots[id].inPage) {
                restore(id);
                restoreMovie(id);
            }
        });
    }
}

int Stage::idOf(const MoviePlayer *player) const
{
    for (qsizetype id = 0; id < m_slots.size(); ++id) {
        if (m_slots[id].player == player)
            return int(id);
    }
    return -1;
}

void Stage::release(MoviePlayer *player)
{
    const int id = idOf(player);
    if (id < 0)
        return;
    if (m_slots[id].inPage)
        call(StageFacts::Call::remove, { id });
    m_slots[id] = { nullptr };
    if (m_focused == id)
        m_focused = -1;
}

void Stage::sendWindowSeen()
{
    // A minimised or hidden window shows nothing: its movies play on, drawn once it is seen.
    const QWidget *window = parentWidget();
    call(StageFacts::Call::windowSeen, { window->isVisible() && !window->isMinimized() });
}

void Stage::call(const char *function, const QJsonArray &args)
{
    if (!m_ready || m_end != End::None)
        return;
    if (m_starting) {
        QJsonArray called { QLatin1StringView(function) };
        for (const auto &arg : args)
            called.append(arg);
        m_starting->append(called);
        return;
    }
    const QString list = QString::fromUtf8(QJsonDocument(args).toJson(QJsonDocument::Compact));
    m_page->runJavaScript(QStringLiteral("stage.%1(...%2)").arg(QLatin1StringView(function), list),
                          QWebEngineScript::MainWorld);
}

void Stage::reloadPage()
{
    m_ready = false;
    m_askedFirst = false;
    for (Slot &slot : m_slots)
        slot.inPage = false;
    load(StageServer::pageUrl());
}

void Stage::pageReady()
{
    m_ready = true;
    // What the movies saved before is there before any of them plays.
    if (!m_storage && !StageServer::contentRoot().isEmpty())
        m_storage = std::make_unique<MovieStorage>(StageServer::contentRoot());
    call(StageFacts::Call::storage, { StoragePage::entries(m_storage.get()) });
    sendWindowSeen();
    // Every player first, in the window's stacking order; then their movies, in the order the
    // shell gave them (the title strip's first at start).
    QList<int> ids;
    for (qsizetype id = 0; id < m_slots.size(); ++id) {
        if (m_slots[id].player) {
            restore(int(id));
            ids.append(int(id));
        }
    }
    std::stable_sort(ids.begin(), ids.end(), [this](int a, int b) {
        return m_slots[a].movieOrder < m_slots[b].movieOrder;
    });
    for (int id : ids)
        restoreMovie(id);
    emit playersRestored();
}

// A page asks for its first calls once, as soon as it has a body, long before its bridge is up:
// they are what pageReady() would call, answered at once. The page is a new one, whatever
// loaded it, and holds no player yet.
QString Stage::startCalls()
{
    QJsonArray calls;
    if (m_end == End::None) {
        for (Slot &slot : m_slots)
            slot.inPage = false;
        m_askedFirst = true;
        m_starting = &calls;
        pageReady();
        m_starting = nullptr;
    }
    return QString::fromUtf8(QJsonDocument(calls).toJson(QJsonDocument::Compact));
}

void Stage::restore(int id)
{
    Slot &slot = m_slots[id];
    const MoviePlayer *player = slot.player;
    namespace Setting = StageFacts::Setting;
    const QJsonObject settings {
        { Setting::windowed, player->isWindowed() },
        { Setting::menu, player->menu() },
        { Setting::disablePopup, player->disableFlashPopup() },
        { Setting::disableCursor, player->disableFlashCursor() },
        { Setting::background, parentWidget()->palette().color(QPalette::Window).name() },
        { Setting::renderer, StagePage::drawsInSoftware() ? "canvas" : "" },
    };
    call(StageFacts::Call::create, { id, settings });
    slot.inPage = true;
    sendGeometry(id);
    call(StageFacts::Call::visible, { id, !player->isHidden() });
    if (m_focused == id)
        call(StageFacts::Call::focus, { id });
}

void Stage::restoreMovie(int id)
{
    const Slot &slot = m_slots[id];
    if (!slot.player->movie().isEmpty() && slot.brokenGeneration != slot.player->generation())
        sendMovie(id);
}

void Stage::sendMovie(int id)
{
    const MoviePlayer *player = m_slots[id].player;
    call(StageFacts::Call::load,
         { id, player->generation(),
           StageServer::movieUrl(player->movie()).toString(QUrl::FullyEncoded), player->isStopped(),
           player->flashVars() });
}

void Stage::sendGeometry(int id)
{
    const QRect r = m_slots[id].player->geometry();
    call(StageFacts::Call::geometry, { id, r.x(), r.y(), r.width(), r.height() });
}

void Stage::playerChanged(MoviePlayer *player, Change what)
{
    const int id = idOf(player);
    if (id < 0)
        return;
    if (what == Change::Movie)
        m_slots[id].movieOrder = ++m_moviesGiven;
    if (what == Change::Focus) {
        // The keyboard goes to the stage, and in it to the player's element.
        m_focused = id;
        setFocus(Qt::OtherFocusReason);
    }
    // A player not yet in the page gets everything when it joins.
    if (!m_slots[id].inPage)
        return;
    switch (what) {
    case Change::Movie:
        sendMovie(id);
        break;
    case Change::Stop:
        call(StageFacts::Call::stop, { id, player->generation() });
        break;
    case Change::Visibility:
        sendGeometry(id);
        call(StageFacts::Call::visible, { id, !player->isHidden() });
        break;
    case Change::Geometry:
        sendGeometry(id);
        break;
    case Change::Focus:
        call(StageFacts::Call::focus, { id });
        break;
    }
}

MoviePlayer *Stage::livePlayer(int id, int generation) const
{
    if (id < 0 || id >= m_slots.size())
        return nullptr;
    MoviePlayer *player = m_slots[id].player;
    // Word still on its way from a movie the shell has since replaced counts for nothing.
    return player && player->generation() == generation ? player : nullptr;
}

void Stage::movieCommand(int id, int generation, const QString &command, const QString &args)
{
    if (m_end != End::None)
        return;
    if (MoviePlayer *player = livePlayer(id, generation))
        player->raiseCommand(command, args);
}

void Stage::moviePanicked(int id, int generation, const QString &message, bool failed)
{
    if (!livePlayer(id, generation))
        return;
    m_panicked.removeAll(id);
    m_panicked.append(id);
    m_panicMessages.insert(id, message);
    if (failed)
        m_failed = id;
    if (!m_panicGathering->isActive())
        m_panicGathering->start();
}

void Stage::recover()
{
    const QList<int> panicked = std::exchange(m_panicked, {});
    const QHash<int, QString> messages = std::exchange(m_panicMessages, {});
    const int failed = std::exchange(m_failed, -1);
    if (panicked.isEmpty())
        return;
    // The movie whose code was running as the runtime failed, as the page saw it; else the one
    // told last, which started last. That movie stays off: playing it again would only bring
    // the runtime down again. Its player reports the error, once for the movie.
    const int culprit = panicked.contains(failed) ? failed : panicked.last();
    MoviePlayer *player = m_slots[culprit].player;
    const bool told = !player || m_slots[culprit].brokenGeneration == player->generation();
    if (player)
        m_slots[culprit].brokenGeneration = player->generation();
    // Several at once: the shared runtime itself went down. Start it afresh and put every
    // player back as the shell last set it.
    if (panicked.size() > 1)
        reloadPage();
    // Told once the page is set going again: whoever hears it may wait for the user.
    if (!told) {
        QString message = messages.value(culprit);
        if (message.isEmpty())
            message = tr("The movie player could not play %1")
                          .arg(QFileInfo(player->movie()).fileName());
        QMetaObject::invokeMethod(
            this,
            [this, player = QPointer<MoviePlayer>(player), message] {
                if (player)
                    emit movieFailed(player, message);
            },
            Qt::QueuedConnection);
    }
}

#include "stage.moc"
