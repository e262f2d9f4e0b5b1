/*
 * Checks how PictureSaver turns hex text into bytes and how it saves a "name;data" argument as a
 * file in a program's save folder. Decoding is held against written-out bytes and against
 * referenceDecode(), on fixed, exhaustive and random input. The saving tests each build a fresh
 * ProgramFolder; where a save must be refused or fail, they compare a snapshot of the whole tree
 * from before with one from after, so a leftover file or a write through a link shows up as well
 * as a wrong result.
 */
#include "referencedecoder.h"

#include <picturesaver.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using PictureSaver::Result;

// Lets the enum travel through QVariant, which the Result column in refusedNames_data() and its
// QFETCH rely on. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(PictureSaver::Result)

namespace {

const QString saveFolder = u"modules/SaveFiles"_s;

// A file that cannot be opened gives a marker instead of empty bytes, so it is not taken for an
// empty file, which is a valid outcome of a save.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// The folder must exist already. A failing check here marks the test as failed but returns only
// from this helper; the caller goes on.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// Every path under root with its content (or "->target" for a link), to see that nothing
// else was touched.
QStringList snapshot(const QString &root)
{
    QStringList entries;
    // Hidden and System bring in dot files and dangling links, which a plain listing leaves out.
    // Links are listed but not followed.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        QString entry = QDir(root).relativeFilePath(path);
        // Links come first because isFile() looks through a link and would record the target's
        // content as if it were a file of its own.
        if (info.isSymLink())
            entry += " ->" + info.symLinkTarget();
        else if (info.isFile())
            entry += " = " + QString::fromLatin1(readFile(path).toHex());
        entries << entry;
    }
    // The iterator promises no order, and two snapshots are compared as lists.
    entries.sort();
    return entries;
}

// A program folder with modules/SaveFiles/ and, beside it, a folder a link could point to.
struct ProgramFolder
{
    // Members are initialized in the order they are declared, so root has to stay first and
    // program ahead of saveFiles. The folder outside lies beside program but still under root,
    // where snapshot() sees it.
    QTemporaryDir root;
    QString program = root.filePath("program");
    QString saveFiles = program + '/' + saveFolder;
    QString outside = root.filePath("outside");
    ProgramFolder()
    {
        QDir().mkpath(saveFiles);
        QDir().mkpath(outside);
    }
};

} // namespace

// A slot ending in _data fills the table for the slot without that ending, which then runs once
// for each row.
class TestPictureSaver : public QObject
{
    Q_OBJECT

private slots:
    void decode_data();
    void decode();
    void decodeMatchesTheCLibraryOnEveryPair();
    void decodeMatchesTheCLibraryOnLongData();
    void save_data();
    void save();
    void refusedNames_data();
    void refusedNames();
    void tooLargeWritesNothing();
    void refusedTargets_data();
    void refusedTargets();
    void savesThroughLinkedFolders();
    void readOnlyFolderKeepsTheOldFile();
    void fullDiskKeepsTheOldFile();
};

// The rows spell out the rule: the text is cut into groups of two characters, and each group is
// read as C reads a hex number, with leading white space, a sign and digits up to the first other
// character. The low byte of the result is kept.
void TestPictureSaver::decode_data()
{
    QTest::addColumn<QString>("data");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("empty") << QString() << QByteArray();
    QTest::newRow("upper and lower case") << u"0A0bFFfe"_s << QByteArray("\x0a\x0b\xff\xfe", 4);
    // The groups are "12" and "3"; the tail gives 0x03 and is not filled up to 0x30.
    QTest::newRow("odd tail is one group") << u"123"_s << QByteArray("\x12\x03", 2);
    QTest::newRow("no digits gives 0") << u"zz41"_s << QByteArray("\x00\x41", 2);
    // The ';' takes a place in its group: "b;" stops after the b and gives 0x0b, then "41" gives
    // 0x41.
    QTest::newRow("';' later in the data") << u"b;41"_s << QByteArray("\x0b\x41", 2);
    QTest::newRow("digits up to the first other character")
        << u"5x7g"_s << QByteArray("\x05\x07", 2);
    QTest::newRow("leading space") << u" 5"_s << QByteArray("\x05", 1);
    QTest::newRow("leading tab, newline, CR, VT, FF")
        << u"\t1\n2\r3\v4\f5"_s << QByteArray("\x01\x02\x03\x04\x05", 5);
    QTest::newRow("plus sign") << u"+a"_s << QByteArray("\x0a", 1);
    QTest::newRow("minus one is 0xFF") << u"-1"_s << QByteArray("\xff", 1);
    // Minus 15 in one byte is 256 - 15 = 241, or 0xf1.
    QTest::newRow("minus f") << u"-f"_s << QByteArray("\xf1", 1);
    // The 0 counts as a digit and the x ends the number, so both groups give 0.
    QTest::newRow("0x prefix without digits") << u"0x0X"_s << QByteArray("\x00\x00", 2);
    // Eight characters make four groups, and none of them holds a digit.
    QTest::newRow("signs and spaces alone") << u"--+ - \t "_s << QByteArray(4, '\0');
    QTest::newRow("lone tail other character") << u"41g"_s << QByteArray("\x41\x00", 2);
    QTest::newRow("lone tail space") << u"41 "_s << QByteArray("\x41\x00", 2);
    // The groups are "é1", "1é" and two full-width digits. Only the second starts with an ASCII
    // digit, so only it gives something other than 0.
    QTest::newRow("past ASCII reads as other") << u"é1"_s
                                                  u"1é"_s
                                                  u"１２"_s
                                               << QByteArray("\x00\x01\x00", 3);
    // The literal is split so that the NUL and the 1 do not merge into one octal escape. The first
    // group ends before its 1 and gives 0, the second gives 2.
    QTest::newRow("NUL ends a group") << u"\0"
                                         "1"
                                         "2\0"_s
                                      << QByteArray("\x00\x02", 2);
}

void TestPictureSaver::decode()
{
    QFETCH(QString, data);
    QFETCH(QByteArray, bytes);
    QCOMPARE(PictureSaver::decodeHexGroups(data).toHex(' '), bytes.toHex(' '));
    // Comparing the reference as well ties the table to it, so the two tests below, which have
    // only the reference to go by, rest on checked ground.
    QCOMPARE(PictureSaver::decodeHexGroups(data), referenceDecode(data));
}

void TestPictureSaver::decodeMatchesTheCLibraryOnEveryPair()
{
    // Every pair of ASCII code units (NUL aside: the C string would end there) and a few
    // past ASCII, both as a full group and as an odd tail.
    QString chars;
    for (char16_t c = 1; c < 128; ++c)
        chars += QChar(c);
    // By Unicode these include a space, a letter and two digits, where a test for character
    // classes would part from one for ASCII.
    chars += u"\u00a0\u00e9\u0660\uff10\uffff"_s;
    // 127 + 5 = 132 characters give 132 * 132 = 17424 pairs and 132 single tails.
    for (QChar a : chars) {
        for (QChar b : chars) {
            const QString group = QString(a) + b;
            QCOMPARE(PictureSaver::decodeHexGroups(group), referenceDecode(group));
        }
        QCOMPARE(PictureSaver::decodeHexGroups(QString(a)), referenceDecode(QString(a)));
    }
}

void TestPictureSaver::decodeMatchesTheCLibraryOnLongData()
{
    // Long runs of digits with the odd other character at every position of a block, and
    // characters whose low byte looks like a digit.
    const QString alphabet = u"0123456789abcdefABCDEF"_s;
    // U+0130 and U+8030 have the low byte of '0' and U+0161 that of 'a', so code that narrows to
    // bytes before testing would take them for digits. The NUL stays in, since the literal carries
    // its length.
    QString others = u" -+xgG;\0\u0130\u0161\uff10\u8030"_s;
    others += QChar(0xd800);
    // The fixed seed makes a failing round come back on the next run.
    QRandomGenerator random(42);
    for (int round = 0; round < 2000; ++round) {
        QString data;
        // The upper bound is exclusive, so lengths run from 1 to 199, odd ones included.
        const int length = int(random.bounded(1, 200));
        for (int i = 0; i < length; ++i) {
            // In every fifth round about half the characters are no digits; in the others about
            // one in 40, which leaves long runs of digits between them.
            const bool other = random.bounded(round % 5 == 0 ? 2 : 40) == 0;
            data += other ? others[random.bounded(int(others.size()))]
                          : alphabet[random.bounded(int(alphabet.size()))];
        }
        QCOMPARE(PictureSaver::decodeHexGroups(data), referenceDecode(data));
    }
}

// The name ends at the first ';' and the rest is data, so "a;b;41" saves the groups "b;" and "41"
// under the name "a".
void TestPictureSaver::save_data()
{
    QTest::addColumn<QString>("args");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("picture") << u"pic.png;89504e47"_s << u"pic.png"_s << QByteArray("\x89PNG", 4);
    QTest::newRow("empty data gives an empty file") << u"a;"_s << u"a"_s << QByteArray();
    QTest::newRow("later ';' are data") << u"a;b;41"_s << u"a"_s << QByteArray("\x0b\x41", 2);
    QTest::newRow("name past Latin-1")
        << u"Ünïcödé 画像 😀.png;ff"_s << u"Ünïcödé 画像 😀.png"_s << QByteArray("\xff", 1);
    // Dots are refused only as a whole name of "." or "..", or at the end, as refusedNames_data()
    // shows; leading and inner ones pass.
    QTest::newRow("dots inside the name")
        << u"..a..png;00"_s << u"..a..png"_s << QByteArray(1, '\0');
    QTest::newRow("COM0 is no device") << u"COM0;01"_s << u"COM0"_s << QByteArray("\x01", 1);
}

void TestPictureSaver::save()
{
    QFETCH(QString, args);
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);

    ProgramFolder folder;
    const QString path = folder.saveFiles + '/' + name;
    // The old content is longer than any row's bytes, so a save that wrote over it without cutting
    // it off would leave a tail behind.
    writeFile(path, "an older, longer picture"); // overwritten without warning

    QCOMPARE(PictureSaver::save(folder.program, saveFolder, args), Result::Saved);
    QCOMPARE(readFile(path), bytes);
    // The listing includes hidden files, so a temporary file left beside the picture fails the
    // test, as does a name stored in another spelling.
    QCOMPARE(QDir(folder.saveFiles).entryList(QDir::Files | QDir::Hidden), QStringList { name });
}

void TestPictureSaver::refusedNames_data()
{
    QTest::addColumn<QString>("args");
    QTest::addColumn<Result>("result");

    QTest::newRow("no separator") << u"pic1"_s << Result::NoSeparator;
    QTest::newRow("empty name") << u";41"_s << Result::RefusedName;
    // The data part is the same valid "41" for all of them, so only the name can cause the
    // refusal. Device names count in any case, with an extension or with a space before the dot.
    // The last two both come to 256 bytes, the second from 128 characters of two UTF-8 bytes each.
    // Percent-encoding keeps the row names readable and stops a NUL from cutting them short.
    for (const QString &name :
         { u"."_s,        u".."_s,         u"a\\b"_s,          u"a/b"_s,
           u"..\\x"_s,    u"../x"_s,       u"c:x"_s,           u"a\0b"_s,
           u"\0"_s,       u"a\x01"_s,      u"tab\t"_s,         u"del\x7f"_s,
           u"c1\u0085"_s, u"lone\xd800"_s, u"\xdc00x"_s,       u"CON"_s,
           u"con.png"_s,  u"Nul.tar.gz"_s, u"lpt9"_s,          u"COM1 .txt"_s,
           u"AUX"_s,      u"prn.x"_s,      u"dot."_s,          u"space "_s,
           u"a<b"_s,      u"a>b"_s,        u"a\"b"_s,          u"a|b"_s,
           u"a?b"_s,      u"a*b"_s,        QString(256, u'x'), QString(128, u'é') })
        QTest::newRow(qPrintable("name " + name.toUtf8().toPercentEncoding()))
            << name + ";41" << Result::RefusedName;
}

void TestPictureSaver::refusedNames()
{
    QFETCH(QString, args);
    QFETCH(Result, result);

    ProgramFolder folder;
    const QStringList before = snapshot(folder.root.path());
    QCOMPARE(PictureSaver::save(folder.program, saveFolder, args), result);
    QCOMPARE(snapshot(folder.root.path()), before);
}

void TestPictureSaver::tooLargeWritesNothing()
{
    ProgramFolder folder;
    const QStringList before = snapshot(folder.root.path());
    const QString name = u"big.png;"_s;
    // Two digits make one byte, so this is exactly the largest picture allowed, and it has to be
    // saved.
    QString args = name + QString(2 * PictureSaver::maxPictureBytes, u'a');
    QCOMPARE(PictureSaver::save(folder.program, saveFolder, args), Result::Saved);
    QCOMPARE(QFileInfo(folder.saveFiles + "/big.png").size(), PictureSaver::maxPictureBytes);
    // Removed so that the tree matches the first snapshot again before the refused save.
    QVERIFY(QFile::remove(folder.saveFiles + "/big.png"));
    args.append(u'a'); // one byte more, as an odd last group
    QCOMPARE(PictureSaver::save(folder.program, saveFolder, args), Result::TooLarge);
    QCOMPARE(snapshot(folder.root.path()), before);
}

void TestPictureSaver::refusedTargets_data()
{
    QTest::addColumn<QString>("setup");
    QTest::newRow("missing SaveFiles folder") << "no folder";
    QTest::newRow("symlink to a file outside") << "link";
    QTest::newRow("dangling symlink to outside") << "dangling";
    QTest::newRow("target is a folder") << "folder";
}

void TestPictureSaver::refusedTargets()
{
    QFETCH(QString, setup);

    ProgramFolder folder;
    const QString target = folder.saveFiles + "/pic.png";
    const QString outsideFile = folder.outside + "/victim.png";
    // The snapshot holds this content, so a write through the link would change it.
    writeFile(outsideFile, "keep me");
    if (setup == "no folder") {
        QVERIFY(QDir(folder.saveFiles).removeRecursively());
    } else if (setup == "link") {
        QVERIFY(QFile::link(outsideFile, target));
    } else if (setup == "dangling") {
        // Opening the link for writing would create new.png outside, although nothing exists there
        // beforehand.
        QVERIFY(QFile::link(folder.outside + "/new.png", target));
    } else if (setup == "folder") {
        QVERIFY(QDir().mkdir(target));
    }

    // Taken after the setup, so the link or folder just made belongs to the expected state.
    const QStringList before = snapshot(folder.root.path());
    QCOMPARE(PictureSaver::save(folder.program, saveFolder, u"pic.png;4142"),
             Result::RefusedTarget);
    QCOMPARE(snapshot(folder.root.path()), before);
    QVERIFY(!QFileInfo::exists(folder.saveFiles) || QFileInfo(folder.saveFiles).isDir());
}

void TestPictureSaver::savesThroughLinkedFolders()
{
    // The owner moved modules/ to another disk and pointed SaveFiles/ at a pictures folder.
    ProgramFolder folder;
    const QString modules = folder.program + "/modules";
    // The move stays inside one temporary directory, so the rename does not cross file systems. It
    // has to come first, as the link below takes the old name.
    QVERIFY(QDir().rename(modules, folder.outside + "/modules"));
    QVERIFY(QFile::link(folder.outside + "/modules", modules));
    QVERIFY(QDir(folder.outside + "/modules/SaveFiles").removeRecursively());
    QVERIFY(QDir().mkpath(folder.outside + "/pictures"));
    QVERIFY(QFile::link(folder.outside + "/pictures", folder.outside + "/modules/SaveFiles"));
    // Both folders on the way are links here and are followed; only a link in the place of the
    // file itself is refused, as refusedTargets() checks.
    QCOMPARE(PictureSaver::save(folder.program, saveFolder, u"pic.png;4142"), Result::Saved);
    QCOMPARE(readFile(folder.outside + "/pictures/pic.png"), "AB");
}

void TestPictureSaver::readOnlyFolderKeepsTheOldFile()
{
    if (geteuid() == 0)
        QSKIP("root writes into read-only folders; the test command runs this unprivileged");
    ProgramFolder folder;
    const QString target = folder.saveFiles + "/pic.png";
    writeFile(target, "old");
    // Reading and entering stay allowed, so snapshot() can still list the folder and read the old
    // picture.
    QVERIFY(QFile::setPermissions(folder.saveFiles, QFile::ReadOwner | QFile::ExeOwner));
    const QStringList before = snapshot(folder.root.path());
    QCOMPARE(PictureSaver::save(folder.program, saveFolder, u"pic.png;4142"), Result::WriteFailed);
    QCOMPARE(snapshot(folder.root.path()), before);
    // Without write permission the temporary directory could not remove the picture when the test
    // ends.
    QFile::setPermissions(folder.saveFiles, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

void TestPictureSaver::fullDiskKeepsTheOldFile()
{
    // A file size limit makes the kernel end writes short past it, as a full disk does,
    // without needing a file system of our own.
    ProgramFolder folder;
    const QString target = folder.saveFiles + "/pic.png";
    writeFile(target, "old picture");
    const QStringList before = snapshot(folder.root.path());

    rlimit saved {};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // The signal's default action would end the test program; ignored, the write reports an error
    // that save() can return.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // 100 KiB against the 300 KiB that 600 * 1024 digits decode to, so the write fails after about
    // a third.
    small.rlim_cur = rlim_t(100) * 1024;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
    // 300 KiB: a short write inside one chunk and refused chunks after it.
    const Result result = PictureSaver::save(folder.program, saveFolder,
                                             "pic.png;" + QString(qsizetype(600) * 1024, u'a'));
    // Limit and handler go back before the checks, because a failing QCOMPARE leaves the function
    // and later writes would still be cut.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    QCOMPARE(result, Result::WriteFailed);
    QCOMPARE(snapshot(folder.root.path()), before);
}

QTEST_GUILESS_MAIN(TestPictureSaver)
#include "tst_picsaver.moc"
