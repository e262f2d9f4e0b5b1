// What the stage's players show and sound with the real runtime: drawing (a frame reaches a
// canvas only when it differs and somebody can see it), when each player runs, and audio. Every
// movie here is written by the SWF writer.
#include "stagetest.h"

#include <abcwriter.h>
#include <movieplayer.h>
#include <playererror.h>
#include <runtime.h>
#include <stage.h>
#include <stagefacts.h>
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

#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QtEndian>
#include <memory>

#include <csignal>
#include <memory>

#include <unistd.h>

using namespace Qt::StringLiterals;

class TestPlayback : public StageTest
{
    Q_OBJECT

private slots:
    void initTestCase() { prepareContent(); }
    void soundPlaysPausesAndGoes();
    void onlyMoviesThatMaySoundGetAudio_data();
    void onlyMoviesThatMaySoundGetAudio();
    void drawing();
    void framesReachTheCanvasWhenTheyChange_data();
    void framesReachTheCanvasWhenTheyChange();
    void unseenFramesWaitUntilSeen_data();
    void unseenFramesWaitUntilSeen();
    void playersRunByNeed();
};

void TestPlayback::soundPlaysPausesAndGoes()
{
    // What the page's players play reaches the speakers; a stopped movie is silent at once, and
    // so is a replaced one; with nothing to hear the page's audio rests, or never starts.
    Window window({ { true, QRect(0, 0, 100, 100) }, { true, QRect(100, 0, 100, 100) } });
    window.start();
    QVERIFY(reloadWith(
        window,
        QStringLiteral("(() => { const AC = window.AudioContext; window.__contexts = 0;"
                       " window.AudioContext = class extends AC { constructor(...a) { super(...a);"
                       " window.__contexts++; window.__context = this; const p = window.__probe ="
                       " this.createAnalyser(); p.connect(super.destination); }"
                       " get destination() { return window.__probe; } };"
                       " window.__loudness = () => { const p = window.__probe;"
                       " if (!p || window.__context.state !== 'running') return 0;"
                       " const d = new Float32Array(p.fftSize); p.getFloatTimeDomainData(d);"
                       " return d.reduce((m, v) => Math.max(m, Math.abs(v)), 0); }; })()")));
    auto loudness = [&] { return window.evaluate("window.__loudness()").toDouble(); };

    // Movies without sound play without any audio at all.
    QSignalSpy spy(window.players[0], &MoviePlayer::FSCommand);
    QSignalSpy other(window.players[1], &MoviePlayer::FSCommand);
    window.players[0]->setMovie(movie("tick.swf"));
    window.players[1]->setMovie(movie("tick.swf"));
    QTRY_VERIFY_WITH_TIMEOUT(spy.count() >= 5 && other.count() >= 5, startTimeout);
    QCOMPARE(window.evaluate("window.__contexts").toInt(), 0);

    window.players[0]->setMovie(movie("tone.swf"));
    QTRY_VERIFY_WITH_TIMEOUT(loudness() > 0.2, startTimeout);
    for (int i = 0; i < 10; ++i) { // and goes on without a gap
        QVERIFY(loudness() > 0.2);
        QVERIFY(loudness() < 0.3);
        QTest::qWait(100);
    }

    window.players[0]->stop();
    QTRY_COMPARE(loudness(), 0.0);
    window.players[1]->stop();
    QTRY_COMPARE(window.evaluate("window.__context.state"), "suspended");

    // A new movie is heard though nothing played a moment ago; replaced, it is heard no more.
    window.players[1]->setMovie(movie("tone.swf"));
    QTRY_VERIFY(loudness() > 0.2);
    QCOMPARE(window.evaluate("window.__context.state"), "running");
    window.players[1]->setMovie(movie("tick.swf"));
    QTRY_COMPARE(loudness(), 0.0);
    // Movies that play in silence do not keep the page's audio busy either.
    QTRY_COMPARE(window.evaluate("window.__context.state"), "suspended");
    QCOMPARE(window.evaluate("window.__contexts").toInt(), 1);
}

void TestPlayback::onlyMoviesThatMaySoundGetAudio_data()
{
    QTest::addColumn<QStringList>("files"); // one for each player, started together
    QTest::addColumn<int>("audio"); // how many players got audio
    QTest::newRow("a silent movie") << QStringList { "tick.swf" } << 0;
    QTest::newRow("a movie with a sound") << QStringList { "tone.swf" } << 1;
    QTest::newRow("code that makes a sound") << QStringList { "soundcode.swf" } << 1;
    QTest::newRow("a movie that loads another") << QStringList { "loader.swf" } << 1;
    // Each player is judged by its own movie, however their builds overlap.
    QTest::newRow("a silent and a sounding movie") << QStringList { "tick.swf", "tone.swf" } << 1;
    QTest::newRow("a sounding and a silent movie") << QStringList { "tone.swf", "tick.swf" } << 1;
}

void TestPlayback::onlyMoviesThatMaySoundGetAudio()
{
    // The runtime mixes, for every player it has audio for, even silence: a movie that surely
    // makes no sound gets none.
    QFETCH(QStringList, files);
    QFETCH(int, audio);
    Swf::Actions code;
    code.newObject("s", "Sound").raw(ticking("tick").code());
    QVERIFY(writeMovie(movie("soundcode.swf"), code, true));
    Swf::Actions loader;
    loader.raw(ticking("tick").code());
    loader.getUrl(QStringLiteral("tick.swf"), QStringLiteral("_level1"));
    QVERIFY(writeMovie(movie("loader.swf"), loader));

    Window window({ { true, QRect(0, 0, 100, 100) }, { true, QRect(100, 0, 100, 100) } });
    window.start();
    QVERIFY(reloadWith(
        window,
        QStringLiteral("(() => { let made = 0; let Audio = window.AudioContext;"
                       " window.__audio = () => made;"
                       " Object.defineProperty(window, 'AudioContext', { configurable: true,"
                       " get() { return Audio; }, set(Share) { Audio = class extends Share {"
                       " constructor(...a) { super(...a); made++; } }; } }); })()")));
    QList<std::shared_ptr<QSignalSpy>> spies;
    for (qsizetype i = 0; i < files.size(); ++i) {
        spies.append(std::make_shared<QSignalSpy>(window.players[i], &MoviePlayer::FSCommand));
        window.players[i]->setMovie(movie(files[i]));
    }
    for (const auto &spy : spies)
        QTRY_VERIFY_WITH_TIMEOUT(spy->count() >= 1, startTimeout);
    QTest::qWait(300);
    QCOMPARE(window.evaluate("window.__audio()").toInt(), audio);
}

void TestPlayback::drawing()
{
    // A windowless player over the form's colour, a windowed one playing opaque, a hidden
    // one; windowed above windowless where they overlap.
    Window window({ { false, QRect(0, 0, 100, 100) },
                    { true, QRect(150, 0, 100, 100) },
                    { true, QRect(300, 0, 100, 100) },
                    { false, QRect(200, 50, 100, 100) } });
    window.players[2]->setVisible(false);
    window.start();
    QSignalSpy spy(window.players[1], &MoviePlayer::FSCommand);
    for (MoviePlayer *p : window.players)
        p->setMovie(movie("blue.swf"));
    window.players[3]->setMovie(movie("a.swf"));
    QTRY_VERIFY_WITH_TIMEOUT(spy.count() >= 3, startTimeout);
    QTest::qWait(500);

    const QImage shot = window.screenshot();
    QCOMPARE(QColor(shot.pixel(50, 50)), formColour); // transparent movie, form's colour
    QCOMPARE(QColor(shot.pixel(200, 25)), QColor(Qt::blue)); // windowed, movie background
    QCOMPARE(QColor(shot.pixel(225, 75)), QColor(Qt::blue)); // windowed above windowless
    QCOMPARE(QColor(shot.pixel(275, 125)), QColor(Qt::red)); // the windowless shape
    QCOMPARE(QColor(shot.pixel(350, 25)), formColour); // hidden: nothing drawn
    QCOMPARE(QColor(shot.pixel(120, 200)), formColour); // no player at all
}

void TestPlayback::framesReachTheCanvasWhenTheyChange_data()
{
    QTest::addColumn<bool>("windowed");
    // 0 moved, 1 tinted green then blue, 2 an outline moved, 3 a gradient tinted green then
    // blue, 4 a bitmap of the movie's own filled with blue, 5 a picture in a larger rectangle
    // moved
    QTest::addColumn<int>("change");
    QTest::addColumn<QPoint>("at"); // where the change shows
    QTest::addColumn<QColor>("colour"); // and what it shows there
    QTest::addColumn<QPoint>("left"); // where it shows no more

    QTest::newRow("moved, windowed")
        << true << 0 << QPoint(70, 70) << QColor(Qt::red) << QPoint(20, 20);
    QTest::newRow("moved, windowless")
        << false << 0 << QPoint(70, 70) << QColor(Qt::red) << QPoint(20, 20);
    QTest::newRow("tinted, windowed")
        << true << 1 << QPoint(20, 20) << QColor(Qt::blue) << QPoint(-1, -1);
    QTest::newRow("tinted, windowless")
        << false << 1 << QPoint(20, 20) << QColor(Qt::blue) << QPoint(-1, -1);
    QTest::newRow("gradient tinted")
        << true << 3 << QPoint(20, 20) << QColor(Qt::blue) << QPoint(-1, -1);
    QTest::newRow("bitmap filled")
        << false << 4 << QPoint(20, 20) << QColor(Qt::blue) << QPoint(-1, -1);
    QTest::newRow("outline moved")
        << true << 2 << QPoint(50, 65) << QColor(Qt::blue) << QPoint(10, 25);
    // Beyond the picture's own corners, inside its rectangle, nothing of it: as the runtime
    // draws a picture that is not repeated on a canvas.
    QTest::newRow("picture moved")
        << true << 5 << QPoint(50, 50) << QColor(Qt::red) << QPoint(85, 85);
}

void TestPlayback::framesReachTheCanvasWhenTheyChange()
{
    // A movie's frame is painted on its canvas when it differs from the one there, whatever
    // made it differ, and not again while it stays the same, although the movie goes on.
    QFETCH(bool, windowed);
    QFETCH(int, change);
    QFETCH(QPoint, at);
    QFETCH(QColor, colour);
    QFETCH(QPoint, left);

    Swf::Movie still(100, 100, 30, Qt::white);
    Swf::Timeline &t = still.timeline();
    // A bitmap of the movie's own, red until it is filled with blue.
    const Swf::Actions bitmap = Swf::Actions()
                                    .push("b")
                                    .push(0xff0000)
                                    .push(false)
                                    .push(40)
                                    .push(40)
                                    .push(4)
                                    .get("flash.display")
                                    .push("BitmapData")
                                    .operation(Swf::Op::NewMethod)
                                    .operation(Swf::Op::SetVariable)
                                    .push(1)
                                    .get("b")
                                    .push(2)
                                    .get("_root")
                                    .push("attachBitmap")
                                    .operation(Swf::Op::CallMethod)
                                    .operation(Swf::Op::Pop);
    const Swf::Actions fill = Swf::Actions()
                                  .push(0x0000ff)
                                  .get("b.rectangle")
                                  .push(2)
                                  .get("b")
                                  .push("fillRect")
                                  .operation(Swf::Op::CallMethod)
                                  .operation(Swf::Op::Pop);
    if (change == 4)
        t.actions(bitmap);
    QImage picture(20, 20, QImage::Format_ARGB32);
    picture.fill(Qt::red);
    const int shape = change == 2 ? still.defineOutline(QRect(10, 10, 30, 30), Qt::blue, 4)
        : change == 3 ? still.defineGradientRect(QRect(0, 0, 40, 40), Qt::red, Qt::yellow)
        : change == 5 ? still.defineBitmap(picture, QRect(0, 0, 60, 60))
                      : still.defineRect(QRect(0, 0, 40, 40), Qt::red);
    if (change != 4)
        t.place(shape, 1);
    if (change == 1 || change == 3)
        t.tint(1, Qt::green);
    for (int frame = 0; frame < 40; ++frame)
        t.actions(ticking("tick")).showFrame();
    if (change == 1 || change == 3)
        t.tint(1, Qt::blue);
    else if (change == 4)
        t.actions(fill);
    else
        t.move(1, 40, 40);
    t.actions(Swf::Actions().fscommand("changed").stop()).showFrame();
    const QString file = movie(QStringLiteral("still%1.swf").arg(change));
    QVERIFY(still.write(file));

    Window window({ { windowed, QRect(0, 0, 100, 100) } });
    window.start();
    QVERIFY(reloadWith(window, paintCounter));
    QSignalSpy spy(window.players[0], &MoviePlayer::FSCommand);
    window.players[0]->setMovie(file);
    auto ticks = [&] {
        return int(std::count_if(spy.cbegin(), spy.cend(), [](const QList<QVariant> &call) {
            return call[1].toString() == u"tick";
        }));
    };
    QTRY_VERIFY_WITH_TIMEOUT(ticks() >= 10, startTimeout);
    const int painted = window.evaluate("window.__painted()").toInt();
    QVERIFY(painted >= 1);
    QTRY_VERIFY_WITH_TIMEOUT(ticks() >= 25, startTimeout);
    QCOMPARE(window.evaluate("window.__painted()").toInt(), painted);

    QTRY_VERIFY_WITH_TIMEOUT(!spy.isEmpty() && spy.last()[1].toString() == u"changed",
                             startTimeout);
    const QColor background = windowed ? QColor(Qt::white) : formColour;
    QTRY_COMPARE(QColor(window.screenshot().pixel(at)), colour);
    if (left.x() >= 0)
        QCOMPARE(QColor(window.screenshot().pixel(left)), background);
}

void TestPlayback::unseenFramesWaitUntilSeen_data()
{
    QTest::addColumn<QRect>("unseenAt");
    // 0 shown, 1 moved into the window, 2 its canvas read, 3 its window seen again
    QTest::addColumn<int>("seen");

    QTest::newRow("hidden, shown") << QRect(0, 0, 100, 100) << 0;
    QTest::newRow("outside the window, moved in") << QRect(0, 1000, 100, 100) << 1;
    QTest::newRow("hidden, read") << QRect(0, 0, 100, 100) << 2;
    QTest::newRow("in a window nobody sees, seen again") << QRect(0, 0, 100, 100) << 3;
}

void TestPlayback::unseenFramesWaitUntilSeen()
{
    // A movie nobody can see goes on, its frames are not painted; what it shows last is there
    // the moment it is seen, or read, although it has stopped drawing anything new.
    QFETCH(QRect, unseenAt);
    QFETCH(int, seen);

    Swf::Movie moving(100, 100, 30, Qt::white);
    Swf::Timeline &t = moving.timeline();
    t.place(moving.defineRect(QRect(0, 0, 20, 20), Qt::red), 1);
    for (int frame = 0; frame < 40; ++frame)
        t.move(1, frame, frame).actions(ticking("tick")).showFrame();
    t.move(1, 70, 70).actions(Swf::Actions().fscommand("changed").stop()).showFrame();
    QVERIFY(moving.write(movie("moving.swf")));

    Window window({ { true, unseenAt } });
    if (seen == 0 || seen == 2)
        window.players[0]->setVisible(false);
    window.start();
    QVERIFY(reloadWith(window, paintCounter));
    // As the stage tells the page of a minimised window.
    const auto windowSeen = [&](bool seen) {
        window.evaluate(QStringLiteral("stage.%1(%2)")
                            .arg(QLatin1StringView(StageFacts::Call::windowSeen))
                            .arg(seen ? "true" : "false"));
    };
    if (seen == 3)
        windowSeen(false);
    QSignalSpy spy(window.players[0], &MoviePlayer::FSCommand);
    window.players[0]->setMovie(movie("moving.swf"));
    QTRY_VERIFY_WITH_TIMEOUT(spy.count() >= 5, startTimeout);
    const int painted = window.evaluate("window.__painted()").toInt();
    QTRY_VERIFY_WITH_TIMEOUT(!spy.isEmpty() && spy.last()[1].toString() == u"changed",
                             startTimeout);
    QTest::qWait(200);
    QCOMPARE(window.evaluate("window.__painted()").toInt(), painted);

    if (seen == 2) {
        QCOMPARE(window.evaluate("(() => { const c = document.querySelector('.player')"
                                 ".shadowRoot.querySelector('canvas');"
                                 " const at = (x) => c.getContext('2d')"
                                 ".getImageData(x, x, 1, 1).data.slice(0, 3).join();"
                                 " return at(80) + ' ' + at(20); })()"),
                 "255,0,0 255,255,255");
        return;
    }
    if (seen == 0)
        window.players[0]->setVisible(true);
    else if (seen == 1)
        window.players[0]->setGeometry(QRect(0, 0, 100, 100));
    else
        windowSeen(true);
    QTRY_COMPARE(QColor(window.screenshot().pixel(80, 80)), QColor(Qt::red));
    QCOMPARE(QColor(window.screenshot().pixel(20, 20)), QColor(Qt::white));
    QVERIFY(window.evaluate("window.__painted()").toInt() > painted);
}

void TestPlayback::playersRunByNeed()
{
    // A still movie in sight and the same hidden wait for timers, not for the screen's
    // refreshes, while a moving one draws on every refresh; each of them runs every frame of
    // its movie at its movie's rate.
    Swf::Movie still(100, 100, 30, Qt::white);
    still.timeline().place(still.defineRect(QRect(0, 0, 40, 40), Qt::red), 1);
    for (int frame = 0; frame < 2; ++frame) // one frame alone would not play again
        still.timeline().actions(ticking("still")).showFrame();
    Swf::Movie moving(100, 100, 30, Qt::white);
    moving.timeline().place(moving.defineRect(QRect(0, 0, 20, 20), Qt::red), 1);
    for (int frame = 0; frame < 60; ++frame)
        moving.timeline().move(1, frame, frame).actions(ticking("moving")).showFrame();
    QVERIFY(still.write(movie("still.swf")) && moving.write(movie("moving.swf")));

    Window window({ { true, QRect(0, 0, 100, 100) },
                    { true, QRect(0, 0, 100, 100) },
                    { true, QRect(150, 0, 100, 100) } });
    window.players[1]->setVisible(false);
    window.start();
    QList<QSignalSpy *> spies;
    for (int i = 0; i < 3; ++i) {
        spies << new QSignalSpy(window.players[i], &MoviePlayer::FSCommand);
        window.players[i]->setMovie(movie(i == 2 ? "moving.swf" : "still.swf"));
    }
    auto timed = [&](int i) {
        return window
            .evaluate(QStringLiteral("window.stageSchedule.timed(document.querySelectorAll("
                                     "'.player')[%1].shadowRoot.querySelector('canvas'))")
                          .arg(i))
            .toBool();
    };
    QTRY_VERIFY_WITH_TIMEOUT(spies[0]->count() >= 10 && spies[1]->count() >= 10
                                 && spies[2]->count() >= 10,
                             startTimeout);
    QTRY_VERIFY(timed(0) && timed(1));
    QVERIFY(!timed(2));
    QList<qsizetype> before;
    for (QSignalSpy *spy : spies)
        before << spy->count();
    QTest::qWait(2000);
    const qsizetype reference = spies[2]->count() - before[2];
    QVERIFY(reference >= 20);
    for (int i = 0; i < 2; ++i) {
        const qsizetype frames = spies[i]->count() - before[i];
        QVERIFY2(qAbs(frames - reference) <= reference / 5 + 2,
                 qPrintable(QStringLiteral("%1 frames where a moving movie ran %2")
                                .arg(frames)
                                .arg(reference)));
    }

    // Shown, the hidden one runs at the next refreshes, not when its timer runs out; being
    // still, it goes back to a timer a few frames later.
    window.players[1]->setVisible(true);
    bool refreshed = false;
    QElapsedTimer clock;
    clock.start();
    while (!refreshed && clock.elapsed() < 2000) {
        refreshed = !timed(1);
        QTest::qWait(5);
    }
    QVERIFY(refreshed);
    QTRY_VERIFY(timed(1));
    qDeleteAll(spies);
}

int main(int argc, char **argv)
{
    StagePage::prepareApplication();
    QApplication app(argc, argv);
    TestPlayback test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_playback.moc"
