// LocalConnection between the players of one window, with the real runtime: movies written by
// the SWF writer in ActionScript 1/2, talking as movies written for the desktop player do.
#include "loadedmovies.h"
#include "lzmaswf.h"
#include "stagewindow.h"

#include <protocol.h>
#include <stagepage.h>
#include <stageserver.h>

#include <QApplication>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtEndian>

#include <zlib.h>

using namespace Qt::StringLiterals;
using Swf::Actions;
using Swf::Text;
namespace Op = Swf::Op;

namespace {

// variable = new LocalConnection(), whose onStatus reports the level as "status".
Actions connection(const QString &variable)
{
    // Returns only the actions that make the object and give it its handler. It neither connects
    // nor sends, so the caller decides whether the connection takes a name, as in holder(), or
    // only sends. The handler copies info.level into a variable first, because the command's
    // argument is built from variables.
    return Actions()
        .newObject(variable, "LocalConnection")
        .defineMethod(variable, "onStatus", { "info" },
                      Actions()
                          .getMember("level", "info", "level")
                          .fscommand("status", Text::variable("level")));
}

// object.method = function(parameters) { body }

// variable = a chain {c: {c: ...}} of levels objects below it.
Actions chain(const QString &variable, int levels)
{
    Actions a;
    a.push(variable).push(0).operation(Op::InitObject).operation(Op::SetVariable);
    a.push("at").get(variable).operation(Op::SetVariable).setVariable("i", 0).label("deeper");
    a.get("at").push("c").push(0).operation(Op::InitObject).operation(Op::SetMember);
    a.push("at").get("at.c").operation(Op::SetVariable);
    a.increment("i").get("i").push(levels).operation(Op::Less2).jumpIf("deeper");
    return a;
}

// Reports what a call returns as the command "r" with "label=value".
Actions check(const QString &label, const QString &object, const QString &method,
              const QList<Text> &args = {})
{
    // The result goes into the variable v, which each later check overwrites, so the report has to
    // follow its call directly. A connect that returns true under the label "connected" is heard
    // as the command "r" with "connected=true".
    return Actions()
        .callMethod("v", object, method, args)
        .fscommand("r", Text(label + '=') + Text::variable("v"));
}

// A movie that holds name and reports every call of its method "m" as "m" with "name:value".
Actions prefixingHolder(const QString &name)
{
    Actions report;
    report.push("said").push(name + ':').get("x").operation(Op::StringAdd);
    report.operation(Op::SetVariable).fscommand("m", Text::variable("said"));
    return connection("lc")
        .defineMethod("lc", "m", { "x" }, report)
        .callMethod(QString(), "lc", "connect", { Text(name) });
}

// Reports "label=value" as the command "v", the value pushed by value.
Actions say(const QString &label, const Actions &value)
{
    return Actions()
        .push("said")
        .push(label + '=')
        .raw(value.code())
        .operation(Op::StringAdd)
        .operation(Op::SetVariable)
        .fscommand("v", Text::variable("said"));
}

// The values that the parts push, joined by ":".
Actions joined(std::initializer_list<Actions> parts)
{
    Actions a;
    for (const Actions &part : parts) {
        if (!a.code().isEmpty())
            a.push(":").operation(Op::StringAdd);
        a.raw(part.code());
        if (&part != parts.begin())
            a.operation(Op::StringAdd);
    }
    return a;
}

// The value at path, and whether those at two paths are one.
Actions at(const QString &path)
{
    return Actions().get(path);
}
Actions same(const QString &a, const QString &b)
{
    return Actions().get(a).get(b).operation(Op::StrictEquals);
}

// Reports the members a for..in over the object at path lists as the command "r" with
// "label=name,name,".
Actions members(const QString &label, const QString &path)
{
    Actions a;
    a.push("e").push("").operation(Op::SetVariable).get(path).operation(Op::Enumerate2);
    a.label("next");
    a.operation(Op::PushDuplicate).pushUndefined().operation(Op::StrictEquals).jumpIf("done");
    a.storeRegister(1).operation(Op::Pop);
    a.push("e").get("e").pushRegister(1).operation(Op::StringAdd).push(",");
    a.operation(Op::StringAdd).operation(Op::SetVariable).jump("next");
    a.label("done").operation(Op::Pop);
    return a.fscommand("r", Text(label + '=') + Text::variable("e"));
}

// A movie that tries to take "held" and reports whether it did as "r" with "took=".
Actions taker()
{
    return connection("lc").raw(check("took", "lc", "connect", { Text("held") }).code());
}

// A windowless player for the holder and a windowed one beside it.
const QList<std::pair<bool, QRect>> holderAndOther { { false, QRect(0, 0, 100, 100) },
                                                     { true, QRect(100, 0, 100, 100) } };

// A movie that holds name and reports every call of its method "m" as "m".
Actions holder(const QString &name)
{
    // The report of connect comes last in the script. A test that has heard "r connected=true"
    // therefore knows that the handler and the method are in place and the name is held, and may
    // start the movie that sends to it.
    return connection("lc")
        .defineMethod("lc", "m", { "x" }, Actions().fscommand("m", Text::variable("x")))
        .raw(check("connected", "lc", "connect", { Text(name) }).code());
}

// An ActionScript 3 movie the build compiled (zlib-compressed), as a movie of the test,
// compressed as signature says.
bool copyAs3Movie(const QString &name, const QString &path, const QByteArray &signature = "CWS")
{
    // AS3_MOVIES is a string literal given by the build, joined with the slash at compile time.
    // The name is that of the compiled movie without its extension.
    QFile in(QStringLiteral(AS3_MOVIES "/") + name + ".swf");
    QFile out(path);
    // Truncating matters because some tests first write an ActionScript 1/2 movie to the same path
    // and then replace it. Without it the tail of a longer earlier file would stay behind the new
    // one.
    if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const QByteArray movie = in.readAll();
    // A movie that is wanted as zlib, or that is not zlib-compressed to begin with, is copied byte
    // for byte. Only a "CWS" movie wanted in another form goes on to be unpacked.
    if (signature == "CWS" || !movie.startsWith("CWS"))
        return out.write(movie) == movie.size();
    // Bytes 4 to 7 hold the little-endian length of the whole movie once unpacked, with the 8-byte
    // header counted. A length of 1,000 thus means a body of 992 bytes, which is the room that
    // uncompress() gets.
    const qsizetype length = qFromLittleEndian<quint32>(movie.constData() + 4);
    QByteArray body(length - 8, Qt::Uninitialized);
    // On the way in this is the room in body, on the way out the number of bytes unpacked. zlib
    // reports an error instead of writing past it.
    uLongf size = uLongf(body.size());
    if (uncompress(reinterpret_cast<Bytef *>(body.data()), &size,
                   reinterpret_cast<const Bytef *>(movie.constData() + 8), uLong(movie.size() - 8))
        != Z_OK)
        return false;
    // The uncompressed form changes only the signature: the five bytes from offset 3 are the
    // version and the length, and that length already describes the unpacked movie. The LZMA form
    // is built by lzmaSwf() from the version byte and the unpacked body.
    const QByteArray data
        = signature == "ZWS" ? lzmaSwf(movie[3], body) : "FWS" + movie.mid(3, 5) + body;
    return out.write(data) == data.size();
}

// The command "send" of the movie's endpoint, as its init script says it.
Text sendCommand()
{
    namespace Lc = LocalConnectionProtocol;
    return Text(QString(Lc::commandPrefix))
        + Text::variable(QStringLiteral("_global.LocalConnection.__quellara.endpoint"))
        + Text('.' + QLatin1StringView(Lc::Command::send));
}

// Turns the recorded FSCommand signals, whose arguments are player, command and args, into strings
// in the order they came. With a name, only that command's args are listed: "connected=true" for
// "r". Without one, every command is listed with its name in front: "r connected=true". A command
// without an argument then ends in a space, as in "holding ".
QStringList commands(const QSignalSpy &spy, const QString &name = QString())
{
    QStringList seen;
    for (const QList<QVariant> &call : spy) {
        if (name.isEmpty() || call[1].toString() == name)
            seen << (name.isEmpty() ? call[1].toString() + ' ' : QString()) + call[2].toString();
    }
    return seen;
}

// variable = an array of count objects, each { s: 20 characters }: about 40 bytes each as the
// desktop player encodes them.
Actions smallObjects(const QString &variable, int count)
{
    Actions a;
    a.push(variable).push(0).operation(Op::InitArray).operation(Op::SetVariable);
    a.setVariable("i", 0).label("fill");
    a.push("s").push(QString(20, u'x')).push(1).operation(Op::InitObject);
    a.push(1).get(variable).push("push").operation(Op::CallMethod).operation(Op::Pop);
    a.increment("i").get("i").push(count).operation(Op::Less2).jumpIf("fill");
    return a;
}

} // namespace

class TestLocalConnection : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void flashRules();
    void senderHearsFirstAndNamesCountAtTheSend_data();
    void senderHearsFirstAndNamesCountAtTheSend();
    void graphsDatesAndXmlArriveAsSent_data();
    void graphsDatesAndXmlArriveAsSent();
    void valuesArriveIntact_data();
    void valuesArriveIntact();
    void datesXmlBytesAndGraphsAsTheDesktopPlayerDelivers_data();
    void datesXmlBytesAndGraphsAsTheDesktopPlayerDelivers();
    void inOrderAndLarge_data();
    void inOrderAndLarge();
    void namesFreedWithTheirMovie();
    void heldNamesAreValues();
    void oneOwnerWhenMoviesStartTogether_data();
    void oneOwnerWhenMoviesStartTogether();
    void reservedCommandsGoNoFurther();
    void messagesAroundTheShimAreHeldToItsRules();
    void valuesNoMessageCanCarryLeaveTheConnectionWorking_data();
    void valuesNoMessageCanCarryLeaveTheConnectionWorking();
    void actionScript3ValuesNoMessageCanCarryLeaveTheConnectionWorking();
    void loadedMoviesAreEndpointsOfTheirOwn_data();
    void loadedMoviesAreEndpointsOfTheirOwn();
    void moviesCountTheirOwnLength();
    void aChainDeeperThanTheRuntimeGoesIsCut();
    void messagesOfObjectsArriveAsSent();
    void anActionScript3MovieLoadingAnOlderOneKeepsTheWindows();
    void flashRulesInActionScript3();
    void actionScript3OfEveryCompression_data();
    void actionScript3OfEveryCompression();

private:
    QTemporaryDir m_content;
    bool startWithHolder(Window &window, const QSignalSpy &held);
    QString movie(const QString &name) const { return m_content.filePath(name); }
};

// Starts window with holder.swf in its first player: whether it connected, as held heard.
bool TestLocalConnection::startWithHolder(Window &window, const QSignalSpy &held)
{
    window.start();
    if (QTest::currentTestFailed())
        return false;
    window.players[0]->setMovie(movie("holder.swf"));
    return QTest::qWaitFor([&] { return commands(held, "r") == QStringList { "connected=true" }; },
                           startTimeout);
}

void TestLocalConnection::initTestCase()
{
    // Has to come before a window loads anything, since the movies of all tests lie in this
    // directory.
    StageServer::setContentRoot(m_content.path());
    // These two are used by several steps and never rewritten: the first takes the name "held" and
    // keeps it, the second takes no name and only says that it runs.
    QVERIFY(writeMovie(movie("holder.swf"), holder("held")));
    QVERIFY(writeMovie(movie("hello.swf"), Actions().fscommand("hello", "world")));
}

void TestLocalConnection::flashRules()
{
    Actions rules;
    for (const char *name : { "a", "b", "c", "d", "s" })
        rules.raw(connection(name).code());
    rules.raw(check("held in another case", "a", "connect", { Text("HELD") }).code())
        .raw(check("free name", "a", "connect", { Text("Fresh") }).code())
        .raw(check("second connect", "a", "connect", { Text("other") }).code())
        .raw(check("name with colon", "b", "connect", { Text("localhost:x") }).code())
        .raw(check("underscore", "b", "connect", { Text("_Under") }).code())
        .raw(members("a connection's members", "b").code())
        .raw(members("the class's members", "_global.LocalConnection").code())
        .raw(check("held here", "c", "connect", { Text("_under") }).code())
        .raw(check("no name", "c", "connect").code())
        .raw(check("empty name", "c", "connect", { Text("") }).code())
        .setVariable("zero", 0)
        .raw(check("number name", "c", "connect", { Text::variable("zero") }).code());
    for (const char *reserved :
         { "send", "connect", "close", "allowDomain", "allowInsecureDomain", "domain" })
        rules.raw(
            check(QString("reserved ") + reserved, "s", "send", { Text("held"), Text(reserved) })
                .code());
    rules.raw(check("no method", "s", "send", { Text("held") }).code())
        .raw(check("send to a number", "s", "send", { Text::variable("zero"), Text("m") }).code())
        .raw(check("domain", "s", "domain").code())
        .raw(check("to nobody", "s", "send", { Text("nobody"), Text("m") }).code())
        .raw(check("to the holder", "s", "send", { Text("HELD"), Text("m"), Text("1") }).code())
        .raw(check("with its domain", "s", "send", { Text("localhost:held"), Text("m"), Text("2") })
                 .code())
        .raw(check("within 40K", "s", "send",
                   { Text("nobody"), Text("m"), Text(QString(40000, 'x')) })
                 .code())
        .raw(
            check("past 40K", "s", "send", { Text("nobody"), Text("m"), Text(QString(41000, 'x')) })
                .code())
        .raw(smallObjects("few", 600).code())
        .raw(check("within 40K in small objects", "s", "send",
                   { Text("nobody"), Text("m"), Text::variable("few") })
                 .code())
        .raw(smallObjects("many", 1500).code())
        .raw(check("past 40K in small objects", "s", "send",
                   { Text("nobody"), Text("m"), Text::variable("many") })
                 .code())
        .callMethod(QString(), "a", "close")
        .raw(members("a closed connection's members", "a").code())
        .raw(check("closed name", "d", "connect", { Text("fresh") }).code());
    QVERIFY(writeMovie(movie("rules.swf"), rules));

    Window window({ { false, QRect(0, 0, 100, 100) }, { true, QRect(100, 0, 100, 100) } });
    window.start();
    QSignalSpy held(window.players[0], &MoviePlayer::FSCommand);
    QSignalSpy spy(window.players[1], &MoviePlayer::FSCommand);
    window.players[0]->setMovie(movie("holder.swf"));
    QTRY_COMPARE_WITH_TIMEOUT(commands(held), QStringList { "r connected=true" }, startTimeout);
    window.players[1]->setMovie(movie("rules.swf"));
    QTRY_COMPARE_WITH_TIMEOUT(commands(spy, "status").size(), 5, startTimeout);
    QCOMPARE(commands(spy, "r"),
             QStringList({ "held in another case=false",
                           "free name=true",
                           "second connect=false",
                           "name with colon=false",
                           "underscore=true",
                           "a connection's members=onStatus,",
                           "the class's members=",
                           "held here=false",
                           "no name=false",
                           "empty name=false",
                           "number name=false",
                           "reserved send=false",
                           "reserved connect=false",
                           "reserved close=false",
                           "reserved allowDomain=false",
                           "reserved allowInsecureDomain=false",
                           "reserved domain=false",
                           "no method=false",
                           "send to a number=false",
                           "domain=localhost",
                           "to nobody=true",
                           "to the holder=true",
                           "with its domain=true",
                           "within 40K=true",
                           "past 40K=false",
                           "within 40K in small objects=true",
                           "past 40K in small objects=false",
                           "a closed connection's members=onStatus,",
                           "closed name=true" }));
    QCOMPARE(commands(spy, "status"),
             QStringList({ "error", "status", "status", "error", "error" }));
    QTRY_COMPARE(commands(held, "m"), QStringList({ "1", "2" }));
}

void TestLocalConnection::senderHearsFirstAndNamesCountAtTheSend_data()
{
    // With as3 set and two players only the sender is ActionScript 3. With as3 set and one player
    // both ends are, in a single movie.
    QTest::addColumn<bool>("acrossPlayers");
    QTest::addColumn<bool>("as3");
    QTest::newRow("within one player") << false << false;
    QTest::newRow("across two players") << true << false;
    QTest::newRow("ActionScript 3, within one player") << false << true;
    QTest::newRow("ActionScript 3 to ActionScript 2") << true << true;
}

void TestLocalConnection::senderHearsFirstAndNamesCountAtTheSend()
{
    // As the desktop player has it: the sender's onStatus runs before the receiver's method,
    // and a name nobody holds when the message is sent fails, even if it is taken right after.
    // The sender hears at the end of the frame it sent in, its movie's first: before its second
    // frame runs (the ActionScript 2 movies have one that says so, half a second later), however
    // long its page has been up.
    QFETCH(bool, acrossPlayers);
    QFETCH(bool, as3);
    const Actions receiver
        = connection("r")
              .defineMethod("r", "m", { "x" }, Actions().fscommand("m", Text::variable("x")))
              .callMethod(QString(), "r", "connect", { Text("recv") });
    Actions sender = connection("s");
    sender.callMethod(QString(), "s", "send", { Text("recv"), Text("m"), Text("1") })
        .callMethod(QString(), "s", "send", { Text("late"), Text("m"), Text("2") })
        .raw(connection("late").code())
        .defineMethod("late", "m", { "x" }, Actions().fscommand("m", Text::variable("x")))
        .raw(check("took late", "late", "connect", { Text("late") }).code());
    const auto withSecondFrame = [](const QString &path, const Actions &first) {
        Swf::Movie twoFrames(100, 100, 2, Qt::white);
        twoFrames.timeline().actions(first).showFrame();
        twoFrames.timeline().actions(Actions().fscommand("frame", "2").stop()).showFrame();
        return twoFrames.write(path);
    };
    QVERIFY(writeMovie(movie("orderreceiver.swf"), receiver));
    QVERIFY(withSecondFrame(movie("ordersender.swf"), sender));
    QVERIFY(withSecondFrame(movie("orderboth.swf"), Actions(receiver).raw(sender.code())));
    if (as3) {
        QVERIFY(copyAs3Movie("OrderSender", movie("ordersender.swf")));
        QVERIFY(copyAs3Movie("OrderBoth", movie("orderboth.swf")));
    }

    Window window({ { false, QRect(0, 0, 100, 100) }, { true, QRect(100, 0, 100, 100) } });
    window.start();
    QStringList heard; // what either player's movie said, in the order said
    for (MoviePlayer *player : window.players) {
        connect(player, &MoviePlayer::FSCommand, this,
                [&](MoviePlayer *, const QString &command, const QString &args) {
                    if (command != u"r")
                        heard << command + ' ' + args;
                });
    }
    if (acrossPlayers)
        window.players[0]->setMovie(movie("orderreceiver.swf"));
    QTest::qWait(1500);
    window.players[1]->setMovie(movie(acrossPlayers ? "ordersender.swf" : "orderboth.swf"));
    QTRY_VERIFY_WITH_TIMEOUT(heard.contains("status error"), startTimeout);
    QTest::qWait(as3 ? 500 : 1000);
    if (!as3) {
        const qsizetype second = heard.indexOf("frame 2");
        QVERIFY2(second > heard.indexOf("status error"), qPrintable(heard.join(", ")));
        heard.remove(second);
    }
    QCOMPARE(heard, QStringList({ "status status", "m 1", "status error" }));
}

void TestLocalConnection::graphsDatesAndXmlArriveAsSent_data()
{
    QTest::addColumn<bool>("acrossPlayers");
    QTest::newRow("within one player") << false;
    QTest::newRow("across two players") << true;
}

void TestLocalConnection::graphsDatesAndXmlArriveAsSent()
{
    // As the desktop player serialises them: a date as a date, an XML document as one, a graph
    // with back-links whole and with its links (where copying it naively never ends), a clip
    // as undefined and a function as an object of its members.
    QFETCH(bool, acrossPlayers);
    auto call = [](const QString &object, const QString &method) {
        return Actions().push(0).get(object).push(method).operation(Op::CallMethod);
    };
    Actions got;
    got.raw(say("date", call("d", "getTime")).code())
        .raw(say("xml",
                 Actions()
                     .get("x.firstChild.nodeName")
                     .push(":")
                     .operation(Op::StringAdd)
                     .get("x.firstChild.attributes.a")
                     .operation(Op::StringAdd)
                     .push(":")
                     .operation(Op::StringAdd)
                     .get("x.firstChild.firstChild.nodeValue")
                     .operation(Op::StringAdd))
                 .code())
        .raw(say("graph",
                 Actions()
                     .get("o.self")
                     .get("o")
                     .operation(Op::StrictEquals)
                     .push(":")
                     .operation(Op::StringAdd)
                     .get("o.list")
                     .push(0)
                     .operation(Op::GetMember)
                     .get("o")
                     .operation(Op::StrictEquals)
                     .operation(Op::StringAdd)
                     .push(":")
                     .operation(Op::StringAdd)
                     .get("o.list")
                     .push(1)
                     .operation(Op::GetMember)
                     .operation(Op::StringAdd))
                 .code())
        .raw(say("shared", joined({ at("s.zz.length"), at("s.aa.length"), same("s.zz", "s.aa") }))
                 .code())
        .raw(say("clip", Actions().get("c").operation(Op::TypeOf)).code())
        .raw(say("function",
                 Actions()
                     .get("f")
                     .operation(Op::TypeOf)
                     .push(":")
                     .operation(Op::StringAdd)
                     .get("f.k")
                     .operation(Op::StringAdd))
                 .code());
    // How many levels of the chain arrived as objects.
    got.push("at").get("g").operation(Op::SetVariable).setVariable("n", 0).label("level");
    got.get("at").operation(Op::TypeOf).push("object").operation(Op::StrictEquals);
    got.operation(Op::Not).jumpIf("counted");
    got.push("at").get("at.c").operation(Op::SetVariable).increment("n").jump("level");
    got.label("counted").raw(say("levels", Actions().get("n")).code());
    const Actions receiver
        = connection("lc")
              .defineMethod("lc", "got", { "d", "x", "o", "s", "c", "f", "g" }, got)
              .callMethod(QString(), "lc", "connect", { Text("graphs") });
    Actions sender = connection("out");
    sender.push("d").push(1672531200000.0).push(1).push("Date").operation(Op::NewObject);
    sender.operation(Op::SetVariable);
    sender.push("x").push("<root a='t'>v</root>").push(1).push("XML").operation(Op::NewObject);
    sender.operation(Op::SetVariable);
    sender.push("o").push(0).operation(Op::InitObject).operation(Op::SetVariable);
    sender.get("o").push("self").get("o").operation(Op::SetMember);
    sender.get("o").push("list").push(2).get("o").push(2).operation(Op::InitArray);
    sender.operation(Op::SetMember);
    // One array reached by two names, the one packed second naming it by a back-link.
    sender.push("s").push(0).operation(Op::InitObject).operation(Op::SetVariable);
    sender.get("s").push("zz").push("z").push("y").push("x").push(3).operation(Op::InitArray);
    sender.operation(Op::SetMember).get("s").push("aa").get("s.zz").operation(Op::SetMember);
    sender.push("f").function(QString(), {}, Actions()).operation(Op::SetVariable);
    sender.get("f").push("k").push(1).operation(Op::SetMember);
    // A chain {c: {c: ...}} deeper than a message copies.
    sender.raw(chain("g", LocalConnectionProtocol::copyDepth + 5).code());
    // out.send("graphs", "got", d, x, o, s, _root, f, g)
    sender.get("g").get("f").get("_root").get("s").get("o").get("x").get("d");
    sender.push("got").push("graphs").push(9);
    sender.get("out").push("send").operation(Op::CallMethod).operation(Op::Pop);
    QVERIFY(writeMovie(movie("graphreceiver.swf"), receiver));
    QVERIFY(writeMovie(movie("graphsender.swf"), sender));
    QVERIFY(writeMovie(movie("graphboth.swf"), Actions(receiver).raw(sender.code())));

    Window window({ { false, QRect(0, 0, 100, 100) }, { true, QRect(100, 0, 100, 100) } });
    window.start();
    QSignalSpy received(window.players[0], &MoviePlayer::FSCommand);
    QSignalSpy sent(window.players[1], &MoviePlayer::FSCommand);
    QSignalSpy *values = &sent;
    if (acrossPlayers) {
        window.players[0]->setMovie(movie("graphreceiver.swf"));
        QTest::qWait(1500);
        window.players[1]->setMovie(movie("graphsender.swf"));
        values = &received;
    } else {
        window.players[1]->setMovie(movie("graphboth.swf"));
    }
    QTRY_COMPARE_WITH_TIMEOUT(commands(sent, "status"), QStringList { "status" }, startTimeout);
    QTRY_COMPARE(commands(*values, "v").size(), 7);
    QCOMPARE(commands(*values, "v"),
             QStringList({ "date=1672531200000", "xml=root:t:v", "graph=true:true:2",
                           "shared=3:3:true", "clip=undefined", "function=object:1",
                           QStringLiteral("levels=%1").arg(LocalConnectionProtocol::copyDepth) }));
}

void TestLocalConnection::valuesArriveIntact_data()
{
    QTest::addColumn<int>("version"); // of the receiver; 0 for ActionScript 3
    QTest::addColumn<bool>("as3Sender");
    // Below version 9 the runtime turns "" and blank strings from the page into "null".
    QTest::newRow("receiver of version 6") << 6 << false;
    QTest::newRow("receiver of version 8") << 8 << false;
    QTest::newRow("receiver of version 10") << 10 << false;
    // From here on at least one end is ActionScript 3. The version given is that of the receiver
    // only, as the sender written by this test keeps the writer's default.
    QTest::newRow("ActionScript 3 receiver") << 0 << false;
    QTest::newRow("ActionScript 3 sender") << 10 << true;
    QTest::newRow("ActionScript 3 to ActionScript 3") << 0 << true;
}

void TestLocalConnection::valuesArriveIntact()
{
    QFETCH(int, version);
    QFETCH(bool, as3Sender);

    // got(e, b, s, n, f, t, fa, nu, un, arr, obj) reports what each became.
    auto typeAnd = [](const QString &p, const Actions &then) {
        return Actions()
            .get(p)
            .operation(Op::TypeOf)
            .push(":")
            .operation(Op::StringAdd)
            .raw(then.code())
            .operation(Op::StringAdd);
    };
    Actions got;
    got.raw(say("empty", typeAnd("e", Actions().get("e.length"))).code())
        .raw(say("blank", typeAnd("b", Actions().get("b.length"))).code())
        .raw(say("text", typeAnd("s", Actions().get("s"))).code())
        .raw(say("number", typeAnd("n", Actions().get("n"))).code())
        .raw(say("fraction", typeAnd("f", Actions().get("f"))).code())
        .raw(say("true", typeAnd("t", Actions().get("t"))).code())
        .raw(say("false", typeAnd("fa", Actions().get("fa"))).code())
        .raw(say("null", Actions().get("nu").operation(Op::TypeOf)).code())
        .raw(say("undefined", Actions().get("un").operation(Op::TypeOf)).code())
        .raw(say("array",
                 typeAnd("arr",
                         Actions()
                             .get("arr.length")
                             .push(":")
                             .operation(Op::StringAdd)
                             .get("arr")
                             .push(1)
                             .operation(Op::GetMember)
                             .operation(Op::StringAdd)
                             .push(":")
                             .operation(Op::StringAdd)
                             .get("arr")
                             .push(2)
                             .operation(Op::GetMember)
                             .push(0)
                             .operation(Op::GetMember)
                             .operation(Op::StringAdd)))
                 .code())
        .raw(say("object",
                 Actions()
                     .get("obj.k")
                     .push(":")
                     .operation(Op::StringAdd)
                     .get("obj.n.m")
                     .operation(Op::StringAdd))
                 .code());
    Actions receiver = connection("lc");
    receiver
        .defineMethod("lc", "got", { "e", "b", "s", "n", "f", "t", "fa", "nu", "un", "arr", "obj" },
                      got)
        .raw(check("connected", "lc", "connect", { Text("values") }).code());
    if (version)
        QVERIFY(writeMovie(movie("receiver.swf"), receiver, false, Qt::white, Qt::transparent,
                           version));
    else
        QVERIFY(copyAs3Movie("Values", movie("receiver.swf")));

    // The object is changed right after the send: what was sent is what it was then.
    Actions sender = connection("out");
    sender.push("obj").push("k").push("v").push("n").push("m").push(1).push(1);
    sender.operation(Op::InitObject).push(2).operation(Op::InitObject).operation(Op::SetVariable);
    sender.push("arr").push(3).push(1).operation(Op::InitArray).push("two").push(1).push(3);
    sender.operation(Op::InitArray).operation(Op::SetVariable);
    // out.send("values", "got", "", " ", "text", 42, 1.5, true, false, null, undefined, arr, obj)
    sender.get("obj").get("arr").pushUndefined().pushNull().push(false).push(true).push(1.5);
    sender.push(42).push("text").push(" ").push("").push("got").push("values").push(13);
    sender.get("out").push("send").operation(Op::CallMethod).operation(Op::Pop);
    sender.setMember("obj", "k", "changed");
    if (as3Sender)
        QVERIFY(copyAs3Movie("ValuesSender", movie("sender.swf")));
    else
        QVERIFY(writeMovie(movie("sender.swf"), sender));

    Window window({ { false, QRect(0, 0, 100, 100) }, { true, QRect(100, 0, 100, 100) } });
    window.start();
    QSignalSpy received(window.players[0], &MoviePlayer::FSCommand);
    QSignalSpy sent(window.players[1], &MoviePlayer::FSCommand);
    window.players[0]->setMovie(movie("receiver.swf"));
    QTRY_COMPARE_WITH_TIMEOUT(commands(received, "r"), QStringList { "connected=true" },
                              startTimeout);
    window.players[1]->setMovie(movie("sender.swf"));
    QTRY_COMPARE_WITH_TIMEOUT(commands(sent, "status"), QStringList { "status" }, startTimeout);
    // The sender hears of its message before the receiver's method runs.
    QTRY_COMPARE(
        commands(received, "v"),
        QStringList({ "empty=string:0", "blank=string:1", "text=string:text", "number=number:42",
                      "fraction=number:1.5", "true=boolean:true", "false=boolean:false",
                      "null=null", "undefined=undefined", "array=object:3:two:3", "object=v:1" }));
}

void TestLocalConnection::datesXmlBytesAndGraphsAsTheDesktopPlayerDelivers_data()
{
    QTest::addColumn<bool>("as3Sender");
    QTest::addColumn<bool>("as3Receiver");
    QTest::addColumn<QStringList>("received");
    // What the ActionScript 1/2 sender sends as bytes is null; what it sends holds a back-link.
    // An ActionScript 3 sender's arguments are copied as the runtime encodes them, which makes
    // an object reached twice two.
    QTest::newRow("1/2 to 3") << false << true
                              << QStringList({ "date=Date:1672531200000",
                                               "xml=flash.xml.XMLDocument", "bytes=null",
                                               "graph=true:true:3" });
    QTest::newRow("3 to 3") << true << true
                            << QStringList({ "date=Date:1672531200000", "xml=XML",
                                             "bytes=flash.utils.ByteArray:2:255",
                                             "graph=false:false:3" });
    QTest::newRow("3 to 1/2") << true << false
                              << QStringList({ "date=1672531200000", "xml=root", "bytes=null",
                                               "graph=false:false:3" });
}

// A date arrives as a date, XML as the XML of its receiver's language, a byte array as one
// where its receiver has them, and an object reached twice, or holding itself, as one object.
void TestLocalConnection::datesXmlBytesAndGraphsAsTheDesktopPlayerDelivers()
{
    QFETCH(bool, as3Sender);
    QFETCH(bool, as3Receiver);
    QFETCH(QStringList, received);
    if (as3Receiver) {
        QVERIFY(copyAs3Movie("RichValues", movie("richreceiver.swf")));
    } else {
        Actions got;
        got.raw(say("date", Actions().push(0).get("d").push("getTime").operation(Op::CallMethod))
                    .code())
            .raw(say("xml", at("x.firstChild.nodeName")).code())
            .raw(say("bytes", Actions().get("b").operation(Op::TypeOf)).code())
            .raw(say("graph",
                     joined({ same("o.self", "o"), same("o.zz", "o.aa"), at("o.zz.length") }))
                     .code());
        Actions receiver = connection("lc");
        receiver.defineMethod("lc", "got", { "d", "x", "b", "o" }, got)
            .raw(check("connected", "lc", "connect", { Text("rich") }).code());
        QVERIFY(writeMovie(movie("richreceiver.swf"), receiver));
    }
    if (as3Sender) {
        QVERIFY(copyAs3Movie("RichSender", movie("richsender.swf")));
    } else {
        Actions sender = connection("out");
        sender.push("d").push(1672531200000.0).push(1).push("Date").operation(Op::NewObject);
        sender.operation(Op::SetVariable);
        sender.push("x").push("<root a='t'>v</root>").push(1).push("XML").operation(Op::NewObject);
        sender.operation(Op::SetVariable);
        sender.push("o").push(0).operation(Op::InitObject).operation(Op::SetVariable);
        sender.get("o").push("self").get("o").operation(Op::SetMember);
        sender.get("o").push("zz").push("z").push("y").push("x").push(3).operation(Op::InitArray);
        sender.operation(Op::SetMember).get("o").push("aa").get("o.zz").operation(Op::SetMember);
        // out.send("rich", "got", d, x, null, o)
        sender.get("o").pushNull().get("x").get("d").push("got").push("rich").push(6);
        sender.get("out").push("send").operation(Op::CallMethod).operation(Op::Pop);
        QVERIFY(writeMovie(movie("richsender.swf"), sender));
    }

    Window window(holderAndOther);
    QSignalSpy got(window.players[0], &MoviePlayer::FSCommand);
    QSignalSpy sent(window.players[1], &MoviePlayer::FSCommand);
    window.start();
    window.players[0]->setMovie(movie("richreceiver.swf"));
    QTRY_COMPARE_WITH_TIMEOUT(commands(got, "r"), QStringList { "connected=true" }, startTimeout);
    window.players[1]->setMovie(movie("richsender.swf"));
    QTRY_COMPARE_WITH_TIMEOUT(commands(sent, "status"), QStringList { "status" }, startTimeout);
    QTRY_COMPARE(commands(got, "v"), received);
}

void TestLocalConnection::inOrderAndLarge_data()
{
    QTest::addColumn<bool>("as3");
    QTest::newRow("ActionScript 2") << false;
    QTest::newRow("ActionScript 3") << true;
}

void TestLocalConnection::inOrderAndLarge()
{
    QFETCH(bool, as3);
    // The large text is reported by its length only, which keeps the 40,000 characters out of the
    // report. The name starts with an underscore, and the senders use it in exactly that form.
    Actions receiver = connection("lc");
    receiver.defineMethod("lc", "seq", { "i" }, Actions().fscommand("seq", Text::variable("i")))
        .defineMethod("lc", "big", { "s" },
                      Actions().getMember("n", "s", "length").fscommand("big", Text::variable("n")))
        .raw(check("connected", "lc", "connect", { Text("_sink") }).code());
    QVERIFY(writeMovie(movie("sink.swf"), receiver));

    // 200 messages, then one of 40,000 characters: about the most one may carry.
    Actions sender = connection("out");
    // Counts i from 0 to 199 in the movie itself. The test at the top leaves the loop once i < 200
    // no longer holds, so 200 messages go out from one run of the script without a pause between
    // them.
    sender.push("i").push(0).operation(Op::SetVariable);
    sender.label("loop");
    sender.get("i").push(200).operation(Op::Less2).operation(Op::Not).jumpIf("sent");
    // The pushed 3 counts the name, the method and i. The result has to be popped in every pass,
    // or the stack would grow by one value each time.
    sender.get("i").push("seq").push("_sink").push(3).get("out").push("send");
    sender.operation(Op::CallMethod).operation(Op::Pop);
    sender.push("i").get("i").operation(Op::Increment).operation(Op::SetVariable).jump("loop");
    // Sent after the loop, so that its arrival also marks the end of the sequence.
    sender.label("sent").setVariable("s", Text(QString(40000, u'x')));
    sender.callMethod(QString(), "out", "send",
                      { Text("_sink"), Text("big"), Text::variable("s") });
    QVERIFY(writeMovie(movie("source.swf"), sender));
    if (as3) {
        QVERIFY(copyAs3Movie("Sink", movie("sink.swf")));
        QVERIFY(copyAs3Movie("Source", movie("source.swf")));
    }

    // The receiver lies far below the window, which is only 300 high, and is hidden as well. Its
    // movie must run and receive all the same.
    Window window({ { false, QRect(250, 1000, 100, 100) }, { true, QRect(100, 0, 100, 100) } });
    window.players[0]->setVisible(false); // as the picture saver is
    window.start();
    QSignalSpy received(window.players[0], &MoviePlayer::FSCommand);
    QSignalSpy sent(window.players[1], &MoviePlayer::FSCommand);
    window.players[0]->setMovie(movie("sink.swf"));
    QTRY_COMPARE_WITH_TIMEOUT(commands(received, "r"), QStringList { "connected=true" },
                              startTimeout);
    window.players[1]->setMovie(movie("source.swf"));
    // The large message was sent last. If order is kept, the 200 before it have arrived too, so
    // the sequence is compared without another wait, and a message that was lost or overtaken
    // shows.
    QTRY_COMPARE_WITH_TIMEOUT(commands(received, "big"), QStringList { "40000" }, startTimeout);
    QStringList expected;
    for (int i = 0; i < 200; ++i)
        expected << QString::number(i);
    QCOMPARE(commands(received, "seq"), expected);
    // One status for each send: 200 from the loop and one for the large text.
    QTRY_COMPARE(commands(sent, "status").size(), 201);
    QCOMPARE(commands(sent, "status"), QStringList(201, "status"));
}

void TestLocalConnection::heldNamesAreValues()
{
    // A starting movie knows every name held, however long, whatever its characters, and
    // however many: names of every length around what one push of a script holds, made of
    // characters that would be actions, and a NUL; and 9,000 names of 256 characters, more
    // than a movie's address could carry.
    const QString actions = QString::fromLatin1("\x07\x3e\x17\x12\x0b\x21");
    QStringList names;
    for (qsizetype length : { 16383, 16384, 16385, 65534, 65535, 65536, 65542, 70000 }) {
        // Repeats the characters until the name is long enough and then cuts it to the exact
        // length. For 16383 the loop stops at 1 + 6 × 2731 = 16387 characters, and left() drops
        // four. The lengths all differ, and so do the names.
        QString name = u"_"_s;
        while (name.size() < length)
            name += actions;
        names << name.left(length);
    }
    // The literal operator knows the length of its text, so the NUL is kept and the name has four
    // characters. As an ordinary C string it would end after "_a".
    names << u"_a\0b"_s;
    // With "_many" and the number in front, the names come to 256 characters for 0 and 259 for
    // 8999.
    const QString padding(250, u'x');
    const int many = 9000;

    // A string pushed by a script ends at its first NUL, so the name is split there and joined
    // again with a code unit of 0 made while the script runs. "_a", NUL, "b" becomes "_a" +
    // codeUnit(0) + "b", and a name without a NUL stays one part.
    auto named = [](const QString &name) {
        Text text;
        const QStringList parts = name.split(QChar(u'\0'));
        for (qsizetype i = 0; i < parts.size(); ++i)
            text = (i ? text + Text::codeUnit(0) : text) + Text(parts[i]);
        return text;
    };
    // Each of these names needs an object of its own, lc0 to lc8, since a connection holds only
    // one.
    Actions holder;
    for (qsizetype i = 0; i < names.size(); ++i) {
        const QString lc = QStringLiteral("lc%1").arg(i);
        holder.newObject(lc, "LocalConnection")
            .callMethod(QString(), lc, "connect", { named(names[i]) });
    }
    // The 9,000 names are made by a loop in the movie rather than written out. Every pass puts a
    // new object into lc, so the earlier ones are no longer in a variable, and the checks below
    // require their names to stay held even so.
    holder.setVariable("i", 0).label("loop");
    holder.get("i").push(many).operation(Op::Less2).operation(Op::Not).jumpIf("done");
    holder.newObject("lc", "LocalConnection")
        .callMethod(QString(), "lc", "connect",
                    { Text("_many") + Text::variable("i") + Text(padding) })
        .increment("i")
        .jump("loop")
        .label("done")
        .fscommand("holding");
    QVERIFY(writeMovie(movie("holdsmany.swf"), holder));

    // A single connection tries all names. That works only because every one of them is refused
    // and leaves it unconnected. The last, "_free", must succeed, which shows that the refusals
    // came from the names and not from the connection.
    Actions checker;
    checker.raw(connection("c").code());
    for (qsizetype i = 0; i < names.size(); ++i)
        checker.raw(
            check(QString::number(names[i].size()), "c", "connect", { named(names[i]) }).code());
    // The first, one in the middle and the last stand for all 9,000. The texts made here must
    // match what the holder's loop puts together from its three parts.
    for (int i : { 0, 4321, many - 1 })
        checker.raw(check(QStringLiteral("many %1").arg(i), "c", "connect",
                          { Text(QStringLiteral("_many%1").arg(i) + padding) })
                        .code());
    checker.raw(check("free", "c", "connect", { Text("_free") }).code());
    QVERIFY(writeMovie(movie("checksheld.swf"), checker));

    Window window({ { false, QRect(0, 0, 100, 100) }, { true, QRect(100, 0, 100, 100) } });
    window.start();
    QSignalSpy holding(window.players[0], &MoviePlayer::FSCommand);
    QSignalSpy checking(window.players[1], &MoviePlayer::FSCommand);
    window.players[0]->setMovie(movie("holdsmany.swf"));
    // The list is compared as a whole, so the holder may say nothing else. The checker must not
    // start before this, as a name not yet taken would be free for it.
    QTRY_COMPARE_WITH_TIMEOUT(commands(holding), QStringList { "holding " }, startTimeout);
    window.players[1]->setMovie(movie("checksheld.swf"));
    // The checks of the first nine names are labelled with their lengths, the one with the NUL as
    // "4=false".
    QStringList expected;
    for (const QString &name : std::as_const(names))
        expected << QStringLiteral("%1=false").arg(name.size());
    expected << "many 0=false"
             << "many 4321=false"
             << "many 8999=false"
             << "free=true";
    QTRY_COMPARE_WITH_TIMEOUT(commands(checking, "r").size(), expected.size(), startTimeout);
    QCOMPARE(commands(checking, "r"), expected);
}

void TestLocalConnection::namesFreedWithTheirMovie()
{
    QVERIFY(writeMovie(movie("taker.swf"), taker()));

    Window window({ { false, QRect(0, 0, 100, 100) }, { true, QRect(100, 0, 100, 100) } });
    window.start();
    QSignalSpy first(window.players[0], &MoviePlayer::FSCommand);
    QSignalSpy second(window.players[1], &MoviePlayer::FSCommand);
    auto takeInSecond = [&] {
        second.clear();
        window.players[1]->setMovie(movie("taker.swf"));
        return QTest::qWaitFor([&] { return !commands(second, "r").isEmpty(); }, startTimeout)
            ? commands(second, "r").constFirst()
            : QString("nothing");
    };
    window.players[0]->setMovie(movie("holder.swf"));
    QTRY_COMPARE_WITH_TIMEOUT(commands(first, "r"), QStringList { "connected=true" }, startTimeout);
    QCOMPARE(takeInSecond(), "took=false");
    // Replaced by another movie, the holder lets the name go.
    window.players[0]->setMovie(movie("hello.swf"));
    QTRY_COMPARE_WITH_TIMEOUT(commands(first, "hello").size(), 1, startTimeout);
    QCOMPARE(takeInSecond(), "took=true");
    // Stopped, likewise.
    window.players[1]->setMovie(QString());
    first.clear();
    window.players[0]->setMovie(movie("holder.swf"));
    QTRY_COMPARE_WITH_TIMEOUT(commands(first, "r"), QStringList { "connected=true" }, startTimeout);
    QCOMPARE(takeInSecond(), "took=false");
    window.players[0]->stop();
    QTest::qWait(200);
    QCOMPARE(takeInSecond(), "took=true");
}

void TestLocalConnection::oneOwnerWhenMoviesStartTogether_data()
{
    QTest::addColumn<bool>("as3");
    QTest::newRow("ActionScript 2") << false;
    QTest::newRow("ActionScript 3") << true;
}

void TestLocalConnection::oneOwnerWhenMoviesStartTogether()
{
    QFETCH(bool, as3);
    // Three movies take one name in their first frame and each sends to it: whoever holds it,
    // it is one of them, and every message reaches that one.
    Actions racer = holder("race");
    // A second object does the sending, so a movie that lost the race for the name can still send
    // to the winner. Each movie sends once, whatever its own connect returned.
    racer.raw(connection("out").code())
        .callMethod(QString(), "out", "send", { Text("race"), Text("m"), Text("x") });
    QVERIFY(as3 ? copyAs3Movie("Racer", movie("racer.swf"))
                : writeMovie(movie("racer.swf"), racer));
    Window window({ { false, QRect(0, 0, 100, 100) },
                    { false, QRect(100, 0, 100, 100) },
                    { true, QRect(200, 0, 100, 100) } });
    // The stage is up before any movie is set, so all three start under the same conditions.
    window.start();
    QList<QSignalSpy *> spies;
    // The spies are connected before the first movie is set, so no command is missed. They are
    // held by pointer because a QSignalSpy cannot be copied into a list.
    for (MoviePlayer *player : window.players)
        spies << new QSignalSpy(player, &MoviePlayer::FSCommand);
    // All three are set without waiting in between, so which one gets the name is left open.
    for (MoviePlayer *player : window.players)
        player->setMovie(movie("racer.swf"));
    // Counts errors as well as successes, so it only tells that all three sends have been
    // answered. Whether they arrived is read from the calls of "m".
    auto statuses = [&] {
        int n = 0;
        for (QSignalSpy *spy : spies)
            n += int(commands(*spy, "status").size());
        return n;
    };
    QTRY_COMPARE_WITH_TIMEOUT(statuses(), 3, startTimeout);
    // Time for the last calls of "m" to arrive after their statuses, and for a message delivered
    // twice to show.
    QTest::qWait(500);
    QList<int> received;
    for (QSignalSpy *spy : spies)
        received << int(commands(*spy, "m").size());
    // Sorted, as any of the three may be the owner. One owner that got everything gives 0, 0, 3 in
    // any case. Two owners would split the calls, for example as 0, 1, 2, and a lost message would
    // lower the sum.
    std::sort(received.begin(), received.end());
    QCOMPARE(received, QList<int>({ 0, 0, 3 }));
    qDeleteAll(spies);
}

void TestLocalConnection::reservedCommandsGoNoFurther()
{
    // A movie that speaks the broker's commands itself reaches neither the shell nor another
    // movie's name; its other commands reach the shell as before.
    Actions hostile;
    hostile.fscommand("quellara.lc.connect", "localhost:held")
        .fscommand("quellara.lc.send")
        .fscommand("quellara.lc.close", "localhost:held")
        .fscommand("quellara.lc.deliver", "localhost:held")
        .fscommand("quellara.lc.")
        .fscommand("after", "1");
    QVERIFY(writeMovie(movie("hostile.swf"), hostile));
    Window window(holderAndOther);
    QSignalSpy held(window.players[0], &MoviePlayer::FSCommand);
    QSignalSpy spy(window.players[1], &MoviePlayer::FSCommand);
    QVERIFY(startWithHolder(window, held));
    window.players[1]->setMovie(movie("hostile.swf"));
    QTRY_COMPARE_WITH_TIMEOUT(commands(spy), QStringList { "after 1" }, startTimeout);
    QCOMPARE(window.evaluate("document.querySelectorAll('.player').length").toInt(), 2);
    // The holder still holds its name.
    QVERIFY(writeMovie(movie("taker2.swf"), taker()));
    spy.clear();
    window.players[1]->setMovie(movie("taker2.swf"));
    QTRY_COMPARE_WITH_TIMEOUT(commands(spy, "r"), QStringList { "took=false" }, startTimeout);
}

// A movie that goes around its init script: it flushes the script's send object, puts messages
// into the script's own outbox and says "send" itself. The receiving movie's own methods are
// never called for a message, nothing past the bound arrives, and the receiver keeps its name;
// what the script would have sent arrives.
void TestLocalConnection::messagesAroundTheShimAreHeldToItsRules()
{
    namespace Lc = LocalConnectionProtocol;
    const QString shim = QStringLiteral("_global.LocalConnection.__quellara");
    auto crafted = [&](int id, const QString &method, const QString &arg) {
        Actions a;
        a.get(shim + ".so.data").push("m").push(arg).push(1).operation(Op::InitArray); // [arg]
        a.operation(Op::SetMember);
        a.push(0).get(shim + ".so").push("flush").operation(Op::CallMethod).operation(Op::Pop);
        a.pushNull().push(method).push("localhost:held").push(id).push(4).operation(Op::InitArray);
        a.push(1).get(shim + ".outbox").push("push").operation(Op::CallMethod).operation(Op::Pop);
        return a.fscommand(sendCommand(), Text("localhost:held"));
    };
    Actions hostile;
    hostile.raw(connection("own").code()); // the init script is there
    for (const char *reserved : Lc::reservedMethods)
        hostile.raw(crafted(1, QString::fromLatin1(reserved), "x").code());
    hostile.raw(crafted(2, "m", QString(qsizetype(Lc::maxArgumentsKB) * 1024, u'x')).code())
        .raw(crafted(3, "m", "within").code())
        .fscommand("sent");
    QVERIFY(writeMovie(movie("aroundtheshim.swf"), hostile));

    Window window(holderAndOther);
    QSignalSpy held(window.players[0], &MoviePlayer::FSCommand);
    QSignalSpy spy(window.players[1], &MoviePlayer::FSCommand);
    QVERIFY(startWithHolder(window, held));
    window.players[1]->setMovie(movie("aroundtheshim.swf"));
    QTRY_COMPARE_WITH_TIMEOUT(commands(held, "m"), QStringList { "within" }, startTimeout);
    QTest::qWait(500);
    QCOMPARE(commands(held, "m"), QStringList { "within" });
    // The holder still holds its name: no message closed its connection.
    QVERIFY(writeMovie(movie("taker3.swf"), taker()));
    spy.clear();
    window.players[1]->setMovie(movie("taker3.swf"));
    QTRY_COMPARE_WITH_TIMEOUT(commands(spy, "r"), QStringList { "took=false" }, startTimeout);
}

void TestLocalConnection::valuesNoMessageCanCarryLeaveTheConnectionWorking_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("an object that holds itself") << "self";
    QTest::newRow("100,000 levels deep") << "deep";
}

// A movie that puts into its init script's outbox a value no message could carry: that message
// is refused, and what the movie sends after it arrives.
void TestLocalConnection::valuesNoMessageCanCarryLeaveTheConnectionWorking()
{
    QFETCH(QString, kind);
    const QString outbox = QStringLiteral("_global.LocalConnection.__quellara.outbox");
    Actions a;
    a.raw(connection("own").code());
    if (kind == "self") {
        a.push("v").push(0).operation(Op::InitObject).operation(Op::SetVariable);
        a.get("v").push("me").get("v").operation(Op::SetMember);
    } else {
        a.raw(chain("v", 100000).code());
    }
    a.get("v").push(1).operation(Op::InitArray); // [v]
    a.push("m").push("localhost:held").push(1).push(4).operation(Op::InitArray);
    a.push(1).get(outbox).push("push").operation(Op::CallMethod).operation(Op::Pop);
    a.fscommand(sendCommand(), Text("localhost:held"));
    a.fscommand("pushed");
    Actions after;
    after.raw(connection("later").code())
        .callMethod(QString(), "later", "send", { Text("held"), Text("m"), Text("after") });
    Swf::Movie sender(100, 100, 30, Qt::white);
    sender.timeline()
        .actions(a)
        .showFrame()
        .showFrame()
        .showFrame()
        .actions(after.stop())
        .showFrame();
    QVERIFY(sender.write(movie("uncarried.swf")));

    Window window(holderAndOther);
    QSignalSpy held(window.players[0], &MoviePlayer::FSCommand);
    QSignalSpy spy(window.players[1], &MoviePlayer::FSCommand);
    QVERIFY(startWithHolder(window, held));
    window.players[1]->setMovie(movie("uncarried.swf"));
    QTRY_COMPARE_WITH_TIMEOUT(commands(held, "m"), QStringList { "after" }, startTimeout);
    QCOMPARE(commands(spy, "status"), QStringList { "status" });
}

// The same from an ActionScript 3 movie, through its stand-in.
void TestLocalConnection::actionScript3ValuesNoMessageCanCarryLeaveTheConnectionWorking()
{
    Window window(holderAndOther);
    QSignalSpy held(window.players[0], &MoviePlayer::FSCommand);
    QSignalSpy spy(window.players[1], &MoviePlayer::FSCommand);
    QVERIFY(startWithHolder(window, held));
    QVERIFY(copyAs3Movie("CyclicSender", movie("cyclic.swf")));
    window.players[1]->setMovie(movie("cyclic.swf"));
    QTRY_COMPARE_WITH_TIMEOUT(commands(held, "m"), QStringList { "after" }, startTimeout);
    // The two it could not carry were refused.
    QTRY_COMPARE(commands(spy, "status"), QStringList({ "error", "error", "status" }));
    QCOMPARE(commands(spy, "threw"), QStringList());
}

// Whatever the window adds to a movie, the movie counts its own length, as the file has it: the
// player's own movie and one it loads into a level or a clip.
void TestLocalConnection::moviesCountTheirOwnLength()
{
    auto saysItsLength = [](const QString &label) {
        const Actions length = Actions()
                                   .push(0)
                                   .get("this")
                                   .push("getBytesTotal")
                                   .operation(Op::CallMethod)
                                   .push(":")
                                   .operation(Op::StringAdd)
                                   .push(0)
                                   .get("this")
                                   .push("getBytesLoaded")
                                   .operation(Op::CallMethod)
                                   .operation(Op::StringAdd);
        return say(label, length);
    };
    QVERIFY(writeMovie(movie("lengthchild.swf"), saysItsLength("child")));
    Actions parent = saysItsLength("parent");
    parent.getUrl("lengthchild.swf", "_level1");
    parent.push(1).push("c").push(2).get("_root").push("createEmptyMovieClip");
    parent.operation(Op::CallMethod).operation(Op::Pop);
    parent.callMethod(QString(), "c", "loadMovie", { Text("lengthchild.swf") });
    QVERIFY(writeMovie(movie("lengthparent.swf"), parent));
    const auto length = [&](const char *file) {
        const qint64 size = QFileInfo(movie(file)).size();
        return QStringLiteral("%1:%1").arg(size);
    };

    Window window({ { true, QRect(0, 0, 100, 100) } });
    window.start();
    QSignalSpy said(window.players[0], &MoviePlayer::FSCommand);
    window.players[0]->setMovie(movie("lengthparent.swf"));
    QTRY_COMPARE_WITH_TIMEOUT(commands(said, "v").size(), 3, startTimeout);
    QCOMPARE(
        commands(said, "v"),
        QStringList({ "parent=" + length("lengthparent.swf"), "child=" + length("lengthchild.swf"),
                      "child=" + length("lengthchild.swf") }));
}

// A chain of 100,000 objects, which the runtime's own encoding would follow until its stack ran
// out: send() takes it, as much as a message copies arrives, and the movie goes on.
void TestLocalConnection::aChainDeeperThanTheRuntimeGoesIsCut()
{
    Actions a;
    a.raw(connection("out").code());
    a.raw(chain("v", 100000).code());
    a.push("r").get("v").push("m").push("held").push(3).get("out").push("send");
    a.operation(Op::CallMethod).operation(Op::SetVariable).fscommand("r", Text::variable("r"));
    a.callMethod(QString(), "out", "send", { Text("held"), Text("m"), Text("after") });
    QVERIFY(writeMovie(movie("deepchain.swf"), a));

    Window window(holderAndOther);
    QSignalSpy held(window.players[0], &MoviePlayer::FSCommand);
    QSignalSpy sender(window.players[1], &MoviePlayer::FSCommand);
    QVERIFY(startWithHolder(window, held));
    window.players[1]->setMovie(movie("deepchain.swf"));
    QTRY_COMPARE_WITH_TIMEOUT(commands(held, "m"), QStringList({ "[object Object]", "after" }),
                              startTimeout);
    QCOMPARE(commands(sender, "r"), QStringList { "true" });
}

// Messages of objects, each on its own: a function held by an object arrives as an object of its
// members; a date as a date; an object reached twice as one object.
void TestLocalConnection::messagesOfObjectsArriveAsSent()
{
    const Actions receiver
        = connection("lc")
              .defineMethod("lc", "fn", { "o" },
                            say("function",
                                joined({ Actions().get("o.f").operation(Op::TypeOf), at("o.f.k"),
                                         at("o.n") })))
              .defineMethod(
                  "lc", "date", { "d" },
                  say("date", Actions().push(0).get("d").push("getTime").operation(Op::CallMethod)))
              .defineMethod("lc", "twice", { "o" },
                            say("twice", joined({ same("o.a", "o.b"), at("o.a.x") })))
              .callMethod(QString(), "lc", "connect", { Text("objects") });
    Actions sender = connection("out");
    sender.push("f").function(QString(), {}, Actions()).operation(Op::SetVariable);
    sender.get("f").push("k").push(1).operation(Op::SetMember);
    sender.push("f").get("f").push("n").push(7).push(2).operation(Op::InitObject);
    sender.push("fn").push("objects").push(3).get("out").push("send").operation(Op::CallMethod);
    sender.operation(Op::Pop);
    sender.push(1672531200000.0).push(1).push("Date").operation(Op::NewObject);
    sender.push("date").push("objects").push(3).get("out").push("send").operation(Op::CallMethod);
    sender.operation(Op::Pop);
    sender.push("s").push("x").push(2).push(1).operation(Op::InitObject).operation(Op::SetVariable);
    sender.push("a").get("s").push("b").get("s").push(2).operation(Op::InitObject);
    sender.push("twice").push("objects").push(3).get("out").push("send");
    sender.operation(Op::CallMethod).operation(Op::Pop);
    QVERIFY(writeMovie(movie("objectsreceiver.swf"), receiver));
    QVERIFY(writeMovie(movie("objectssender.swf"), sender));

    Window window({ { false, QRect(0, 0, 100, 100) }, { true, QRect(100, 0, 100, 100) } });
    window.start();
    QSignalSpy received(window.players[0], &MoviePlayer::FSCommand);
    window.players[0]->setMovie(movie("objectsreceiver.swf"));
    QTest::qWait(1000);
    window.players[1]->setMovie(movie("objectssender.swf"));
    QTRY_COMPARE_WITH_TIMEOUT(
        commands(received, "v"),
        QStringList({ "function=object:1:7", "date=1672531200000", "twice=true:2" }), startTimeout);
}

void TestLocalConnection::loadedMoviesAreEndpointsOfTheirOwn_data()
{
    addLoadedMovieRows();
}

// A movie that a movie loads speaks for itself: its message reaches a movie in another player,
// and a movie there reaches it and its loader, each by its own name, neither getting the
// other's.
void TestLocalConnection::loadedMoviesAreEndpointsOfTheirOwn()
{
    QFETCH(QString, parent);
    QFETCH(bool, as3Child);
    if (as3Child) {
        QVERIFY(copyAs3Movie("ChildHolder", movie("child.swf")));
    } else {
        Actions child = prefixingHolder("child");
        child.raw(connection("out").code());
        child.callMethod(QString(), "out", "send",
                         { Text("held"), Text("m"), Text("from the child") });
        QVERIFY(writeMovie(movie("child.swf"), child));
    }
    if (parent == "as3") {
        QVERIFY(copyAs3Movie("LoadingHolder", movie("loader.swf")));
    } else {
        QVERIFY(writeMovie(movie("loader.swf"),
                           prefixingHolder("parent").raw(loadChild(parent).code())));
    }
    Actions sender;
    sender.raw(connection("out").code())
        .callMethod(QString(), "out", "send", { Text("child"), Text("m"), Text("to the child") })
        .callMethod(QString(), "out", "send", { Text("parent"), Text("m"), Text("to the parent") });
    QVERIFY(writeMovie(movie("toboth.swf"), sender));

    Window window(holderAndOther);
    QSignalSpy held(window.players[0], &MoviePlayer::FSCommand);
    QSignalSpy loaded(window.players[1], &MoviePlayer::FSCommand);
    QVERIFY(startWithHolder(window, held));
    window.players[1]->setMovie(movie("loader.swf"));
    QTRY_COMPARE_WITH_TIMEOUT(commands(held, "m"), QStringList { "from the child" }, startTimeout);
    QTRY_COMPARE(commands(loaded, "status"), QStringList { "status" });
    QSignalSpy sent(window.players[0], &MoviePlayer::FSCommand);
    window.players[0]->setMovie(movie("toboth.swf"));
    QTRY_COMPARE_WITH_TIMEOUT(commands(sent, "status"), QStringList({ "status", "status" }),
                              startTimeout);
    QTRY_COMPARE(commands(loaded, "m"),
                 QStringList({ "child:to the child", "parent:to the parent" }));
    QTest::qWait(300);
    QCOMPARE(commands(loaded, "m"), QStringList({ "child:to the child", "parent:to the parent" }));
}

void TestLocalConnection::anActionScript3MovieLoadingAnOlderOneKeepsTheWindows()
{
    // The movie it loads says hello through its own script, which used to take the page's way
    // into the player from the ActionScript 3 movie's LocalConnection for good.
    QVERIFY(copyAs3Movie("LoadingSender", movie("loadingsender.swf")));
    // Written as a looping movie, so its script runs again on every pass and keeps sending its
    // command while the other movie is at work. It replaces the child.swf of the test before.
    QVERIFY(writeMovie(movie("child.swf"), Actions().fscommand("child", "here"), true));
    Window window({ { false, QRect(0, 0, 100, 100) }, { true, QRect(100, 0, 100, 100) } });
    window.start();
    QSignalSpy held(window.players[0], &MoviePlayer::FSCommand);
    QSignalSpy sender(window.players[1], &MoviePlayer::FSCommand);
    window.players[0]->setMovie(movie("holder.swf"));
    QTRY_COMPARE_WITH_TIMEOUT(commands(held), QStringList { "r connected=true" }, startTimeout);
    window.players[1]->setMovie(movie("loadingsender.swf"));
    QTRY_COMPARE_WITH_TIMEOUT(commands(sender, "status"), QStringList { "status" }, startTimeout);
    // Does not wait: the load must have been reported, once only, by the time the status is here.
    // That way the message is known to have been sent with the older movie already loaded.
    QVERIFY(commands(sender, "loaded").size() == 1);
    // The status tells only that the send was accepted. This shows that the message also reached
    // the holder, which is an ActionScript 1/2 movie.
    QTRY_COMPARE(commands(held, "m"), QStringList { "from AS3" });
}

void TestLocalConnection::flashRulesInActionScript3()
{
    QVERIFY(copyAs3Movie("Holder", movie("as3holder.swf")));
    QVERIFY(copyAs3Movie("Rules", movie("as3rules.swf")));
    Window window({ { false, QRect(0, 0, 100, 100) }, { true, QRect(100, 0, 100, 100) } });
    window.start();
    QSignalSpy held(window.players[0], &MoviePlayer::FSCommand);
    QSignalSpy spy(window.players[1], &MoviePlayer::FSCommand);
    window.players[0]->setMovie(movie("as3holder.swf"));
    QTRY_COMPARE_WITH_TIMEOUT(commands(held), QStringList { "r connected=true" }, startTimeout);
    window.players[1]->setMovie(movie("as3rules.swf"));
    QTRY_COMPARE_WITH_TIMEOUT(commands(spy, "status").size(), 5, startTimeout);
    QCOMPARE(commands(spy, "r"),
             QStringList({ "is the class=true",
                           "its class's name=flash.net::LocalConnection",
                           "client=true",
                           "held in another case=ArgumentError 2082",
                           "free name=ok",
                           "second connect=ArgumentError 2082",
                           "name with colon=ArgumentError 2004",
                           "underscore=ok",
                           "held here=ArgumentError 2082",
                           "no name=TypeError 2007",
                           "empty name=ArgumentError 2085",
                           "reserved send=ArgumentError 2004",
                           "reserved connect=ArgumentError 2004",
                           "reserved close=ArgumentError 2004",
                           "reserved allowDomain=ArgumentError 2004",
                           "reserved allowInsecureDomain=ArgumentError 2004",
                           "reserved domain=ArgumentError 2004",
                           "no method=TypeError 2007",
                           "empty method=ArgumentError 2085",
                           "domain=localhost",
                           "supported=true",
                           "to nobody=ok",
                           "to the holder=ok",
                           "with its domain=ok",
                           "no such method=ok",
                           "within 40K=ok",
                           "past 40K=ArgumentError 2084",
                           "close=ok",
                           "closed name=ok",
                           "close again=ArgumentError 2083" }));
    QCOMPARE(commands(spy, "status"),
             QStringList({ "error", "status", "status", "status", "error" }));
    QTRY_COMPARE(commands(held, "m"), QStringList({ "1", "2" }));
    QTRY_COMPARE(commands(held, "async"),
                 QStringList { "Error #2095: flash.net.LocalConnection was unable to invoke "
                               "callback nothing." });
}

void TestLocalConnection::actionScript3OfEveryCompression_data()
{
    // The three signatures a movie may start with. copyAs3Movie() repacks the same compiled movie
    // for each, so a difference between rows can only come from the compression.
    QTest::addColumn<QByteArray>("signature");
    QTest::newRow("uncompressed") << QByteArray("FWS");
    QTest::newRow("zlib") << QByteArray("CWS");
    QTest::newRow("LZMA") << QByteArray("ZWS");
}

void TestLocalConnection::actionScript3OfEveryCompression()
{
    QFETCH(QByteArray, signature);
    // The ActionScript 3 movie is the receiver here. To get the message it must both take the name
    // and be reachable, so a movie that was not redirected after unpacking would fail at one of
    // the two.
    QVERIFY(copyAs3Movie("Holder", movie("as3holder.swf"), signature));
    Actions sender = connection("out");
    sender.callMethod(QString(), "out", "send", { Text("held"), Text("m"), Text("from AS2") });
    QVERIFY(writeMovie(movie("toheld.swf"), sender));
    Window window({ { false, QRect(0, 0, 100, 100) }, { true, QRect(100, 0, 100, 100) } });
    window.start();
    QSignalSpy held(window.players[0], &MoviePlayer::FSCommand);
    QSignalSpy other(window.players[1], &MoviePlayer::FSCommand);
    window.players[0]->setMovie(movie("as3holder.swf"));
    QTRY_COMPARE_WITH_TIMEOUT(commands(held, "r"), QStringList { "connected=true" }, startTimeout);
    window.players[1]->setMovie(movie("toheld.swf"));
    QTRY_COMPARE_WITH_TIMEOUT(commands(held, "m"), QStringList { "from AS2" }, startTimeout);
    QTRY_COMPARE(commands(other, "status"), QStringList { "status" });
}

int main(int argc, char **argv)
{
    // Comes before the QApplication, because some settings of Qt WebEngine count only if made
    // before the application object exists.
    StagePage::prepareApplication();
    QApplication app(argc, argv);
    // Made after the application and therefore destroyed before it, along with the directory of
    // movies.
    TestLocalConnection test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_localconnection.moc"
