#pragma once

// A movie that is small to send and large to unpack, as tests and benchmarks need it: an
// ActionScript 1/2 movie of one 740 x 400 frame whose body is nearly all one binary tag of
// zeros, compressed with zlib or LZMA (lzmaswf.h).
#include "lzmaswf.h"

#include <QByteArray>
#include <QtEndian>

#include <zlib.h>

// The body (all after the 8-byte header) of such a movie, its binary tag size bytes long, its
// background colour background (0xRRGGBB).
inline QByteArray largeMovieBody(qsizetype size, quint32 background)
{
    // 740 x 400 pixels, 30 frames a second, one frame.
    QByteArray body("\x80\x00\x01\xce\x80\x00\x00\xfa\x00\x00\x1e\x01\x00", 13);
    body.append("\x43\x02", 2); // SetBackgroundColor
    body.append(char(background >> 16)).append(char(background >> 8)).append(char(background));
    QByteArray head(6, Qt::Uninitialized);
    qToLittleEndian<quint16>(quint16(87 << 6 | 0x3f), head.data()); // DefineBinaryData
    qToLittleEndian<quint32>(quint32(size + 6), head.data() + 2);
    body.append(head).append("\x01\x00\x00\x00\x00\x00", 6).append(QByteArray(size, '\0'));
    body.append("\x40\x00\x00\x00", 4); // ShowFrame, End
    return body;
}

// The movie of version 10 with that body, zlib-compressed ("CWS") as tightly as zlib can.
inline QByteArray zlibMovie(const QByteArray &body)
{
    uLongf size = compressBound(uLong(body.size()));
    QByteArray movie("CWS\x0a\0\0\0\0", 8);
    qToLittleEndian<quint32>(quint32(8 + body.size()), movie.data() + 4);
    movie.resize(8 + qsizetype(size));
    compress2(reinterpret_cast<Bytef *>(movie.data() + 8), &size,
              reinterpret_cast<const Bytef *>(body.constData()), uLong(body.size()), 9);
    movie.truncate(8 + qsizetype(size));
    return movie;
}
