/*
 * Checks how command strings from the movies, keys and mouse events become calls on the players
 * and the window, and how pictures reach the disk. The screen, menu and drag tests drive
 * ScreenSwitch or WindowCommands with the recording fakes and compare the whole log, so a missing,
 * extra or reordered call fails. The picture tests use SaverCommands on real temporary folders
 * instead, and must let its writing finish, by waitForPictures() or by destroying the saver,
 * before they read a file.
 */
#include "recordingfakes.h"

#include <commandname.h>
#include <savefolder.h>
#include <savercommands.h>
#include <screenswitch.h>
#include <windowcommands.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {
const QString menuMovie = u"/opt/Quellara ü/modules/menu.swf"_s;
const QString gameMovie = u"/opt/Quellara ü/modules/game.swf"_s;
// toGameDispatchLetsOtherHandlersRun_data slices this list by index: the first five entries end at
// the load of the game movie and the sixth is the dispatch. A step added here shifts those slices.
const QStringList toGameSteps = {
    "main.hide",
    "game.stop",
    "game.movie ''",
    "game.load 0 '" + menuMovie + "'",
    "game.load 0 '" + gameMovie + "'",
    "window.dispatch",
    "game.show",
};
const QStringList toMainSteps = { "game.stop", "game.hide", "main.show" };
} // namespace

// The main screen at start: the main movie shown, the game hidden.
struct ScreenFixture
{
    // Members are built in this order, so the log comes first for the fakes to refer to, and the
    // switch that takes the fakes comes last.
    QStringList log;
    RecordingPlayer main { "main", log };
    RecordingPlayer game { "game", log };
    RecordingWindow window { log };
    ScreenSwitch screens { main, game, window, menuMovie, gameMovie };
    // Sets the field directly, since setVisible() would put a "main.show" in the log that the
    // expected lists do not have.
    ScreenFixture() { main.visible = true; }
};

// Qt Test runs the private slots in turn; one ending in _data fills the rows for the slot of the
// same name, which then runs once a row.
class TestCommands : public QObject
{
    Q_OBJECT

private slots:
    void matching_data();
    void matching();
    void screenSwitch_data();
    void screenSwitch();
    void toGameDispatchLetsOtherHandlersRun_data();
    void toGameDispatchLetsOtherHandlersRun();
    void toGameRepeatedWithoutBound();
    void menuCommands_data();
    void menuCommands();
    void altF4_data();
    void altF4();
    void drag_data();
    void drag();
    void dragKeepsTheHandleReachable_data();
    void dragKeepsTheHandleReachable();
    void onlySavePicSaves();
    void picturesGoWhereTheUserMayWrite_data();
    void picturesGoWhereTheUserMayWrite();
    void picturesInOrderBeforeTheSaverGoes();
};

// The rule behind the rows: a command ends at its first NUL, and what stands before it must equal
// the name exactly, in case, length and spacing.
void TestCommands::matching_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("matches");

    QTest::newRow("exact") << u"toGame"_s << u"toGame"_s << true;
    // The _s literal keeps its full length, so this string has 11 characters and the NUL in the
    // middle really reaches commandIs().
    QTest::newRow("NUL ends the command") << u"toGame\0rest"_s << u"toGame"_s << true;
    QTest::newRow("NUL right after") << u"Min\0"_s << u"Min"_s << true;
    QTest::newRow("other case") << u"togame"_s << u"toGame"_s << false;
    QTest::newRow("trailing space") << u"toGame "_s << u"toGame"_s << false;
    QTest::newRow("leading space") << u" Close"_s << u"Close"_s << false;
    QTest::newRow("longer") << u"Minimize"_s << u"Min"_s << false;
    QTest::newRow("prefix") << u"Clos"_s << u"Close"_s << false;
    QTest::newRow("NUL cuts it short") << u"Clo\0se"_s << u"Close"_s << false;
    QTest::newRow("empty") << QString() << u"Close"_s << false;
    QTest::newRow("empty before NUL") << u"\0Close"_s << u"Close"_s << false;
    // The first letter is U+FF54 and not a plain t: characters are compared as they are, with no
    // folding of look-alike forms.
    QTest::newRow("full-width letter") << u"ｔoGame"_s << u"toGame"_s << false;
}

void TestCommands::matching()
{
    QFETCH(QString, command);
    QFETCH(QString, name);
    QFETCH(bool, matches);
    QCOMPARE(commandIs(command, name), matches);
}

void TestCommands::screenSwitch_data()
{
    QTest::addColumn<QStringList>("fromMain"); // commands the main movie issues, in order
    QTest::addColumn<QStringList>("fromGame"); // then commands the game movie issues
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<bool>("gameScreen");

    QTest::newRow("toGame") << QStringList { "toGame" } << QStringList {} << toGameSteps << true;
    QTest::newRow("toGame with NUL and args ignored")
        << QStringList { u"toGame\0x"_s } << QStringList {} << toGameSteps << true;
    QTest::newRow("toGame then toMain") << QStringList { "toGame" } << QStringList { "toMain" }
                                        << toGameSteps + toMainSteps << false;
    // The three steps are expected although the game was not shown, so toMain must not depend on
    // which screen is up.
    QTest::newRow("toMain on the main screen stops the hidden game")
        << QStringList {} << QStringList { "toMain" } << toMainSteps << false;
    QTest::newRow("toGame twice restarts the game")
        << QStringList { "toGame", "toGame" } << QStringList {} << toGameSteps + toGameSteps
        << true;
    // toMain counts from the game movie and toGame from the main one, so these two must leave the
    // log empty.
    QTest::newRow("names from the wrong movie")
        << QStringList { "toMain" } << QStringList { "toGame" } << QStringList {} << false;
    QTest::newRow("other case and spaces")
        << QStringList { "togame", "toGame ", "TOGAME" } << QStringList { "tomain", " toMain" }
        << QStringList {} << false;
}

void TestCommands::screenSwitch()
{
    QFETCH(QStringList, fromMain);
    QFETCH(QStringList, fromGame);
    QFETCH(QStringList, calls);
    QFETCH(bool, gameScreen);

    ScreenFixture f;
    for (const QString &command : fromMain)
        f.screens.mainMovieCommand(command);
    for (const QString &command : fromGame)
        f.screens.gameMovieCommand(command);
    QCOMPARE(f.log, calls);
    QCOMPARE(f.game.visible, gameScreen);
    QCOMPARE(f.main.visible, !gameScreen);
}

void TestCommands::toGameDispatchLetsOtherHandlersRun_data()
{
    QTest::addColumn<QString>("nested"); // what arrives while "toGame" dispatches
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<bool>("gameShown");

    // Six steps take in "window.dispatch"; the five for a restart stop short of it, because a
    // toGame that arrives during a dispatch has to reload the game without dispatching again.
    const QStringList beforeDispatch = toGameSteps.mid(0, 6);
    const QStringList restart = toGameSteps.mid(0, 5);
    // When the dispatch returns, closeMainWindow() has made isClosing() true, and "game.show" must
    // then be left out.
    QTest::newRow("Close: the game is not shown on a closed window")
        << "Close" << beforeDispatch + QStringList { "window.close" } << false;
    QTest::newRow("toGame: restarts the game once, shown once")
        << "toGame" << beforeDispatch + restart + QStringList { "game.show" } << true;
    QTest::newRow("Min: the timer starts, the game is shown")
        << "Min" << beforeDispatch + QStringList { "timer.start", "game.show" } << true;
}

void TestCommands::toGameDispatchLetsOtherHandlersRun()
{
    QFETCH(QString, nested);
    QFETCH(QStringList, calls);
    QFETCH(bool, gameShown);

    ScreenFixture f;
    WindowCommands window(f.window);
    // The hook runs inside processPendingEvents(), where real events would arrive halfway through
    // the switch. The command goes to both handlers, and the one it is not meant for must ignore
    // it.
    f.window.onDispatch = [&] {
        f.screens.mainMovieCommand(nested);
        window.menuMovieCommand(nested);
    };
    f.screens.mainMovieCommand(u"toGame");
    QCOMPARE(f.log, calls);
    QCOMPARE(f.game.visible, gameShown);
    // The main movie was hidden before the dispatch and stays so, even in the Close row where no
    // game appears.
    QVERIFY(!f.main.visible);
}

void TestCommands::toGameRepeatedWithoutBound()
{
    // A main movie that answers every dispatch with another "toGame" must not nest calls.
    ScreenFixture f;
    // depth counts the hooks now running and deepest keeps its highest value. Were a nested toGame
    // to dispatch again, the hook would run within itself and deepest would climb above 1.
    int depth = 0;
    int deepest = 0;
    std::function<void()> again = [&] {
        ++depth;
        deepest = std::max(deepest, depth);
        // Bounds the recursion should the calls nest after all.
        if (depth < 10000) {
            // The window drops its hook before calling it, so it has to be set again for a further
            // dispatch to run it.
            f.window.onDispatch = again;
            f.screens.mainMovieCommand(u"toGame");
        }
        --depth;
    };
    f.window.onDispatch = again;
    f.screens.mainMovieCommand(u"toGame");
    QCOMPARE(deepest, 1);
    QVERIFY(f.game.visible);
    QCOMPARE(f.log.count("game.show"), 1);
}

void TestCommands::menuCommands_data()
{
    QTest::addColumn<QStringList>("events"); // commands, or "tick" for a timer tick
    QTest::addColumn<QStringList>("calls");

    QTest::newRow("Close at once") << QStringList { "Close" } << QStringList { "window.close" };
    QTest::newRow("Close with NUL tail")
        << QStringList { u"Close\0junk"_s } << QStringList { "window.close" };
    // Min by itself just starts the timer; the tick minimises first and stops the timer after
    // that.
    QTest::newRow("Min waits for the tick")
        << QStringList { "Min", "tick" }
        << QStringList { "timer.start", "window.minimize", "timer.stop" };
    // The timer is active from the first Min on, so the second one must not start it again.
    QTest::newRow("two Min before the tick minimise once")
        << QStringList { "Min", "Min", "tick" }
        << QStringList { "timer.start", "window.minimize", "timer.stop" };
    QTest::newRow("Min after the tick minimises again")
        << QStringList { "Min", "tick", "Min", "tick" }
        << QStringList { "timer.start", "window.minimize", "timer.stop",
                         "timer.start", "window.minimize", "timer.stop" };
    // Closing neither waits for the timer nor stops it, hence no "timer.stop".
    QTest::newRow("Close while a Min is pending")
        << QStringList { "Min", "Close" } << QStringList { "timer.start", "window.close" };
    QTest::newRow("near names ignored")
        << QStringList { "close", "Close ", "Closed", "min", "MIN", "Min ", "Minimize", "" }
        << QStringList {};
}

void TestCommands::menuCommands()
{
    QFETCH(QStringList, events);
    QFETCH(QStringList, calls);

    QStringList log;
    RecordingWindow host(log);
    WindowCommands window(host);
    for (const QString &event : events) {
        // "tick" is this test's own word for the timer firing and is not sent as a command.
        if (event == "tick")
            window.minimizeTimerTick();
        else
            window.menuMovieCommand(event);
    }
    QCOMPARE(log, calls);
}

void TestCommands::altF4_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<bool>("closes");

    QTest::newRow("Alt+F4") << int(Qt::Key_F4) << Qt::KeyboardModifiers(Qt::AltModifier) << true;
    // Alt has to be among the modifiers held; further ones do not prevent closing.
    QTest::newRow("Ctrl+Alt+F4") << int(Qt::Key_F4)
                                 << Qt::KeyboardModifiers(Qt::AltModifier | Qt::ControlModifier)
                                 << true;
    QTest::newRow("Shift+Alt+F4") << int(Qt::Key_F4)
                                  << Qt::KeyboardModifiers(Qt::AltModifier | Qt::ShiftModifier)
                                  << true;
    QTest::newRow("F4 alone") << int(Qt::Key_F4) << Qt::KeyboardModifiers() << false;
    QTest::newRow("Ctrl+F4") << int(Qt::Key_F4) << Qt::KeyboardModifiers(Qt::ControlModifier)
                             << false;
    QTest::newRow("Alt+F3") << int(Qt::Key_F3) << Qt::KeyboardModifiers(Qt::AltModifier) << false;
    QTest::newRow("Alt+4") << int(Qt::Key_4) << Qt::KeyboardModifiers(Qt::AltModifier) << false;
}

void TestCommands::altF4()
{
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(bool, closes);

    QStringList log;
    RecordingWindow host(log);
    // The return value tells whether the key closed the window, and the log must agree with it.
    QCOMPARE(WindowCommands(host).keyDown(key, modifiers), closes);
    QCOMPARE(log, closes ? QStringList { "window.close" } : QStringList {});
}

struct MouseEvent
{
    // Chooses the handler: true goes to dragHandlePressed(), false to dragHandleMoved().
    bool press;
    Qt::MouseButtons buttons; // the pressed button, or the held ones for a move
    QPoint pos;
};
// Test columns look their type up as a meta type, and this declaration must come before the first
// such use, in drag_data().
Q_DECLARE_METATYPE(QList<MouseEvent>)

void TestCommands::drag_data()
{
    QTest::addColumn<QList<MouseEvent>>("events");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<QPoint>("anchor");

    const Qt::MouseButtons left = Qt::LeftButton;
    const Qt::MouseButtons right = Qt::RightButton;
    // A drag is sent as two window moves, first sideways, then up or down. From the anchor 100,20
    // to 130,5 they are 130 - 100 = 30 and 5 - 20 = -15.
    QTest::newRow("press then move: two moves by the offset")
        << QList<MouseEvent> { { true, left, { 100, 20 } }, { false, left, { 130, 5 } } }
        << QStringList { "window.move 30 0", "window.move 0 -15" } << QPoint(100, 20);
    QTest::newRow("move with no press uses the anchor 0,0")
        << QList<MouseEvent> { { false, left, { 7, 9 } } }
        << QStringList { "window.move 7 0", "window.move 0 9" } << QPoint(0, 0);
    // The right press does not replace 10,10, so the move to 12,10 gives 2 and 0. The step of zero
    // is still sent.
    QTest::newRow("right press keeps the anchor")
        << QList<MouseEvent> { { true, left, { 10, 10 } },
                               { true, right, { 50, 40 } },
                               { false, left, { 12, 10 } } }
        << QStringList { "window.move 2 0", "window.move 0 0" } << QPoint(10, 10);
    QTest::newRow("moving with only the right button held does nothing")
        << QList<MouseEvent> { { true, left, { 10, 10 } },
                               { false, right, { 60, 60 } },
                               { false, Qt::MouseButtons(), { 60, 60 } } }
        << QStringList {} << QPoint(10, 10);
    QTest::newRow("left among other held buttons drags")
        << QList<MouseEvent> { { false, left | right, { -3, 4 } } }
        << QStringList { "window.move -3 0", "window.move 0 4" } << QPoint(0, 0);
    // Offsets are taken from the anchor and not from the previous event: after 201,30 the move to
    // 199,31 gives -1 and 1, not -2 and 1. A move with no button held does not clear the anchor
    // either.
    QTest::newRow("the anchor survives between drags")
        << QList<MouseEvent> { { true, left, { 200, 30 } },
                               { false, left, { 201, 30 } },
                               { false, Qt::MouseButtons(), { 300, 40 } },
                               { false, left, { 199, 31 } } }
        << QStringList { "window.move 1 0", "window.move 0 0", "window.move -1 0",
                         "window.move 0 1" }
        << QPoint(200, 30);
}

void TestCommands::drag()
{
    QFETCH(QList<MouseEvent>, events);
    QFETCH(QStringList, calls);
    QFETCH(QPoint, anchor);

    QStringList log;
    RecordingWindow host(log);
    WindowCommands window(host);
    for (const MouseEvent &e : events) {
        if (e.press)
            window.dragHandlePressed(Qt::MouseButton(int(e.buttons)), e.pos);
        else
            window.dragHandleMoved(e.buttons, e.pos);
    }
    QCOMPARE(log, calls);
    QCOMPARE(window.dragAnchor(), anchor);
}

void TestCommands::dragKeepsTheHandleReachable_data()
{
    QTest::addColumn<QList<QRect>>("areas");
    QTest::addColumn<QPoint>("by"); // the drag, from the window at 200, 200
    QTest::addColumn<QPoint>("moved"); // by how much the window went: x, then y

    const QList<QRect> one { QRect(0, 0, 1920, 1080) };
    // 48 x 24 pixels of the 647 x 50 handle stay on the screen.
    QTest::newRow("within the screen") << one << QPoint(300, -150) << QPoint(300, -150);
    // The window starts at x 200, so -799 puts it at -599, and the 647 pixel handle then ends at
    // 48.
    QTest::newRow("far left") << one << QPoint(-5000, 0) << QPoint(-799, 0);
    // 200 + 1672 = 1872, which leaves 1920 - 1872 = 48 pixels of the handle.
    QTest::newRow("far right") << one << QPoint(5000, 0) << QPoint(1672, 0);
    // 200 - 226 = -26, and -26 + 50 leaves 24 rows of the handle in view. In the next row 200 +
    // 856 = 1056 leaves 1080 - 1056 = 24.
    QTest::newRow("far up") << one << QPoint(0, -5000) << QPoint(0, -226);
    QTest::newRow("far down") << one << QPoint(0, 5000) << QPoint(0, 856);
    QTest::newRow("into a corner") << one << QPoint(-5000, 5000) << QPoint(-799, 856);
    const QList<QRect> two { QRect(0, 0, 1920, 1080), QRect(1920, 0, 1280, 1024) };
    QTest::newRow("onto the second screen") << two << QPoint(2500, 500) << QPoint(2500, 500);
    // The limit is the bottom of the screen the handle ends up on: 200 + 800 = 1000 leaves 24 of
    // 1024 rows, where the taller first screen would have allowed 1056.
    QTest::newRow("below the smaller second screen")
        << two << QPoint(2500, 5000) << QPoint(2500, 800);
}

void TestCommands::dragKeepsTheHandleReachable()
{
    QFETCH(QList<QRect>, areas);
    QFETCH(QPoint, by);
    QFETCH(QPoint, moved);

    QStringList log;
    RecordingWindow host(log);
    host.areas = areas;
    WindowCommands window(host);
    window.dragHandlePressed(Qt::LeftButton, QPoint(10, 10));
    // Pressing at 10,10 and moving to 10,10 plus by makes the offset exactly by.
    window.dragHandleMoved(Qt::LeftButton, QPoint(10, 10) + by);
    QCOMPARE(log,
             QStringList({ QStringLiteral("window.move %1 0").arg(moved.x()),
                           QStringLiteral("window.move 0 %1").arg(moved.y()) }));
}

void TestCommands::onlySavePicSaves()
{
    QTemporaryDir program;
    QVERIFY(QDir(program.path()).mkpath("pictures"));
    SaverCommands saver(program.path(), u"pictures"_s);
    for (const QString &command : { u"savepic"_s, u"SavePic"_s, u"savePic "_s, u"save"_s })
        saver.saverMovieCommand(command, u"a;41");
    // Pictures are written away from the caller, so an empty folder proves nothing until the
    // pending work is done.
    saver.waitForPictures();
    QVERIFY(QDir(program.filePath("pictures")).isEmpty());
    saver.saverMovieCommand(u"savePic\0x"_s, u"a;41");
    saver.waitForPictures();
    // The argument "a;41" is a file name and the content in hex, so the file a holds the single
    // byte 0x41, an A.
    QFile saved(program.filePath("pictures/a"));
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(saved.readAll(), "A");
}

void TestCommands::picturesGoWhereTheUserMayWrite_data()
{
    // The first three columns set up the folders and the last says where pictures must go: to the
    // user's folder if the shipped save folder cannot be written, or if none is shipped and the
    // program folder cannot be written, otherwise to the program's own.
    QTest::addColumn<bool>("programWritable");
    QTest::addColumn<bool>("shipsSaveFiles");
    QTest::addColumn<bool>("saveFilesWritable");
    QTest::addColumn<bool>("toUserPictures");
    QTest::newRow("a copy of the user's own") << true << true << true << false;
    QTest::newRow("installed for every user") << false << true << false << true;
    QTest::newRow("only its save folder not the user's") << true << true << false << true;
    QTest::newRow("not the user's, shipping no save folder") << false << false << false << true;
    // As ever, a folder that ships none saves nothing.
    QTest::newRow("the user's, shipping no save folder") << true << false << false << false;
}

void TestCommands::picturesGoWhereTheUserMayWrite()
{
    QFETCH(bool, programWritable);
    QFETCH(bool, shipsSaveFiles);
    QFETCH(bool, saveFilesWritable);
    QFETCH(bool, toUserPictures);
    QTemporaryDir root;
    const QString program = root.filePath("program");
    const QString own = program + "/modules/SaveFiles";
    QVERIFY(QDir().mkpath(shipsSaveFiles ? own : program + "/modules"));
    // The execute right stays because a folder cannot be entered without it; the missing write
    // right is what keeps new files out.
    const auto readOnly = QFile::ReadOwner | QFile::ExeOwner;
    if (shipsSaveFiles && !saveFilesWritable)
        QVERIFY(QFile::setPermissions(own, readOnly));
    if (!programWritable) {
        QVERIFY(QFile::setPermissions(program + "/modules", readOnly));
        QVERIFY(QFile::setPermissions(program, readOnly));
    }
    // Permission checks do not hold an administrator back, so the folder would still count as
    // writable and the row would show nothing.
    if (!programWritable && QFileInfo(program).isWritable())
        QSKIP("The administrator may write every folder: run as a normal user");
    const QString user = root.filePath("home/Pictures/Game");

    const SaveFolder chosen = SaveFolder::choose(program, "modules/SaveFiles", user);
    QCOMPARE(chosen.path, toUserPictures ? user : own);
    // The user's folder does not exist yet and may be made for a picture. The program's own must
    // not be made, which is why the last row saves nothing.
    QCOMPARE(chosen.makeWhenNeeded, toUserPictures);
    {
        // The saver has a block of its own so that its destructor has finished the writing before
        // the files are looked at.
        SaverCommands saver(program, chosen.path, chosen.makeWhenNeeded);
        saver.saverMovieCommand(u"savePic"_s, u"shot.png;41"_s);
        saver.saverMovieCommand(u"savePic"_s, u"../out.png;41"_s); // refused as ever
    }
    QFile saved((toUserPictures ? user : own) + "/shot.png");
    QCOMPARE(saved.open(QIODevice::ReadOnly), toUserPictures || saveFilesWritable);
    // A file that did not open reads as empty, which keeps this check valid in the row that saves
    // nothing.
    QCOMPARE(saved.readAll(), QByteArray(saved.isOpen() ? "A" : ""));
    // From the chosen folder, ../out.png would land one level up: in home/Pictures for the user's
    // folder, in modules for the program's own.
    QVERIFY(!QFileInfo::exists(root.filePath("home/Pictures/out.png")));
    QVERIFY(!QFileInfo::exists(program + "/modules/out.png"));
    // The write right is given back so that QTemporaryDir can delete the tree, as entries cannot
    // be removed from a folder that denies writing.
    QVERIFY(QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QVERIFY(QFile::setPermissions(program + "/modules",
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    if (shipsSaveFiles)
        QVERIFY(QFile::setPermissions(own, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

void TestCommands::picturesInOrderBeforeTheSaverGoes()
{
    // Written away from the caller, one after another in the order asked: the last picture of
    // a name wins, and none is lost when the saver goes right after the movie asked.
    QTemporaryDir program;
    QVERIFY(QDir(program.path()).mkpath("pictures"));
    {
        SaverCommands saver(program.path(), u"pictures"_s);
        for (int i = 0; i < 300; ++i) {
            // The content is the round's byte value as two hex digits, 05 for round 5 and 2b for
            // round 299, since 299 % 256 = 43.
            saver.saverMovieCommand(u"savePic"_s, u"same;%1"_s.arg(i % 256, 2, 16, QChar(u'0')));
            saver.saverMovieCommand(u"savePic"_s, u"each%1;41"_s.arg(i));
        }
    }
    QFile same(program.filePath("pictures/same"));
    QVERIFY(same.open(QIODevice::ReadOnly));
    QCOMPARE(same.readAll(), QByteArray(1, char(299 % 256)));
    // The 300 files each0 to each299, and the one named same.
    QCOMPARE(QDir(program.filePath("pictures")).entryList(QDir::Files).size(), 301);
}

// No application object is made, so there is no main event loop: timer ticks and dispatches happen
// just when a test causes them.
QTEST_APPLESS_MAIN(TestCommands)
#include "tst_commands.moc"
