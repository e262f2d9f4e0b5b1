#include "stagepage.h"

#include "stagefacts.h"
#include "stageserver.h"

#include <platform.h>

#include <QColor>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QProcessEnvironment>
#include <QQuickWindow>
#include <QWebEngineDownloadRequest>
#include <QWebEngineFullScreenRequest>
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
#include <QWebEnginePermission>
#endif
#include <QWebEngineProfile>
#include <QWebEngineSettings>

#include <algorithm>
#include <cstdio>

namespace {

// The drawing path, chosen once before the engine starts, and with it the engine's flags: through
// OpenGL where OpenGL is a real GPU's, and in software where it is a software rasteriser.
// Composited through a software OpenGL, every frame of the view costs our process several times
// what drawing it in software does, for the same pixels. Returns whether it draws in software.
bool chooseDrawing()
{
    bool gpu = Platform::mayHaveGpu();
    if (gpu) {
        QOffscreenSurface surface;
        surface.create();
        QOpenGLContext context;
        gpu = context.create() && context.makeCurrent(&surface);
        if (gpu) {
            const QByteArray renderer
                = reinterpret_cast<const char *>(context.functions()->glGetString(GL_RENDERER));
            for (const char *software : { "llvmpipe", "softpipe", "SwiftShader", "Software" })
                gpu = gpu && !renderer.contains(software);
            context.doneCurrent();
        }
    }
    if (!gpu)
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    // The engine's own diagnostics stay quiet, as the shell keeps no log. A minimised window's
    // page is hidden, and the engine would then run its timers once a second at most: its
    // movies play on at their rate instead.
    QByteArray flags("--log-level=3 --disable-background-timer-throttling");
    if (!gpu)
        flags += " --disable-gpu";
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
    return !gpu;
}

// One off-the-record profile for every stage: our scheme, no downloads, nothing the page may
// not need.
QWebEngineProfile *stageProfile()
{
    static QWebEngineProfile *profile = [] {
        StagePage::drawsInSoftware(); // before the engine starts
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

// Catches where a window the page tried to open would go, and hands web links to the browser.
class LinkCatcher : public QWebEnginePage
{
public:
    LinkCatcher(QWebEngineProfile *profile, StagePage *stage)
        : QWebEnginePage(profile, stage)
        , m_stage(stage)
    {
    }

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType /*type*/,
                                 bool /*isMainFrame*/) override
    {
        m_stage->openLink(url);
        deleteLater();
        return false;
    }

private:
    StagePage *m_stage;
};

} // namespace

void StagePage::prepareApplication()
{
    StageServer::registerScheme();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // Nothing is kept on disk, the engine's compiled shaders neither.
    QCoreApplication::setAttribute(Qt::AA_DisableShaderDiskCache);
    // Nothing from outside changes what the engine does: none of its variables (a debugging
    // port anybody on the machine could drive the page through, flags, the sandbox, where its
    // processes and files are) is read; its flags are ours (chooseDrawing).
    for (const QString &name : QProcessEnvironment::systemEnvironment().keys()) {
        if (name.startsWith(u"QTWEBENGINE") || name.startsWith(u"QT_WEBENGINE"))
            qunsetenv(name.toLocal8Bit().constData());
    }
    // The engine's processes give back what their threads free. Left to itself, glibc raises
    // its thresholds each time a large block is freed, until every thread's heap may keep tens
    // of megabytes it no longer uses: what compiling the runtime's WebAssembly on many threads
    // at once leaves behind, near a hundred megabytes of the page's process. Fixed thresholds
    // keep them at their usual size. Our own process has started already and keeps its own;
    // settings of the user's, after ours, still win.
    QByteArray tunables = "glibc.malloc.trim_threshold=131072:glibc.malloc.mmap_threshold=131072";
    if (const QByteArray own = qgetenv("GLIBC_TUNABLES"); !own.isEmpty())
        tunables += ':' + own;
    qputenv("GLIBC_TUNABLES", tunables);
    // Without a GPU, OpenGL is not loaded at all: a software rasteriser alone holds tens of
    // megabytes of every process that loads it.
    if (!Platform::mayHaveGpu()) {
        qputenv("QT_XCB_GL_INTEGRATION", "none");
        // Qt and the engine then say, as they start, that they found no OpenGL: as asked. (Qt
        // 6.8's engine also tries OpenGL for its graphics layer, and says it failed.)
        static QtMessageHandler next = nullptr;
        next = qInstallMessageHandler(
            [](QtMsgType type, const QMessageLogContext &context, const QString &message) {
                const bool noOpenGL = message.startsWith(u"No suitable graphics backend found")
                    || message.startsWith(u"QXcbIntegration: Cannot create platform OpenGL")
                    || message.startsWith(u"QXcbIntegration: Cannot create platform offscreen")
                    || message.startsWith(u"QRhiGles2: Failed to create");
                if (next && !noOpenGL)
                    next(type, context, message);
            });
    }
    QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext.info=false"));
}

bool StagePage::fileSizeLimitTooSmall()
{
    const qint64 limit = Platform::fileSizeLimit();
    return limit >= 0 && limit <= qint64(1024) * 1024;
}

QString StagePage::fileSizeLimitMessage()
{
    const qint64 limit = Platform::fileSizeLimit();
    if (limit < 0)
        return {};
    return tr("The movie player could not run: this system lets a program write files of %1 KB "
              "at most (ulimit -f), and the web engine it plays in needs more. The movies are "
              "fine: start Quellara again without that limit, or with a larger one")
        .arg(limit / 1024);
}

bool StagePage::drawsInSoftware()
{
    static const bool software = chooseDrawing();
    return software;
}

StagePage::StagePage(QObject *parent)
    : QWebEnginePage(stageProfile(), parent)
{
    setBackgroundColor(Qt::transparent);
    // No permission is given: no camera, microphone, location, notification or screen.
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    connect(this, &QWebEnginePage::permissionRequested, this,
            [](const QWebEnginePermission &permission) { permission.deny(); });
#else
    connect(this, &QWebEnginePage::featurePermissionRequested, this,
            [this](const QUrl &origin, Feature feature) {
                setFeaturePermission(origin, feature, PermissionDeniedByUser);
            });
#endif
    connect(this, &QWebEnginePage::fullScreenRequested, this,
            [](QWebEngineFullScreenRequest request) { request.reject(); });
    m_clock.start();
}

void StagePage::userClicked()
{
    m_clickedAt = m_clock.elapsed();
}

void StagePage::openLink(const QUrl &url)
{
    // A movie's web link goes to the user's browser; nothing else leaves the stage.
    if (url.scheme() != u"http" && url.scheme() != u"https")
        return;
    const qint64 now = m_clock.elapsed();
    // The link a click asks for opens as the movie answers the click, within a few seconds.
    if (m_clickedAt >= 0 && now - m_clickedAt < 5000) {
        m_clickedAt = -1;
    } else {
        m_opened.removeIf([now](qint64 at) { return now - at >= 60000; });
        if (m_opened.size() >= linksPerMinute)
            return;
        m_opened.append(now);
    }
    QDesktopServices::openUrl(url);
}

bool StagePage::acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame)
{
    // The stage never leaves its page; a movie's web link opens in the user's browser.
    if (isMainFrame && url == StageServer::pageUrl()
        && (type == NavigationTypeTyped || type == NavigationTypeReload))
        return true;
    openLink(url);
    return false;
}

QWebEnginePage *StagePage::createWindow(WebWindowType /*type*/)
{
    return new LinkCatcher(profile(), this);
}

// The page's alerts, confirmations and console reach nobody.
void StagePage::javaScriptAlert(const QUrl & /*origin*/, const QString & /*message*/) { }

bool StagePage::javaScriptConfirm(const QUrl & /*origin*/, const QString & /*message*/)
{
    return false;
}

// The stage's own page asks its questions as prompts; no other prompt reaches anybody.
bool StagePage::javaScriptPrompt(const QUrl &origin, const QString &kind, const QString &data,
                                 QString *result)
{
    if (!m_answer || origin.scheme() != QLatin1String(StageServer::scheme)
        || origin.host() != QLatin1String(StageServer::host))
        return false;
    *result = m_answer(kind, data);
    return !result->isNull();
}

void StagePage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level,
                                         const QString &message, int line, const QString &source)
{
    if (!StageFacts::pageConsole)
        return;
    static const char *levels[] = { "info", "warning", "error" };
    std::fprintf(stderr, "page %s: %s:%d: %s\n", levels[std::clamp(int(level), 0, 2)],
                 qUtf8Printable(source), line, qUtf8Printable(message));
}
