#include <moviestorage.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

#include <sys/resource.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

class TestMovieStorage : public QObject
{
    Q_OBJECT

private slots:
    void keptAcrossInstances();
    void programFoldersKeepApart();
    void limit();
    void failedWriteKeepsTheOldState();
    void cutWriteKeepsTheOldState_data();
    void cutWriteKeepsTheOldState();
    void foreignFilesAreNotRead();
    void aGamesObjectsKeptUnderTheShellStayThere();
    void nothingIsWrittenThroughALink_data();
    void nothingIsWrittenThroughALink();

private:
    QTemporaryDir m_dir;
    // Creates the folder and returns the same path for the same name, which is how limit() and
    // cutWriteKeepsTheOldState() reopen a storage. The folder has to exist, since
    // canonicalFilePath() gives an empty string for a missing one.
    QString program(const QString &name)
    {
        QString path = m_dir.filePath("programs/" + name);
        QDir().mkpath(path);
        return path;
    }
    QString data() const { return m_dir.filePath("data"); }
};

void TestMovieStorage::keptAcrossInstances()
{
    const QString folder = program("kept");
    {
        // The inner braces end this instance before the next one opens the folder, so the two
        // never overlap.
        MovieStorage storage(folder, data());
        QVERIFY(storage.readAll().isEmpty());
        QVERIFY(storage.put(u"stage/modules%2Fgame.swf/progress"_s, u"AAEC"_s));
        QVERIFY(storage.put(u"stage//shared"_s, u"ü画"_s));
        QVERIFY(storage.put(u"stage//gone"_s, u"x"_s));
        storage.remove(u"stage//gone"_s);
        QVERIFY(storage.put(u"stage//shared"_s, u"newer"_s));
    }
    MovieStorage again(folder + "/.", data()); // the same folder, however it is written
    const QHash<QString, QString> expected { { u"stage/modules%2Fgame.swf/progress"_s, u"AAEC"_s },
                                             { u"stage//shared"_s, u"newer"_s } };
    QCOMPARE(again.readAll(), expected);
    QVERIFY(!again.folder().startsWith(folder));
    QFile note(again.folder() + "/program-folder.txt");
    QVERIFY(note.open(QIODevice::ReadOnly));
    // The note holds the canonical path, so neither the "/." above nor a symlink in the temporary
    // path shows up in it.
    QCOMPARE(note.readAll(), QFileInfo(folder).canonicalFilePath().toUtf8() + '\n');
}

void TestMovieStorage::programFoldersKeepApart()
{
    MovieStorage one(program("one"), data());
    MovieStorage two(program("two"), data());
    QVERIFY(one.put(u"stage//progress"_s, u"1"_s));
    QVERIFY(two.put(u"stage//progress"_s, u"2"_s));
    QCOMPARE(one.readAll().value(u"stage//progress"_s), u"1"_s);
    QCOMPARE(two.readAll().value(u"stage//progress"_s), u"2"_s);
    QVERIFY(one.folder() != two.folder());
}

void TestMovieStorage::limit()
{
    MovieStorage storage(program("limit"), data());
    storage.readAll();
    const QString key = u"stage//big"_s;
    // Keys and values count together, in characters. The key has 10, so key and value come to
    // limit - 4, and "tiny" with an empty value fills the rest. One character more is refused, for
    // a new key as for a replaced value.
    const QString most(MovieStorage::limit - key.size() - 4, u'A');
    QVERIFY(storage.put(key, most));
    QVERIFY(storage.put(u"tiny"_s, QString())); // exactly at the bound
    QVERIFY(!storage.put(u"more"_s, u"A"_s));
    QVERIFY(!storage.put(key, most + u'A'));
    // Making room lets it in again; the refused writes left nothing behind.
    QVERIFY(storage.put(key, u"small"_s));
    QVERIFY(storage.put(u"more"_s, u"A"_s));
    MovieStorage reader(program("limit"), data());
    QCOMPARE(reader.readAll().value(key), u"small"_s);
}

void TestMovieStorage::failedWriteKeepsTheOldState()
{
    if (geteuid() == 0)
        QSKIP("root writes into read-only folders; the test command runs this unprivileged");
    MovieStorage storage(program("readonly"), data());
    QVERIFY(storage.put(u"stage//progress"_s, u"old"_s));
    // Without the write bit no file can be created or renamed in the folder, while the old one can
    // still be listed and read.
    QVERIFY(QFile::setPermissions(storage.folder(), QFile::ReadOwner | QFile::ExeOwner));
    QVERIFY(!storage.put(u"stage//progress"_s, u"new"_s));
    // Write permission has to return, or the temporary directory could not delete the files in
    // here.
    QFile::setPermissions(storage.folder(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QCOMPARE(storage.readAll().value(u"stage//progress"_s), u"old"_s);
}

void TestMovieStorage::cutWriteKeepsTheOldState_data()
{
    QTest::addColumn<bool>("existing");
    QTest::addColumn<int>("size"); // of the new value, in characters
    // Smaller than what Qt buffers before it writes, and larger.
    QTest::newRow("a small object replaced") << true << 4000;
    QTest::newRow("a large object replaced") << true << 300000;
    QTest::newRow("a new small object") << false << 4000;
}

void TestMovieStorage::cutWriteKeepsTheOldState()
{
    // A file-size limit cuts writes short past it as a full disk does, without a file system
    // of our own: the write fails, says so, and what was there before stays.
    QFETCH(bool, existing);
    QFETCH(int, size);
    // The row's tag names the program folder, so a row without an old value does not find one left
    // by another row.
    MovieStorage storage(program(QTest::currentDataTag()), data());
    QVERIFY(storage.put(u"stage//other"_s, u"kept"_s));
    if (existing)
        QVERIFY(storage.put(u"stage//progress"_s, u"old"_s));
    const QStringList before = QDir(storage.folder()).entryList(QDir::Files);

    rlimit saved {};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default SIGXFSZ ends the process; ignored, the write past the limit returns an error
    // instead.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Only the soft limit drops, since an unprivileged process could not raise the hard one again.
    // Even the 4000 characters of the small rows pass 1000 bytes.
    small.rlim_cur = 1000;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
    // The result is checked only after the limit is restored: a failing check returns at once and
    // would leave the limit on the tests that follow.
    const bool stored = storage.put(u"stage//progress"_s, QString(size, u'n'));
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    QVERIFY(!stored);
    QCOMPARE(QDir(storage.folder()).entryList(QDir::Files), before);
    QHash<QString, QString> expected { { u"stage//other"_s, u"kept"_s } };
    if (existing)
        expected.insert(u"stage//progress"_s, u"old"_s);
    QCOMPARE(MovieStorage(program(QTest::currentDataTag()), data()).readAll(), expected);
}

void TestMovieStorage::nothingIsWrittenThroughALink_data()
{
    QTest::addColumn<bool>("objectFile"); // else program-folder.txt
    QTest::addColumn<bool>("dangling"); // the link names a file not there yet
    QTest::newRow("object file to a file") << true << false;
    QTest::newRow("object file to nothing") << true << true;
    QTest::newRow("program-folder.txt to a file") << false << false;
    QTest::newRow("program-folder.txt to nothing") << false << true;
}

void TestMovieStorage::nothingIsWrittenThroughALink()
{
    QFETCH(bool, objectFile);
    QFETCH(bool, dangling);
    const QString folder = program(QStringLiteral("linked%1%2").arg(objectFile).arg(dangling));
    MovieStorage storage(folder, data());
    QVERIFY(storage.put("/a.swf/first", "1"));
    const QString theirs
        = m_dir.filePath(QStringLiteral("theirs%1%2").arg(objectFile).arg(dangling));
    if (!dangling) {
        QFile file(theirs);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("the user's own");
    }
    QString link;
    if (objectFile) {
        // The object's own file, found as the one that holds its key.
        for (const QFileInfo &entry : QDir(storage.folder()).entryInfoList({ "*.json" }))
            link = entry.filePath();
    } else {
        link = QDir(storage.folder()).filePath("program-folder.txt");
    }
    QVERIFY(!link.isEmpty());
    QVERIFY(QFile::remove(link));
    QVERIFY(QFile::link(theirs, link));

    QVERIFY(!storage.put("/a.swf/first", "2"));
    // Another object has a file of its own; without the folder's own file none is written.
    QCOMPARE(storage.put("/a.swf/second", "3"), objectFile);
    QCOMPARE(QFileInfo::exists(theirs), !dangling);
    if (!dangling) {
        QFile file(theirs);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), "the user's own");
    }
    QVERIFY(QFileInfo(link).isSymLink());
}

void TestMovieStorage::aGamesObjectsKeptUnderTheShellStayThere()
{
    const QString game = m_dir.filePath("game-data");
    const QString shell = m_dir.filePath("shell-data");
    const QString before = program("packaged before");
    const QString fresh = program("packaged now");
    // A copy that saved under the shell's folder goes on there, and finds what it saved.
    MovieStorage(before, shell).put("/a.swf/progress", "3");
    MovieStorage old(before, game, shell);
    QCOMPARE(old.readAll().value("/a.swf/progress"), "3");
    QVERIFY(old.folder().startsWith(shell));
    QVERIFY(old.put("/a.swf/progress", "4"));
    QCOMPARE(MovieStorage(before, game, shell).readAll().value("/a.swf/progress"), "4");
    // A copy with nothing there saves under the game's own.
    MovieStorage now(fresh, game, shell);
    QVERIFY(now.put("/a.swf/progress", "1"));
    QVERIFY(now.folder().startsWith(game));
    QVERIFY(!QDir(shell + "/shared-objects").exists(QFileInfo(now.folder()).fileName()));
}

void TestMovieStorage::foreignFilesAreNotRead()
{
    MovieStorage storage(program("foreign"), data());
    QVERIFY(storage.put(u"stage//mine"_s, u"1"_s));
    // A file whose name is not its key's, and one that is no object at all.
    for (const auto &[name, content] :
         { std::pair { "copied.json", R"({"key":"stage//other","value":"2"})" },
           std::pair { "broken.json", "{\"key\":" } }) {
        // The file closes at the end of each round, so its content is on disk before readAll()
        // runs.
        QFile file(QDir(storage.folder()).filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    const QHash<QString, QString> expected { { u"stage//mine"_s, u"1"_s } };
    QCOMPARE(storage.readAll(), expected);
}

QTEST_GUILESS_MAIN(TestMovieStorage)
#include "tst_moviestorage.moc"
