#pragma once

#include "playerlink.h"

#include <movieplayerinterface.h>

#include <QWidget>

class Stage;

// A movie player as a control of the window's layout: it has a position, a size, a
// visibility and the player settings, and raises FSCommand for each fscommand of its movie.
// It draws nothing itself; the window's Stage draws every player of the window at the
// player's geometry, so a player can be created (and loaded) before or after the stage. It
// tells the stage of each change through its link (playerlink.h).
class MoviePlayer : public QWidget, public MoviePlayerInterface
{
    Q_OBJECT
    Q_PROPERTY(bool Menu READ menu WRITE setMenu)
    Q_PROPERTY(bool DisableFlashPopup READ disableFlashPopup WRITE setDisableFlashPopup)
    Q_PROPERTY(bool DisableFlashCursor READ disableFlashCursor WRITE setDisableFlashCursor)
    Q_PROPERTY(QString FlashVars READ flashVars WRITE setFlashVars)

public:
    ~MoviePlayer() override;

    void setMovie(const QString &path) override;
    void loadMovie(int level, const QString &path) override;
    void stop() override;
    void setVisible(bool visible) override;

    // The movie the shell last set: an absolute path, or empty for none.
    QString movie() const { return m_movie; }
    // Windowed players lie above windowless ones and play opaque ("window" mode).
    bool isWindowed() const { return m_windowed; }
    // False when a windowless player could not be created; it then ignores every load.
    bool isAvailable() const { return m_available; }

    bool menu() const { return m_menu; }
    void setMenu(bool on) { m_menu = on; }
    bool disableFlashPopup() const { return m_disablePopup; }
    void setDisableFlashPopup(bool on) { m_disablePopup = on; }
    bool disableFlashCursor() const { return m_disableCursor; }
    void setDisableFlashCursor(bool on) { m_disableCursor = on; }
    // The variables each movie loaded from now on starts with, as a page gives them to its
    // player: name=value pairs joined by "&", each part URL-encoded.
    QString flashVars() const { return m_flashVars; }
    void setFlashVars(const QString &vars) { m_flashVars = vars; }

signals:
    void FSCommand(MoviePlayer *sender, const QString &command, const QString &args);

protected:
    MoviePlayer(bool windowed, QWidget *parent);
    bool event(QEvent *event) override;
    void setUnavailable() { m_available = false; }

private:
    // The stage's way in: what it reads back, and the one place a movie's command is raised.
    friend class Stage;
    using Change = PlayerLink::Change;
    void tellStage(Change what);
    void raiseCommand(const QString &command, const QString &args)
    {
        emit FSCommand(this, command, args);
    }
    // Counts every change of movie, so that commands of a replaced movie can be told apart.
    int generation() const { return m_generation; }
    bool isStopped() const { return m_stopped; }

    PlayerLink *m_link = nullptr;
    const bool m_windowed;
    bool m_available = true;
    bool m_menu;
    bool m_disablePopup = false;
    QString m_flashVars;
    bool m_disableCursor = false;
    bool m_stopped = false;
    QString m_movie;
    int m_generation = 0;
};

// A player in a window of its own: opaque, with its settings from the layout. Creating one
// throws PlayerError when the runtime or the web engine is missing.
class WindowedMoviePlayer : public MoviePlayer
{
    Q_OBJECT
public:
    explicit WindowedMoviePlayer(QWidget *parent = nullptr);
};

// A windowless, transparent player drawn over the window's own colour. When the runtime is
// missing it marks itself unavailable instead of failing.
class WindowlessMoviePlayer : public MoviePlayer
{
    Q_OBJECT
public:
    explicit WindowlessMoviePlayer(QWidget *parent = nullptr);
};
