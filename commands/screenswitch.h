#pragma once

#include <QString>

class MoviePlayerInterface;
class WindowHost;

// The two screens of the play area: the main movie in one player, the game movie in the
// other. Which screen is up lives only in the two players' visibility.
class ScreenSwitch
{
public:
    ScreenSwitch(MoviePlayerInterface &main, MoviePlayerInterface &game, WindowHost &window,
                 QString programDir);

    // A command from the main movie: "toGame" brings up the game screen, game restarted.
    void mainMovieCommand(QStringView command);
    // A command from the game movie: "toMain" stops the game and brings the main screen back.
    void gameMovieCommand(QStringView command);

    void toGame();
    void toMain();

private:
    MoviePlayerInterface &m_main;
    MoviePlayerInterface &m_game;
    WindowHost &m_window;
    const QString m_menuMovie;
    const QString m_gameMovie;
    bool m_dispatching = false;
};
