#include "stageserver.h"

#include "runtime.h"
#include "stagefacts.h"

#include <servedmovie.h>
#include <soundcheck.h>
#include <swfreader.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QHash>
#include <QMutex>
#include <QRegularExpression>
#include <QUrlQuery>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QtConcurrent>

#include <optional>

namespace {

QString &configuredContentRoot()
{
    static QString root;
    return root;
}

QByteArray mimeType(const QString &name)
{
    static const QList<std::pair<QString, QByteArray>> types = {
        { ".html", "text/html" },
        { ".js", "text/javascript" },
        { ".css", "text/css" },
        { ".wasm", "application/wasm" },
        { ".swf", "application/x-shockwave-flash" },
    };
    for (const auto &[suffix, type] : types)
        if (name.endsWith(suffix, Qt::CaseInsensitive))
            return type;
    return "application/octet-stream";
}

// The decoded segments of an encoded path; empty when any segment could step out or
// smuggle a separator (encoded "/" or "\", "..", NUL).
QStringList safeSegments(const QString &encodedPath)
{
    QStringList segments = encodedPath.split(u'/', Qt::SkipEmptyParts);
    for (QString &segment : segments) {
        segment = QUrl::fromPercentEncoding(segment.toUtf8());
        if (segment == u"." || segment == u".." || segment.contains(u'/') || segment.contains(u'\\')
            || segment.contains(QChar(u'\0')))
            return {};
    }
    return segments;
}

// The file under root named by segments. The segments cannot step out (safeSegments); links
// in the folder were made by its owner (a movies folder on another disk, say) and are followed.
QString fileInside(const QString &root, const QStringList &segments)
{
    if (root.isEmpty() || segments.isEmpty())
        return {};
    const QFileInfo file(QDir(root).filePath(segments.join(u'/')));
    return file.isFile() ? file.absoluteFilePath() : QString();
}

} // namespace

StageServer::StageServer(QObject *parent)
    : QWebEngineUrlSchemeHandler(parent)
{
}

void StageServer::registerScheme()
{
    // Deliberately not LocalAccessAllowed: that would let the page read any file:// URL.
    QWebEngineUrlScheme stage(scheme);
    stage.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    QWebEngineUrlScheme::Flags flags = QWebEngineUrlScheme::SecureScheme;
#if QT_VERSION >= QT_VERSION_CHECK(6, 6, 0)
    flags |= QWebEngineUrlScheme::FetchApiAllowed;
#endif
    stage.setFlags(flags);
    QWebEngineUrlScheme::registerScheme(stage);
}

QUrl StageServer::pageUrl()
{
    return QUrl(QStringLiteral("%1://%2/index.html").arg(scheme, host));
}

QString StageServer::contentRoot()
{
    return configuredContentRoot();
}

void StageServer::setContentRoot(const QString &path)
{
    configuredContentRoot() = path;
}

QUrl StageServer::movieUrl(const QString &path)
{
    if (contentRoot().isEmpty() || path.isEmpty())
        return {};
    const QString root = QDir::cleanPath(QDir(contentRoot()).absolutePath());
    const QString file = QDir::cleanPath(QDir(root).absoluteFilePath(path));
    if (!file.startsWith(root + u'/'))
        return {};
    QUrl url;
    url.setScheme(scheme);
    url.setHost(host);
    url.setPath(QStringLiteral("/%1/").arg(QLatin1StringView(moviesFolder))
                    + file.mid(root.size() + 1),
                QUrl::DecodedMode);
    return url;
}

namespace {

void replyWith(QWebEngineUrlRequestJob *job, const QByteArray &type, const QByteArray &data)
{
    auto *buffer = new QBuffer(job);
    buffer->setData(data);
    job->reply(type, buffer);
}

// Which of the runtime's builds the page compiles as it starts (page/wasm.js).
QByteArray runtimeBuildScript()
{
    QString build = Runtime::extendedBuild();
    static const QRegularExpression plainName(QStringLiteral("^[\\w.-]+$"));
    if (!plainName.match(build).hasMatch())
        build.clear();
    return "\"use strict\";\nwindow.stageRuntimeBuild = \""
        + (build.isEmpty() ? QByteArray() : "runtime/" + build.toUtf8()) + "\";\n";
}

// Whether each movie served may make a sound, by its file, as it was when last served.
QHash<QString, bool> sounding;
QMutex soundingLock;

// The movie file a URL of ours names; empty for any other URL.
QString movieFile(const QUrl &url)
{
    const QStringList segments = safeSegments(url.path(QUrl::FullyEncoded));
    if (url.scheme() != QLatin1StringView(StageServer::scheme)
        || url.host() != QLatin1StringView(StageServer::host) || segments.size() < 2
        || segments[0] != QLatin1StringView(StageServer::moviesFolder))
        return {};
    return fileInside(StageServer::contentRoot(), segments.mid(1));
}

// A movie is read whole and made ready for the window's players first, on a thread of its own:
// however large a movie is, the window goes on. The page says which LocalConnection names
// other players hold as it asks for a player's movie (servedmovie.h).
void serveMovie(QWebEngineUrlRequestJob *job, const QStringList &segments)
{
    const QString path = fileInside(StageServer::contentRoot(), segments);
    const QString ticket
        = QUrlQuery(job->requestUrl()).queryItemValue(QLatin1StringView(ServedMovie::ticketQuery));
    // The watcher goes with the job: a request that is gone is answered by nobody.
    auto *watcher = new QFutureWatcher<std::optional<QByteArray>>(job);
    QObject::connect(watcher, &QFutureWatcherBase::finished, job, [job, watcher, path] {
        const std::optional<QByteArray> served = watcher->result();
        if (!served)
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        else if (served->isEmpty())
            job->fail(QWebEngineUrlRequestJob::RequestDenied);
        else
            replyWith(job, mimeType(path), *served);
    });
    watcher->setFuture(QtConcurrent::run([path, ticket]() -> std::optional<QByteArray> {
        QFile movie(path);
        if (path.isEmpty() || movie.size() > Swf::maxLength || !movie.open(QIODevice::ReadOnly))
            return std::nullopt;
        const QByteArray data = movie.readAll();
        // Both read the whole movie (inflating it first, most often): at the same time.
        QFuture<bool> sound = QtConcurrent::run(Swf::maySound, data);
        QByteArray prepared = ServedMovie::prepare(data, ticket);
        {
            const QMutexLocker locked(&soundingLock);
            sounding.insert(path, sound.result());
        }
        return prepared;
    }));
}

void serveFile(QWebEngineUrlRequestJob *job, const QString &file)
{
    auto *device = new QFile(file, job);
    if (file.isEmpty() || !device->open(QIODevice::ReadOnly)) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    job->reply(mimeType(file), device);
}

} // namespace

bool StageServer::maySound(const QUrl &url)
{
    const QString file = movieFile(url);
    const QMutexLocker locked(&soundingLock);
    return sounding.value(file, true);
}

void StageServer::requestStarted(QWebEngineUrlRequestJob *job)
{
    const QUrl url = job->requestUrl();
    if (job->requestMethod() != "GET" || url.host() != host) {
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
        return;
    }
    // Work on the encoded path: path() would already have turned %2F into "/".
    const QStringList segments = safeSegments(url.path(QUrl::FullyEncoded));
    const QString path = segments.join(u'/');
    if (path == u"fetch-shim.js" && QT_VERSION >= QT_VERSION_CHECK(6, 6, 0)) {
        // The engine fetches our scheme itself; the shim is only for older ones.
        replyWith(job, "text/javascript", QByteArray());
    } else if (path == u"stage-facts.js") {
        replyWith(job, "text/javascript", StageFacts::script());
    } else if (path == u"runtime-build.js") {
        replyWith(job, "text/javascript", runtimeBuildScript());
    } else if (segments.size() == 2 && segments[0] == u"runtime") {
        serveFile(job, fileInside(Runtime::directory(), segments.mid(1)));
    } else if (segments.size() >= 2 && segments[0] == QLatin1StringView(moviesFolder)) {
        serveMovie(job, segments.mid(1));
    } else {
        // The page's own files: the stage's, and each concern's in a folder of its own.
        const QString resource = QStringLiteral(":/stage/") + path;
        serveFile(job, segments.size() <= 2 && QFileInfo(resource).isFile() ? resource : QString());
    }
}
