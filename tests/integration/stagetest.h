#pragma once

// What the tests of the stage with the real runtime share: a program folder of the movies they
// play, written once for each test object, and a folder outside it.
#include "stagewindow.h"

#include <abcwriter.h>
#include <stageserver.h>
#include <swfwriter.h>

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtEndian>

#include <tuple>

class StageTest : public QObject
{
protected:
    // Writes the movies and serves the folder; shared objects start empty.
    void prepareContent()
    {
        QStandardPaths::setTestModeEnabled(true);
        QDir(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation))
            .removeRecursively();
        StageServer::setContentRoot(m_content.path());
        QVERIFY(writeMovie(movie("hello.swf"), Swf::Actions().fscommand("hello", "world")));
        QVERIFY(writeMovie(movie("a.swf"), ticking("A"), true, Qt::white, Qt::red));
        QVERIFY(writeMovie(movie("b.swf"), ticking("B"), true, Qt::white, Qt::green));
        QVERIFY(writeMovie(movie("tick.swf"), ticking("tick"), true));
        QVERIFY(writeMovie(movie("blue.swf"), ticking("tick"), true, Qt::blue));
        Swf::Actions many;
        for (int i = 0; i < 200; ++i)
            many.fscommand("c" + QString::number(i), QString::number(i));
        QVERIFY(writeMovie(movie("ordered.swf"), many));

        // A compressed movie whose compressed body is no zlib stream.
        QFile broken(movie("broken.swf"));
        QVERIFY(broken.open(QIODevice::WriteOnly));
        broken.write(QByteArray("CWS\x0a\x00\x10\x00\x00", 8) + QByteArray(200, '\xee'));
        broken.close();
        // A movie cut inside a tag, and one whose tag runs past its end.
        Swf::Movie whole(100, 100, 30, Qt::white);
        whole.timeline().actions(ticking("cut")).showFrame();
        const QByteArray bytes = whole.bytes();
        QFile cut(movie("cut.swf"));
        QVERIFY(cut.open(QIODevice::WriteOnly));
        cut.write(bytes.left(bytes.size() - 12));
        cut.close();
        QByteArray past = bytes.left(bytes.size() - 2); // without its end tag
        past.append("\x3f\x03\xff\xff\x00\x00\x07", 7); // a DoAction of 64 KiB, one byte there
        QFile pastEnd(movie("pastend.swf"));
        QVERIFY(pastEnd.open(QIODevice::WriteOnly));
        pastEnd.write(past);
        pastEnd.close();
        // An ActionScript 3 movie whose block names LocalConnection but is cut inside its constant
        // pool, and one whose block runs past the movie's end.
        Abc::File abc;
        abc.qname(abc.ns(Abc::Ns::Package, "flash.net"), "LocalConnection");
        const int init = abc.method(0);
        abc.body(init, Abc::Code().op(Abc::Op::ReturnVoid), 1);
        abc.script(init, {});
        for (const auto &[file, block, claimed] :
             { std::tuple { "as3cut.swf", abc.bytes().left(12), 12 + 5 },
               std::tuple { "as3pastend.swf", abc.bytes(), int(abc.bytes().size()) + 5 + 100 } }) {
            QByteArray tags("\x44\x11\x08\x00\x00\x00", 6); // FileAttributes: ActionScript 3
            tags.append("\x43\x02\xff\xff\xff", 5); // SetBackgroundColor: white
            QByteArray head(6, Qt::Uninitialized);
            qToLittleEndian<quint16>(quint16(82 << 6 | 0x3f), head.data()); // DoABC2
            qToLittleEndian<quint32>(quint32(claimed), head.data() + 2);
            tags.append(head).append("\0\0\0\0a\0", 6).append(block);
            tags.append("\x40\x00\x00\x00", 4); // ShowFrame, End
            QByteArray as3("FWS\x0a\0\0\0\0\x00\x1e\x01\x00", 13);
            as3.append(tags);
            qToLittleEndian<quint32>(quint32(as3.size()), as3.data() + 4);
            QFile out(movie(file));
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(as3);
        }
        // A tone of 441 Hz, a quarter of full scale, repeated for as long as the movie plays.
        Swf::Movie tone(100, 100, 24, Qt::white);
        QList<qint16> samples;
        for (int i = 0; i < 4410; ++i)
            samples.append(i % 100 < 50 ? 8192 : -8192);
        tone.timeline().startSound(tone.defineSound(samples)).actions(ticking("tone")).showFrame();
        QVERIFY(tone.write(movie("tone.swf")));

        QFile text(movie("text.swf"));
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write("not a movie at all");
        text.close();

        QFile secret(m_outside.filePath("secret.txt"));
        QVERIFY(secret.open(QIODevice::WriteOnly));
        secret.write("secret");
        secret.close();
        QVERIFY(QFile::link(secret.fileName(), movie("link.txt")));
    }

    QTemporaryDir m_content;
    QTemporaryDir m_outside;
    QString movie(const QString &name) const { return m_content.filePath(name); }
};
