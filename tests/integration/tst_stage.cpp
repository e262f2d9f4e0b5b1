// The stage with the real runtime: its players and their commands, movies given and replaced, what
// the page serves and refuses, hostile movies, links, focus, recovery and the runtime itself.
// Every movie here is written by the SWF writer.
#include "largemovie.h"
#include "stagetest.h"

#include <abcwriter.h>
#include <movieplayer.h>
#include <playererror.h>
#include <runtime.h>
#include <stage.h>
#include <stagepage.h>
#include <stageserver.h>
#include <swfwriter.h>

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QScreen>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QtEndian>

#include <csignal>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Records the URLs handed to the user's browser.
class BrowserSpy : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl &url) { opened.append(url); }
};

} // namespace

class TestStage : public StageTest
{
    Q_OBJECT

private slots:
    void initTestCase() { prepareContent(); }
    void commandStrings_data();
    void commandStrings();
    void flashVarsReachTheMovie();
    void commandsArriveInOrderFromTheirOwnPlayer();
    void hiddenPlayerKeepsIssuingCommands();
    void playersCreatedAndDestroyedAfterTheStage();
    void laterLoadWins();
    void moviesLoadInTheOrderGiven();
    void stopSilencesATickingMovie();
    void stopHoldsWhileThePageIsHidden();
    void replacedMoviesLetGo();
    void emptyMovieShowsNone();
    void runtimeInterfaceNeverShows();
    void rightButtonWithheldFromTheMenu();
    void hostileMovies_data();
    void hostileMovies();
    void webLinksOpenInTheBrowser();
    void linksWithoutClicksAreFew();
    void serving_data();
    void serving();
    void brokenMovieLeavesOthersRunning_data();
    void brokenMovieLeavesOthersRunning();
    void largeMovieHoldsNothing_data();
    void largeMovieHoldsNothing();
    void focusReachesThePlayersElement();
    void windowlessPlayersLeaveTheKeysWhereTheyAre();
    void recoversWhenThePageDies();
    void pageThatKeepsDyingIsGivenUp();
    void runtimePanicInOneMovie();
    void theEnginesSandboxIsOn();
    void missingRuntime();
    void runtimeCompiledAsThePageStarts_data();
    void runtimeCompiledAsThePageStarts();
    void extendedBuild_data();
    void extendedBuild();
};

void TestStage::commandStrings_data()
{
    QTest::addColumn<Swf::Text>("command");
    QTest::addColumn<Swf::Text>("args");
    QTest::addColumn<QString>("expectedCommand");
    QTest::addColumn<QString>("expectedArgs");

    QTest::newRow("ASCII") << Swf::Text("savePic") << Swf::Text("a.png;89504e47") << u"savePic"_s
                           << u"a.png;89504e47"_s;
    QTest::newRow("non-ASCII") << Swf::Text("zurück") << Swf::Text("画像 😀 ü") << u"zurück"_s
                               << u"画像 😀 ü"_s;
    QTest::newRow("NUL inside") << (Swf::Text("to") + Swf::Text::codeUnit(0) + Swf::Text("Game"))
                                << (Swf::Text("x") + Swf::Text::codeUnit(0) + Swf::Text("y"))
                                << u"to\0Game"_s << u"x\0y"_s;
    QTest::newRow("empty args") << Swf::Text("Min") << Swf::Text() << u"Min"_s << QString();
    QTest::newRow("empty command") << Swf::Text() << Swf::Text("x") << QString() << u"x"_s;
    QTest::newRow("spaces and case kept")
        << Swf::Text(" ToGame ") << Swf::Text(" ; ") << u" ToGame "_s << u" ; "_s;
    const QString longArgs = "big.png;" + QString(qsizetype(3) * 1024 * 1024, u'f');
    QTest::newRow("3 MB of args") << Swf::Text("savePic") << Swf::Text(longArgs) << u"savePic"_s
                                  << longArgs;
}

void TestStage::commandStrings()
{
    QFETCH(Swf::Text, command);
    QFETCH(Swf::Text, args);
    QFETCH(QString, expectedCommand);
    QFETCH(QString, expectedArgs);

    QVERIFY(writeMovie(movie("strings.swf"),
                       Swf::Actions().fscommand(command, args).fscommand("done")));
    Window window({ { false, QRect(0, 0, 100, 100) } });
    window.start();
    QSignalSpy spy(window.players[0], &MoviePlayer::FSCommand);
    window.players[0]->setMovie(movie("strings.swf"));
    QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 2, startTimeout);
    QCOMPARE(spy[0][0].value<MoviePlayer *>(), window.players[0]);
    QCOMPARE(spy[0][1].toString(), expectedCommand);
    QCOMPARE(spy[0][2].toString().size(), expectedArgs.size());
    QVERIFY(spy[0][2].toString() == expectedArgs);
}

// A player's FlashVars reach every movie it loads from then on as its root's variables, each
// part decoded; a movie loaded before they were set has none.
void TestStage::flashVarsReachTheMovie()
{
    QVERIFY(writeMovie(movie("vars.swf"),
                       Swf::Actions()
                           .fscommand("folder", Swf::Text::variable("_root.saveFolder"))
                           .fscommand("other", Swf::Text::variable("_root.b"))));
    Window window({ { false, QRect(0, 0, 100, 100) } });
    window.start();
    QSignalSpy spy(window.players[0], &MoviePlayer::FSCommand);
    window.players[0]->setMovie(movie("vars.swf"));
    QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 2, startTimeout);
    QCOMPARE(spy[0][2].toString(), u"undefined"_s); // none given
    spy.clear();
    window.players[0]->setFlashVars(
        u"saveFolder=%2Fhome%2Fp%C3%A4r%2FPictures%2FMy%20Game&b=x%26y"_s);
    window.players[0]->setMovie(movie("vars.swf"));
    QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 2, startTimeout);
    QCOMPARE(spy[0][2].toString(), u"/home/pär/Pictures/My Game"_s);
    QCOMPARE(spy[1][2].toString(), u"x&y"_s);
}

void TestStage::commandsArriveInOrderFromTheirOwnPlayer()
{
    Window window({ { false, QRect(0, 0, 100, 100) }, { true, QRect(100, 0, 100, 100) } });
    window.start();
    QSignalSpy first(window.players[0], &MoviePlayer::FSCommand);
    QSignalSpy second(window.players[1], &MoviePlayer::FSCommand);
    window.players[0]->setMovie(movie("ordered.swf"));
    window.players[1]->setMovie(movie("hello.swf"));
    QTRY_COMPARE_WITH_TIMEOUT(first.count(), 200, startTimeout);
    QTRY_COMPARE_WITH_TIMEOUT(second.count(), 1, startTimeout);
    for (int i = 0; i < 200; ++i) {
        QCOMPARE(first[i][1].toString(), "c" + QString::number(i));
        QCOMPARE(first[i][2].toString(), QString::number(i));
    }
    QCOMPARE(second[0][1].toString(), "hello");
    QCOMPARE(second[0][0].value<MoviePlayer *>(), window.players[1]);
}

void TestStage::hiddenPlayerKeepsIssuingCommands()
{
    // Hidden from the start and placed below the window, as the picture saver is.
    Window window({ { false, QRect(250, 1000, 100, 100) } });
    window.players[0]->setVisible(false);
    window.start();
    QSignalSpy spy(window.players[0], &MoviePlayer::FSCommand);
    window.players[0]->setMovie(movie("tick.swf"));
    QTRY_VERIFY_WITH_TIMEOUT(spy.count() >= 10, startTimeout);
    const int before = int(spy.count());
    QTest::qWait(500);
    QVERIFY2(spy.count() >= before + 5, "a hidden player keeps its movie running");
    for (int i = 0; i < spy.count(); ++i)
        QCOMPARE(spy[i][2].toString(), QString::number(i + 1)); // every frame, in order
    QCOMPARE(window.evaluate("getComputedStyle(document.querySelector('.player')).visibility"),
             "hidden");
}

void TestStage::playersCreatedAndDestroyedAfterTheStage()
{
    Window window({ { false, QRect(0, 0, 100, 100) } });
    window.start();
    // A player created once the page is up, its settings and movie set right after: it plays
    // where it was put, with those settings.
    auto *late = new WindowedMoviePlayer(&window.widget);
    late->setGeometry(QRect(100, 0, 100, 100));
    late->setMovie(movie("tick.swf"));
    late->show();
    QSignalSpy spy(late, &MoviePlayer::FSCommand);
    QTRY_VERIFY_WITH_TIMEOUT(spy.count() >= 3, startTimeout);
    QCOMPARE(spy[0][0].value<MoviePlayer *>(), late);
    QCOMPARE(window.evaluate("document.querySelectorAll('.player.windowed').length").toInt(), 1);
    QCOMPARE(window.evaluate("document.querySelector('.player.windowed').style.left"), "100px");
    // A destroyed player leaves the page, and its movie with it.
    delete late;
    QTRY_COMPARE_WITH_TIMEOUT(
        window.evaluate("document.querySelectorAll('.player').length").toInt(), 1, startTimeout);
    QCOMPARE(window.evaluate("document.querySelectorAll('.player.windowed').length").toInt(), 0);
}

void TestStage::laterLoadWins()
{
    Window window({ { true, QRect(0, 0, 100, 100) } });
    window.start();
    QSignalSpy spy(window.players[0], &MoviePlayer::FSCommand);
    window.players[0]->loadMovie(0, movie("a.swf"));
    window.players[0]->loadMovie(0, movie("b.swf"));
    QTRY_VERIFY_WITH_TIMEOUT(spy.count() >= 5, startTimeout);
    QTest::qWait(1000);
    for (const QList<QVariant> &call : spy)
        QCOMPARE(call[1].toString(), "B");
    // One element with one canvas: no earlier movie left running behind the later one.
    QCOMPARE(window.evaluate("document.querySelectorAll('.player').length").toInt(), 1);
    QCOMPARE(window
                 .evaluate("document.querySelector('.player').shadowRoot"
                           ".querySelectorAll('canvas').length")
                 .toInt(),
             1);
    const QImage shot = window.screenshot();
    QCOMPARE(QColor(shot.pixel(50, 50)), QColor(Qt::green));
}

void TestStage::moviesLoadInTheOrderGiven()
{
    // The page comes up (here again) after the shell gave its players their movies: it asks
    // for them in the order they were given, not in the order the players were made, as soon
    // as it is loaded (before its bridge to the shell can be up, a round trip later).
    Window window({ { false, QRect(0, 1000, 100, 100) },
                    { false, QRect(0, 0, 100, 100) },
                    { true, QRect(100, 0, 100, 100) } });
    window.start();
    window.players[1]->setMovie(movie("b.swf"));
    window.players[2]->setMovie(movie("tick.swf"));
    window.players[0]->setMovie(movie("a.swf"));
    QVERIFY(reloadWith(
        window,
        "window.__asked = []; (() => { const note = (url) => { url = String(url);"
        " if (url.includes('/movies/')) window.__asked.push(url.split('/').pop().split('?')[0]); };"
        " const open = XMLHttpRequest.prototype.open;"
        " XMLHttpRequest.prototype.open = function (m, url, ...rest) {"
        " note(url); return open.call(this, m, url, ...rest); };"
        " const fetch = window.fetch;"
        " window.fetch = (url, ...rest) => { note(url); return fetch(url, ...rest); };"
        " document.addEventListener('DOMContentLoaded', () => setTimeout(() => {"
        " window.__askedLoaded = window.__asked.join(' '); })); })();"));
    QTRY_COMPARE_WITH_TIMEOUT(window.evaluate("window.__asked.join(' ')").toString(),
                              "b.swf tick.swf a.swf", startTimeout);
    QCOMPARE(window.evaluate("window.__askedLoaded").toString(), "b.swf tick.swf a.swf");
    // And they lie on each other as the players were made.
    QCOMPARE(window.evaluate("[...document.querySelectorAll('.player')].map((e) =>"
                             " e.style.top + e.style.left).join(' ')"),
             "1000px0px 0px0px 0px100px");
}

void TestStage::stopSilencesATickingMovie()
{
    Window window({ { true, QRect(0, 0, 100, 100) } });
    window.start();
    QSignalSpy spy(window.players[0], &MoviePlayer::FSCommand);
    window.players[0]->setMovie(movie("tick.swf"));
    QTRY_VERIFY_WITH_TIMEOUT(spy.count() >= 5, startTimeout);
    window.players[0]->stop();
    QTest::qWait(1000); // commands already on their way
    const int stopped = int(spy.count());
    QTest::qWait(1000);
    QCOMPARE(spy.count(), stopped);
    QCOMPARE(window.evaluate("document.querySelector('.player').ruffle().suspended"), true);
    // A new movie plays again.
    window.players[0]->setMovie(movie("tick.swf"));
    QTRY_VERIFY_WITH_TIMEOUT(spy.count() >= stopped + 5, startTimeout);
}

void TestStage::stopHoldsWhileThePageIsHidden()
{
    // Stopped while the window is away (minimised), a movie stays stopped when it comes back.
    Window window({ { true, QRect(0, 0, 100, 100) } });
    window.start();
    QSignalSpy spy(window.players[0], &MoviePlayer::FSCommand);
    window.players[0]->setMovie(movie("tick.swf"));
    QTRY_VERIFY_WITH_TIMEOUT(spy.count() >= 5, startTimeout);
    window.stage->hide();
    QTRY_COMPARE(window.evaluate("document.visibilityState"), "hidden");
    window.players[0]->stop();
    QTest::qWait(500);
    window.stage->show();
    QTRY_COMPARE(window.evaluate("document.visibilityState"), "visible");
    QTest::qWait(1000); // commands already on their way
    const qsizetype stopped = spy.count();
    QTest::qWait(1000);
    QCOMPARE(spy.count(), stopped);
    QCOMPARE(window.evaluate("document.querySelector('.player').ruffle().suspended"), true);
}

void TestStage::replacedMoviesLetGo()
{
    // Hundreds of movies played one after another in two players: the page holds one runtime
    // element per player, and nothing keeps a replaced one alive: the document listens for
    // the runtime of each player once, the runtime's memory stops growing, and the silent
    // movies made no audio context at all.
    Window window({ { true, QRect(0, 0, 100, 100) }, { false, QRect(100, 0, 100, 100) } });
    window.start();
    QVERIFY(reloadWith(
        window,
        QStringLiteral(
            "(() => { const live = window.__live = new Map(); const add = EventTarget.prototype"
            ".addEventListener, remove = EventTarget.prototype.removeEventListener;"
            " EventTarget.prototype.addEventListener = function (type, f, o) { if (this === "
            "document"
            " && type === 'visibilitychange') live.set(f, true); return add.call(this, type, f, "
            "o); };"
            " EventTarget.prototype.removeEventListener = function (type, f, o) { if (this ==="
            " document) live.delete(f); return remove.call(this, type, f, o); };"
            " const audio = window.__audio = { made: 0 }; const AC = window.AudioContext;"
            " window.AudioContext = class extends AC {"
            " constructor(...a) { super(...a); audio.made++; } };"
            " const instantiate = WebAssembly.instantiate;"
            " const streaming = WebAssembly.instantiateStreaming;"
            " const keep = (r) => { window.__memory = (r.instance || r).exports.memory;"
            " return r; };"
            " WebAssembly.instantiate = (...a) => instantiate(...a).then(keep);"
            " WebAssembly.instantiateStreaming = (...a) => streaming(...a).then(keep); })()")));

    constexpr int loads = 200;
    QList<QSignalSpy *> spies;
    for (MoviePlayer *player : window.players)
        spies << new QSignalSpy(player, &MoviePlayer::FSCommand);
    auto memory = [&] { return window.evaluate("window.__memory.buffer.byteLength").toLongLong(); };
    qint64 settled = 0;
    for (int i = 0; i < loads; ++i) {
        for (int p = 0; p < 2; ++p) {
            spies[p]->clear();
            window.players[p]->setMovie(movie(i % 2 ? "a.swf" : "b.swf"));
        }
        QTRY_VERIFY_WITH_TIMEOUT(spies[0]->count() >= 1 && spies[1]->count() >= 1, startTimeout);
        if (i == loads / 4)
            settled = memory();
    }
    // Nor does the runtime's own memory keep what the replaced movies held: each kept about
    // 55 KB of it (16 MB over these loads); what is left is the allocator's steps, 0 to 3 MB.
    const qint64 grown = memory() - settled;
    QVERIFY2(grown < qint64(8) * 1024 * 1024, qPrintable(QString::number(grown) + " bytes more"));
    qDeleteAll(spies);
    QCOMPARE(window.evaluate("document.querySelectorAll('.player').length").toInt(), 2);
    QCOMPARE(window.evaluate("document.body.querySelectorAll('*').length").toInt(), 2);
    QCOMPARE(window.evaluate("window.__live.size").toInt(), 2);
    QCOMPARE(window.evaluate("window.__audio.made").toInt(), 0);
}

void TestStage::emptyMovieShowsNone()
{
    Window window({ { true, QRect(0, 0, 100, 100) } });
    window.start();
    QSignalSpy spy(window.players[0], &MoviePlayer::FSCommand);
    window.players[0]->setMovie(movie("tick.swf"));
    QTRY_VERIFY_WITH_TIMEOUT(spy.count() >= 2, startTimeout);
    window.players[0]->setMovie(QString());
    QTest::qWait(1000);
    const int after = int(spy.count());
    QTest::qWait(500);
    QCOMPARE(spy.count(), after);
    QCOMPARE(window
                 .evaluate("document.querySelector('.player').shadowRoot"
                           ".querySelectorAll('canvas').length")
                 .toInt(),
             0);
}

void TestStage::runtimeInterfaceNeverShows()
{
    Window window({ { false, QRect(0, 0, 200, 100) }, { true, QRect(0, 100, 200, 100) } });
    window.players[0]->setDisableFlashPopup(true);
    window.players[0]->setDisableFlashCursor(true);
    window.start();
    QSignalSpy spy(window.players[1], &MoviePlayer::FSCommand);
    window.players[0]->setMovie(movie("tick.swf"));
    window.players[1]->setMovie(movie("tick.swf"));
    QTRY_VERIFY_WITH_TIMEOUT(spy.count() >= 3, startTimeout);
    // Right clicks on both players, then a stop that would show a play button.
    for (const QPoint at : { QPoint(100, 50), QPoint(100, 150) })
        QTest::mouseClick(window.stage->focusProxy(), Qt::RightButton, {}, at);
    window.players[1]->stop();
    QTest::qWait(500);

    const QString shown = window
                              .evaluate(R"((() => {
        const shown = [];
        for (const el of document.querySelectorAll('.player'))
            for (const node of el.shadowRoot.querySelectorAll('div, ul'))
                if (node.id && node.id !== 'container' && getComputedStyle(node).display !== 'none'
                    && node.getBoundingClientRect().width > 0 && !node.closest('#container'))
                    shown.push(node.id);
        return shown.join(',');
    })())")
                              .toString();
    QCOMPARE(shown, QString());
    QCOMPARE(window.evaluate("getComputedStyle(document.querySelector('.player').shadowRoot"
                             ".querySelector('canvas')).cursor"),
             "default");
}

void TestStage::rightButtonWithheldFromTheMenu()
{
    Window window({ { false, QRect(0, 0, 200, 100) }, { true, QRect(0, 100, 200, 100) } });
    window.players[0]->setDisableFlashPopup(true);
    window.start();
    QSignalSpy spy(window.players[1], &MoviePlayer::FSCommand);
    window.players[0]->setMovie(movie("tick.swf"));
    window.players[1]->setMovie(movie("tick.swf"));
    QTRY_VERIFY_WITH_TIMEOUT(spy.count() >= 3, startTimeout);
    // Count what reaches each movie's canvas, where the runtime listens.
    QCOMPARE(window.evaluate(R"((() => {
        window.reached = [];
        document.querySelectorAll('.player').forEach((el, i) => {
            window.reached[i] = [];
            el.shadowRoot.querySelector('canvas').addEventListener('pointerdown',
                (e) => window.reached[i].push(e.button));
        });
        return true;
    })())"),
             true);
    for (const auto &[button, at] : { std::pair { Qt::RightButton, QPoint(100, 50) },
                                      std::pair { Qt::LeftButton, QPoint(100, 50) },
                                      std::pair { Qt::RightButton, QPoint(100, 150) } })
        QTest::mouseClick(window.stage->focusProxy(), button, {}, at);
    QTRY_COMPARE(window.evaluate("JSON.stringify(window.reached)"), "[[0],[2]]");
}

void TestStage::hostileMovies_data()
{
    QTest::addColumn<Swf::Actions>("script");
    QTest::newRow("ExternalInterface.call runs no page script")
        << Swf::Actions().externalCall("(function(){document.title='owned'})", "x");
    QTest::newRow("a javascript: link runs nothing")
        << Swf::Actions().getUrl("javascript:document.title='owned'", "");
    QTest::newRow("navigating the stage away")
        << Swf::Actions().getUrl("quellara://stage/movies/hello.swf", "_self");
    QTest::newRow("a file: link") << Swf::Actions().getUrl("file:///etc/passwd", "_self");
    QTest::newRow("a pop-up of the stage")
        << Swf::Actions().getUrl("quellara://stage/index.html", "_blank");
}

void TestStage::hostileMovies()
{
    QFETCH(Swf::Actions, script);
    QVERIFY(writeMovie(movie("hostile.swf"), Swf::Actions(script).fscommand("done")));
    Window window({ { false, QRect(0, 0, 100, 100) }, { true, QRect(100, 0, 100, 100) } });
    window.start();
    QSignalSpy done(window.players[0], &MoviePlayer::FSCommand);
    QSignalSpy ticks(window.players[1], &MoviePlayer::FSCommand);
    const QString title = window.evaluate("document.title").toString();
    window.players[0]->setMovie(movie("hostile.swf"));
    window.players[1]->setMovie(movie("tick.swf"));
    QTRY_VERIFY_WITH_TIMEOUT(done.count() >= 1, startTimeout);
    QTest::qWait(500);

    QCOMPARE(window.stage->page()->url(), StageServer::pageUrl());
    QCOMPARE(window.evaluate("document.title").toString(), title);
    QCOMPARE(window.evaluate("typeof window.qt"), "undefined");
    const int before = int(ticks.count());
    QTRY_VERIFY(ticks.count() > before); // the stage is still alive
}

void TestStage::webLinksOpenInTheBrowser()
{
    // A frame script's link, and a button's link to a new window (a click lets it open one).
    BrowserSpy browser;
    QDesktopServices::setUrlHandler("http", &browser, "open");
    QDesktopServices::setUrlHandler("https", &browser, "open");
    Swf::Movie links(100, 100, 30, Qt::white);
    const int shape = links.defineRect(QRect(0, 0, 100, 100), Qt::green);
    const int button = links.defineButton(
        shape, Swf::Actions().getUrl("https://example.org/blank", "_blank").fscommand("clicked"));
    links.timeline()
        .place(button, 1)
        .actions(Swf::Actions().getUrl("http://example.org/self", "").fscommand("ready").stop())
        .showFrame();
    QVERIFY(links.write(movie("links.swf")));

    Window window({ { true, QRect(0, 0, 100, 100) } });
    window.start();
    QSignalSpy commands(window.players[0], &MoviePlayer::FSCommand);
    window.players[0]->setMovie(movie("links.swf"));
    QTRY_COMPARE_WITH_TIMEOUT(commands.count(), 1, startTimeout);
    QTest::mouseClick(window.stage->focusProxy(), Qt::LeftButton, {}, QPoint(50, 50));
    QTRY_COMPARE_WITH_TIMEOUT(commands.count(), 2, startTimeout);
    QTRY_COMPARE(browser.opened.size(), 2);
    QDesktopServices::unsetUrlHandler("http");
    QDesktopServices::unsetUrlHandler("https");
    QCOMPARE(browser.opened[0], QUrl("http://example.org/self")); // as the movie wrote it
    QCOMPARE(browser.opened[1], QUrl("https://example.org/blank"));
    QCOMPARE(window.stage->page()->url(), StageServer::pageUrl());
}

void TestStage::linksWithoutClicksAreFew()
{
    // A frame script that opens a link on every frame opens a few, not one a frame.
    BrowserSpy browser;
    QDesktopServices::setUrlHandler("http", &browser, "open");
    QVERIFY(writeMovie(movie("linkloop.swf"),
                       Swf::Actions()
                           .getUrl("http://example.org/again", "")
                           .increment("n")
                           .fscommand("frame", Swf::Text::variable("n")),
                       true));
    Window window({ { true, QRect(0, 0, 100, 100) } });
    window.start();
    QSignalSpy frames(window.players[0], &MoviePlayer::FSCommand);
    window.players[0]->setMovie(movie("linkloop.swf"));
    QTRY_VERIFY_WITH_TIMEOUT(frames.count() >= 30, startTimeout);
    QTest::qWait(500);
    QDesktopServices::unsetUrlHandler("http");
    QCOMPARE(browser.opened.size(), StagePage::linksPerMinute);
}

void TestStage::serving_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("served");

    QTest::newRow("a movie") << "GET"
                             << "quellara://stage/movies/hello.swf" << true;
    QTest::newRow("the runtime") << "GET"
                                 << "quellara://stage/runtime/ruffle.js" << true;
    QTest::newRow("POST") << "POST"
                          << "quellara://stage/movies/hello.swf" << false;
    QTest::newRow("missing") << "GET"
                             << "quellara://stage/movies/nothing.swf" << false;
    QTest::newRow("dot-dot") << "GET"
                             << "quellara://stage/movies/../../../../etc/passwd" << false;
    QTest::newRow("encoded traversal")
        << "GET"
        << "quellara://stage/movies/..%2F..%2F..%2F..%2F..%2Fetc%2Fpasswd" << false;
    QTest::newRow("encoded dots") << "GET"
                                  << "quellara://stage/movies/%2e%2e/%2e%2e/etc/passwd" << false;
    QTest::newRow("encoded backslash") << "GET"
                                       << "quellara://stage/movies/..%5C..%5Cetc%5Cpasswd" << false;
    QTest::newRow("runtime traversal")
        << "GET"
        << "quellara://stage/runtime/..%2F..%2F..%2Fetc%2Fpasswd" << false;
    // The folder's owner made the link: it is followed.
    QTest::newRow("link out of the folder") << "GET"
                                            << "quellara://stage/movies/link.txt" << true;
    QTest::newRow("another host") << "GET"
                                  << "quellara://other/movies/hello.swf" << false;
    QTest::newRow("a file: URL") << "GET"
                                 << "file:///etc/passwd" << false;
}

void TestStage::serving()
{
    QFETCH(QString, method);
    QFETCH(QString, url);
    QFETCH(bool, served);

    Window window({});
    window.start();
    const QString script = QStringLiteral(R"((() => {
        const xhr = new XMLHttpRequest();
        try {
            xhr.open('%1', '%2', false);
            xhr.send();
            return xhr.status === 200 ? 'served' : 'refused ' + xhr.status;
        } catch (e) { return 'refused'; }
    })())")
                               .arg(method, url);
    const QString result = window.evaluate(script).toString();
    QCOMPARE(result.startsWith("served"), served);
}

void TestStage::brokenMovieLeavesOthersRunning_data()
{
    QTest::addColumn<QString>("broken");
    QTest::addColumn<bool>("drawn"); // whether what the runtime can read of it is drawn
    // What the runtime said as it gave up on the movie (its player reports it); none for a
    // movie that only shows nothing.
    QTest::addColumn<QString>("gaveUp");
    QTest::newRow("corrupt compressed body") << "broken.swf" << false << "Not a valid swf";
    QTest::newRow("not a movie") << "text.swf" << false << QString();
    QTest::newRow("cut inside a tag") << "cut.swf" << true << QString();
    QTest::newRow("a tag past the end") << "pastend.swf" << true << QString();
    QTest::newRow("missing file") << "nothing.swf" << false << QString();
    QTest::newRow("ActionScript 3, its block cut") << "as3cut.swf" << true << QString();
    QTest::newRow("ActionScript 3, its block past the end")
        << "as3pastend.swf" << true << QString();
}

void TestStage::brokenMovieLeavesOthersRunning()
{
    QFETCH(QString, broken);
    QFETCH(bool, drawn);
    QFETCH(QString, gaveUp);
    Window window({ { true, QRect(0, 0, 100, 100) }, { false, QRect(100, 0, 100, 100) } });
    window.start();
    QSignalSpy ticks(window.players[1], &MoviePlayer::FSCommand);
    window.players[1]->setMovie(movie("tick.swf"));
    QTRY_VERIFY_WITH_TIMEOUT(ticks.count() >= 2, startTimeout);
    QSignalSpy failed(window.stage, &Stage::movieFailed);
    window.players[0]->setMovie(movie(broken));
    QTest::qWait(1500);

    const int before = int(ticks.count());
    QTRY_VERIFY(ticks.count() > before + 5);
    QCOMPARE(QColor(window.screenshot().pixel(50, 50)), drawn ? QColor(Qt::white) : formColour);
    QCOMPARE(failed.count(), gaveUp.isEmpty() ? 0 : 1);
    if (!gaveUp.isEmpty())
        QVERIFY2(failed[0][1].toString().startsWith(gaveUp), qPrintable(failed[0][1].toString()));
    // The broken player plays the next good movie.
    QSignalSpy hello(window.players[0], &MoviePlayer::FSCommand);
    window.players[0]->setMovie(movie("hello.swf"));
    QTRY_COMPARE_WITH_TIMEOUT(hello.count(), 1, startTimeout);
}

void TestStage::largeMovieHoldsNothing_data()
{
    // Blue, 250 MB, at about a thousand to one and more.
    const QByteArray body = largeMovieBody(qsizetype(250) * 1024 * 1024, 0x0000ff);
    const QByteArray zlib = zlibMovie(body);

    QTest::addColumn<QByteArray>("movie");
    QTest::newRow("zlib") << zlib;
    QTest::newRow("LZMA") << lzmaSwf(10, body);
}

void TestStage::largeMovieHoldsNothing()
{
    QFETCH(QByteArray, movie);
    QFile file(this->movie("large.swf"));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(movie), movie.size());
    file.close();
    Window window({ { true, QRect(0, 0, 100, 100) } });
    window.start();
    // The window's thread answers all along: the longest it was away, from a timer's ticks.
    QElapsedTimer sinceTick;
    qint64 longest = 0;
    QTimer ticks;
    ticks.setInterval(10);
    QObject::connect(&ticks, &QTimer::timeout,
                     [&] { longest = qMax(longest, sinceTick.restart()); });
    sinceTick.start();
    ticks.start();
    window.players[0]->setMovie(this->movie("large.swf"));
    // The movie plays: its background shows.
    QTRY_COMPARE_WITH_TIMEOUT(QColor(window.screenshot().pixel(50, 50)), QColor(Qt::blue),
                              startTimeout);
    ticks.stop();
    QVERIFY2(longest < 500, qPrintable(QStringLiteral("away for %1 ms").arg(longest)));
}

void TestStage::focusReachesThePlayersElement()
{
    // Keys go only to the focused runtime element: focusing a player focuses its element.
    // Focused before the page is there, the element takes the focus once it is.
    Window window({ { true, QRect(0, 0, 100, 100) }, { true, QRect(100, 0, 100, 100) } });
    window.players[1]->setFocus();
    window.start();
    window.widget.activateWindow();
    QTRY_COMPARE(window
                     .evaluate("[...document.querySelectorAll('.player')]"
                               ".indexOf(document.activeElement)")
                     .toInt(),
                 1);
    QVERIFY(QTest::qWaitForWindowActive(&window.widget));
    for (int id : { 1, 0 }) {
        window.players[id]->setFocus();
        QTRY_VERIFY(window.stage->focusProxy()->hasFocus());
        QTRY_COMPARE(window
                         .evaluate("[...document.querySelectorAll('.player')]"
                                   ".indexOf(document.activeElement)")
                         .toInt(),
                     id);
    }
}

void TestStage::windowlessPlayersLeaveTheKeysWhereTheyAre()
{
    // A click on a windowless player (the title strip) leaves the keyboard with the windowed
    // player that had it, also after that one's movie was replaced.
    Window window({ { false, QRect(0, 0, 400, 50) }, { true, QRect(0, 50, 200, 200) } });
    window.start();
    window.widget.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window.widget));
    QSignalSpy ticks(window.players[1], &MoviePlayer::FSCommand);
    window.players[0]->setMovie(movie("tick.swf"));
    window.players[1]->setMovie(movie("tick.swf"));
    window.players[1]->setFocus();
    QTRY_VERIFY_WITH_TIMEOUT(ticks.count() >= 2, startTimeout);
    const QString active
        = "[...document.querySelectorAll('.player')]"
          ".findIndex((e) => e === document.activeElement && e.matches('.windowed'))";
    for (int round = 0; round < 2; ++round) {
        QTRY_VERIFY(window.evaluate(active).toInt() >= 0);
        QTest::mouseClick(window.stage->focusProxy(), Qt::LeftButton, {}, QPoint(100, 25));
        QTest::qWait(300);
        QVERIFY(window.evaluate(active).toInt() >= 0);
        ticks.clear();
        window.players[1]->setMovie(movie("tick.swf"));
        QTRY_VERIFY_WITH_TIMEOUT(ticks.count() >= 2, startTimeout);
    }
}

void TestStage::recoversWhenThePageDies()
{
    // Every player comes back as the shell last set it: a ticking one, a hidden one that
    // keeps ticking, a stopped one, one set to no movie.
    Window window({ { true, QRect(0, 0, 100, 100) },
                    { false, QRect(100, 0, 100, 100) },
                    { true, QRect(200, 0, 100, 100) },
                    { true, QRect(300, 0, 100, 100) } });
    window.start();
    QList<QSignalSpy *> spies;
    for (MoviePlayer *p : window.players) {
        spies.append(new QSignalSpy(p, &MoviePlayer::FSCommand));
        p->setMovie(movie("tick.swf"));
    }
    window.players[1]->setVisible(false);
    QTRY_VERIFY_WITH_TIMEOUT(spies[2]->count() >= 2 && spies[3]->count() >= 2, startTimeout);
    window.players[2]->stop();
    window.players[3]->setMovie(QString());

    QSignalSpy restored(window.stage, &Stage::playersRestored);
    const qint64 pid = window.stage->page()->renderProcessPid();
    QVERIFY(pid > 0);
    QCOMPARE(::kill(pid_t(pid), SIGKILL), 0);
    QVERIFY(restored.wait(startTimeout));
    QVERIFY(window.stage->page()->renderProcessPid() != pid);
    for (QSignalSpy *spy : spies)
        spy->clear();
    QTRY_VERIFY_WITH_TIMEOUT(spies[0]->count() >= 5 && spies[1]->count() >= 5, startTimeout);
    QCOMPARE(spies[2]->count(), 0);
    QCOMPARE(spies[3]->count(), 0);
    QCOMPARE(window.evaluate("[...document.querySelectorAll('.player')].map(e => "
                             "getComputedStyle(e).visibility).join()"),
             "visible,hidden,visible,visible");
    QCOMPARE(window.evaluate("document.querySelectorAll('.player')[2].ruffle().suspended"), true);
    qDeleteAll(spies);
}

void TestStage::pageThatKeepsDyingIsGivenUp()
{
    Window window({ { true, QRect(0, 0, 100, 100) } });
    window.start();
    QSignalSpy restored(window.stage, &Stage::playersRestored);
    QSignalSpy failed(window.stage, &Stage::failed);
    window.players[0]->setMovie(movie("tick.swf"));
    for (int death = 1; death <= Stage::restartsPerMinute + 1; ++death) {
        const qint64 pid = window.stage->page()->renderProcessPid();
        QVERIFY(pid > 0);
        QCOMPARE(::kill(pid_t(pid), SIGKILL), 0);
        if (death <= Stage::restartsPerMinute)
            QVERIFY(restored.wait(startTimeout));
    }
    QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, startTimeout);
    QVERIFY(failed[0][0].toString().contains("3 times"));
    QVERIFY(!restored.wait(3000)); // not started again
    QCOMPARE(failed.count(), 1);
}

void TestStage::runtimePanicInOneMovie()
{
    // A movie that doubles a string until the runtime's memory gives out panics the runtime
    // shared by every player of the page. The others come back; the culprit stays off.
    QVERIFY(writeMovie(movie("hog.swf"),
                       Swf::Actions()
                           .fscommand("hog")
                           .setVariable("s", Swf::Text("0123456789abcdef"))
                           .repeatForever(Swf::Actions().doubleVariable("s"))));
    Window window({ { true, QRect(0, 0, 100, 100) },
                    { false, QRect(100, 0, 100, 100) },
                    { true, QRect(200, 0, 100, 100) } });
    window.players[1]->setVisible(false);
    window.start();
    QSignalSpy first(window.players[0], &MoviePlayer::FSCommand);
    QSignalSpy second(window.players[1], &MoviePlayer::FSCommand);
    QSignalSpy hog(window.players[2], &MoviePlayer::FSCommand);
    window.players[0]->setMovie(movie("a.swf"));
    window.players[1]->setMovie(movie("tick.swf"));
    QTRY_VERIFY_WITH_TIMEOUT(first.count() >= 2 && second.count() >= 2, startTimeout);

    QSignalSpy restored(window.stage, &Stage::playersRestored);
    QSignalSpy failed(window.stage, &Stage::movieFailed);
    window.players[2]->setMovie(movie("hog.swf"));
    QTRY_COMPARE_WITH_TIMEOUT(hog.count(), 1, startTimeout);
    QVERIFY(restored.wait(startTimeout));
    // The culprit's player reports the runtime's message, once.
    QTRY_COMPARE(failed.count(), 1);
    QCOMPARE(failed[0][0].value<MoviePlayer *>(), window.players[2]);
    QVERIFY2(failed[0][1].toString().startsWith("panicked at"),
             qPrintable(failed[0][1].toString()));
    first.clear();
    second.clear();
    QTRY_VERIFY_WITH_TIMEOUT(first.count() >= 5 && second.count() >= 5, startTimeout);
    QCOMPARE(hog.count(), 1);
    QCOMPARE(restored.count(), 1);
    QCOMPARE(window
                 .evaluate("document.querySelectorAll('.player')[2].shadowRoot"
                           ".querySelectorAll('canvas').length")
                 .toInt(),
             0);
    QCOMPARE(QColor(window.screenshot().pixel(50, 50)), QColor(Qt::red));
    QCOMPARE(QColor(window.screenshot().pixel(250, 50)), formColour);
    // The shell can give the failed player a movie again.
    window.players[2]->setMovie(movie("hello.swf"));
    QTRY_COMPARE_WITH_TIMEOUT(hog.count(), 2, startTimeout);
    QCOMPARE(failed.count(), 1);
}

void TestStage::theEnginesSandboxIsOn()
{
    // Movies are hostile and the engine gets no security updates: the page's process runs in a
    // PID namespace of its own under a seccomp filter.
    Window window({});
    window.start();
    QFile status(QStringLiteral("/proc/%1/status").arg(window.stage->page()->renderProcessPid()));
    QVERIFY(status.open(QIODevice::ReadOnly));
    QMap<QString, QString> fields;
    for (const QString &line : QString::fromLatin1(status.readAll()).split('\n'))
        fields[line.section(':', 0, 0)] = line.section(':', 1).simplified();
    QCOMPARE(fields.value("Seccomp"), "2");
    QVERIFY2(fields.value("NSpid").split(' ').size() > 1, qPrintable(fields.value("NSpid")));
}

void TestStage::missingRuntime()
{
    QTemporaryDir empty;
    const QString real = Runtime::directory();
    Runtime::setDirectory(empty.path());
    QWidget window;
    QVERIFY_THROWS_EXCEPTION(PlayerError, WindowedMoviePlayer { &window });
    auto *windowless = new WindowlessMoviePlayer(&window);
    Runtime::setDirectory(real);
    QVERIFY(!windowless->isAvailable());
    windowless->setMovie(movie("hello.swf"));
    QCOMPARE(windowless->movie(), QString());
}

void TestStage::runtimeCompiledAsThePageStarts_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<int>("compiledByTheRuntime");
    QTest::addColumn<int>("givenCompiled");

    QTest::newRow("by the page") << QString() << 0 << 1;
    // Where the page cannot compile it ahead, the runtime does, and its movies play the same.
    QTest::newRow("page without workers") << u"window.Worker = undefined;"_s << 1 << 0;
}

void TestStage::runtimeCompiledAsThePageStarts()
{
    QFETCH(QString, before);
    QFETCH(int, compiledByTheRuntime);
    QFETCH(int, givenCompiled);
    Window window({ { true, QRect(0, 0, 100, 100) } });
    window.start();
    // Counts what is compiled on the page's own thread, and modules instantiated as they are.
    QVERIFY(reloadWith(
        window,
        before
            + u"(() => { const w = window.__wasm = { compiled: 0, given: 0 };"
              " for (const name of ['compile', 'compileStreaming', 'instantiateStreaming']) {"
              " const real = WebAssembly[name];"
              " WebAssembly[name] = function (...a) { w.compiled++; return real.apply(this, a); }; "
              "}"
              " const instantiate = WebAssembly.instantiate;"
              " WebAssembly.instantiate = function (source, ...rest) {"
              " if (source instanceof WebAssembly.Module) w.given++; else w.compiled++;"
              " return instantiate.call(this, source, ...rest); }; })()"_s));
    QSignalSpy spy(window.players[0], &MoviePlayer::FSCommand);
    window.players[0]->setMovie(movie("tick.swf"));
    QVERIFY(spy.wait(startTimeout));
    QCOMPARE(window.evaluate("window.__wasm.compiled").toInt(), compiledByTheRuntime);
    QCOMPARE(window.evaluate("window.__wasm.given").toInt(), givenCompiled);
}

namespace {
using Files = QList<std::pair<QString, QByteArray>>;

// A WebAssembly module of a type section, some padding and the features it says it uses.
QByteArray wasmModule(const QList<QByteArray> &features)
{
    QByteArray list(1, char(features.size()));
    for (const QByteArray &feature : features)
        list += '+' + QByteArray(1, char(feature.size())) + feature;
    const QByteArray name("target_features");
    return QByteArray("\0asm\x01\0\0\0", 8)
        + QByteArray("\x01\x04\x01\x60\x00\x00", 6)
        // 200 bytes: a size of two bytes
        + QByteArray("\x00\xc8\x01\x07padding", 11) + QByteArray(192, '\0') + '\0'
        + char(name.size() + 1 + list.size()) + char(name.size()) + name + list;
}
} // namespace

void TestStage::extendedBuild_data()
{
    QTest::addColumn<Files>("files");
    QTest::addColumn<QString>("expected");

    const QByteArray vanilla = wasmModule({ "mutable-globals", "sign-ext" });
    const QByteArray extended
        = wasmModule({ "mutable-globals", "simd128", "bulk-memory", "sign-ext" });
    QTest::newRow("more features, named first")
        << Files { { "a.wasm", extended }, { "b.wasm", vanilla } } << u"a.wasm"_s;
    QTest::newRow("more features, named last")
        << Files { { "a.wasm", vanilla }, { "b.wasm", extended } } << u"b.wasm"_s;
    QTest::newRow("beside no module and a module cut short") << Files {
        { "a.wasm", "not a module at all" }, { "b.wasm", vanilla }, { "c.wasm", extended.left(230) }
    } << u"b.wasm"_s;
    QTest::newRow("no features said") << Files { { "a.wasm", extended.left(217) } } << QString();
}

void TestStage::extendedBuild()
{
    QFETCH(Files, files);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    for (const auto &[name, bytes] : files) {
        QFile file(dir.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    const QString real = Runtime::directory();
    Runtime::setDirectory(dir.path());
    const QString found = Runtime::extendedBuild();
    Runtime::setDirectory(real);
    QCOMPARE(found, expected);
    // The real runtime's: the build with its extensions.
    QVERIFY(Runtime::extendedBuild().endsWith(u".wasm"));
}

int main(int argc, char **argv)
{
    StagePage::prepareApplication();
    QApplication app(argc, argv);
    TestStage test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_stage.moc"
