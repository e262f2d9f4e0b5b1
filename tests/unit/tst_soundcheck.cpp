// Which movies may make a sound, judged from the file: every way a movie can sound counts, and
// only a movie with none of them is silent.
#include "lzmaswf.h"
#include "swfbytes.h"

#include <soundcheck.h>
#include <swfreader.h>

#include <QTest>

namespace {

const QByteArray shape = tag(2, QByteArray(20, '\0')); // DefineShape; its content is not read
const QByteArray frame = tag(1, {});
const QByteArray end = tag(0, {});

QByteArray doAction(const QByteArray &code)
{
    return tag(12, code + QByteArray(1, '\0'));
}

// Pushes a string, as a script naming something does.
QByteArray pushString(const QByteArray &text)
{
    QByteArray push("\x96", 1);
    const quint16 size = quint16(text.size() + 2);
    push.append(char(size & 0xff)).append(char(size >> 8)).append('\0').append(text).append('\0');
    return push;
}

QByteArray sprite(const QByteArray &tags)
{
    return tag(39, QByteArray("\x05\x00\x01\x00", 4) + tags + end);
}

} // namespace

class TestSoundCheck : public QObject
{
    Q_OBJECT

private slots:
    void movies_data();
    void movies();
};

void TestSoundCheck::movies_data()
{
    QTest::addColumn<QByteArray>("movie");
    QTest::addColumn<bool>("maySound");
    const QByteArray silentScript = doAction(pushString("menu") + QByteArray("\x17", 1));
    const QByteArray silent = shape + silentScript + frame + end;
    QTest::newRow("shapes and a script") << uncompressed(10, silent) << false;
    QTest::newRow("a clip of shapes")
        << uncompressed(10, sprite(shape + frame) + frame + end) << false;
    QTest::newRow("silent, zlib") << Swf::compressMovie(uncompressed(10, silent)) << false;
    QTest::newRow("silent, LZMA") << lzmaSwf(13, body(silent)) << false;
    // Whatever follows the end is never played.
    QTest::newRow("a sound after the end") << uncompressed(10, silent + tag(14, "s")) << false;

    // Sounds and video, the movie's own or a clip's, and symbols from another movie.
    const std::pair<const char *, int> tags[] = {
        { "DefineSound", 14 },       { "StartSound", 15 },        { "StartSound2", 89 },
        { "DefineButtonSound", 17 }, { "SoundStreamHead", 18 },   { "SoundStreamHead2", 45 },
        { "SoundStreamBlock", 19 },  { "DefineVideoStream", 60 }, { "VideoFrame", 61 },
        { "ImportAssets", 57 },      { "ImportAssets2", 71 },
    };
    for (const auto &[name, code] : tags) {
        QTest::addRow("%s", name) << uncompressed(10, shape + tag(code, "x") + frame + end) << true;
        QTest::addRow("%s in a clip", name)
            << uncompressed(10, sprite(tag(code, "x") + frame) + frame + end) << true;
    }
    QTest::newRow("a sound, zlib")
        << Swf::compressMovie(uncompressed(10, tag(14, "x") + frame + end)) << true;
    QTest::newRow("a sound, LZMA") << lzmaSwf(13, body(tag(14, "x") + frame + end)) << true;

    // Code naming what sounds or brings in other movies, in any case, wherever code is.
    for (const char *name : { "Sound", "sound", "SoundChannel", "loadSound", "NetStream",
                              "Microphone", "attachAudio", "loadMovie", "LOADMOVIENUM",
                              "MovieClipLoader.loadClip", "Loader", "URLLoader", "_level1" }) {
        QTest::addRow("a script naming %s", name)
            << uncompressed(6, doAction(pushString(name)) + frame + end) << true;
    }
    QTest::newRow("an init script")
        << uncompressed(8, tag(59, QByteArray("\x05\x00", 2) + pushString("Sound"))) << true;
    QTest::newRow("ActionScript 3")
        << uncompressed(10, tag(82, "flash.media.Sound") + frame + end) << true;
    QTest::newRow("a button's actions")
        << uncompressed(10, tag(34, "xxxx" + pushString("Sound"))) << true;
    QTest::newRow("a clip's events")
        << uncompressed(10, tag(26, "xxxx" + pushString("Sound"))) << true;
    QTest::newRow("a clip's script")
        << uncompressed(10, sprite(doAction(pushString("Sound")) + frame) + frame + end) << true;
    // loadMovie(url, target) with both in variables names nothing: its GetURL2 loads a target.
    const QByteArray getUrl2("\x9a\x01\x00", 3);
    QTest::newRow("loadMovie by variables")
        << uncompressed(6, doAction(getUrl2 + QByteArray("\x42", 1)) + frame + end) << true;
    QTest::newRow("loadVariables by variables")
        << uncompressed(6, doAction(getUrl2 + QByteArray("\x43", 1)) + frame + end) << false;

    // Whatever cannot be read counts as sounding.
    QTest::newRow("no movie") << QByteArray("GIF89a") << true;
    QTest::newRow("cut short") << uncompressed(10, silent).chopped(3) << true;
    QTest::newRow("a tag longer than the movie")
        << uncompressed(10, silent.left(silent.size() - 4) + QByteArray("\x3f\x03\xff\xff", 4))
        << true;
    QByteArray nested = shape + frame;
    for (int i = 0; i < 12; ++i)
        nested = sprite(nested);
    QTest::newRow("clips nested past any real movie's") << uncompressed(10, nested + end) << true;
}

void TestSoundCheck::movies()
{
    QFETCH(QByteArray, movie);
    QFETCH(bool, maySound);
    QCOMPARE(Swf::maySound(movie), maySound);
}

QTEST_GUILESS_MAIN(TestSoundCheck)
#include "tst_soundcheck.moc"
