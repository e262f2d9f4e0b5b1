// The movies' shared objects with the real runtime: flushed to disk within the bound, and a flush
// that does not reach the disk says so. Every movie here is written by the SWF writer.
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
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QtEndian>

#include <csignal>

#include <unistd.h>

using namespace Qt::StringLiterals;

class TestSharedObjects : public StageTest
{
    Q_OBJECT

private slots:
    void initTestCase() { prepareContent(); }
    void sharedObjectsFlushWithinTheBound();
    void flushThatDoesNotReachTheDiskSaysSo();
};

void TestSharedObjects::sharedObjectsFlushWithinTheBound()
{
    // A small object flushes; one past the program folder's bound is refused, as a full disk
    // would refuse it, and takes nothing from the small one.
    Swf::Actions script;
    script.callMethod("small", "SharedObject", "getLocal", { Swf::Text("small") })
        .setMember("small.data", "s", "kept")
        .callMethod("flushed", "small", "flush")
        .fscommand("small", Swf::Text::variable("flushed"))
        .callMethod("big", "SharedObject", "getLocal", { Swf::Text("big") })
        .setVariable("s", Swf::Text("x"));
    for (int i = 0; i < 24; ++i)
        script.doubleVariable("s");
    script.setMember("big.data", "s", Swf::Text::variable("s"))
        .callMethod("flushed", "big", "flush")
        .fscommand("big", Swf::Text::variable("flushed"));
    QVERIFY(writeMovie(movie("storage.swf"), script));

    Window window({ { false, QRect(0, 0, 100, 100) } });
    window.start();
    QSignalSpy spy(window.players[0], &MoviePlayer::FSCommand);
    window.players[0]->setMovie(movie("storage.swf"));
    QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 2, startTimeout);
    QCOMPARE(spy[0][1].toString(), "small");
    QCOMPARE(spy[0][2].toString(), "true");
    QCOMPARE(spy[1][1].toString(), "big");
    QCOMPARE(spy[1][2].toString(), "false");
    // What the movie flushed is on disk, under the user's data location: the small object.
    const QString saved = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation)
        + "/shared-objects";
    QStringList contents;
    for (QDirIterator it(saved, { "*.json" }, QDir::Files, QDirIterator::Subdirectories);
         it.hasNext();) {
        QFile file(it.next());
        QVERIFY(file.open(QIODevice::ReadOnly));
        contents << QString::fromUtf8(file.readAll());
    }
    QCOMPARE(contents.size(), 1);
    QVERIFY2(contents[0].contains("storage.swf/small"), qPrintable(contents[0]));
}

void TestSharedObjects::flushThatDoesNotReachTheDiskSaysSo()
{
    // A store that cannot be written (here its folder, made read-only; a full disk or a
    // file-size limit alike): the movie's flush() hears that it failed, and what it flushed
    // before stays on disk.
    if (geteuid() == 0)
        QSKIP("root writes into read-only folders; the test command runs this unprivileged");
    auto flushing = [](const QString &value) {
        return Swf::Actions()
            .callMethod("so", "SharedObject", "getLocal", { Swf::Text("refused") })
            .setMember("so.data", "s", value)
            .callMethod("flushed", "so", "flush")
            .fscommand("flushed", Swf::Text::variable("flushed"));
    };
    Window window({ { false, QRect(0, 0, 100, 100) } });
    window.start();
    QSignalSpy spy(window.players[0], &MoviePlayer::FSCommand);
    // The same movie each time (a movie's objects are its own), flushing value.
    auto flushed = [&](const QString &value) {
        if (!writeMovie(movie("flush.swf"), flushing(value)))
            return QString("not written");
        spy.clear();
        window.players[0]->setMovie(movie("flush.swf"));
        return spy.wait(startTimeout) ? spy[0][2].toString() : QString("nothing");
    };
    // The object's file, and what it holds.
    QString file;
    auto stored = [&] {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("none");
    };
    QCOMPARE(flushed("first"), "true");
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation)
        + "/shared-objects";
    for (QDirIterator it(folder, { "*.json" }, QDir::Files, QDirIterator::Subdirectories);
         it.hasNext();) {
        file = it.next();
        if (stored().contains("flush.swf/refused"))
            break;
    }
    const QByteArray before = stored();
    QVERIFY(before.contains("flush.swf/refused"));

    const QString objects = QFileInfo(file).absolutePath();
    QVERIFY(QFile::setPermissions(objects, QFile::ReadOwner | QFile::ExeOwner));
    const QString refused = flushed("second");
    QFile::setPermissions(objects, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QCOMPARE(refused, "false");
    QCOMPARE(stored(), before);
    QCOMPARE(flushed("third"), "true");
    QVERIFY(stored() != before);
}

int main(int argc, char **argv)
{
    StagePage::prepareApplication();
    QApplication app(argc, argv);
    TestSharedObjects test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_sharedobjects.moc"
