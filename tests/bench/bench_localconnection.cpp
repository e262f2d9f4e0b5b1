// LocalConnection between two players of one window: the round trip (A's method sends to B,
// B's method sends back, A's method runs again) over 1000 trips, and the time to hand over
// a message of 40,000 characters (about the most one may carry), for ActionScript 2 movies and for
// ActionScript 3 movies. Timed in the page, at the moments the broker hands a message to a movie.
// And the time an ActionScript 2 movie spends in send() with a message of 2,000 small objects, in
// the program and in the runtime alone on a plain page of Debian's Chromium, side by side.
// Run under X, not as root: tests/with-x.sh build/default/tests/bench/bench_localconnection
#include "stagewindow.h"

#include <stagepage.h>
#include <stageserver.h>

#include <QApplication>
#include <QJsonArray>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

using Swf::Actions;
using Swf::Text;
namespace Op = Swf::Op;

namespace {

// The element of the player placed at x.
QString element(int x)
{
    return QStringLiteral(
               "[...document.querySelectorAll('.player')].find((e) => e.style.left === '%1px')")
        .arg(x);
}

// The movie callback of the player element el: its name, as the program gave it to the movie.
const char *const callbackOf
    = "Object.getOwnPropertyNames(el).find((name) => name.startsWith('quellaraLC'))";

// Wraps the movie callback of the player element at x so that every call of a kind
// records performance.now() into window[log], before (start) or after (end) the call.
QString timeCallback(int x, const QString &kind, const QString &log, bool end)
{
    return QStringLiteral(
               "(() => { const el = %1; const name = %5;"
               " const real = el[name]; window.%3 = window.%3 || [];"
               " Object.defineProperty(el, name, { configurable: true, value: (...a) => {"
               "   if (a[0] !== '%2') return real(...a);"
               "   if (!%4) window.%3.push(performance.now());"
               "   const r = real(...a);"
               "   if (%4) window.%3.push(performance.now());"
               "   return r; } }); return true; })()")
        .arg(element(x), kind, log, end ? "true" : "false", callbackOf);
}

double percentile(QList<double> values, double p)
{
    std::sort(values.begin(), values.end());
    return values[qsizetype(p * double(values.size() - 1))];
}

} // namespace

// Times the movies a (sender) and b (receiver); false when they did not do their part.
bool measure(const char *kind, const QString &a, const QString &b)
{
    Window window({ { false, QRect(0, 0, 100, 100) }, { true, QRect(100, 0, 100, 100) } });
    window.start();
    QSignalSpy bSaid(window.players[0], &MoviePlayer::FSCommand);
    QSignalSpy aSaid(window.players[1], &MoviePlayer::FSCommand);
    window.players[0]->setMovie(b);
    if (!QTest::qWaitFor([&] { return bSaid.count() >= 1; }, startTimeout)) {
        std::printf("the receiving movie did not start\n");
        return false;
    }
    window.evaluate(timeCallback(0, "deliver", "pings", false));
    window.players[1]->setMovie(a);
    if (!QTest::qWaitFor([&] { return aSaid.count() >= 1; }, 120000)) {
        std::printf("the round trips did not finish\n");
        return false;
    }
    const QJsonArray pings = QJsonArray::fromVariantList(window.evaluate("window.pings").toList());
    if (pings.size() < 2) {
        std::printf("no round trip was timed\n");
        return false;
    }
    QList<double> trips;
    for (qsizetype i = 1; i < pings.size(); ++i)
        trips << pings[i].toDouble() - pings[i - 1].toDouble();

    // 40,000 characters, five times: from the broker taking it out of A to B's method done.
    window.evaluate(timeCallback(100, "take", "takes", false));
    window.evaluate(timeCallback(0, "deliver", "bigs", true));
    QList<double> big;
    for (int i = 0; i < 5; ++i) {
        const qsizetype before = bSaid.count();
        window.evaluate(
            QStringLiteral("(() => { const el = %1; el[%2]('deliver', '_a', 'sendBig', [])"
                           " })()")
                .arg(element(100), callbackOf));
        if (!QTest::qWaitFor([&] { return bSaid.count() > before; }, 30000)) {
            std::printf("the large message did not arrive\n");
            return false;
        }
        const QVariantList takes = window.evaluate("window.takes").toList();
        const QVariantList bigs = window.evaluate("window.bigs").toList();
        big << bigs.constLast().toDouble() - takes.constLast().toDouble();
    }
    std::printf("%s: LocalConnection round trip over %lld trips: p50 %.3f ms, p99 %.3f ms\n", kind,
                qlonglong(trips.size()), percentile(trips, 0.5), percentile(trips, 0.99));
    std::printf("%s: 40,000-character message handed over: median %.1f ms of %lld (B said %s)\n",
                kind, percentile(big, 0.5), qlonglong(big.size()),
                qPrintable(bSaid.constLast()[2].toString()));
    return true;
}

// The times a movie traced as "send N" (ms), played by trace_movie, in the program or with
// browser in the runtime alone.
QList<double> sendTimes(const QString &movie, bool browser)
{
    QTemporaryDir home;
    QProcess trace;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home.path());
    trace.setProcessEnvironment(environment);
    QStringList arguments { movie, QStringLiteral("30") };
    if (browser)
        arguments.prepend(QStringLiteral("--browser"));
    trace.start(QStringLiteral(TRACE_MOVIE), arguments);
    trace.waitForFinished(120000);
    QList<double> times;
    for (const QByteArray &line : trace.readAllStandardOutput().split('\n')) {
        if (line.startsWith("send "))
            times << line.mid(5).toDouble();
    }
    return times;
}

// A message of 2,000 empty objects in an array, sent five times by an ActionScript 2 movie that
// times each send() with getTimer(); played in the program and in the runtime alone by turns.
bool measureManyObjects(const QString &path)
{
    Actions m;
    m.newObject("out", "LocalConnection");
    m.push("list").push(0).operation(Op::InitArray).operation(Op::SetVariable);
    m.setVariable("i", 0).label("fill");
    m.push(0).operation(Op::InitObject).push(1).get("list").push("push").operation(Op::CallMethod);
    m.operation(Op::Pop).increment("i").get("i").push(2000).operation(Op::Less2).jumpIf("fill");
    m.setVariable("n", 0).label("send");
    m.push("t").operation(Op::GetTime).operation(Op::SetVariable);
    m.callMethod(QString(), "out", "send", { Text("nobody"), Text("m"), Text::variable("list") });
    m.push("send ").operation(Op::GetTime).get("t");
    m.operation(Op::Subtract).operation(Op::StringAdd).operation(Op::Trace);
    m.increment("n").get("n").push(5).operation(Op::Less2).jumpIf("send");
    m.fscommand("quit");
    if (!writeMovie(path, m)) {
        std::printf("could not write the movie of many objects\n");
        return false;
    }
    QList<double> ours, alone;
    for (int run = 0; run < 3; ++run) {
        ours << sendTimes(path, false);
        alone << sendTimes(path, true);
    }
    if (ours.isEmpty() || alone.isEmpty()) {
        std::printf("the movie of many objects did not say its times (program %lld, runtime "
                    "alone %lld)\n",
                    qlonglong(ours.size()), qlonglong(alone.size()));
        return false;
    }
    const double p50 = percentile(ours, 0.5);
    const double aloneP50 = percentile(alone, 0.5);
    std::printf("ActionScript 2: send() of 2,000 objects in an array: median %.1f ms of %lld in "
                "the program, %.1f ms of %lld in the runtime alone; ratio %.2f\n",
                p50, qlonglong(ours.size()), aloneP50, qlonglong(alone.size()),
                p50 / std::max(aloneP50, 1.0));
    return true;
}

int main(int argc, char **argv)
{
    StagePage::prepareApplication();
    QApplication app(argc, argv);
    QTemporaryDir content;
    StageServer::setContentRoot(content.path());

    // B: ping(i) answers pong(i); big(s) reports the length.
    Actions b;
    b.newObject("lc", "LocalConnection").newObject("out", "LocalConnection");
    b.defineMethod("lc", "ping", { "i" },
                   Actions().callMethod(QString(), "out", "send",
                                        { Text("_a"), Text("pong"), Text::variable("i") }));
    b.defineMethod("lc", "big", { "s" },
                   Actions().getMember("n", "s", "length").fscommand("big", Text::variable("n")));
    b.callMethod(QString(), "lc", "connect", { Text("_b") }).fscommand("ready");
    // A: pong(i) pings again until 1000; sendBig() sends 40,000 characters to B.
    Actions pong;
    pong.get("i").push(1000).operation(Op::Less2).operation(Op::Not).jumpIf("done");
    pong.get("i").operation(Op::Increment).push("ping").push("_b").push(3).get("out");
    pong.push("send").operation(Op::CallMethod).operation(Op::Pop).jump("end");
    pong.label("done").fscommand("done").label("end");
    Actions a;
    a.newObject("lc", "LocalConnection").newObject("out", "LocalConnection");
    a.setVariable("s", Text(QString(40000, u'x')));
    a.defineMethod("lc", "pong", { "i" }, pong);
    a.defineMethod("lc", "sendBig", {},
                   Actions().callMethod(QString(), "out", "send",
                                        { Text("_b"), Text("big"), Text::variable("s") }));
    a.callMethod(QString(), "lc", "connect", { Text("_a") });
    a.callMethod(QString(), "out", "send", { Text("_b"), Text("ping"), Text("0") });
    if (!writeMovie(content.filePath("b.swf"), b) || !writeMovie(content.filePath("a.swf"), a)) {
        std::printf("could not write the movies\n");
        return 1;
    }
    // The same movies in ActionScript 3 (tests/as3).
    for (const char *name : { "BenchA.swf", "BenchB.swf" }) {
        if (!QFile::copy(QStringLiteral(AS3_MOVIES "/") + name, content.filePath(name))) {
            std::printf("could not copy the ActionScript 3 movies\n");
            return 1;
        }
    }
    const bool measured
        = measure("ActionScript 2", content.filePath("a.swf"), content.filePath("b.swf"))
        && measure("ActionScript 3", content.filePath("BenchA.swf"), content.filePath("BenchB.swf"))
        && measureManyObjects(content.filePath("many.swf"));
    return measured ? 0 : 1;
}
