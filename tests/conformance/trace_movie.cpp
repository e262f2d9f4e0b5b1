// Plays a movie and prints what it traces, one line each, for the conformance script
// (scripts/conformance.sh): in the program's own stage, or with --browser in Debian's Chromium
// showing the same runtime on a plain page. The movie's folder is served as it is, so that the
// movies it loads beside it are found. With --beside, the program plays another movie of that
// folder in a second player first, and what both trace is printed, in the order they traced it.
//
//   trace_movie [--browser | --beside OTHER.swf] MOVIE.swf SECONDS
//
// It stops early when the movie says fscommand("quit") or fscommand("exit").
#include "fileserver.h"

#include <stagewindow.h>

#include <runtime.h>
#include <stagepage.h>
#include <stageserver.h>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// Every player element the page makes hands its traces to the page's list, from its movie's
// start: the runtime takes an observer only once the movie's instance exists, which it says by
// "loadedmetadata", before the movie's first frame runs.
const char *const collectTraces = R"(
    window.traces = window.traces || [];
    const hook = (element) => {
        if (element.ruffle && !element.tracing) {
            element.tracing = true;
            element.addEventListener("loadedmetadata", () => {
                element.ruffle().traceObserver = (line) => window.traces.push(String(line));
            });
        }
    };
    document.querySelectorAll("*").forEach(hook);
    new MutationObserver((changes) => changes.forEach((change) =>
        change.addedNodes.forEach(hook))).observe(document.body, { childList: true });
)";

void print(const QStringList &lines)
{
    for (const QString &line : lines)
        std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

QStringList inProgram(const QString &movie, int seconds, const QString &beside)
{
    StageServer::setContentRoot(QFileInfo(movie).absolutePath());
    QList<std::pair<bool, QRect>> players { { true, QRect(0, 0, 400, 300) } };
    if (!beside.isEmpty())
        players.append({ false, QRect(400, 0, 400, 300) });
    Window window(players);
    window.start();
    window.evaluate(QString::fromLatin1(collectTraces));
    bool quit = false;
    QObject::connect(window.players[0], &MoviePlayer::FSCommand,
                     [&](MoviePlayer *, const QString &command) {
                         quit = quit || command == u"quit" || command == u"exit";
                     });
    if (!beside.isEmpty()) {
        window.players[1]->setMovie(QFileInfo(beside).absoluteFilePath());
        QTest::qWait(1500); // its first frames have run
    }
    window.players[0]->setMovie(QFileInfo(movie).absoluteFilePath());
    const bool quitEarly = QTest::qWaitFor([&] { return quit; }, seconds * 1000);
    Q_UNUSED(quitEarly); // either way, what it traced so far is what it says
    QStringList lines;
    for (const QVariant &line : window.evaluate(QStringLiteral("window.traces")).toList())
        lines.append(line.toString());
    return lines;
}

// The runtime's own page: the same options as the program's players, its traces posted back.
QByteArray page(int seconds)
{
    return QStringLiteral(R"(<!DOCTYPE html><html><body style="margin:0">
<script src="/runtime/ruffle.js"></script><script>
const traces = [];
let sent = false;
const send = () => { if (!sent) { sent = true; fetch("/traces", { method: "POST", body: JSON.stringify(traces) }); } };
const element = window.RufflePlayer.newest().createPlayer();
element.style.width = "400px"; element.style.height = "300px";
document.body.appendChild(element);
element.addEventListener("loadedmetadata", () => {
    element.ruffle().traceObserver = (line) => traces.push(String(line));
});
element.ruffle().addFSCommandHandler((command) => { if (command === "quit" || command === "exit") send(); });
// As the program's page does: the movie's bytes, and where it came from.
const url = "/movie/" + location.hash.slice(1);
fetch(url).then((response) => response.arrayBuffer()).then((data) => element.ruffle().load({
    data: new Uint8Array(data), base: "/movie/", swfFileName: location.hash.slice(1), allowScriptAccess: true,
    allowNetworking: "all", autoplay: "on", unmuteOverlay: "hidden", splashScreen: false,
    contextMenu: "off", quality: "high", scale: "showAll", openUrlMode: "allow",
    upgradeToHttps: false, warnOnUnsupportedContent: false, logLevel: "error",
    preferredRenderer: "canvas" }));
setTimeout(send, %1);
</script></body></html>)")
        .arg(seconds * 1000)
        .toUtf8();
}

QStringList inBrowser(const QString &movie, int seconds)
{
    const QString chromium = QStandardPaths::findExecutable(QStringLiteral("chromium"));
    if (chromium.isEmpty()) {
        std::fprintf(stderr, "trace_movie: no chromium (QUELLARA_BENCH=1 scripts/setup.sh)\n");
        std::exit(2);
    }
    QTemporaryDir root;
    QFile html(root.filePath("page.html"));
    if (!html.open(QIODevice::WriteOnly) || html.write(page(seconds)) < 0)
        std::exit(2);
    html.close();
    QFile::link(Runtime::directory(), root.filePath("runtime"));
    QFile::link(QFileInfo(movie).absolutePath(), root.filePath("movie"));
    QStringList lines;
    bool posted = false;
    FileServer server(root.path(), [&](const QString &path, const QByteArray &body) {
        if (path != u"/traces")
            return;
        for (const QJsonValue line : QJsonDocument::fromJson(body).array())
            lines.append(line.toString());
        posted = true;
    });
    QProcess browser;
    browser.setStandardOutputFile(QProcess::nullDevice());
    browser.setStandardErrorFile(QProcess::nullDevice());
    browser.start(chromium,
                  { "--headless=new", "--disable-gpu", "--no-first-run", "--mute-audio",
                    "--user-data-dir=" + root.filePath("profile"),
                    QStringLiteral("http://127.0.0.1:%1/page.html#%2")
                        .arg(server.serverPort())
                        .arg(QFileInfo(movie).fileName()) });
    if (!QTest::qWaitFor([&] { return posted; }, (seconds + 30) * 1000))
        std::fprintf(stderr, "trace_movie: the browser said nothing\n");
    browser.kill();
    browser.waitForFinished();
    return lines;
}

} // namespace

int main(int argc, char **argv)
{
    StagePage::prepareApplication();
    QApplication app(argc, argv);
    QStringList arguments = app.arguments().mid(1);
    const bool browser = arguments.removeAll(QStringLiteral("--browser")) > 0;
    QString beside;
    if (const qsizetype at = arguments.indexOf(QStringLiteral("--beside"));
        at >= 0 && at + 1 < arguments.size() && !browser) {
        beside = arguments.takeAt(at + 1);
        arguments.removeAt(at);
    }
    if (arguments.size() != 2 || !QFileInfo(arguments[0]).isFile()
        || (!beside.isEmpty() && !QFileInfo(beside).isFile())) {
        std::fprintf(stderr,
                     "usage: trace_movie [--browser | --beside OTHER.swf] MOVIE.swf SECONDS\n");
        return 2;
    }
    const int seconds = qMax(1, arguments[1].toInt());
    print(browser ? inBrowser(arguments[0], seconds) : inProgram(arguments[0], seconds, beside));
    return 0;
}
