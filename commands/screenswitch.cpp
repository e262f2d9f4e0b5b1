#include "screenswitch.h"

#include "commandname.h"
#include "windowhost.h"

#include <movieplayerinterface.h>

ScreenSwitch::ScreenSwitch(MoviePlayerInterface &main, MoviePlayerInterface &game,
                           WindowHost &window, QString menuMovie, QString gameMovie)
    : m_main(main)
    , m_game(game)
    , m_window(window)
    , m_menuMovie(std::move(menuMovie))
    , m_gameMovie(std::move(gameMovie))
{
}

void ScreenSwitch::mainMovieCommand(QStringView command)
{
    if (commandIs(command, u"toGame"))
        toGame();
}

void ScreenSwitch::gameMovieCommand(QStringView command)
{
    if (commandIs(command, u"toMain"))
        toMain();
}

void ScreenSwitch::toGame()
{
    m_main.setVisible(false);
    m_game.stop();
    m_game.setMovie(QString());
    m_game.loadMovie(0, m_menuMovie);
    m_game.loadMovie(0, m_gameMovie);

    // A "toGame" that arrives while an earlier one dispatches has restarted the game above;
    // the earlier call shows it when its dispatch returns. Dispatching again from here would
    // let a movie that repeats the command nest calls without bound.
    if (m_dispatching)
        return;
    m_dispatching = true;
    struct Reset
    {
        bool &flag;
        ~Reset() { flag = false; }
    } reset { m_dispatching };
    m_window.processPendingEvents();

    if (m_window.isClosing())
        return;
    m_game.setVisible(true);
}

void ScreenSwitch::toMain()
{
    m_game.stop();
    m_game.setVisible(false);
    m_main.setVisible(true);
}
