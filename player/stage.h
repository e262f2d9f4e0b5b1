#pragma once

#include "movieplayer.h"

#include <QList>
#include <QWebEngineView>

class StageBridge;
class StagePage;
class QTimer;

// The one bridge between a window's players and the runtime's page. A single transparent web
// view covers the window's client area and draws every MoviePlayer of the window as one
// runtime element at the player's geometry, visibility and stacking. It is the only place
// that knows about the page: players tell it what changed, it tells players what the movies
// said.
class Stage : public QWebEngineView
{
    Q_OBJECT
public:
    // Creates the stage of window and takes over every MoviePlayer child of it, in creation
    // order. Players keep whatever they were told before.
    explicit Stage(QWidget *window);

signals:
    // Every player is in the page as the shell last set it (after start and after recovery).
    void playersRestored();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    friend class StageBridge;
    void pageReady();
    void movieCommand(int player, int generation, const QString &command, const QString &args);
    void moviePanicked(int player, int generation);
    void recover();

    void playerChanged(MoviePlayer *player, MoviePlayer::Change what);
    void restore(MoviePlayer *player);
    void sendGeometry(int id);
    void sendMovie(int id);
    void call(const QString &function, const QJsonArray &args);

    QList<MoviePlayer *> m_players;
    StagePage *m_page;
    StageBridge *m_bridge;
    QTimer *m_panicWindow;
    QList<int> m_panicked; // players whose runtime panicked in the current window
    QList<int> m_brokenGeneration; // per player: the generation whose movie broke, or -1
    int m_focused = -1; // the player that last took the keyboard focus
    bool m_ready = false;
};
