#pragma once

// Movies in their LZMA form, as tests need them: "ZWS", the version, the uncompressed length,
// the compressed length, the coder's 5 bytes of properties, then raw LZMA data.
#include <QByteArray>
#include <QtEndian>

#include <lzma.h>

// The body (all after the 8-byte header) compressed; empty when the coder fails.
inline QByteArray lzmaSwf(int version, const QByteArray &body)
{
    lzma_options_lzma options;
    lzma_lzma_preset(&options, 6);
    lzma_stream stream = LZMA_STREAM_INIT;
    if (lzma_alone_encoder(&stream, &options) != LZMA_OK)
        return {};
    QByteArray packed(body.size() + 1024, Qt::Uninitialized);
    stream.next_in = reinterpret_cast<const uint8_t *>(body.constData());
    stream.avail_in = size_t(body.size());
    stream.next_out = reinterpret_cast<uint8_t *>(packed.data());
    stream.avail_out = size_t(packed.size());
    const bool done = lzma_code(&stream, LZMA_FINISH) == LZMA_STREAM_END;
    packed.truncate(packed.size() - qsizetype(stream.avail_out));
    lzma_end(&stream);
    if (!done)
        return {};
    // The coder's own header is the properties, then 8 bytes of decoded size.
    QByteArray out("ZWS", 3);
    out.append(char(version)).append(QByteArray(8, Qt::Uninitialized));
    qToLittleEndian<quint32>(quint32(8 + body.size()), out.data() + 4);
    qToLittleEndian<quint32>(quint32(packed.size() - 13), out.data() + 8);
    return out + packed.left(5) + packed.mid(13);
}
