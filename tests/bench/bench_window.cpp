// The program with the demo movies, started as a user starts it. Prints the time from process
// start to the window's first frame with its movies drawn, and the total PSS of the process
// tree while they play. Run: tests/with-x.sh build/default/tests/bench/bench_window   (not as root)
#include "processtree.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const QRect window(screen.center() - QRect(0, 0, 746, 452).center(), QSize(746, 452));
    // The demo's main screen and title strip colours, where their movies draw them.
    const QPoint playArea = window.topLeft() + QPoint(100, 400);
    const QPoint titleStrip = window.topLeft() + QPoint(300, 5);
    const QColor mainScreen(0xfd, 0xe4, 0xef);
    const QColor strip(0xb8, 0x2f, 0x6e);

    QProcess program;
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // A first start: no shared objects yet, so the demo's start count draws no dots over the
    // pixel looked at.
    QTemporaryDir data;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_DATA_HOME"), data.path());
    program.setProcessEnvironment(environment);
    QElapsedTimer sinceStart;
    sinceStart.start();
    program.start(QStringLiteral(QUELLARA_DIR "/quellara"), {});
    if (!program.waitForStarted())
        return 1;
    auto drawn = [&] {
        const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        return QColor(shot.pixel(playArea)) == mainScreen
            && QColor(shot.pixel(titleStrip)) == strip;
    };
    while (!drawn() && sinceStart.elapsed() < 60000)
        QTest::qWait(5);
    const double firstFrame = double(sinceStart.elapsed()) / 1000.0;
    if (firstFrame >= 60) {
        std::printf("the window never showed its movies\n");
        return 1;
    }
    QTest::qWait(3000);
    int unreadable = 0;
    const qint64 pss = ProcessTree::totalPssKb(program.processId(), &unreadable);
    program.kill();
    program.waitForFinished();
    std::printf("start to the first frame with the demo movies: %.2f s\n", firstFrame);
    std::printf("total PSS of the process tree while playing: %.1f MB%s\n", double(pss) / 1024.0,
                unreadable ? " (some processes unreadable)" : "");
    return 0;
}
