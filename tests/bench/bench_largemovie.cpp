// The program with a main movie that inflates to 250 MB (zlib, then LZMA) beside the same
// program with a small one, started as a user starts it, each run in turn. Prints for each the
// time from process start to the window on the screen with the title strip drawn, the time
// from a click on the title strip's Close to the program's end, and the process tree's PSS.
// Run: tests/with-x.sh build/default/tests/bench/bench_largemovie [runs]   (not as root; needs
// xdotool)
#include "largemovie.h"
#include "median.h"
#include "processtree.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <algorithm>
#include <cstdio>

namespace {

struct Run
{
    double shown = -1; // s from the start
    double closed = -1; // s from the click on Close
    double pssMb = 0;
};

Run runOnce(const QString &folder)
{
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const QRect window(screen.center() - QRect(0, 0, 746, 452).center(), QSize(746, 452));
    const QPoint titleStrip = window.topLeft() + QPoint(300, 5);
    const QColor strip(0xb8, 0x2f, 0x6e);
    const QPoint closeButton = window.topLeft() + QPoint(721, 25);
    QTemporaryDir data;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_DATA_HOME"), data.path());
    QProcess program;
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    Run run;
    QElapsedTimer clock;
    clock.start();
    program.start(folder + "/quellara", {});
    if (!program.waitForStarted())
        return run;
    auto shown = [&] {
        const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        return QColor(shot.pixel(titleStrip)) == strip;
    };
    while (!shown() && clock.elapsed() < 60000)
        QTest::qWait(5);
    run.shown = double(clock.elapsed()) / 1000.0;
    QTest::qWait(1000);
    int unreadable = 0;
    run.pssMb = double(ProcessTree::totalPssKb(program.processId(), &unreadable)) / 1024.0;
    clock.restart();
    QProcess::execute("xdotool",
                      { "mousemove", QString::number(closeButton.x()),
                        QString::number(closeButton.y()), "click", "1" });
    if (program.waitForFinished(60000))
        run.closed = double(clock.elapsed()) / 1000.0;
    program.kill();
    program.waitForFinished();
    return run;
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 3;
    QTemporaryDir root;
    const QDir built(QStringLiteral(QUELLARA_DIR));
    const QByteArray body = largeMovieBody(qsizetype(250) * 1024 * 1024, 0x2060a0);
    const QList<std::pair<const char *, QByteArray>> movies {
        { "the demo's main movie", QByteArray() },
        { "a 250 KB movie inflating to 250 MB (zlib)", zlibMovie(body) },
        { "the same in LZMA", lzmaSwf(10, body) },
    };
    QStringList folders;
    for (qsizetype i = 0; i < movies.size(); ++i) {
        const QString folder = root.filePath(QString::number(i));
        for (const char *sub : { "runtime", "modules" }) {
            QDir().mkpath(folder + "/" + sub);
            for (const QString &name : QDir(built.filePath(sub)).entryList(QDir::Files))
                QFile::copy(built.filePath(QString(sub) + "/" + name),
                            folder + "/" + sub + "/" + name);
        }
        QDir().mkpath(folder + "/modules/SaveFiles");
        QFile::copy(built.filePath("quellara"), folder + "/quellara");
        if (!movies[i].second.isEmpty()) {
            QFile main(folder + "/modules/quellara.swf");
            if (!main.open(QIODevice::WriteOnly | QIODevice::Truncate)
                || main.write(movies[i].second) != movies[i].second.size())
                return 1;
        }
        folders << folder;
    }
    QList<QList<Run>> results(movies.size());
    for (int r = 0; r < runs; ++r) {
        for (qsizetype i = 0; i < movies.size(); ++i)
            results[i].append(runOnce(folders[i]));
    }
    for (qsizetype i = 0; i < movies.size(); ++i) {
        QList<double> shown, closed, pss;
        for (const Run &run : results[i]) {
            shown << run.shown;
            closed << run.closed;
            pss << run.pssMb;
        }
        std::printf("%s (%lld KB): window shown %.2f s after the start, program ended %.2f s "
                    "after Close, PSS %.0f MB (medians of %d)\n",
                    movies[i].first,
                    qlonglong(QFileInfo(folders[i] + "/modules/quellara.swf").size() / 1024),
                    median(shown), median(closed), median(pss), runs);
    }
    return 0;
}
