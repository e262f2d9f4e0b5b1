// Our program against a browser tab: Debian's Chromium showing the same four movies with the
// same runtime at the same places in a 746 x 452 app window. Measured from outside, as a user
// sees it: the time from process start to the main movie's pixels on screen, the PSS of the
// whole process tree 3 s later, and the tree's CPU over 10 s, with four static movies, with an
// animated main movie, and with an animated movie hidden behind the main one. The two programs
// take turns over the runs; medians and ratios (ours / Chromium) are printed. Chromium comes
// with QUELLARA_BENCH=1 scripts/setup.sh.
// Run under X, not as root: tests/with-x.sh build/default/tests/bench/bench_browser [runs]
#include "processtree.h"

#include <swfwriter.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <iterator>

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

// Serves the folder over HTTP on the loopback, as a web server would for the browser.
class FileServer : public QTcpServer
{
public:
    explicit FileServer(const QString &root)
        : m_root(root)
    {
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { serve(socket); });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        listen(QHostAddress::LocalHost);
    }

private:
    void serve(QTcpSocket *socket)
    {
        const QByteArray request = socket->readAll();
        QString path = QString::fromUtf8(request.split(' ').value(1)).section('?', 0, 0);
        QFile file(m_root + QDir::cleanPath(path));
        QByteArray type = "application/octet-stream";
        if (path.endsWith(".html"))
            type = "text/html";
        else if (path.endsWith(".js"))
            type = "text/javascript";
        else if (path.endsWith(".wasm"))
            type = "application/wasm";
        else if (path.endsWith(".swf"))
            type = "application/x-shockwave-flash";
        if (path.contains("..") || !file.open(QIODevice::ReadOnly)) {
            socket->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
            return;
        }
        const QByteArray body = file.readAll();
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: " + type
                      + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n");
        socket->write(body);
    }
    QString m_root;
};

struct Figures
{
    double start = -1, pssMb = 0, cpuPercent = 0;
};

// Ends the process and everything it started.
void endTree(QProcess &process)
{
    for (qint64 pid : ProcessTree::descendants(process.processId()))
        ::kill(pid_t(pid), SIGKILL);
    process.waitForFinished(5000);
}

// Starts a program, waits for the main movie's colour at the screen's centre (where both
// windows have the main movie), then measures.
Figures measure(const QString &program, const QStringList &arguments, const QString &home)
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
    process.start(program, arguments);
    if (!process.waitForStarted())
        return f;
    auto drawn = [&] {
        const QImage shot = QGuiApplication::primaryScreen()
                                ->grabWindow(0, centre.x(), centre.y(), 1, 1)
                                .toImage();
        return QColor(shot.pixel(0, 0)) == mainColour;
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
    QTest::qWait(3000);
    f.pssMb = double(ProcessTree::totalPssKb(process.processId())) / 1024.0;
    const double before = ProcessTree::cpuSeconds(process.processId());
    QTest::qWait(10000);
    f.cpuPercent = (ProcessTree::cpuSeconds(process.processId()) - before) * 10.0;
    endTree(process);
    return f;
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? -1 : values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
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
    // What each run plays: four static movies, or one of them animated.
    struct Mode
    {
        const char *name;
        const char *animated;
    };
    const Mode modes[] = {
        { "four static movies", "" },
        { "an animated main movie", "quellara.swf" },
        { "an animated hidden movie", "game.swf" },
    };
    auto writeMovies = [&](const Mode &mode) {
        bool written = true;
        for (const Place &p : places) {
            const QString path = dir + "/modules/" + p.file;
            const QColor colour = p.file == QString("quellara.swf") ? mainColour : Qt::lightGray;
            written = (p.file == QString(mode.animated) ? writeAnimated(path)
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

    QList<double> oursStart, theirsStart, oursPss, theirsPss;
    QList<double> oursCpu[std::size(modes)], theirsCpu[std::size(modes)];
    for (size_t m = 0; m < std::size(modes); ++m) {
        const bool animated = *modes[m].animated;
        if (!writeMovies(modes[m])) {
            std::printf("could not write the movies\n");
            return 1;
        }
        for (int run = 0; run < runs; ++run) {
            QTemporaryDir home;
            const Figures ours = measure(dir + "/quellara", {}, home.path());
            const Figures theirs
                = measure(chromium, browserArguments(home.filePath("chromium")), home.path());
            if (ours.start < 0 || theirs.start < 0) {
                std::printf("%s never showed the main movie\n",
                            ours.start < 0 ? "the program" : "Chromium");
                return 1;
            }
            std::printf("%s, run %d: ours %.2f s, %.0f MB, %.0f %%; Chromium %.2f s, %.0f MB, %.0f "
                        "%%\n",
                        modes[m].name, run + 1, ours.start, ours.pssMb, ours.cpuPercent,
                        theirs.start, theirs.pssMb, theirs.cpuPercent);
            std::fflush(stdout);
            if (!animated) {
                oursStart << ours.start;
                theirsStart << theirs.start;
                oursPss << ours.pssMb;
                theirsPss << theirs.pssMb;
            }
            oursCpu[m] << ours.cpuPercent;
            theirsCpu[m] << theirs.cpuPercent;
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
    for (size_t m = 0; m < std::size(modes); ++m) {
        line(qPrintable(QStringLiteral("CPU of the tree over 10 s, %1").arg(modes[m].name)),
             "% of a core", oursCpu[m], theirsCpu[m]);
    }
    return 0;
}
