// Any input: the reader reads a body of at most the length the header gives, or none, and walks
// only tags that fit, each after the one before. The rewriter either hands it back unchanged, or
// makes an uncompressed movie of the same version whose header tells its true length and which
// carries the init script or the stand-in's block in a well-formed tag, with every tag before it
// intact, or an empty one for a movie too large for any player. An ABC block that it redirects
// names the built-in class no more.
#include <movierewriter.h>
#include <swfreader.h>

#include <QtEndian>

#include <cstdint>
#include <cstdlib>

namespace {

const QByteArray script("\x96\x02\x00\x00\x41\x00", 6);
const QByteArray abc("stand-in");

void check(bool condition)
{
    if (!condition)
        std::abort();
}

void checkReader(const QByteArray &movie)
{
    const Swf::Header header = Swf::readHeader(movie);
    const Swf::Body body = Swf::readBody(movie, header);
    if (body.status != Swf::Body::Status::Read) {
        check(body.data.isEmpty());
        return;
    }
    check(header.isMovie && body.data.size() <= header.length - 8);
    check(header.length <= Swf::maxLength);
    Swf::Tags tags(body.data, Swf::firstTagAt(body.data));
    qsizetype last = Swf::firstTagAt(body.data);
    for (Swf::TagSpan tag; tags.next(tag);) {
        check(tag.start == last && (tag.headSize == 2 || tag.headSize == 6));
        check(tag.size >= 0 && tag.end() <= body.data.size());
        last = tag.end();
    }
    check(tags.at() == last);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray movie(reinterpret_cast<const char *>(data), qsizetype(size));
    checkReader(movie);
    const QByteArray redirected = MovieRewriter::redirectLocalConnection(movie);
    if (!redirected.isEmpty() && redirected != movie)
        check(MovieRewriter::redirectLocalConnection(redirected) == redirected);

    const QByteArray out = MovieRewriter::rewrite(
        movie, { [](int, MovieRewriter::Lengths) { return script; }, [] { return abc; } });
    if (out == movie)
        return 0;
    // Empty only for a movie no player may have: one that would unpack past the largest.
    if (out.isEmpty()) {
        const Swf::Header header = Swf::readHeader(movie);
        check(header.isMovie
              && (header.length > Swf::maxLength
                  || Swf::readBody(movie, header).status == Swf::Body::Status::TooLarge));
        return 0;
    }
    check(out.startsWith("FWS") && out.size() > 8 && out[3] == movie[3]);
    check(quint8(movie[3]) >= 6);
    check(qFromLittleEndian<quint32>(out.constData() + 4) == quint32(out.size()));
    check(out.size() <= MovieRewriter::maxLength);
    // Walk the tags from the start up to the init script: each fits, and it is there.
    const qsizetype bits = quint8(out[8]) >> 3;
    qsizetype at = 8 + (5 + 4 * bits + 7) / 8 + 4;
    for (;;) {
        check(at + 2 <= out.size());
        const quint16 head = qFromLittleEndian<quint16>(out.constData() + at);
        qsizetype length = head & 0x3f;
        qsizetype headSize = 2;
        if (length == 0x3f) {
            check(at + 6 <= out.size());
            length = qFromLittleEndian<quint32>(out.constData() + at + 2);
            headSize = 6;
        }
        check(length <= out.size() - at - headSize);
        if (head >> 6 == 59) {
            check(out.mid(at + headSize, length) == QByteArray("\xff\xff", 2) + script);
            break;
        }
        if (head >> 6 == 82 && out.mid(at + headSize, 4) == QByteArray(4, '\0')) {
            check(out.mid(at + headSize + 4, length - 4) == QByteArray("quellara", 9) + abc);
            break;
        }
        at += headSize + length;
    }
    return 0;
}
