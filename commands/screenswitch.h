#pragma once

#include <QString>

class MoviePlayerInterface;
class WindowHost;

// The two screens of the play area: the main movie in one player, the game movie in the
// other. Which screen is up lives only in the two players' visibility.
class ScreenSwitch
{
public:
    // The game player is cleared with the menu movie, then given the game movie (both paths
    // absolute), so that the later of two loads in a row always plays.
    ScreenSwitch(MoviePlayerInterface &main, MoviePlayerInterface &game, WindowHost &window,
                 QString menuMovie, QString gameMovie);

    // A command from the main movie: "toGame" brings up the game screen, game restarted.
    void mainMovieCommand(QStringView command);
    // A command from the game movie: "toMain" stops the game and brings the main screen back.
    void gameMovieCommand(QStringView command);

private:
    void toGame();
    void toMain();

    MoviePlayerInterface &m_main;
    MoviePlayerInterface &m_game;
    WindowHost &m_window;
    const QString m_menuMovie;
    const QString m_gameMovie;
    bool m_dispatching = false;
};
