#pragma once

#include "movieplayer.h"
#include "playerlink.h"

#include <QHash>
#include <QList>
#include <QWebEngineView>

#include <memory>

class MovieStorage;
class QJsonArray;
class QTimer;
class StageBridge;
class StagePage;

// The one bridge between a window's players and the runtime's page. A single transparent web
// view covers the window's client area and draws every MoviePlayer of the window as one
// runtime element at the player's geometry, visibility and stacking. It is the only place
// that knows about the page: players tell it what changed, it tells players what the movies
// said.
class Stage : public QWebEngineView, public PlayerLink
{
    Q_OBJECT
    Q_INTERFACES(PlayerLink)
public:
    // Creates the stage of window and takes over every MoviePlayer child of it, in creation
    // order, and every one created later. Players keep whatever they were told before.
    explicit Stage(QWidget *window);
    ~Stage() override;

    // How often the page's process may die within a minute and still be started again.
    static constexpr int restartsPerMinute = 2;
    // How long the page, ending its movies as the window closes, may stay silent (neither
    // writing nor done) before the window closes without waiting for it any longer: longer
    // than the runtime lets one script run (15 s), so that a movie busy in a script when the
    // window closes still ends and writes what it holds, once the script is done or stopped.
    static constexpr int endSilenceMs = 20000;

signals:
    // Every player is in the page as the shell last set it (after start and after recovery).
    void playersRestored();
    // The player's movie has started to play, and its first frame is drawn where it is seen.
    void movieStarted(MoviePlayer *player);
    // The page's process died again and again: the players cannot go on. Says why, for the
    // user.
    void failed(const QString &reason);
    // The runtime gave up on the player's movie (it panicked, or could not load it), with the
    // runtime's message; the other players play on. Once for each movie given.
    void movieFailed(MoviePlayer *player, const QString &message);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    friend class StageBridge;

    struct Slot
    {
        MoviePlayer *player; // null once the player is gone
        int brokenGeneration = -1; // the generation whose movie broke the runtime, or -1
        bool inPage = false; // created in the current page
        int movieOrder = 0; // when the shell last gave it a movie, counted in movies given
    };

    // From the players.
    void adopt(MoviePlayer *player) override;
    void release(MoviePlayer *player) override;
    void playerChanged(MoviePlayer *player, Change what) override;

    // Opens the channel the page's bridge script speaks through.
    void openBridge();

    // From the page: it starts (asked for its first calls, or its bridge is up; whichever
    // comes first), it died.
    void pageReady();
    QString startCalls();
    void pageDied();
    void movieCommand(int id, int generation, const QString &command, const QString &args);
    void moviePanicked(int id, int generation, const QString &message, bool failed);
    void recover();
    // What the page must hear before it goes on: see StagePage::Answer.
    QString answer(const QString &kind, const QString &data);

    // The window closes: it goes from the screen at once, and every movie ends as the desktop
    // player ends them, writing what its shared objects hold; then the window closes for good.
    void endMovies();
    void moviesEnded();

    int idOf(const MoviePlayer *player) const; // -1 for a player not adopted
    MoviePlayer *livePlayer(int id, int generation) const;
    void restore(int id);
    void restoreMovie(int id);
    void sendGeometry(int id);
    void sendMovie(int id);
    void sendWindowSeen();
    // Calls the page's function (StageFacts::Call).
    void call(const char *function, const QJsonArray &args);
    void reloadPage();

    QList<Slot> m_slots; // a player's index here is its id in the page
    StagePage *m_page;
    StageBridge *m_bridge;
    QTimer *m_panicGathering; // runs while the panics of one runtime failure come in
    QList<int> m_panicked; // players whose runtime panicked while it ran, in the order told
    QHash<int, QString> m_panicMessages; // what the runtime said of each
    int m_failed = -1; // the one whose code failed, as the page saw it
    QList<qint64> m_deaths; // when the page's process died, in ms since the epoch
    std::unique_ptr<MovieStorage> m_storage; // the program folder's shared objects
    int m_moviesGiven = 0;
    int m_focused = -1; // the player that last took the keyboard focus
    QTimer *m_endSilence; // runs while the ending page is silent
    bool m_ready = false;
    QJsonArray *m_starting = nullptr; // the page's first calls, while they are gathered
    bool m_askedFirst = false; // the page asked for its first calls, and its bridge is not up yet
    // Whether the movies are ending with the window (they say no more then), or have ended.
    enum class End { None, Under, Over } m_end = End::None;
};
