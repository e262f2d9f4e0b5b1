// LocalConnection between two players of one window: the round trip (A's method sends to B,
// B's method sends back, A's method runs again) over 1000 trips, and the time to hand over
// a message of 40,000 characters (about the most one may carry), for ActionScript 2 movies and for
// ActionScript 3 movies. Timed in the page, at the moments the broker hands a message to a movie.
// Run under X, not as root: tests/with-x.sh build/default/tests/bench/bench_localconnection
#include "stagewindow.h"

#include <stagepage.h>
#include <stageserver.h>

#include <QApplication>
#include <QJsonArray>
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

// Wraps the movie callback of the player element at x so that every call of a kind
// records performance.now() into window[log], before (start) or after (end) the call.
QString timeCallback(int x, const QString &kind, const QString &log, bool end)
{
    return QStringLiteral(
               "(() => { const el = %1;"
               " const real = el.quellaraLC; window.%3 = window.%3 || [];"
               " Object.defineProperty(el, 'quellaraLC', { configurable: true, value: (...a) => {"
               "   if (a[0] !== '%2') return real(...a);"
               "   if (!%4) window.%3.push(performance.now());"
               "   const r = real(...a);"
               "   if (%4) window.%3.push(performance.now());"
               "   return r; } }); return true; })()")
        .arg(element(x), kind, log, end ? "true" : "false");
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
        window.evaluate(element(100) + ".quellaraLC('deliver', '_a', 'sendBig', [])");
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
        && measure("ActionScript 3", content.filePath("BenchA.swf"),
                   content.filePath("BenchB.swf"));
    return measured ? 0 : 1;
}
