// Long play: movies that switch screens as fast as they can (the main movie asks for "toGame"
// every third frame, also while hidden; the game asks for "toMain" on its second frame) in a
// copy of the program, for a given time (default 10 minutes). Prints the total PSS of the
// process tree every 10 s, the switches, and the memory kept per switch after the first minute.
// Run, not as root: tests/with-x.sh build/default/tests/bench/bench_soak [seconds [main [game]]]
// where main is the main movie's frames per "toGame" (3) and game the game's frames before its
// "toMain" (2), both at 24 fps.
#include "processtree.h"

#include <swfwriter.h>

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

namespace {

// The saver counts the game's starts, which the game tells it of over LocalConnection: one
// empty picture per start.
bool writeMovies(const QDir &modules, int mainFrames, int gameFrames)
{
    Swf::Movie menu(746, 50, 24, Qt::black);
    menu.timeline().actions(Swf::Actions().stop()).showFrame();

    Swf::Movie main(740, 400, 24, Qt::darkBlue);
    for (int frame = 1; frame < mainFrames; ++frame)
        main.timeline().showFrame();
    main.timeline().actions(Swf::Actions().fscommand("toGame")).showFrame();

    Swf::Movie game(740, 400, 24, Qt::darkGreen);
    game.timeline()
        .actions(
            Swf::Actions()
                .newObject("lc", "LocalConnection")
                .callMethod(QString(), "lc", "send", { Swf::Text("_soak"), Swf::Text("started") }))
        .showFrame();
    for (int frame = 2; frame < gameFrames; ++frame)
        game.timeline().showFrame();
    game.timeline().actions(Swf::Actions().fscommand("toMain").stop()).showFrame();

    Swf::Actions started;
    started.increment("n").fscommand("savePic",
                                     Swf::Text("s") + Swf::Text::variable("n") + Swf::Text(";00"));
    Swf::Movie saver(217, 133, 24, Qt::white);
    saver.timeline()
        .actions(Swf::Actions()
                     .newObject("lc", "LocalConnection")
                     .defineMethod("lc", "started", {}, started)
                     .callMethod(QString(), "lc", "connect", { Swf::Text("_soak") })
                     .stop())
        .showFrame();
    return menu.write(modules.filePath("menu.swf")) && main.write(modules.filePath("quellara.swf"))
        && game.write(modules.filePath("game.swf")) && saver.write(modules.filePath("LCPng.swf"));
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const int seconds = argc > 1 ? QByteArray(argv[1]).toInt() : 600;
    const int mainFrames = argc > 2 ? qMax(1, QByteArray(argv[2]).toInt()) : 3;
    const int gameFrames = argc > 3 ? qMax(2, QByteArray(argv[3]).toInt()) : 2;

    QTemporaryDir root;
    const QDir built(QStringLiteral(QUELLARA_DIR));
    const QDir program(root.path());
    program.mkpath("modules/SaveFiles");
    program.mkpath("runtime");
    QFile::copy(built.filePath("quellara"), program.filePath("quellara"));
    for (const QString &name : QDir(built.filePath("runtime")).entryList(QDir::Files))
        QFile::copy(built.filePath("runtime/" + name), program.filePath("runtime/" + name));
    if (!writeMovies(QDir(program.filePath("modules")), mainFrames, gameFrames))
        return 1;

    QProcess quellara;
    quellara.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_DATA_HOME", root.filePath("data"));
    quellara.setProcessEnvironment(environment);
    quellara.start(program.filePath("quellara"), {});
    if (!quellara.waitForStarted())
        return 1;

    const QDir saved(program.filePath("modules/SaveFiles"));
    std::printf("%8s %10s %10s\n", "seconds", "PSS MB", "switches");
    QElapsedTimer clock;
    clock.start();
    qint64 pssAtMinute = -1;
    qsizetype switchesAtMinute = 0;
    qint64 pss = 0;
    qsizetype switches = 0;
    for (int sample = 1; sample * 10 <= seconds; ++sample) {
        while (clock.elapsed() < qint64(sample) * 10000)
            QTest::qWait(100);
        if (quellara.state() != QProcess::Running) {
            std::printf("the program ended\n");
            return 1;
        }
        pss = ProcessTree::totalPssKb(quellara.processId());
        switches = saved.entryList(QDir::Files).size();
        std::printf("%8d %10.1f %10lld\n", sample * 10, double(pss) / 1024.0, qlonglong(switches));
        std::fflush(stdout);
        if (sample == 6) {
            pssAtMinute = pss;
            switchesAtMinute = switches;
        }
    }
    quellara.kill();
    quellara.waitForFinished();
    std::printf("switches per second: %.1f\n", double(switches) / seconds);
    if (pssAtMinute > 0 && switches > switchesAtMinute) {
        std::printf("PSS growth after the first minute: %.1f %%\n",
                    100.0 * double(pss - pssAtMinute) / double(pssAtMinute));
        std::printf("memory kept per switch after the first minute: %.1f KB\n",
                    double(pss - pssAtMinute) / double(switches - switchesAtMinute));
    }
    return 0;
}
