// Four players on one stage, laid out as the shell's window, each playing a small looping
// movie. Prints (a) the time from process start until every player has issued its first
// command and (b) the total PSS of the process tree while they play.
// Run: tests/with-x.sh build/default/tests/bench/bench_player   (not as root)
#include "processtree.h"

#include <movieplayer.h>
#include <stage.h>
#include <stagepage.h>
#include <stageserver.h>
#include <swfwriter.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

int main(int argc, char **argv)
{
    StagePage::prepareApplication();
    QApplication app(argc, argv);

    QTemporaryDir content;
    StageServer::setContentRoot(content.path());
    const QStringList names = { "menu", "main", "game", "saver" };
    for (const QString &name : names) {
        Swf::Movie movie(100, 100, 30, Qt::white);
        // Two frames at 30 fps: the actions sit on the first, so each loop raises n and issues one
        // command, nominally 15 a second.
        movie.timeline()
            .place(movie.defineRect(QRect(10, 10, 80, 80), Qt::darkGreen), 1)
            .actions(Swf::Actions().increment("n").fscommand(name, Swf::Text::variable("n")))
            .showFrame()
            .showFrame();
        movie.write(content.filePath(name + ".swf"));
    }

    QWidget window;
    window.setFixedSize(746, 452);
    // Each entry says whether the player is windowed, and where it goes. The second and third
    // share one rectangle; the fourth starts at y 1000, below the 452 pixel high window.
    const QList<std::pair<bool, QRect>> layout = { { false, QRect(0, 0, 746, 50) },
                                                   { true, QRect(3, 50, 740, 400) },
                                                   { true, QRect(3, 50, 740, 400) },
                                                   { false, QRect(542, 1000, 217, 133) } };
    QList<MoviePlayer *> players;
    // Counts the players that have yet to issue a first command; the connections below lower it
    // and the wait loop watches it.
    int waiting = int(layout.size());
    double allCommanded = 0;
    for (const auto &[windowed, rect] : layout) {
        MoviePlayer *p = windowed ? static_cast<MoviePlayer *>(new WindowedMoviePlayer(&window))
                                  : new WindowlessMoviePlayer(&window);
        p->setGeometry(rect);
        // One flag per player, held by the lambda's copy of the pointer so it outlives this pass
        // of the loop. The movies repeat their command, and without the flag one busy player could
        // bring the count to zero alone.
        auto first = std::make_shared<bool>(true);
        QObject::connect(p, &MoviePlayer::FSCommand, &app, [&, first] {
            // std::exchange yields true only on a player's first command; later ones stop there
            // and leave waiting alone. The fourth first command takes it from 1 to 0 and records
            // the time.
            if (std::exchange(*first, false) && --waiting == 0)
                allCommanded = ProcessTree::secondsSinceStart();
        });
        players.append(p);
    }
    // The last two players are hidden but still counted in waiting, so the start is complete only
    // once they too have issued a command.
    players[2]->setVisible(false);
    players[3]->setVisible(false);
    new Stage(&window);
    // Names and layout are paired by index, so both lists must keep the same order and length.
    for (int i = 0; i < players.size(); ++i)
        players[i]->setMovie(content.filePath(names[i] + ".swf"));
    window.show();

    QElapsedTimer limit;
    limit.start();
    while (waiting > 0 && limit.elapsed() < 60000)
        app.processEvents(QEventLoop::WaitForMoreEvents, 50);
    if (waiting > 0) {
        // With waiting at 1, for example, this reports 3 of 4.
        std::printf("only %d of 4 players issued a command within 60 s\n", 4 - waiting);
        return 1;
    }
    // Lets the movies play for three seconds before memory is read; the start time was already
    // taken, so this does not add to it.
    QTimer::singleShot(3000, &app, &QApplication::quit);
    app.exec();
    int unreadable = 0;
    // PSS splits shared pages among the processes that map them, so the sum over the tree does not
    // count them repeatedly.
    const qint64 pss = ProcessTree::totalPssKb(getpid(), &unreadable);
    std::printf("start to every player's first command: %.2f s\n", allCommanded);
    std::printf(
        "total PSS of the process tree while playing: %.1f MB%s\n", double(pss) / 1024.0,
        unreadable ? qPrintable(QStringLiteral(" (%1 processes unreadable)").arg(unreadable)) : "");
    return 0;
}
