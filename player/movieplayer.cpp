#include "movieplayer.h"

#include "playererror.h"
#include "runtime.h"
#include "stageserver.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLoggingCategory>

MoviePlayer::MoviePlayer(bool windowed, QWidget *parent)
    : QWidget(parent)
    , m_windowed(windowed)
    , m_menu(!windowed)
{
    // The stage above draws the movie and takes its input.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(windowed ? Qt::StrongFocus : Qt::NoFocus);
}

void MoviePlayer::setMovie(const QString &path)
{
    if (!m_available)
        return;
    m_movie = path;
    m_stopped = false;
    ++m_generation;
    emit changed(Change::Movie);
}

void MoviePlayer::loadMovie(int level, const QString &path)
{
    // Only level 0 exists for the shell: it replaces the movie.
    if (level == 0)
        setMovie(path);
}

void MoviePlayer::stop()
{
    if (!m_available || m_stopped)
        return;
    m_stopped = true;
    emit changed(Change::Stop);
}

void MoviePlayer::setVisible(bool visible)
{
    QWidget::setVisible(visible);
    emit changed(Change::Visibility);
}

bool MoviePlayer::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
        emit changed(Change::Geometry);
        break;
    case QEvent::FocusIn:
        emit changed(Change::Focus);
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

void MoviePlayer::prepareApplication()
{
    StageServer::registerScheme();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // Nothing is kept on disk, the engine's compiled shaders neither.
    QCoreApplication::setAttribute(Qt::AA_DisableShaderDiskCache);
    // The shell keeps no log: the engine's own diagnostics stay quiet too.
    QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext.info=false"));
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (!flags.contains("--log-level"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags + " --log-level=3");
}

WindowedMoviePlayer::WindowedMoviePlayer(QWidget *parent)
    : MoviePlayer(true, parent)
{
    if (const QString reason = Runtime::unavailableReason(); !reason.isEmpty())
        throw PlayerError(reason.toStdString());
}

WindowlessMoviePlayer::WindowlessMoviePlayer(QWidget *parent)
    : MoviePlayer(false, parent)
{
    if (!Runtime::unavailableReason().isEmpty())
        setUnavailable();
}
