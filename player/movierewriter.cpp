#include "movierewriter.h"

#include <QtEndian>

#include <zlib.h>

namespace MovieRewriter {

namespace {

constexpr int doInitAction = 59;
constexpr int fileAttributes = 69;
constexpr quint8 actionScript3 = 0x08;

// Tags that may stand before a movie's first frame content; the init script goes after them.
bool isHeaderTag(int code)
{
    switch (code) {
    case 9: // SetBackgroundColor
    case 24: // Protect
    case 41: // ProductInfo
    case 58: // EnableDebugger
    case 63: // DebugID
    case 64: // EnableDebugger2
    case 65: // ScriptLimits
    case 69: // FileAttributes
    case 77: // Metadata
    case 86: // DefineSceneAndFrameLabelData
        return true;
    default:
        return false;
    }
}

// The zlib body of a compressed movie, or empty unless it inflates to exactly the length
// its header gives. What follows the stream, and a cut or wrong checksum after all the
// data, do not matter: the runtime plays such movies too.
QByteArray inflateBody(const QByteArray &compressed, qsizetype length)
{
    // Deflate packs at most about 1032 bytes into one: a header that claims more than its
    // stream could hold gets no room made for it.
    if (length > compressed.size() * 1032 + 1024)
        return {};
    QByteArray out(length, Qt::Uninitialized);
    z_stream stream {};
    if (inflateInit(&stream) != Z_OK)
        return {};
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(compressed.constData()));
    stream.avail_in = uInt(compressed.size());
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = uInt(length);
    const int result = inflate(&stream, Z_FINISH);
    const qsizetype produced = length - qsizetype(stream.avail_out);
    inflateEnd(&stream);
    if (produced != length && result != Z_STREAM_END)
        return {};
    out.truncate(produced);
    return out;
}

quint32 readU32(const char *at)
{
    return qFromLittleEndian<quint32>(at);
}

} // namespace

QByteArray rewrite(const QByteArray &movie, const InitScript &initScript)
{
    if (movie.size() < 8)
        return movie;
    const QByteArray signature = movie.left(3);
    const int version = quint8(movie[3]);
    const qsizetype length = readU32(movie.constData() + 4);
    if (version < 6 || length <= 8 || length > maxLength)
        return movie;

    QByteArray body;
    if (signature == "FWS") {
        if (movie.size() < length)
            return movie;
        body = movie.mid(8, length - 8);
    } else if (signature == "CWS") {
        body = inflateBody(movie.mid(8), length - 8);
    } else {
        return movie; // LZMA-compressed movies are ActionScript 3 only
    }
    if (body.isEmpty())
        return movie;

    // The frame size (a bit-packed rectangle), frame rate and frame count come first.
    const int bits = quint8(body[0]) >> 3;
    qsizetype at = (5 + 4 * bits + 7) / 8 + 4;
    qsizetype insertAt = -1;
    while (at + 2 <= body.size()) {
        const quint16 head = qFromLittleEndian<quint16>(body.constData() + at);
        const int code = head >> 6;
        qsizetype size = head & 0x3f;
        qsizetype headSize = 2;
        if (size == 0x3f) {
            if (at + 6 > body.size())
                return movie;
            size = readU32(body.constData() + at + 2);
            headSize = 6;
        }
        if (size > body.size() - at - headSize)
            return movie;
        if (code == fileAttributes && size >= 1 && (quint8(body[at + headSize]) & actionScript3))
            return movie;
        if (!isHeaderTag(code)) {
            insertAt = at;
            break;
        }
        at += headSize + size;
    }
    if (insertAt < 0)
        return movie;

    const QByteArray script = initScript(version);
    QByteArray tag(6, Qt::Uninitialized);
    qToLittleEndian<quint16>(quint16(doInitAction << 6 | 0x3f), tag.data());
    qToLittleEndian<quint32>(quint32(2 + script.size()), tag.data() + 2);
    tag.append("\xff\xff", 2); // the sprite id, which the runtime does not look at
    tag.append(script);

    const qsizetype total = 8 + body.size() + tag.size();
    if (total > maxLength)
        return movie;
    QByteArray out;
    out.reserve(total);
    out.append("FWS", 3).append(char(version));
    out.append(QByteArray(4, Qt::Uninitialized));
    qToLittleEndian<quint32>(quint32(total), out.data() + 4);
    out.append(body.constData(), insertAt)
        .append(tag)
        .append(body.constData() + insertAt, body.size() - insertAt);
    return out;
}

} // namespace MovieRewriter
