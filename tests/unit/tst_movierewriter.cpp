// The movie file as the runtime gets it: our init script in front of the first frame's tags
// of an ActionScript 1/2 movie, every other movie untouched.
#include "lzmaswf.h"
#include "swfbytes.h"

#include <abcwriter.h>
#include <movierewriter.h>

#include <QTest>
#include <QtEndian>

#include <zlib.h>

namespace {

const QByteArray script = "\x96\x02\x00\x00\x41"; // any code will do: the rewriter only places it

QByteArray zlib(const QByteArray &data)
{
    // compressBound() gives the worst case; compress() then stores the real size, and the rest is
    // cut off.
    QByteArray out(qsizetype(compressBound(uLong(data.size()))), Qt::Uninitialized);
    uLongf size = uLongf(out.size());
    compress(reinterpret_cast<Bytef *>(out.data()), &size,
             reinterpret_cast<const Bytef *>(data.constData()), uLong(data.size()));
    out.truncate(qsizetype(size));
    return out;
}

QByteArray compressed(int version, const QByteArray &tags, const QByteArray &afterStream = {},
                      int cutFromStream = 0)
{
    const QByteArray b = body(tags);
    QByteArray stream = zlib(b);
    stream.chop(cutFromStream);
    // The header stays uncompressed, and its length is that of the inflated movie, not of the
    // stream.
    return header("CWS", version, 8 + b.size()) + stream + afterStream;
}

QByteArray lzmaCompressed(int version, const QByteArray &tags, int cut = 0)
{
    QByteArray movie = lzmaSwf(version, body(tags));
    movie.chop(cut);
    return movie;
}

// The attribute flags are zero, so the ActionScript 3 bit is unset and the movie counts as
// ActionScript 1/2. The 100 bytes of metadata put a long-form tag among those to step over.
const QByteArray headerTags = tag(69, QByteArray("\x00\x00\x00\x00", 4)) // FileAttributes
    + tag(9, QByteArray("\x10\x20\x30", 3)) // SetBackgroundColor
    + tag(77, QByteArray(100, 'm')); // Metadata, long form
const QByteArray frameTags = tag(12, QByteArray("\x07\x00", 2)) + tag(1, {}) + tag(0, {});
// Forced into the long form, because the rewriter is expected to write the tag that way whatever
// the script's size.
const QByteArray initTag = tag(59, QByteArray("\xff\xff", 2) + script, true);

// The script names the version and the lengths it was made for, the lengths in a fixed width.
QByteArray withScript(int version, MovieRewriter::Lengths lengths = {})
{
    return script + QByteArray::number(version)
        + QString::asprintf(":%08llx:%08llx", qlonglong(lengths.original),
                            qlonglong(lengths.rewritten))
              .toLatin1();
}

const QByteArray standIn = "the stand-in's block";

QByteArray rewrite(const QByteArray &movie)
{
    return MovieRewriter::rewrite(movie, { withScript, [] { return standIn; } });
}

// An ABC block that names the built-in class, by a full name and by a name in a set of
// namespaces, and names a class of the same name in another package.
QByteArray namingBlock(bool builtIn = true, bool other = true)
{
    Abc::File f;
    if (builtIn) {
        const int flashNet = f.ns(Abc::Ns::Package, "flash.net");
        f.qname(flashNet, "LocalConnection");
        f.multiname("LocalConnection", f.nsSet({ f.ns(Abc::Ns::Package), flashNet }));
        // The full name also occurs as plain text, as code that looks a class up by name would
        // hold it.
        f.string("flash.net.LocalConnection");
    }
    if (other)
        f.qname(f.ns(Abc::Ns::Package, "flash.display"), "LocalConnection");
    // An empty method, its body and a script that runs it close the block. With both flags false
    // this end is still there, which everyNameOfTheClassIsRedirected relies on.
    const int init = f.method(0);
    f.body(init, Abc::Code().op(Abc::Op::ReturnVoid), 1);
    f.script(init, {});
    return f.bytes();
}

// Bit 0x08 of the first byte is the flag for ActionScript 3.
const QByteArray as3Attributes = tag(69, QByteArray("\x08\x00\x00\x00", 4));

// The body is a 32-bit flags word, the name with its closing NUL, then the block.
QByteArray doAbc2(const QByteArray &name, const QByteArray &block, quint32 flags = 1)
{
    QByteArray b(4, Qt::Uninitialized);
    qToLittleEndian<quint32>(flags, b.data());
    return tag(82, b + name + QByteArray(1, '\0') + block, true);
}

} // namespace

// Rewriting has three outcomes here: a changed movie, which comes back uncompressed, the same
// bytes as given, or an empty array for a movie that is refused.
class TestMovieRewriter : public QObject
{
    Q_OBJECT

private slots:
    void initScriptGoesBeforeTheFirstFrame_data();
    void initScriptGoesBeforeTheFirstFrame();
    void untouched_data();
    void untouched();
    void refused_data();
    void refused();
    void actionScript3_data();
    void actionScript3();
    void actionScript3LoadedByAMovie();
    void everyNameOfTheClassIsRedirected();
};

void TestMovieRewriter::initScriptGoesBeforeTheFirstFrame_data()
{
    QTest::addColumn<QByteArray>("movie");
    QTest::addColumn<QByteArray>("expected");

    const QByteArray plain = uncompressed(8, headerTags + initTag + frameTags);
    QTest::newRow("uncompressed") << uncompressed(8, headerTags + frameTags) << plain;
    QTest::newRow("compressed") << compressed(8, headerTags + frameTags) << plain;
    QTest::newRow("junk after the compressed stream")
        << compressed(8, headerTags + frameTags, "junk") << plain;
    // Two of the stream's four checksum bytes are gone, yet the data before them is whole, so the
    // movie must still be rewritten.
    QTest::newRow("compressed stream with its checksum cut")
        << compressed(8, headerTags + frameTags, {}, 2) << plain;
    QTest::newRow("version 6, no header tags")
        << uncompressed(6, frameTags) << uncompressed(6, initTag + frameTags);
    QTest::newRow("an empty movie gets it before its end")
        << uncompressed(7, tag(0, {})) << uncompressed(7, initTag + tag(0, {}));
    // The extra tag would be 10 bytes long and is cut after 5, in the middle of its length field.
    // It stands behind the first frame, so it has to be copied through without being parsed.
    QTest::newRow("tags after the first frame's are not read")
        << uncompressed(9, frameTags + tag(12, QByteArray("\x01\x02\x03\x04", 4), true).left(5))
        << uncompressed(
               9, initTag + frameTags + tag(12, QByteArray("\x01\x02\x03\x04", 4), true).left(5));
}

void TestMovieRewriter::initScriptGoesBeforeTheFirstFrame()
{
    QFETCH(QByteArray, movie);
    QFETCH(QByteArray, expected);
    const int version = quint8(movie[3]);
    QByteArray want = expected;
    // The script carries the version it was made for, the movie's length as its header gave it
    // and the whole rewritten movie's.
    const qsizetype length = expected.size() - initTag.size() + 6 + 2 + withScript(version).size();
    want.replace(initTag,
                 tag(59,
                     QByteArray("\xff\xff", 2)
                         + withScript(version, { Swf::readHeader(movie).length, length }),
                     true));
    QCOMPARE(want.size(), length);
    qToLittleEndian<quint32>(quint32(want.size()), want.data() + 4);
    QCOMPARE(rewrite(movie).toHex(), want.toHex());
}

void TestMovieRewriter::untouched_data()
{
    QTest::addColumn<QByteArray>("movie");

    // The init action tag came with version 6, so the script has no place in this movie.
    QTest::newRow("version 5") << uncompressed(5, frameTags);
    QTest::newRow("ActionScript 3")
        << uncompressed(9, tag(69, QByteArray("\x08\x00\x00\x00", 4)) + frameTags);
    QTest::newRow("LZMA cut short")
        << lzmaCompressed(8, headerTags + QByteArray(5000, 'x') + frameTags, 2000);
    // A 4-byte compressed length and 5 property bytes should follow the header; six zeros end
    // within the properties.
    QTest::newRow("LZMA, no properties") << header("ZWS", 13, 100) + QByteArray(6, '\0');
    QTest::newRow("no movie") << QByteArray("GIF89a, a picture");
    QTest::newRow("shorter than a header") << QByteArray("FWS\x08", 4);
    QTest::newRow("empty") << QByteArray();
    const QByteArray good = uncompressed(8, headerTags + frameTags);
    QTest::newRow("shorter than its header says") << good.left(good.size() - 1);
    QTest::newRow("length of 8") << header("FWS", 8, 8);
    // The tag word announces 4 bytes of body and one is there.
    QTest::newRow("header tag longer than the movie") << uncompressed(
        8, tag(69, QByteArray("\x00\x00\x00\x00", 4)).left(2) + QByteArray(1, '\0'));
    QTest::newRow("long header cut") << uncompressed(8, QByteArray("\x7f\x11\x01\x00", 4));
    // The claimed length is 0x7fffffff, and adding even a small offset to it overflows a signed
    // 32-bit number, so the bounds check must not depend on such a sum.
    QTest::newRow("length past the end in a header tag")
        << uncompressed(8, QByteArray("\x7f\x12\xff\xff\xff\x7f", 6) + frameTags);
    QTest::newRow("only header tags") << uncompressed(8, headerTags);
    // The top five bits of 0xf8 are 31, the width of each of four coordinates: 5 + 4 * 31 = 129
    // bits need 17 bytes, and one is there.
    QTest::newRow("rectangle past the end") << header("FWS", 8, 9) + QByteArray("\xf8", 1);
    QTest::newRow("compressed body that is no stream")
        << header("CWS", 10, 1000) + QByteArray(200, '\xee');
    QTest::newRow("compressed stream cut short")
        << compressed(8, headerTags + QByteArray(5000, 'x') + frameTags, {}, 3000);
    // A claim of 200 MiB is answered with the movie itself and not with a refusal, so it has to
    // lie within maxLength.
    QTest::newRow("compressed, claims far more than it holds")
        << header("CWS", 8, qsizetype(200) * 1024 * 1024) + zlib(QByteArray(1000, '\0'));
}

// A zlib stream of count zero bytes, made a piece at a time.
QByteArray zlibOfZeros(qsizetype count)
{
    z_stream stream {};
    deflateInit(&stream, Z_BEST_SPEED);
    // One block of zeros serves for each piece, so the whole count is not held in memory: 2.5 MiB
    // goes in as 1, 1 and 0.5.
    const QByteArray zeros(qsizetype(1024) * 1024, '\0');
    QByteArray out;
    char buffer[64 * 1024];
    for (qsizetype left = count;;) {
        const qsizetype n = std::min(left, zeros.size());
        stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(zeros.constData()));
        stream.avail_in = uInt(n);
        left -= n;
        // Z_FINISH goes with the last piece alone, as it makes deflate() write the end of the
        // stream and its checksum.
        const int flush = left ? Z_NO_FLUSH : Z_FINISH;
        // A full output buffer means that more may be waiting, so deflate() is called again until
        // it leaves room.
        do {
            stream.next_out = reinterpret_cast<Bytef *>(buffer);
            stream.avail_out = sizeof buffer;
            deflate(&stream, flush);
            out.append(buffer, qsizetype(sizeof buffer - stream.avail_out));
        } while (stream.avail_out == 0);
        if (!left)
            break;
    }
    deflateEnd(&stream);
    return out;
}

void TestMovieRewriter::refused_data()
{
    // The runtime makes room for what a header claims and inflates a zlib stream to its end,
    // whatever the header says: none of these may reach it.
    QTest::addColumn<QByteArray>("movie");
    const qsizetype past = MovieRewriter::maxLength + 1;
    QTest::newRow("uncompressed, claims more than the largest movie")
        << header("FWS", 8, past) + body(frameTags);
    QTest::newRow("zlib, claims more than the largest movie")
        << header("CWS", 10, past) + zlib(body(frameTags));
    // mid(8) takes off the true header so that the one with the larger length can stand in its
    // place.
    QTest::newRow("LZMA, claims more than the largest movie")
        << header("ZWS", 13, past) + lzmaCompressed(13, frameTags).mid(8);
    // Version 5 is otherwise passed through untouched, so the limit has to apply to it as well.
    QTest::newRow("version 5, claims more than the largest movie")
        << header("CWS", 5, past) + zlib(body(frameTags));
    // The claimed 1000 bytes are within the limit, so the excess can be noticed just by inflating.
    QTest::newRow("zlib, claims little and inflates past the largest movie")
        << header("CWS", 10, 1000) + zlibOfZeros(past);
}

void TestMovieRewriter::refused()
{
    QFETCH(QByteArray, movie);
    QCOMPARE(rewrite(movie), QByteArray());
}

void TestMovieRewriter::untouched()
{
    QFETCH(QByteArray, movie);
    QCOMPARE(rewrite(movie).toHex(), movie.toHex());
}

void TestMovieRewriter::actionScript3_data()
{
    QTest::addColumn<QByteArray>("movie");
    QTest::addColumn<QByteArray>("expected");

    const QByteArray block = namingBlock();
    // Taken from the function under test, so these rows check where blocks and tags go;
    // everyNameOfTheClassIsRedirected checks what happens to the names.
    const QByteArray redirected = MovieRewriter::redirectLocalConnection(block);
    const QByteArray later = tag(76, QByteArray("\x01\x00\x00\x00Main\x00", 9)) + tag(1, {});
    const QByteArray tags = as3Attributes + doAbc2("frame1", block) + later + tag(0, {});
    // The given block is expected once, in front of the movie's first block, so that its code is
    // there before the movie's own.
    const QByteArray expected
        = uncompressed(10,
                       as3Attributes + doAbc2("quellara", standIn, 0) + doAbc2("frame1", redirected)
                           + later + tag(0, {}));
    QTest::newRow("uncompressed") << uncompressed(10, tags) << expected;
    QTest::newRow("zlib") << compressed(10, tags) << expected;
    QTest::newRow("LZMA") << lzmaCompressed(10, tags) << expected;
    // Tag 72 holds a bare block, with no flags or name. The second block names just the class in
    // the other package and must come out byte for byte.
    QTest::newRow("DoABC, and two blocks")
        << uncompressed(10, as3Attributes + tag(72, block, true) + doAbc2("b", namingBlock(false)))
        << uncompressed(10,
                        as3Attributes + doAbc2("quellara", standIn, 0) + tag(72, redirected, true)
                            + doAbc2("b", namingBlock(false)));

    // Movies that never name the class, or whose blocks cannot be read, play as they are.
    const QByteArray other = namingBlock(false);
    QTest::newRow("no name of the class")
        << uncompressed(10, as3Attributes + doAbc2("a", other)) << QByteArray();
    for (int cut : { 3, 10, int(block.size()) / 2 }) { // within the constant pool
        QTest::addRow("block cut at %d", cut)
            << uncompressed(10, as3Attributes + doAbc2("a", block.left(cut))) << QByteArray();
    }
    // Four flag bytes, then abc with no closing NUL, so nothing tells where the block begins.
    QTest::newRow("DoABC2 without its name's end")
        << uncompressed(10, as3Attributes + tag(82, QByteArray("\0\0\0\0abc", 7))) << QByteArray();
    // Four version bytes, six empty pool sections, then a name count of 2. Entry 0 is implied, so
    // one name follows, of the kind 0x42.
    QTest::newRow("unknown kind of name") << uncompressed(
        10, as3Attributes + doAbc2("a", QByteArray("\x10\0\x2e\0\0\0\0\0\0\0\x02\x42", 12)))
                                          << QByteArray();
}

void TestMovieRewriter::actionScript3()
{
    QFETCH(QByteArray, movie);
    QFETCH(QByteArray, expected);
    // An empty expectation means that the movie is to come back as it was.
    QCOMPARE(rewrite(movie).toHex(), (expected.isEmpty() ? movie : expected).toHex());
}

void TestMovieRewriter::actionScript3LoadedByAMovie()
{
    // Without a stand-in to give (a movie another movie loads), an ActionScript 3 movie comes
    // back as it was; an ActionScript 1/2 movie still gets its script.
    const QByteArray as3 = compressed(10, as3Attributes + doAbc2("frame1", namingBlock()));
    const MovieRewriter::Shims initScriptOnly { withScript, {} };
    QCOMPARE(MovieRewriter::rewrite(as3, initScriptOnly).toHex(), as3.toHex());
    const QByteArray as2 = uncompressed(8, headerTags + frameTags);
    QVERIFY(MovieRewriter::rewrite(as2, initScriptOnly).contains(script + "8:"));
}

void TestMovieRewriter::everyNameOfTheClassIsRedirected()
{
    const QByteArray block = namingBlock();
    const QByteArray redirected = MovieRewriter::redirectLocalConnection(block);
    QVERIFY(redirected != block);
    // Nothing is left that names the built-in class...
    QCOMPARE(MovieRewriter::redirectLocalConnection(redirected).toHex(), redirected.toHex());
    QVERIFY(!redirected.contains("flash.net.LocalConnection"));
    QVERIFY(redirected.contains("quellara.lc.LocalConnection"));
    // ...and what follows the constant pool is as it was.
    const QByteArray code = namingBlock(false, false).mid(20);
    // Compared from the end, since the pool in front changes size: the new full name has 27
    // characters where the old one had 25.
    QVERIFY(redirected.endsWith(code));
    // A class of that name in another package is not the built-in one.
    const QByteArray other = namingBlock(false);
    QCOMPARE(MovieRewriter::redirectLocalConnection(other).toHex(), other.toHex());
    QVERIFY(MovieRewriter::redirectLocalConnection(QByteArray()).isEmpty());
}

QTEST_APPLESS_MAIN(TestMovieRewriter)
#include "tst_movierewriter.moc"
