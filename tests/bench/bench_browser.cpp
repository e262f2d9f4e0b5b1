// Our program against a browser tab: Debian's Chromium showing the same four movies with the
// same runtime at the same places in a 746 x 452 app window. Measured from outside, as a user
// sees it: the time from process start to the main movie's pixels on screen, the PSS and the
// private memory of the whole process tree 3 s later, the tree's CPU over 10 s, and then the
// frames a second that reach the screen, counted from it over 3 s; with the animated main movie
// also the tree's CPU with a window manager, the window shown and then minimised. With four
// static movies, with an animated main
// movie, with an animated movie hidden behind the main one, with a rich main movie (gradients
// and pictures overlapping, all moving, at 60 frames a second), and with each movie given on
// the command line as the main movie. The two programs take turns over the runs; medians and
// ratios (ours / Chromium) are printed. Chromium comes with QUELLARA_BENCH=1 scripts/setup.sh.
// Run under X, not as root:
//   tests/with-x.sh build/default/tests/bench/bench_browser [runs] [main-movie.swf ...]
#include "fileserver.h"
#include "median.h"
#include "processtree.h"

#include <swfwriter.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <QFileInfo>
#include <QPainter>
#include <QRandomGenerator>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <functional>

namespace {

const QColor mainColour(0x20, 0x60, 0xa0);
const QSize windowSize(746, 452);

// The four movies where the program puts them: name, place in the window, shown.
struct Place
{
    const char *file;
    QRect rect;
    bool shown;
    bool windowless;
};
const Place places[] = {
    { "menu.swf", QRect(0, 0, 746, 50), true, true },
    { "quellara.swf", QRect(3, 50, 740, 400), true, false },
    { "game.swf", QRect(3, 50, 740, 400), false, false },
    { "LCPng.swf", QRect(542, 1000, 217, 133), false, true },
};

bool writeStatic(const QString &path, QSize size, QColor colour)
{
    Swf::Movie movie(size.width(), size.height(), 24, colour);
    movie.timeline().place(movie.defineRect(QRect(10, 10, 40, 20), Qt::white), 1);
    movie.timeline().actions(Swf::Actions().stop()).showFrame();
    return movie.write(path);
}

// A main movie that moves 60 squares every frame, at 60 frames a second.
bool writeAnimated(const QString &path)
{
    Swf::Movie movie(740, 400, 60, mainColour);
    Swf::Timeline &t = movie.timeline();
    const int square = movie.defineRect(QRect(0, 0, 24, 24), Qt::white);
    constexpr int count = 60, frames = 120;
    for (int i = 0; i < count; ++i)
        t.place(square, i + 1, (i * 37) % 700, (i * 53) % 360);
    for (int f = 0; f < frames; ++f) {
        for (int i = 0; i < count; ++i)
            t.move(i + 1, (i * 37 + f * 5) % 716, (i * 53 + f * 3) % 376);
        t.showFrame();
    }
    return movie.write(path);
}

// A main movie like rich vector animation: 24 gradient-filled rectangles and 8 pictures,
// overlapping, every one of them moving every frame, at 60 frames a second.
bool writeRich(const QString &path)
{
    Swf::Movie movie(740, 400, 60, mainColour);
    Swf::Timeline &t = movie.timeline();
    QRandomGenerator random(20); // the same movie every time
    struct Mover
    {
        int x, y, dx, dy, w, h;
    };
    QList<Mover> movers;
    auto colour
        = [&] { return QColor::fromHsv(random.bounded(360), 160 + random.bounded(96), 255); };
    for (int i = 0; i < 24; ++i) {
        const int w = 120 + random.bounded(160), h = 80 + random.bounded(100);
        const int shape = movie.defineGradientRect(QRect(0, 0, w, h), colour(), colour());
        movers.append({ random.bounded(740 - w), random.bounded(400 - h),
                        random.bounded(1, 6) * (i % 2 ? 1 : -1), random.bounded(1, 4), w, h });
        t.place(shape, int(movers.size()), movers.last().x, movers.last().y);
    }
    for (int i = 0; i < 8; ++i) {
        QImage picture(200, 150, QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&picture);
        QLinearGradient gradient(0, 0, 200, 150);
        gradient.setColorAt(0, colour());
        gradient.setColorAt(1, colour());
        painter.fillRect(picture.rect(), gradient);
        for (int d = 0; d < 12; ++d) {
            painter.setBrush(colour());
            painter.drawEllipse(QPoint(random.bounded(200), random.bounded(150)), 20, 20);
        }
        painter.end();
        const int shape = movie.defineBitmap(picture);
        movers.append({ random.bounded(540), random.bounded(250), random.bounded(1, 5),
                        random.bounded(1, 5) * (i % 2 ? 1 : -1), 200, 150 });
        t.place(shape, int(movers.size()), movers.last().x, movers.last().y);
    }
    t.showFrame();
    for (int f = 1; f < 240; ++f) {
        for (int i = 0; i < movers.size(); ++i) {
            Mover &m = movers[i];
            if (m.x + m.dx < 0 || m.x + m.dx + m.w > 740)
                m.dx = -m.dx;
            if (m.y + m.dy < 0 || m.y + m.dy + m.h > 400)
                m.dy = -m.dy;
            m.x += m.dx;
            m.y += m.dy;
            t.move(i + 1, m.x, m.y);
        }
        t.showFrame();
    }
    return movie.write(path);
}

// The browser's page: the same runtime, a player per movie with the settings the program's
// page gives them.
QByteArray browserPage()
{
    QByteArray players;
    for (const Place &p : places) {
        players += QStringLiteral("  add('%1', %2, %3, %4, %5, %6, %7);\n")
                       .arg(p.file)
                       .arg(p.rect.x())
                       .arg(p.rect.y())
                       .arg(p.rect.width())
                       .arg(p.rect.height())
                       .arg(p.shown ? "true" : "false")
                       .arg(p.windowless ? "true" : "false")
                       .toUtf8();
    }
    return "<!DOCTYPE html><html><head><meta charset='utf-8'><style>"
           "html,body{margin:0;padding:0;width:100%;height:100%;overflow:hidden;"
           "background:#eb5293}.p{position:absolute;display:block}"
           ".h{visibility:hidden}</style>"
           "<script>window.RufflePlayer={config:{polyfills:false,logLevel:'error'}};</script>"
           "<script src='runtime/ruffle.js'></script></head><body><script>\n"
           "const runtime = window.RufflePlayer.newest();\n"
           "function add(file, x, y, w, h, shown, windowless) {\n"
           "  const e = runtime.createPlayer();\n"
           "  e.className = shown ? 'p' : 'p h';\n"
           "  Object.assign(e.style, { left: x + 'px', top: y + 'px', width: w + 'px',"
           " height: h + 'px' });\n"
           "  document.body.appendChild(e);\n"
           "  e.ruffle().load({ url: 'modules/' + file, autoplay: 'on', unmuteOverlay: 'hidden',"
           " splashScreen: false, preloader: false, contextMenu: 'off',"
           " wmode: windowless ? 'transparent' : 'window', quality: 'high', scale: 'showAll',"
           " allowScriptAccess: true, warnOnUnsupportedContent: false, logLevel: 'error' });\n"
           "}\n"
        + players + "</script></body></html>";
}

struct Figures
{
    double start = -1, pssMb = 0, privateMb = 0, cpuPercent = 0, framesPerSecond = 0;
    // With a window manager: the window shown, then minimised.
    double shownCpuPercent = 0, minimisedCpuPercent = 0;
};

// Ends the process and everything it started.
void endTree(QProcess &process)
{
    for (qint64 pid : ProcessTree::descendants(process.processId()))
        ::kill(pid_t(pid), SIGKILL);
    process.waitForFinished(5000);
}

// How many different pictures the screen shows a second at its centre, within the main movie
// in either window, counted over the time given.
double framesShown(int milliseconds)
{
    QScreen *screen = QGuiApplication::primaryScreen();
    const QRect area(screen->geometry().center() - QPoint(180, 100), QSize(360, 200));
    QImage last;
    int changes = 0;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds) {
        QImage shot
            = screen->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
        if (shot != last)
            ++changes;
        last = std::move(shot);
    }
    return double(changes - 1) * 1000.0 / double(timer.elapsed());
}

// The tree's CPU over seconds, in % of a core.
double cpuOver(const QProcess &process, int seconds)
{
    const double before = ProcessTree::cpuSeconds(process.processId());
    QTest::qWait(seconds * 1000);
    return (ProcessTree::cpuSeconds(process.processId()) - before) * 100.0 / seconds;
}

// Under a window manager started now, the tree's CPU with its windows shown and then with them
// minimised; false where no window of it could be minimised.
bool measureMinimised(const QProcess &process, Figures &f)
{
    QProcess manager;
    manager.start(QStringLiteral("openbox"), { QStringLiteral("--sm-disable") });
    if (!manager.waitForStarted())
        return false;
    QTest::qWait(2000);
    f.shownCpuPercent = cpuOver(process, 10);
    QProcess search;
    search.start(QStringLiteral("xdotool"),
                 { "search", "--onlyvisible", "--pid", QString::number(process.processId()) });
    search.waitForFinished();
    const QStringList windows
        = QString::fromLatin1(search.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    for (const QString &window : windows)
        QProcess::execute(QStringLiteral("xdotool"), { "windowminimize", window });
    QTest::qWait(2000);
    f.minimisedCpuPercent = cpuOver(process, 10);
    manager.kill();
    manager.waitForFinished();
    return !windows.isEmpty();
}

// Starts a program, waits for the main movie at the screen's centre (where both windows have
// the main movie): its colour where that is known, else anything but what was there before
// the program, for a few seconds more. Then measures.
Figures measure(const QString &program, const QStringList &arguments, const QString &home,
                bool knownColour, bool minimise)
{
    Figures f;
    QProcess process;
    // What either says on its way is not ours to show.
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home + "/data");
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + "/config");
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home + "/cache");
    process.setProcessEnvironment(environment);
    const QPoint centre = QGuiApplication::primaryScreen()->geometry().center();
    QElapsedTimer sinceStart;
    sinceStart.start();
    auto centreColour = [&] {
        const QImage shot = QGuiApplication::primaryScreen()
                                ->grabWindow(0, centre.x(), centre.y(), 1, 1)
                                .toImage();
        return QColor(shot.pixel(0, 0));
    };
    const QColor was = centreColour();
    process.start(program, arguments);
    if (!process.waitForStarted())
        return f;
    auto drawn = [&] {
        const QColor now = centreColour();
        return knownColour ? now == mainColour : now != was;
    };
    while (!drawn() && sinceStart.elapsed() < 60000)
        QTest::qWait(5); // serving the browser meanwhile
    if (sinceStart.elapsed() >= 60000) {
        // What the screen showed instead, for whoever looks into it.
        QGuiApplication::primaryScreen()->grabWindow(0).save(home + "/../bench-browser-screen.png");
        endTree(process);
        return f;
    }
    f.start = double(sinceStart.elapsed()) / 1000.0;
    QTest::qWait(knownColour ? 3000 : 6000);
    f.pssMb = double(ProcessTree::totalPssKb(process.processId())) / 1024.0;
    f.privateMb = double(ProcessTree::totalPrivateKb(process.processId())) / 1024.0;
    f.cpuPercent = cpuOver(process, 10);
    f.framesPerSecond = framesShown(3000);
    if (minimise && !measureMinimised(process, f))
        std::printf("no window of %s to minimise\n", qPrintable(program));
    endTree(process);
    return f;
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
    QStringList given; // movies to measure as the main movie
    for (int i = 2; i < argc; ++i)
        given << QFileInfo(QString::fromLocal8Bit(argv[i])).absoluteFilePath();
    const QString chromium = QStandardPaths::findExecutable(QStringLiteral("chromium"));
    if (chromium.isEmpty()) {
        std::printf("Chromium is missing: QUELLARA_BENCH=1 scripts/setup.sh\n");
        return 1;
    }

    // One folder for both: the program with its runtime and movies, which the browser's page
    // is served from too.
    QTemporaryDir root;
    const QDir built(QStringLiteral(QUELLARA_DIR));
    const QString dir = root.filePath("program");
    QDir().mkpath(dir + "/modules/SaveFiles");
    QDir().mkpath(dir + "/runtime");
    bool ready = QFile::copy(built.filePath("quellara"), dir + "/quellara");
    for (const QString &name : QDir(built.filePath("runtime")).entryList(QDir::Files))
        ready = QFile::copy(built.filePath("runtime/" + name), dir + "/runtime/" + name) && ready;
    QFile page(dir + "/bench.html");
    ready = page.open(QIODevice::WriteOnly) && page.write(browserPage()) > 0 && ready;
    page.close();
    // What each run plays: four static movies, or one of them another movie.
    using Writer = std::function<bool(const QString &path)>;
    struct Mode
    {
        QString name;
        QString file; // the one not static
        Writer write;
        bool knownColour = true; // the main movie's colour shows at the screen's centre
    };
    QList<Mode> modes = {
        { "four static movies", QString(), Writer() },
        { "an animated main movie", "quellara.swf", writeAnimated },
        { "an animated hidden movie", "game.swf", writeAnimated },
        { "a rich main movie", "quellara.swf", writeRich, false },
    };
    for (const QString &movie : given) {
        modes.append({ QFileInfo(movie).fileName() + " as the main movie", "quellara.swf",
                       [movie](const QString &path) {
                           QFile::remove(path);
                           return QFile::copy(movie, path);
                       },
                       false });
    }
    auto writeMovies = [&](const Mode &mode) {
        bool written = true;
        for (const Place &p : places) {
            const QString path = dir + "/modules/" + p.file;
            const QColor colour = p.file == QString("quellara.swf") ? mainColour : Qt::lightGray;
            written = (p.file == mode.file ? mode.write(path)
                                           : writeStatic(path, p.rect.size(), colour))
                && written;
        }
        return written;
    };
    FileServer server(dir);
    if (!ready || !server.isListening()) {
        std::printf("could not prepare the program's folder\n");
        return 1;
    }

    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const QPoint at = screen.center() - QRect(QPoint(), windowSize).center();
    const QString url = QStringLiteral("http://127.0.0.1:%1/bench.html").arg(server.serverPort());
    auto browserArguments = [&](const QString &profile) {
        return QStringList {
            "--app=" + url,
            QStringLiteral("--window-size=%1,%2").arg(windowSize.width()).arg(windowSize.height()),
            QStringLiteral("--window-position=%1,%2").arg(at.x()).arg(at.y()),
            "--user-data-dir=" + profile,
            "--no-first-run",
            "--no-default-browser-check",
            "--disable-background-networking",
            "--disable-component-update",
            "--password-store=basic",
            // Its players may make sound without a click, as the program's do.
            "--autoplay-policy=no-user-gesture-required",
        };
    };

    QList<double> oursStart, theirsStart, oursPss, theirsPss, oursPrivate, theirsPrivate;
    QList<double> oursShown, oursMinimised, theirsShown, theirsMinimised;
    QList<QList<double>> oursCpu(modes.size()), theirsCpu(modes.size());
    QList<QList<double>> oursFrames(modes.size()), theirsFrames(modes.size());
    for (qsizetype m = 0; m < modes.size(); ++m) {
        const bool animated = !modes[m].file.isEmpty();
        const bool knownColour = modes[m].knownColour;
        const bool minimise = modes[m].name == QStringLiteral("an animated main movie");
        if (!writeMovies(modes[m])) {
            std::printf("could not write the movies\n");
            return 1;
        }
        for (int run = 0; run < runs; ++run) {
            QTemporaryDir home;
            const Figures ours = measure(dir + "/quellara", {}, home.path(), knownColour, minimise);
            const Figures theirs = measure(chromium, browserArguments(home.filePath("chromium")),
                                           home.path(), knownColour, minimise);
            if (ours.start < 0 || theirs.start < 0) {
                std::printf("%s never showed the main movie\n",
                            ours.start < 0 ? "the program" : "Chromium");
                return 1;
            }
            std::printf("%s, run %d: ours %.2f s, %.0f MB (%.0f MB private), %.0f %%, %.0f "
                        "frames/s; Chromium %.2f s, %.0f MB (%.0f MB private), %.0f %%, %.0f "
                        "frames/s\n",
                        qPrintable(modes[m].name), run + 1, ours.start, ours.pssMb, ours.privateMb,
                        ours.cpuPercent, ours.framesPerSecond, theirs.start, theirs.pssMb,
                        theirs.privateMb, theirs.cpuPercent, theirs.framesPerSecond);
            if (minimise) {
                std::printf("  with a window manager, shown then minimised: ours %.1f %% then "
                            "%.1f %%; Chromium %.1f %% then %.1f %%\n",
                            ours.shownCpuPercent, ours.minimisedCpuPercent, theirs.shownCpuPercent,
                            theirs.minimisedCpuPercent);
                oursShown << ours.shownCpuPercent;
                oursMinimised << ours.minimisedCpuPercent;
                theirsShown << theirs.shownCpuPercent;
                theirsMinimised << theirs.minimisedCpuPercent;
            }
            std::fflush(stdout);
            if (!animated) {
                oursStart << ours.start;
                theirsStart << theirs.start;
                oursPss << ours.pssMb;
                theirsPss << theirs.pssMb;
                oursPrivate << ours.privateMb;
                theirsPrivate << theirs.privateMb;
            }
            oursCpu[m] << ours.cpuPercent;
            theirsCpu[m] << theirs.cpuPercent;
            oursFrames[m] << ours.framesPerSecond;
            theirsFrames[m] << theirs.framesPerSecond;
        }
    }
    auto line = [](const char *what, const char *unit, const QList<double> &ours,
                   const QList<double> &theirs) {
        std::printf("%s: ours %.2f %s, Chromium %.2f %s, ratio %.2f\n", what, median(ours), unit,
                    median(theirs), unit, median(ours) / median(theirs));
    };
    std::printf("%d cores, medians of %d runs each\n", QThread::idealThreadCount(), runs);
    line("start to the main movie's pixels", "s", oursStart, theirsStart);
    line("PSS of the process tree 3 s later", "MB", oursPss, theirsPss);
    line("private memory of the process tree 3 s later", "MB", oursPrivate, theirsPrivate);
    if (!oursShown.isEmpty()) {
        std::printf("CPU of the tree minimised against shown, an animated main movie: ours %.1f "
                    "%% of %.1f %% (%.2f), Chromium %.1f %% of %.1f %% (%.2f)\n",
                    median(oursMinimised), median(oursShown),
                    median(oursMinimised) / median(oursShown), median(theirsMinimised),
                    median(theirsShown), median(theirsMinimised) / median(theirsShown));
    }
    for (qsizetype m = 0; m < modes.size(); ++m) {
        line(qPrintable(QStringLiteral("CPU of the tree over 10 s, %1").arg(modes[m].name)),
             "% of a core", oursCpu[m], theirsCpu[m]);
        if (!modes[m].file.isEmpty() && modes[m].file == "quellara.swf") {
            line(qPrintable(QStringLiteral("frames shown a second, %1").arg(modes[m].name)),
                 "frames/s", oursFrames[m], theirsFrames[m]);
        }
    }
    return 0;
}
