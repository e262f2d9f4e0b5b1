#include "movieplayer.h"

#include "playererror.h"
#include "runtime.h"

#include <QEvent>

MoviePlayer::MoviePlayer(bool windowed, QWidget *parent)
    : QWidget(parent)
    , m_windowed(windowed)
    , m_menu(!windowed)
{
    // The stage above draws the movie and takes its input.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(windowed ? Qt::StrongFocus : Qt::NoFocus);
    // A window whose stage already exists takes this player over at once.
    if (parent) {
        for (QObject *child : parent->children()) {
            if (auto *link = qobject_cast<PlayerLink *>(child)) {
                link->adopt(this);
                break;
            }
        }
    }
}

MoviePlayer::~MoviePlayer()
{
    if (m_link)
        m_link->release(this);
}

void MoviePlayer::tellStage(Change what)
{
    if (m_link)
        m_link->playerChanged(this, what);
}

void MoviePlayer::setMovie(const QString &path)
{
    if (!m_available)
        return;
    m_movie = path;
    m_stopped = false;
    ++m_generation;
    tellStage(Change::Movie);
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
    tellStage(Change::Stop);
}

void MoviePlayer::setVisible(bool visible)
{
    const bool wasHidden = isHidden();
    QWidget::setVisible(visible);
    tellStage(Change::Visibility);
    // A windowed player shown (not merely shown with its window) where no shown player holds
    // the keyboard takes it, as when the play area changes screens: the keys go to the screen
    // that is up.
    if (visible && wasHidden && m_windowed && window()->isVisible()) {
        const auto *focused = qobject_cast<const MoviePlayer *>(window()->focusWidget());
        if (!focused || !focused->isVisible())
            setFocus(Qt::OtherFocusReason);
    }
}

bool MoviePlayer::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
        tellStage(Change::Geometry);
        break;
    case QEvent::FocusIn:
        tellStage(Change::Focus);
        break;
    default:
        break;
    }
    return QWidget::event(event);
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
