#include "swfreader.h"

#include <QtEndian>

#include <algorithm>

#include <lzma.h>
#include <zlib.h>

namespace Swf {

namespace {

// Deflate packs at most about 1032 bytes into one: a header that claims more than its stream
// could hold gets no room made for it. LZMA packs long runs several thousand to one, and is
// bounded by maxLength alone.
bool plausible(qsizetype length, qsizetype compressed)
{
    return length <= compressed * 1032 + 1024;
}

// The zlib body of a compressed movie: what it inflates to, up to the length its header gives;
// empty when the stream breaks off before that without ending.
QByteArray inflateBody(const QByteArray &compressed, qsizetype length, bool &tooLarge)
{
    if (!plausible(length, compressed.size()))
        return {};
    QByteArray out(length, Qt::Uninitialized);
    z_stream stream {};
    if (inflateInit(&stream) != Z_OK)
        return {};
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(compressed.constData()));
    stream.avail_in = uInt(compressed.size());
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = uInt(length);
    int result = inflate(&stream, Z_FINISH);
    const qsizetype produced = length - qsizetype(stream.avail_out);
    // The runtime inflates all there is, whatever the header says: a stream that goes on past
    // the largest movie is no player's.
    for (qsizetype more = produced;
         stream.avail_out == 0 && (result == Z_OK || result == Z_BUF_ERROR);) {
        char scratch[64 * 1024];
        stream.next_out = reinterpret_cast<Bytef *>(scratch);
        stream.avail_out = sizeof scratch;
        result = inflate(&stream, Z_FINISH);
        more += qsizetype(sizeof scratch - stream.avail_out);
        if (more > maxLength) {
            tooLarge = true;
            break;
        }
    }
    inflateEnd(&stream);
    if (produced != length && result != Z_STREAM_END)
        return {};
    out.truncate(produced);
    return out;
}

// The LZMA body of a compressed movie (its compressed length, 5 bytes of properties, then raw
// LZMA data), or empty unless it decodes to exactly the length its header gives.
QByteArray decodeLzmaBody(const QByteArray &data, qsizetype length)
{
    if (data.size() < 9)
        return {};
    // The same data with the header the decoder expects: properties, then the decoded size.
    QByteArray head = data.mid(4, 5);
    head.append(QByteArray(8, Qt::Uninitialized));
    qToLittleEndian<quint64>(quint64(length), head.data() + 5);
    QByteArray out(length, Qt::Uninitialized);
    lzma_stream stream = LZMA_STREAM_INIT;
    // The dictionary is most of the decoder's memory: as much as the movie, or as the largest
    // that encoders choose.
    const quint64 limit = quint64(qMax(length, qsizetype(64) << 20)) + (quint64(1) << 20);
    if (lzma_alone_decoder(&stream, limit) != LZMA_OK)
        return {};
    stream.next_out = reinterpret_cast<uint8_t *>(out.data());
    stream.avail_out = size_t(length);
    lzma_ret result = LZMA_OK;
    for (const auto &[from, size] : { std::pair { head.constData(), head.size() },
                                      std::pair { data.constData() + 9, data.size() - 9 } }) {
        stream.next_in = reinterpret_cast<const uint8_t *>(from);
        stream.avail_in = size_t(size);
        result = lzma_code(&stream, LZMA_RUN);
        if (result != LZMA_OK)
            break;
    }
    const qsizetype produced = length - qsizetype(stream.avail_out);
    lzma_end(&stream);
    if (produced != length || (result != LZMA_OK && result != LZMA_STREAM_END))
        return {};
    return out;
}

quint32 readU32(const char *at)
{
    return qFromLittleEndian<quint32>(at);
}

} // namespace

Header readHeader(const QByteArray &movie)
{
    Header header;
    if (movie.size() < 8)
        return header;
    const QByteArrayView signature = QByteArrayView(movie).first(3);
    if (signature == "FWS")
        header.packing = Header::Packing::None;
    else if (signature == "CWS")
        header.packing = Header::Packing::Zlib;
    else if (signature == "ZWS")
        header.packing = Header::Packing::Lzma;
    else
        return header;
    header.isMovie = true;
    header.version = quint8(movie[3]);
    header.length = readU32(movie.constData() + 4);
    return header;
}

QByteArray compressMovie(const QByteArray &movie)
{
    if (movie.size() <= 8 || !movie.startsWith("FWS"))
        return movie;
    uLongf size = compressBound(uLong(movie.size() - 8));
    QByteArray out(8 + qsizetype(size), Qt::Uninitialized);
    if (compress2(reinterpret_cast<Bytef *>(out.data() + 8), &size,
                  reinterpret_cast<const Bytef *>(movie.constData() + 8), uLong(movie.size() - 8),
                  Z_BEST_SPEED)
        != Z_OK)
        return movie;
    out.truncate(8 + qsizetype(size));
    std::copy(movie.cbegin(), movie.cbegin() + 8, out.begin());
    out[0] = 'C';
    return out;
}

Body readBody(const QByteArray &movie, const Header &header)
{
    Body body;
    if (!header.isMovie || header.length <= 8)
        return body;
    if (header.length > maxLength) {
        body.status = Body::Status::TooLarge;
        return body;
    }
    const qsizetype length = header.length - 8;
    bool tooLarge = false;
    switch (header.packing) {
    case Header::Packing::None:
        if (movie.size() >= header.length)
            body.data = movie.mid(8, length);
        break;
    case Header::Packing::Zlib:
        body.data = inflateBody(movie.mid(8), length, tooLarge);
        break;
    case Header::Packing::Lzma:
        body.data = decodeLzmaBody(movie.mid(8), length);
        break;
    }
    if (tooLarge) {
        body.status = Body::Status::TooLarge;
        body.data.clear();
    } else if (!body.data.isEmpty())
        body.status = Body::Status::Read;
    return body;
}

qsizetype firstTagAt(const QByteArray &body)
{
    if (body.isEmpty())
        return 0;
    const int bits = quint8(body[0]) >> 3;
    return (5 + 4 * bits + 7) / 8 + 4;
}

Tags::Tags(const QByteArray &body, qsizetype from)
    : m_body(body)
    , m_at(from)
{
}

bool Tags::next(TagSpan &tag)
{
    if (m_failed || m_at + 2 > m_body.size())
        return false;
    const quint16 head = qFromLittleEndian<quint16>(m_body.constData() + m_at);
    tag.code = head >> 6;
    tag.start = m_at;
    tag.size = head & 0x3f;
    tag.headSize = 2;
    if (tag.size == 0x3f) {
        if (m_at + 6 > m_body.size()) {
            m_failed = true;
            return false;
        }
        tag.size = readU32(m_body.constData() + m_at + 2);
        tag.headSize = 6;
    }
    if (tag.size > m_body.size() - m_at - tag.headSize) {
        m_failed = true;
        return false;
    }
    m_at = tag.end();
    return true;
}

QByteArray longTag(int code, const QByteArray &content)
{
    QByteArray out(6, Qt::Uninitialized);
    qToLittleEndian<quint16>(quint16(code << 6 | 0x3f), out.data());
    qToLittleEndian<quint32>(quint32(content.size()), out.data() + 2);
    return out + content;
}

} // namespace Swf

namespace Abc {

quint8 Reader::byte()
{
    if (m_at >= m_data.size()) {
        m_failed = true;
        return 0;
    }
    return quint8(m_data[m_at++]);
}

quint32 Reader::u30()
{
    quint32 value = 0;
    for (int i = 0; i < 5; ++i) {
        const quint8 b = byte();
        value |= quint32(b & 0x7f) << (7 * i);
        if (!(b & 0x80))
            break;
    }
    return value;
}

void Reader::skip(qsizetype count)
{
    if (count > m_data.size() - m_at) {
        m_failed = true;
        m_at = m_data.size();
    } else {
        m_at += count;
    }
}

qsizetype Reader::count()
{
    const quint32 n = u30();
    if (n > quint32(m_data.size() - m_at) + 1)
        m_failed = true;
    return m_failed || n == 0 ? 0 : qsizetype(n) - 1;
}

} // namespace Abc
