// The built program as a user meets it: started as a process in a real X server, driven by
// real input through xdotool, looked at through screenshots.
#include "loadedmovies.h"

#include <swfwriter.h>

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScreen>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

constexpr int startTimeout = 30000;
const QColor formColour(235, 82, 147);
const QColor dark(0xeb, 0x52, 0x94);
const QColor light(0xf5, 0xaa, 0xca);
const QColor mainColour(0x20, 0x60, 0xa0);
const QColor gameColour(0x20, 0xa0, 0x60);
const QColor startColour(0xff, 0xff, 0x00);
const QColor laterColour(0x00, 0xff, 0xff);

// Buttons of the test movies, in client coordinates of the window.
const QPoint minButton(677, 25);
const QPoint closeButton(721, 25);
const QPoint toGameButton(203, 200); // the main movie's button (100..300, 100..200 in it)
const QPoint toMainButton(603, 390); // the game movie's button (500..700, 300..380 in it)

// The environment of the programs the test starts: the test's own display, unless a test
// runs an X server of its own.
QProcessEnvironment &environment()
{
    static QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    return env;
}

QString run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.setProcessEnvironment(environment());
    p.start(program, args);
    p.waitForFinished(10000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// Keys go through XTEST to the focused window: sent to a window that closes on the press,
// xdotool would fail before the releases and leave the keys held in the X server.
QString xdotool(const QStringList &args)
{
    return run("xdotool", args);
}

// Moves the pointer to a point of the screen and waits until it is there. xdotool's own wait is
// for the pointer to move, and from where the pointer already is it would wait out its timeout
// (about 15 s): the pointer steps beside the point first.
void pointerTo(QPoint at)
{
    xdotool({ "mousemove", QString::number(at.x() + 1), QString::number(at.y() + 1) });
    xdotool({ "mousemove", "--sync", QString::number(at.x()), QString::number(at.y()) });
}

// The title strip's movie, its buttons acting as the press or the release says.
void writeMenu(const QDir &modules, Swf::Movie::On on = Swf::Movie::On::Release)
{
    Swf::Movie menu(746, 50, 30, Qt::black);
    const int min = menu.defineButton(menu.defineRect(QRect(0, 0, 36, 36), Qt::white),
                                      Swf::Actions().fscommand("Min"), on);
    const int close = menu.defineButton(menu.defineRect(QRect(0, 0, 36, 36), Qt::black),
                                        Swf::Actions().fscommand("Close"), on);
    menu.timeline().place(min, 1, 659, 7).place(close, 2, 703, 7);
    menu.timeline().actions(Swf::Actions().stop()).showFrame();
    QVERIFY(menu.write(modules.filePath("menu.swf")));
}

void writeTestMovies(const QDir &modules)
{
    writeMenu(modules);
    {
        Swf::Movie main(740, 400, 30, mainColour);
        const int toGame = main.defineButton(main.defineRect(QRect(0, 0, 200, 100), Qt::white),
                                             Swf::Actions().fscommand("toGame"));
        main.timeline().place(toGame, 1, 100, 100).actions(Swf::Actions().stop()).showFrame();
        QVERIFY(main.write(modules.filePath("quellara.swf")));
    }
    {
        // For its first two seconds the game shows the start colour, then the later one.
        Swf::Movie game(740, 400, 30, gameColour);
        const int toMain = game.defineButton(game.defineRect(QRect(0, 0, 200, 80), Qt::white),
                                             Swf::Actions().fscommand("toMain"));
        Swf::Timeline &t = game.timeline();
        t.place(toMain, 1, 500, 300).place(game.defineRect(QRect(0, 0, 400, 100), startColour), 2);
        for (int i = 0; i < 60; ++i)
            t.showFrame();
        t.remove(2).place(game.defineRect(QRect(0, 0, 400, 100), laterColour), 3);
        t.actions(Swf::Actions().stop()).showFrame();
        QVERIFY(game.write(modules.filePath("game.swf")));
    }
    {
        Swf::Movie saver(217, 133, 30, Qt::white);
        saver.timeline()
            .actions(Swf::Actions()
                         .fscommand("savePic", "../escape.png;41")
                         .fscommand("savePic", "sub/inner.png;41")
                         .fscommand("savePic", "e2e.png;89504e470d0a1a0a")
                         .stop())
            .showFrame();
        QVERIFY(saver.write(modules.filePath("LCPng.swf")));
    }
}

// A picture-saver movie that counts its starts in a shared object and saves the count (one
// digit) as count.txt; busy, it then saves 50 pictures of 64 KB every frame; spinning, its next
// frame saves spinning.txt and runs a script for 12 s.
void writeCountingSaver(const QDir &modules, bool flush, bool busy = false, bool spinning = false)
{
    Swf::Actions count;
    count.callMethod("so", "SharedObject", "getLocal", { Swf::Text("progress") })
        .incrementMember("so.data", "count");
    if (flush)
        count.callMethod("flushed", "so", "flush");
    count.getMember("n", "so.data", "count")
        .fscommand("savePic", Swf::Text("count.txt;3") + Swf::Text::variable("n"));
    Swf::Movie saver(217, 133, 30, Qt::white);
    if (spinning) {
        Swf::Actions spin;
        spin.fscommand("savePic", "spinning.txt;31");
        // By the clock: the runtime's getTimer() runs ahead within a script.
        spin.newObject("d", "Date").callMethod("since", "d", "getTime");
        spin.label("spin").newObject("d", "Date").callMethod("now", "d", "getTime");
        spin.get("now").get("since").operation(Swf::Op::Subtract);
        spin.push(12000).operation(Swf::Op::Less2).jumpIf("spin");
        saver.timeline().actions(count).showFrame().actions(spin.stop()).showFrame();
    } else if (!busy) {
        saver.timeline().actions(count.stop()).showFrame();
    } else {
        Swf::Actions pictures;
        for (int i = 0; i < 50; ++i)
            pictures.fscommand("savePic",
                               QStringLiteral("busy%1.png;").arg(i) + QString(131072, u'a'));
        saver.timeline().actions(count).showFrame().actions(pictures).showFrame();
        saver.timeline().actions(pictures.gotoFrame(1).play()).showFrame();
    }
    QVERIFY(saver.write(modules.filePath("LCPng.swf")));
}

// A movie script that hands a picture to the saver movie over LocalConnection, every frame
// until the saver has it (the saver may start after the sender).
Swf::Actions sendPicture(const QString &name, const QByteArray &bytes)
{
    Swf::Actions body;
    body.getMember("level", "info", "level");
    body.get("level").push("status").operation(Swf::Op::StrictEquals).operation(Swf::Op::Not);
    body.jumpIf("end").setVariable("done", 1).label("end");
    Swf::Actions a;
    a.get("done").jumpIf("skip");
    a.newObject("lc", "LocalConnection").defineMethod("lc", "onStatus", { "info" }, body);
    a.callMethod(QString(), "lc", "send",
                 { Swf::Text("_pictures"), Swf::Text("save"), Swf::Text(name),
                   Swf::Text(QString::fromLatin1(bytes.toHex())) });
    a.label("skip");
    return a;
}

// A picture-saver movie fed over LocalConnection: save(name, hex) issues "savePic".
void writeLocalConnectionSaver(const QDir &modules)
{
    Swf::Actions save;
    save.fscommand("savePic",
                   Swf::Text::variable("name") + Swf::Text(";") + Swf::Text::variable("hex"));
    Swf::Actions a;
    a.newObject("lc", "LocalConnection").defineMethod("lc", "save", { "name", "hex" }, save);
    a.callMethod(QString(), "lc", "connect", { Swf::Text("_pictures") }).stop();
    Swf::Movie saver(217, 133, 30, Qt::white);
    saver.timeline().actions(a).showFrame();
    QVERIFY(saver.write(modules.filePath("LCPng.swf")));
}

// A copy of the program's folder: the executable, its runtime and test movies.
struct ProgramFolder
{
    QTemporaryDir root;
    QString dir;

    explicit ProgramFolder(const QString &subfolder = "program", bool withRuntime = true,
                           bool withMovies = true)
        : dir(root.filePath(subfolder))
    {
        const QDir built(QStringLiteral(QUELLARA_DIR));
        QDir().mkpath(dir + "/modules/SaveFiles");
        QFile::copy(built.filePath("quellara"), dir + "/quellara");
        if (withRuntime) {
            QDir().mkpath(dir + "/runtime");
            for (const QString &name : QDir(built.filePath("runtime")).entryList(QDir::Files))
                QFile::copy(built.filePath("runtime/" + name), dir + "/runtime/" + name);
        }
        if (withMovies)
            writeTestMovies(QDir(dir + "/modules"));
    }
};

// The running program and its window.
struct Program
{
    QProcess process;
    QString window;
    QRect geometry;

    bool start(const ProgramFolder &folder, const QString &workingDirectory = QString())
    {
        process.setWorkingDirectory(workingDirectory.isEmpty() ? folder.dir : workingDirectory);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.setProcessEnvironment(environment());
        process.start(folder.dir + "/quellara", {});
        return process.waitForStarted();
    }

    // The visible windows titled "Quellara".
    static QStringList windows()
    {
        return xdotool({ "search", "--onlyvisible", "--name", "^Quellara$" })
            .split('\n', Qt::SkipEmptyParts);
    }

    static QRect geometryOf(const QString &window)
    {
        const QString shell = xdotool({ "getwindowgeometry", "--shell", window });
        auto value = [&](const char *key) {
            const auto match = QRegularExpression(QString(key) + "=(-?\\d+)").match(shell);
            return match.captured(1).toInt();
        };
        return QRect(value("X"), value("Y"), value("WIDTH"), value("HEIGHT"));
    }

    bool waitForWindow()
    {
        return QTest::qWaitFor(
            [&] {
                for (const QString &w : windows()) {
                    if (geometryOf(w).size() == QSize(746, 452)) {
                        window = w;
                        geometry = geometryOf(w);
                        return true;
                    }
                }
                return false;
            },
            startTimeout);
    }

    QImage screenshot() const
    {
        return QGuiApplication::primaryScreen()
            ->grabWindow(0, geometry.x(), geometry.y(), geometry.width(), geometry.height())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    }

    QColor pixel(QPoint at) const { return QColor(screenshot().pixel(at)); }

    bool waitForColour(QPoint at, QColor colour, int timeout = startTimeout) const
    {
        if (QTest::qWaitFor([&] { return pixel(at) == colour; }, timeout))
            return true;
        qWarning() << "expected" << colour << "at" << at << "saw" << pixel(at) << "in" << geometry;
        screenshot().save(QDir::temp().filePath("quellara-e2e-failure.png"));
        return false;
    }

    void click(QPoint at) const
    {
        pointerTo(geometry.topLeft() + at);
        xdotool({ "click", "1" });
    }

    bool waitForExit(int timeout = 15000)
    {
        return process.state() == QProcess::NotRunning || process.waitForFinished(timeout);
    }

    ~Program()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
    }
};

} // namespace

class TestWindow : public QObject
{
    Q_OBJECT

private slots:
    void firstScreenshot();
    void dragMovesTheWindow();
    void minimise();
    void keysReachTheShownMovie();
    void closeAndAltF4_data();
    void closeAndAltF4();
    void floodDoesNotHoldTheWindow();
    void screenSwitching();
    void switchShowsNoBackground();
    void zoomAndScrollLeaveTheWindowAsItIs();
    void movieTheRuntimeGivesUpOnIsReportedOnce();
    void fileSizeLimitTheEngineCannotRunUnder_data();
    void fileSizeLimitTheEngineCannotRunUnder();
    void savesPictures();
    void saverLearnsWhereItsPicturesGo();
    void minimisedWindowPlaysOn();
    void oversizedPictureWritesNothing();
    void picturesReachTheSaverOverLocalConnection_data();
    void picturesReachTheSaverOverLocalConnection();
    void picturesFromLoadedMoviesReachTheSaver_data();
    void picturesFromLoadedMoviesReachTheSaver();
    void sharedObjectsSurvive_data();
    void sharedObjectsSurvive();
    void startsFromAnywhere();
    void linkedFoldersPlayAndSave();
    void nothingOutsideDrivesTheEngine();
    void missingMovies();
    void missingRuntime();
    void refusesTheAdministrator();
};

void TestWindow::firstScreenshot()
{
    ProgramFolder folder;
    Program program;
    QVERIFY(program.start(folder));
    QVERIFY(program.waitForWindow());

    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    QCOMPARE(program.geometry.size(), QSize(746, 452));
    QCOMPARE(program.geometry.topLeft(), screen.center() - QRect(0, 0, 746, 452).center());
    QCOMPARE(xdotool({ "getwindowname", program.window }), "Quellara");
    // No decorations asked of a window manager: flags, functions, decorations, ...
    const QStringList hints = run("xprop", { "-id", program.window, "_MOTIF_WM_HINTS" })
                                  .section('=', 1)
                                  .split(',', Qt::SkipEmptyParts);
    QCOMPARE(hints.size(), 5);
    QVERIFY(hints[0].trimmed().toUInt(nullptr, 16) & 0x2);
    QCOMPARE(hints[2].trimmed(), "0x0");

    QVERIFY(program.waitForColour({ 370, 250 }, mainColour));
    const QImage shot = program.screenshot();
    auto at = [&](int x, int y) { return QColor(shot.pixel(x, y)); };
    // The title strip's movie is transparent where it draws nothing: the form's colour.
    QCOMPARE(at(10, 10), formColour);
    QCOMPARE(at(640, 49), formColour);
    // The frame where the play area does not cover it: the side images (which lie over the
    // bottom one) in columns 0-2 and 743-745, the bottom image's rows 450-451.
    for (int y : { 50, 200, 447, 448, 449, 450, 451 }) {
        for (int x : { 0, 1, 2 })
            QCOMPARE(at(x, y), dark);
        QCOMPARE(at(743, y), light);
        QCOMPARE(at(744, y), dark);
        QCOMPARE(at(745, y), dark);
    }
    for (int x : { 4, 300, 742 }) {
        QCOMPARE(at(x, 450), dark);
        QCOMPARE(at(x, 451), dark);
    }
    // The play area: the main movie from x 3 to 742, y 50 to 449.
    QCOMPARE(at(3, 50), mainColour);
    QCOMPARE(at(742, 449), mainColour);
    QCOMPARE(at(3, 449), mainColour);
}

void TestWindow::dragMovesTheWindow()
{
    ProgramFolder folder;
    Program program;
    QVERIFY(program.start(folder));
    QVERIFY(program.waitForWindow());
    QVERIFY(program.waitForColour({ 370, 250 }, mainColour));

    // Each step of the pointer waits until the window has followed it (or, where it must not
    // follow, a moment): a move the X server has not carried out yet would offset the next
    // event's position, as it would for a user's quicker hand.
    auto drag = [&](QPoint from, QPoint by, bool follows) {
        const QPoint window = program.geometryOf(program.window).topLeft();
        const QPoint start = window + from;
        pointerTo(start);
        xdotool({ "mousedown", "1" });
        for (int step = 1; step <= 10; ++step) {
            const QPoint to = start + by * step / 10;
            xdotool({ "mousemove", "--sync", QString::number(to.x()), QString::number(to.y()) });
            if (follows) // where the window ends up is checked after the drag
                (void)QTest::qWaitFor([&] {
                    return program.geometryOf(program.window).topLeft() == window + by * step / 10;
                });
            else
                QTest::qWait(30);
        }
        xdotool({ "mouseup", "1" });
        QTest::qWait(300);
    };

    const QPoint before = program.geometryOf(program.window).topLeft();
    drag({ 100, 25 }, { 200, 100 }, true);
    QTRY_COMPARE(program.geometryOf(program.window).topLeft(), before + QPoint(200, 100));
    drag({ 640, 5 }, { -150, 40 }, true);
    QTRY_COMPARE(program.geometryOf(program.window).topLeft(), before + QPoint(50, 140));
    // A press on the menu's part of the strip reaches the movie, not the drag handle.
    drag({ 650, 25 }, { 100, 100 }, false);
    QCOMPARE(program.geometryOf(program.window).topLeft(), before + QPoint(50, 140));

    // Dragged far past the screen's left and bottom edges, the window stops where 48 x 24
    // pixels of its 647 x 50 handle are left on the screen to take it by again.
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const QPoint start = program.geometryOf(program.window).topLeft() + QPoint(600, 5);
    pointerTo(start);
    xdotool({ "mousedown", "1" });
    for (int step = 1; step <= 40; ++step) {
        const QPoint to(qMax(0, start.x() - 60 * step),
                        qMin(screen.bottom(), start.y() + 40 * step));
        // No --sync: at the screen's edge the pointer does not move, and that would wait.
        xdotool({ "mousemove", QString::number(to.x()), QString::number(to.y()) });
        QTest::qWait(30);
    }
    xdotool({ "mouseup", "1" });
    const QPoint kept(screen.left() - 646 + 47, screen.bottom() - 24 + 1);
    QTRY_COMPARE(program.geometryOf(program.window).topLeft(), kept);
}

// An X server of the test's own with a window manager, which minimising needs. (A window
// manager that has run once in an X server leaves it unfit for the other tests.)
struct ManagedDisplay
{
    QProcess server;
    QProcess manager;
    QProcessEnvironment saved = environment();

    bool start()
    {
        server.start("Xvfb",
                     { "-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp" });
        if (!server.waitForStarted()
            || !QTest::qWaitFor([&] { return server.canReadLine(); }, 10000))
            return false;
        const QString display = ":" + QString::fromLatin1(server.readLine()).trimmed();
        environment().insert("DISPLAY", display);
        manager.setProcessEnvironment(environment());
        manager.start("openbox", { "--sm-disable" });
        return manager.waitForStarted()
            && QTest::qWaitFor(
                   [] {
                       return !run("xprop", { "-root", "_NET_SUPPORTING_WM_CHECK" })
                                   .contains("not found");
                   },
                   10000);
    }
    ~ManagedDisplay()
    {
        environment() = saved;
        manager.kill();
        manager.waitForFinished();
        server.kill();
        server.waitForFinished();
    }
};

void TestWindow::minimise()
{
    ManagedDisplay display;
    QVERIFY(display.start());
    ProgramFolder folder;
    Program program;
    QVERIFY(program.start(folder));
    QVERIFY(program.waitForWindow());
    // The picture saver's movie loads last: once its picture is there, so is the menu.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(folder.dir + "/modules/SaveFiles/e2e.png"),
                             startTimeout);
    auto state = [&] { return run("xprop", { "-id", program.window, "WM_STATE" }); };
    // The window manager says so once it has taken the window in.
    QTRY_VERIFY_WITH_TIMEOUT(state().contains("Normal"), 5000);

    // Two quick "Min": one minimise, on the timer's tick and not at the click.
    const QPoint at = program.geometryOf(program.window).topLeft() + minButton;
    pointerTo(at);
    // Counted from before the clicks: however long xdotool takes to return, a minimise on
    // the tick comes 200 ms after the first click.
    QElapsedTimer sinceClick;
    sinceClick.start();
    xdotool({ "click", "--repeat", "2", "--delay", "40", "1" });
    QVERIFY(QTest::qWaitFor([&] { return state().contains("Iconic"); }, 5000));
    QVERIFY2(sinceClick.elapsed() >= 120, "minimised before the timer's tick");
    xdotool({ "windowmap", program.window });
    xdotool({ "windowactivate", program.window });
    QTRY_VERIFY_WITH_TIMEOUT(state().contains("Normal"), 5000);
    QTest::qWait(1000);
    QVERIFY2(state().contains("Normal"), "a second minimise followed");
}

// A window minimised as its main movie starts: the movie plays on at its rate, and hands the
// saver a picture at its 150th frame while the window is still minimised.
void TestWindow::minimisedWindowPlaysOn()
{
    ManagedDisplay display;
    QVERIFY(display.start());
    ProgramFolder folder;
    const QDir modules(folder.dir + "/modules");
    writeLocalConnectionSaver(modules);
    Swf::Movie main(740, 400, 30, mainColour);
    Swf::Timeline &t = main.timeline();
    for (int i = 0; i < 150; ++i)
        t.showFrame();
    t.actions(sendPicture("late.png", "41")).showFrame();
    // Again, until the saver has it.
    t.actions(sendPicture("late.png", "41")).showFrame();
    t.actions(Swf::Actions().gotoFrame(151).play()).showFrame();
    QVERIFY(main.write(modules.filePath("quellara.swf")));
    Program program;
    QVERIFY(program.start(folder));
    QVERIFY(program.waitForWindow());
    auto state = [&] { return run("xprop", { "-id", program.window, "WM_STATE" }); };
    QTRY_VERIFY_WITH_TIMEOUT(state().contains("Normal"), 5000);
    xdotool({ "windowminimize", program.window });
    QTRY_VERIFY_WITH_TIMEOUT(state().contains("Iconic"), 5000);
    const QString late = folder.dir + "/modules/SaveFiles/late.png";
    QVERIFY(!QFileInfo::exists(late));
    // 150 frames take 5 s at the movie's rate; a page held to a timer a second takes many more.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(late), 15000);
    QVERIFY(state().contains("Iconic")); // it got there while minimised
}

// A movie over a button that issues command, and that tells the saver movie of every key
// it gets, by a picture named name-1, name-2 and so on.
void writeKeyMovie(const QString &path, QColor colour, QRect button, const char *command,
                   const QString &name)
{
    Swf::Movie movie(740, 400, 30, colour);
    const int b
        = movie.defineButton(movie.defineRect(QRect(QPoint(0, 0), button.size()), Qt::white),
                             Swf::Actions().fscommand(command));
    Swf::Actions onKey;
    onKey.increment("n").callMethod(QString(), "lc", "send",
                                    { Swf::Text("_pictures"), Swf::Text("save"),
                                      Swf::Text(name + '-') + Swf::Text::variable("n"),
                                      Swf::Text("41") });
    Swf::Actions listen;
    listen.newObject("lc", "LocalConnection")
        .newObject("keys", "Object")
        .defineMethod("keys", "onKeyDown", {}, onKey)
        .callMethod(QString(), "Key", "addListener", { Swf::Text::variable("keys") })
        .stop();
    movie.timeline().place(b, 1, button.x(), button.y()).actions(listen).showFrame();
    QVERIFY(movie.write(path));
}

void TestWindow::keysReachTheShownMovie()
{
    // Under a window manager, which activates the window as it maps it.
    ManagedDisplay display;
    QVERIFY(display.start());
    ProgramFolder folder;
    const QDir modules(folder.dir + "/modules");
    writeLocalConnectionSaver(modules);
    writeKeyMovie(modules.filePath("quellara.swf"), mainColour, QRect(100, 100, 200, 100), "toGame",
                  "main");
    writeKeyMovie(modules.filePath("game.swf"), gameColour, QRect(500, 300, 200, 80), "toMain",
                  "game");
    Program program;
    QVERIFY(program.start(folder));
    QVERIFY(program.waitForWindow());
    QTest::qWait(3000); // every movie playing
    const QString saved = folder.dir + "/modules/SaveFiles/";
    auto keyReaches = [&](const QString &picture) {
        xdotool({ "key", "a" });
        return QTest::qWaitFor([&] { return QFileInfo::exists(saved + picture); }, 5000);
    };
    // No click at all.
    QVERIFY(keyReaches("main-1"));
    // A click on the title strip's menu part leaves the keys with the main movie.
    program.click({ 650, 25 });
    QVERIFY(keyReaches("main-2"));
    // On the game screen, the game has them.
    program.click(toGameButton);
    QTest::qWait(1500);
    QVERIFY(keyReaches("game-1"));
    // A click on the title strip's menu part leaves them with the game.
    program.click({ 650, 25 });
    QVERIFY(keyReaches("game-2"));
    // Minimised with the menu's Min and restored, still.
    program.click(minButton);
    auto state = [&] { return run("xprop", { "-id", program.window, "WM_STATE" }); };
    QVERIFY(QTest::qWaitFor([&] { return state().contains("Iconic"); }, 5000));
    xdotool({ "windowmap", program.window });
    xdotool({ "windowactivate", program.window });
    QTRY_VERIFY_WITH_TIMEOUT(state().contains("Normal"), 5000);
    QTest::qWait(500);
    QVERIFY(keyReaches("game-3"));
    QCOMPARE(QDir(saved).entryList(QDir::Files),
             QStringList({ "game-1", "game-2", "game-3", "main-1", "main-2" }));
}

void TestWindow::closeAndAltF4_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("the menu movie's Close") << "Close";
    // The window comes with the title strip drawn: its button answers from the first moment.
    QTest::newRow("the menu movie's Close as the window appears") << "Close at once";
    QTest::newRow("Alt+F4 with a player focused") << "Alt+F4";
    // Not Ctrl+Alt+F4: the X server takes that as a switch of virtual terminal.
    QTest::newRow("Shift+Alt+F4") << "Shift+Alt+F4";
}

void TestWindow::closeAndAltF4()
{
    QFETCH(QString, how);
    ProgramFolder folder;
    Program program;
    QVERIFY(program.start(folder));
    QVERIFY(program.waitForWindow());
    if (how != "Close at once")
        QVERIFY(program.waitForColour({ 370, 250 }, mainColour));
    if (how.startsWith("Close")) {
        program.click(closeButton);
    } else {
        xdotool({ "windowfocus", "--sync", program.window });
        xdotool({ "key", how == "Alt+F4" ? "alt+F4" : "shift+alt+F4" });
    }
    QVERIFY(program.waitForExit());
    QCOMPARE(program.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.process.exitCode(), 0);
}

void TestWindow::floodDoesNotHoldTheWindow()
{
    // The main movie sends the saver 4,000 pictures a frame, and one larger than a message may
    // carry: the window still closes when asked, and the program ends.
    ProgramFolder folder;
    const QDir modules(folder.dir + "/modules");
    writeLocalConnectionSaver(modules);
    Swf::Actions flood;
    flood.get("lc").jumpIf("made").newObject("lc", "LocalConnection").label("made");
    flood.callMethod("tooLarge", "lc", "send",
                     { Swf::Text("_pictures"), Swf::Text("save"), Swf::Text("large.png"),
                       Swf::Text(QString(100000, u'a')) });
    flood.setVariable("i", 0).label("loop");
    flood.get("i").push(4000).operation(Swf::Op::Less2).operation(Swf::Op::Not).jumpIf("done");
    flood.callMethod(
        QString(), "lc", "send",
        { Swf::Text("_pictures"), Swf::Text("save"), Swf::Text("flood.png"), Swf::Text("41") });
    flood.increment("i").jump("loop").label("done");
    Swf::Movie main(740, 400, 30, mainColour);
    main.timeline().actions(flood).showFrame().actions(flood).showFrame();
    QVERIFY(main.write(modules.filePath("quellara.swf")));

    Program program;
    QVERIFY(program.start(folder));
    QVERIFY(program.waitForWindow());
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(folder.dir + "/modules/SaveFiles/flood.png"),
                             startTimeout);
    QTest::qWait(2000);
    QElapsedTimer closing;
    closing.start();
    program.click(closeButton);
    QTRY_VERIFY_WITH_TIMEOUT(!Program::windows().contains(program.window), 15000);
    const qint64 gone = closing.elapsed();
    QVERIFY(program.waitForExit());
    qInfo("the window went %lld ms after the click on Close, the program ended %lld ms after it",
          qlonglong(gone), qlonglong(closing.elapsed()));
    QCOMPARE(program.process.exitCode(), 0);
    QVERIFY(!QFileInfo::exists(folder.dir + "/modules/SaveFiles/large.png"));
}

void TestWindow::screenSwitching()
{
    ProgramFolder folder;
    Program program;
    QVERIFY(program.start(folder));
    QVERIFY(program.waitForWindow());
    QVERIFY(program.waitForColour({ 370, 250 }, mainColour));

    program.click(toGameButton);
    QVERIFY(program.waitForColour({ 370, 250 }, gameColour));
    QVERIFY(program.waitForColour({ 100, 80 }, laterColour, 10000));
    program.click(toMainButton);
    QVERIFY(program.waitForColour({ 370, 250 }, mainColour));
    // Back on the game screen, the game starts again from its first frame.
    program.click(toGameButton);
    QVERIFY(program.waitForColour({ 370, 250 }, gameColour));
    QCOMPARE(program.pixel({ 100, 80 }), startColour);
}

void TestWindow::switchShowsNoBackground()
{
    ProgramFolder folder;
    Program program;
    QVERIFY(program.start(folder));
    QVERIFY(program.waitForWindow());
    QVERIFY(program.waitForColour({ 370, 250 }, mainColour));

    // The play area's centre, sampled as fast as the screen can be read while each switch
    // happens, shows one screen's movie or the other's, never the window's background.
    const QPoint centre(370, 250);
    auto samplesUntil = [&](QColor colour) {
        QList<QColor> seen;
        QElapsedTimer timer;
        timer.start();
        int samples = 0;
        while (timer.elapsed() < 10000 && (seen.isEmpty() || seen.last() != colour)) {
            const QColor now = program.pixel(centre);
            ++samples;
            if (seen.isEmpty() || seen.last() != now) {
                seen.append(now);
                qInfo("%5lld ms: %s", qlonglong(timer.elapsed()), qPrintable(now.name()));
            }
        }
        qInfo("%d samples in %lld ms", samples, qlonglong(timer.elapsed()));
        return seen;
    };
    for (int round = 0; round < 2; ++round) {
        const QList<QColor> screens { mainColour, gameColour };
        // Sampled from before the click arrives.
        auto clickNow = [&](QPoint at) {
            pointerTo(program.geometry.topLeft() + at);
            QProcess::startDetached("xdotool", { "click", "1" });
        };
        clickNow(toGameButton);
        const QList<QColor> toGame = samplesUntil(gameColour);
        QVERIFY2(std::all_of(toGame.cbegin(), toGame.cend(),
                             [&](QColor c) { return screens.contains(c); }),
                 qPrintable(QDebug::toString(toGame)));
        clickNow(toMainButton);
        const QList<QColor> toMain = samplesUntil(mainColour);
        QVERIFY2(std::all_of(toMain.cbegin(), toMain.cend(),
                             [&](QColor c) { return screens.contains(c); }),
                 qPrintable(QDebug::toString(toMain)));
    }
}

void TestWindow::zoomAndScrollLeaveTheWindowAsItIs()
{
    ProgramFolder folder;
    Program program;
    QVERIFY(program.start(folder));
    QVERIFY(program.waitForWindow());
    QVERIFY(program.waitForColour({ 370, 250 }, mainColour));
    QTest::qWait(500);
    const QImage before = program.screenshot();

    // Over the play area: Ctrl and the wheel both ways, the zoom keys, the wheel alone and the
    // keys that scroll a page.
    pointerTo(program.geometry.topLeft() + QPoint(500, 350));
    xdotool({ "keydown", "ctrl" });
    xdotool({ "click", "--repeat", "3", "--delay", "50", "4" });
    xdotool({ "click", "--repeat", "2", "--delay", "50", "5" });
    xdotool({ "key", "plus", "minus", "equal", "0" });
    xdotool({ "keyup", "ctrl" });
    xdotool({ "click", "--repeat", "3", "--delay", "50", "5" });
    xdotool({ "key", "Next", "End", "space", "Down", "Right" });
    QTest::qWait(1000);
    QCOMPARE(program.screenshot(), before);

    // The focus that a switch gives the game's movie scrolls nothing either.
    program.click(toGameButton);
    QVERIFY(program.waitForColour({ 370, 250 }, gameColour));
    xdotool({ "keydown", "ctrl" });
    xdotool({ "click", "--repeat", "3", "--delay", "50", "4" });
    xdotool({ "keyup", "ctrl" });
    QTest::qWait(1000);
    const QImage after = program.screenshot();
    QCOMPARE(after.copy(0, 0, 746, 50), before.copy(0, 0, 746, 50)); // the title strip
    QCOMPARE(QColor(after.pixel(370, 250)), gameColour);
    QCOMPARE(QColor(after.pixel(603, 390)), QColor(Qt::white)); // the game's button, in place
}

// A main movie that makes the runtime panic: one error box with the runtime's message; once it
// is answered, the program goes on and the other movies play.
void TestWindow::movieTheRuntimeGivesUpOnIsReportedOnce()
{
    ProgramFolder folder;
    Swf::Movie hog(740, 400, 30, mainColour);
    // Doubling a string until the runtime's memory gives out.
    hog.timeline()
        .actions(Swf::Actions()
                     .setVariable("s", Swf::Text("0123456789abcdef"))
                     .repeatForever(Swf::Actions().doubleVariable("s")))
        .showFrame();
    QVERIFY(hog.write(folder.dir + "/modules/quellara.swf"));
    Program program;
    QVERIFY(program.start(folder));
    QVERIFY(program.waitForWindow());
    auto boxes = [&] {
        QStringList others = Program::windows();
        others.removeAll(program.window);
        return others;
    };
    QTRY_COMPARE_WITH_TIMEOUT(boxes().size(), 1, startTimeout);
    const QString box = boxes().value(0);
    QVERIFY(Program::geometryOf(box).size() != QSize(746, 452));
    xdotool({ "windowfocus", "--sync", box });
    xdotool({ "key", "Return" });
    QTRY_VERIFY(boxes().isEmpty());
    QTest::qWait(3000);
    QVERIFY(boxes().isEmpty()); // once only
    // The rest plays on: the saver's picture is written, and the title strip closes.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(folder.dir + "/modules/SaveFiles/e2e.png"),
                             startTimeout);
    program.click(closeButton);
    QVERIFY(program.waitForExit());
}

// Under a file-size limit too small for the web engine's own processes the page cannot run: the
// error box says so with nothing behind it, and once it is answered the program ends. Under the
// smallest limits the engine is not started at all (a newer one would stop the program itself);
// under larger ones its page fails until the stage gives up.
void TestWindow::fileSizeLimitTheEngineCannotRunUnder_data()
{
    QTest::addColumn<int>("kilobytes");
    QTest::newRow("200 KB: not started") << 200;
    QTest::newRow("1,100 KB: its page fails") << 1100;
}

void TestWindow::fileSizeLimitTheEngineCannotRunUnder()
{
    QFETCH(int, kilobytes);
    ProgramFolder folder;
    Program program;
    program.process.setWorkingDirectory(folder.dir);
    program.process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.process.setProcessEnvironment(environment());
    program.process.start(
        "bash", { "-c", QStringLiteral("ulimit -f %1 && exec ./quellara").arg(kilobytes) });
    QVERIFY(program.process.waitForStarted());
    QString box;
    QVERIFY(QTest::qWaitFor(
        [&] {
            for (const QString &w : Program::windows()) {
                if (Program::geometryOf(w).size() != QSize(746, 452))
                    box = w;
            }
            return !box.isEmpty();
        },
        45000));
    QCOMPARE(Program::windows(), QStringList { box }); // the box alone
    xdotool({ "windowfocus", "--sync", box });
    xdotool({ "key", "Return" });
    QVERIFY(program.waitForExit(5000));
}

void TestWindow::savesPictures()
{
    ProgramFolder folder;
    Program program;
    QVERIFY(program.start(folder));
    QVERIFY(program.waitForWindow());
    const QString picture = folder.dir + "/modules/SaveFiles/e2e.png";
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(picture), startTimeout);
    QFile file(picture);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray::fromHex("89504e470d0a1a0a"));

    // The refused names wrote nothing anywhere.
    QStringList files;
    QDirIterator it(folder.root.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(folder.dir).relativeFilePath(it.next());
    files.removeIf([](const QString &f) { return f.startsWith("runtime/"); });
    files.sort();
    QCOMPARE(files,
             QStringList({ "modules/LCPng.swf", "modules/SaveFiles/e2e.png", "modules/game.swf",
                           "modules/menu.swf", "modules/quellara.swf", "quellara" }));
}

// The saver's movie is told where its pictures go (saveFolder): one that names its picture by
// the folder's last part finds it there under that name.
void TestWindow::saverLearnsWhereItsPicturesGo()
{
    ProgramFolder folder;
    Swf::Actions a;
    a.callMethod("i", "_root.saveFolder", "lastIndexOf", { Swf::Text("/") });
    a.push("i").get("i").operation(Swf::Op::Increment).operation(Swf::Op::SetVariable);
    a.callMethod("last", "_root.saveFolder", "substr", { Swf::Text::variable("i") });
    a.fscommand("savePic", Swf::Text::variable("last") + Swf::Text(".png;41")).stop();
    Swf::Movie saver(217, 133, 30, Qt::white);
    saver.timeline().actions(a).showFrame();
    QVERIFY(saver.write(folder.dir + "/modules/LCPng.swf"));
    Program program;
    QVERIFY(program.start(folder));
    QVERIFY(program.waitForWindow());
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(folder.dir + "/modules/SaveFiles/SaveFiles.png"),
                             startTimeout);
}

void TestWindow::oversizedPictureWritesNothing()
{
    // The saver hands the program a picture one byte over the largest it saves, then a small
    // one: the first writes nothing, the second is saved, the program plays on.
    ProgramFolder folder;
    Swf::Actions a;
    a.setVariable("hex", Swf::Text("00"));
    for (int i = 0; i < 26; ++i)
        a.doubleVariable("hex"); // 64 Mi bytes in hexadecimal
    a.setVariable("hex", Swf::Text::variable("hex") + Swf::Text("00"));
    a.fscommand("savePic", Swf::Text("big.png;") + Swf::Text::variable("hex"));
    a.setVariable("hex", Swf::Text());
    a.fscommand("savePic", "small.png;0102");
    Swf::Movie saver(217, 133, 30, Qt::white);
    saver.timeline().actions(a.stop()).showFrame();
    QVERIFY(saver.write(folder.dir + "/modules/LCPng.swf"));
    Program program;
    QVERIFY(program.start(folder));
    QVERIFY(program.waitForWindow());
    const QString saved = folder.dir + "/modules/SaveFiles/";
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(saved + "small.png"), 60000);
    QVERIFY(!QFileInfo::exists(saved + "big.png"));
    QCOMPARE(QDir(saved).entryList(QDir::Files | QDir::Hidden), QStringList { "small.png" });
    QCOMPARE(program.process.state(), QProcess::Running);
}

void TestWindow::picturesReachTheSaverOverLocalConnection_data()
{
    QTest::addColumn<bool>("as3Saver");
    QTest::addColumn<bool>("as3Main");
    QTest::addColumn<bool>("as3Game");
    QTest::newRow("ActionScript 2") << false << false << false;
    QTest::newRow("ActionScript 2 saver, ActionScript 3 game") << false << false << true;
    QTest::newRow("ActionScript 3 saver, ActionScript 2 main") << true << false << true;
    QTest::newRow("ActionScript 3 saver, ActionScript 3 main") << true << true << false;
}

void TestWindow::picturesReachTheSaverOverLocalConnection()
{
    QFETCH(bool, as3Saver);
    QFETCH(bool, as3Main);
    QFETCH(bool, as3Game);
    // The main movie hands a picture to the saver as it starts; the game as it starts.
    ProgramFolder folder;
    const QDir modules(folder.dir + "/modules");
    writeLocalConnectionSaver(modules);
    const QByteArray mainPicture = QByteArray::fromHex("89504e470d0a1a0a00ff10");
    const QByteArray gamePicture = QByteArray(3000, '\x5a') + QByteArray(1, '\0');
    // The same movies in ActionScript 3 (tests/as3).
    auto as3 = [&](const QString &name, const QString &file) {
        QFile::remove(modules.filePath(file));
        return QFile::copy(AS3_MOVIES "/" + name + ".swf", modules.filePath(file));
    };
    if (as3Saver)
        QVERIFY(as3("Saver", "LCPng.swf"));
    for (const auto &[file, colour, button, command, picture] :
         { std::tuple { "quellara.swf", mainColour, QRect(100, 100, 200, 100), "toGame",
                        std::pair { "main.png", mainPicture } },
           std::tuple { "game.swf", gameColour, QRect(500, 300, 200, 80), "toMain",
                        std::pair { "game.png", gamePicture } } }) {
        if (file == QString("quellara.swf") ? as3Main : as3Game) {
            QVERIFY(as3(file == QString("quellara.swf") ? "MainScreen" : "GameScreen", file));
            continue;
        }
        Swf::Movie movie(740, 400, 30, colour);
        const int b
            = movie.defineButton(movie.defineRect(QRect(QPoint(0, 0), button.size()), Qt::white),
                                 Swf::Actions().fscommand(command));
        movie.timeline().place(b, 1, button.x(), button.y());
        movie.timeline().actions(sendPicture(picture.first, picture.second)).showFrame();
        movie.timeline().showFrame();
        QVERIFY(movie.write(modules.filePath(file)));
    }
    Program program;
    QVERIFY(program.start(folder));
    QVERIFY(program.waitForWindow());
    auto saved = [&](const QString &name) {
        QFile file(folder.dir + "/modules/SaveFiles/" + name);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    QTRY_COMPARE_WITH_TIMEOUT(saved("main.png"), mainPicture, startTimeout);
    // The game movie plays hidden from the start, and again from its start after "toGame".
    QTRY_COMPARE_WITH_TIMEOUT(saved("game.png"), gamePicture, startTimeout);
    QVERIFY(QFile::remove(folder.dir + "/modules/SaveFiles/game.png"));
    program.click(toGameButton);
    QTRY_COMPARE_WITH_TIMEOUT(saved("game.png"), gamePicture, startTimeout);
}

void TestWindow::picturesFromLoadedMoviesReachTheSaver_data()
{
    addLoadedMovieRows();
}

// The main movie loads another, which hands the saver a picture: it is written.
void TestWindow::picturesFromLoadedMoviesReachTheSaver()
{
    QFETCH(QString, parent);
    QFETCH(bool, as3Child);
    ProgramFolder folder;
    const QDir modules(folder.dir + "/modules");
    writeLocalConnectionSaver(modules);
    auto as3 = [&](const QString &name, const QString &file) {
        QFile::remove(modules.filePath(file));
        return QFile::copy(AS3_MOVIES "/" + name + ".swf", modules.filePath(file));
    };
    if (as3Child) {
        QVERIFY(as3("PictureChild", "child.swf"));
    } else {
        Swf::Movie child(740, 400, 30, gameColour);
        child.timeline().actions(sendPicture("child.png", "A")).showFrame();
        child.timeline().showFrame(); // and again, until the saver has it
        QVERIFY(child.write(modules.filePath("child.swf")));
    }
    if (parent == "as3") {
        QVERIFY(as3("LoadingHolder", "quellara.swf"));
    } else {
        Swf::Movie main(740, 400, 30, mainColour);
        main.timeline().actions(loadChild(parent).stop()).showFrame();
        QVERIFY(main.write(modules.filePath("quellara.swf")));
    }
    Program program;
    QVERIFY(program.start(folder));
    QVERIFY(program.waitForWindow());
    auto saved = [&] {
        QFile file(folder.dir + "/modules/SaveFiles/child.png");
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    QTRY_COMPARE_WITH_TIMEOUT(saved(), QByteArray("A"), startTimeout);
}

void TestWindow::sharedObjectsSurvive_data()
{
    QTest::addColumn<bool>("flush");
    QTest::addColumn<QString>("end"); // how the program ends after the count was saved
    QTest::newRow("flushed, then Alt+F4") << true << "Alt+F4";
    QTest::newRow("flushed, then killed half a second later") << true << "kill";
    QTest::newRow("flushed while saving 50 pictures a frame, then killed") << true << "busy";
    QTest::newRow("never flushed, then Alt+F4") << false << "Alt+F4";
    QTest::newRow("never flushed, then the menu's Close on the release") << false << "Close";
    QTest::newRow("never flushed, then the menu's Close on the press") << false << "press";
    // The runtime lets a script run for 15 s: the program waits for it.
    QTest::newRow("never flushed, then Alt+F4 while a script runs for 12 s") << false << "spinning";
}

void TestWindow::sharedObjectsSurvive()
{
    QFETCH(bool, flush);
    QFETCH(QString, end);

    QTemporaryDir data;
    environment().insert("XDG_DATA_HOME", data.path());
    auto restoreEnvironment = qScopeGuard([] { environment().remove("XDG_DATA_HOME"); });
    ProgramFolder first("first");
    ProgramFolder second("second");
    for (const ProgramFolder *folder : { &first, &second }) {
        writeCountingSaver(QDir(folder->dir + "/modules"), flush, end == "busy", end == "spinning");
        if (end == "press")
            writeMenu(QDir(folder->dir + "/modules"), Swf::Movie::On::Press);
    }

    // The count the saver movie of folder saw at this start.
    auto startAndCount = [&](const ProgramFolder &folder, bool stop) {
        const QString count = folder.dir + "/modules/SaveFiles/count.txt";
        QFile::remove(count);
        Program program;
        if (!program.start(folder) || !program.waitForWindow())
            return QByteArray("no window");
        QFile file(count);
        if (!QTest::qWaitFor([&] { return file.exists(); }, startTimeout))
            return QByteArray("nothing saved");
        file.open(QIODevice::ReadOnly);
        QByteArray seen = file.readAll();
        if (!stop)
            return seen;
        // Busy, the saver is writing pictures by then.
        if (end == "busy"
            && !QTest::qWaitFor(
                [&] { return QFileInfo::exists(folder.dir + "/modules/SaveFiles/busy49.png"); },
                startTimeout))
            return QByteArray("no pictures");
        // Spinning, its script has begun.
        if (end == "spinning"
            && !QTest::qWaitFor(
                [&] { return QFileInfo::exists(folder.dir + "/modules/SaveFiles/spinning.txt"); },
                startTimeout))
            return QByteArray("no script");
        if (end == "kill" || end == "busy") {
            QTest::qWait(500);
            program.process.kill();
        } else if (end == "Close" || end == "press") {
            program.click(closeButton);
        } else {
            xdotool({ "windowfocus", "--sync", program.window });
            xdotool({ "key", "alt+F4" });
        }
        if (!program.waitForExit(end == "spinning" ? 25000 : 15000))
            return QByteArray("did not end");
        return seen;
    };
    QCOMPARE(startAndCount(first, true), "1");
    QCOMPARE(startAndCount(first, true), "2");
    // Another program folder keeps progress of its own.
    QCOMPARE(startAndCount(second, true), "1");
    QCOMPARE(startAndCount(first, false), "3");
    // Nothing was written into the program folders.
    QVERIFY(QDir(data.path()).exists("Quellara/shared-objects"));
    QCOMPARE(QDir(first.dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList({ "modules", "quellara", "runtime" }));
}

void TestWindow::startsFromAnywhere()
{
    // From another working directory, and from a copy under a path past ASCII.
    ProgramFolder folder(u"Quellärа 画像/program"_s);
    Program program;
    QVERIFY(program.start(folder, QDir::rootPath()));
    QVERIFY(program.waitForWindow());
    QVERIFY(program.waitForColour({ 370, 250 }, mainColour));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(folder.dir + "/modules/SaveFiles/e2e.png"),
                             startTimeout);
}

void TestWindow::linkedFoldersPlayAndSave()
{
    // modules/ moved to another disk and linked back; SaveFiles/ a link to a pictures folder.
    ProgramFolder folder;
    const QString elsewhere = folder.root.filePath("elsewhere");
    QVERIFY(QDir().mkpath(elsewhere + "/pictures"));
    QVERIFY(QDir().rename(folder.dir + "/modules", elsewhere + "/modules"));
    QVERIFY(QFile::link(elsewhere + "/modules", folder.dir + "/modules"));
    QVERIFY(QDir(elsewhere + "/modules/SaveFiles").removeRecursively());
    QVERIFY(QFile::link(elsewhere + "/pictures", elsewhere + "/modules/SaveFiles"));
    Program program;
    QVERIFY(program.start(folder));
    QVERIFY(program.waitForWindow());
    QVERIFY(program.waitForColour({ 370, 250 }, mainColour));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(elsewhere + "/pictures/e2e.png"), startTimeout);
    // The names that climb out still write nothing.
    QTest::qWait(500);
    QCOMPARE(QDir(elsewhere + "/pictures").entryList(QDir::Files), QStringList { "e2e.png" });
    QVERIFY(!QFileInfo::exists(elsewhere + "/modules/escape.png"));
}

void TestWindow::nothingOutsideDrivesTheEngine()
{
    // A debugging port asked for by the engine's variable, by its flags or on the command line
    // would let anybody on the machine drive the page: none opens.
    QList<quint16> ports;
    for (int i = 0; i < 3; ++i) {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        ports << probe.serverPort();
    }
    ProgramFolder folder;
    environment().insert("QTWEBENGINE_REMOTE_DEBUGGING", QString::number(ports[0]));
    environment().insert("QTWEBENGINE_CHROMIUM_FLAGS",
                         "--remote-debugging-port=" + QString::number(ports[1]));
    auto restoreEnvironment = qScopeGuard([] {
        environment().remove("QTWEBENGINE_REMOTE_DEBUGGING");
        environment().remove("QTWEBENGINE_CHROMIUM_FLAGS");
    });
    Program program;
    program.process.setWorkingDirectory(folder.dir);
    program.process.setProcessEnvironment(environment());
    program.process.start(folder.dir + "/quellara",
                          { "--remote-debugging-port=" + QString::number(ports[2]) });
    QVERIFY(program.process.waitForStarted());
    QVERIFY(program.waitForWindow());
    QVERIFY(program.waitForColour({ 370, 250 }, mainColour));
    QTest::qWait(1000);
    for (quint16 port : ports) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        QVERIFY2(!socket.waitForConnected(1000), qPrintable(QString::number(port)));
    }
}

void TestWindow::missingMovies()
{
    ProgramFolder folder("program", true, false);
    Program program;
    QVERIFY(program.start(folder));
    QVERIFY(program.waitForWindow());
    QTest::qWait(3000);
    QCOMPARE(Program::windows(), QStringList { program.window }); // no error box
    QCOMPARE(program.pixel({ 370, 250 }), formColour);
    xdotool({ "windowfocus", "--sync", program.window });
    xdotool({ "key", "alt+F4" });
    QVERIFY(program.waitForExit());
    QCOMPARE(program.process.exitCode(), 0);
}

// The program shows the error box and no window, and ends with status 0 once it is answered.
void endsAfterTheErrorBox(const ProgramFolder &folder)
{
    Program program;
    QVERIFY(program.start(folder));
    QString box;
    QVERIFY(QTest::qWaitFor(
        [&] {
            box = Program::windows().value(0);
            return !box.isEmpty();
        },
        startTimeout));
    QVERIFY(Program::geometryOf(box).size() != QSize(746, 452)); // the error box, no window
    xdotool({ "windowfocus", "--sync", box });
    xdotool({ "key", "Return" });
    QVERIFY(program.waitForExit());
    QCOMPARE(program.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.process.exitCode(), 0);
}

void TestWindow::missingRuntime()
{
    endsAfterTheErrorBox(ProgramFolder("program", false));
}

void TestWindow::refusesTheAdministrator()
{
    // Run as root, the engine's sandbox would refuse to start and end the program at once:
    // the error box says why instead. The test command runs this test as root on its own
    // (tst_window_as_root).
    if (geteuid() != 0)
        QSKIP("needs root: the test command runs it as root");
    endsAfterTheErrorBox(ProgramFolder());
}

QTEST_MAIN(TestWindow)
#include "tst_window.moc"
