#pragma once

// Movie files built byte by byte, for tests that read them: tags, a body and a header.
#include <QByteArray>
#include <QtEndian>

inline QByteArray tag(int code, const QByteArray &body, bool longForm = false)
{
    QByteArray out(2, Qt::Uninitialized);
    if (body.size() < 0x3f && !longForm) {
        qToLittleEndian<quint16>(quint16(code << 6 | body.size()), out.data());
    } else {
        qToLittleEndian<quint16>(quint16(code << 6 | 0x3f), out.data());
        out.append(QByteArray(4, Qt::Uninitialized));
        qToLittleEndian<quint32>(quint32(body.size()), out.data() + 2);
    }
    return out + body;
}

// The body after the 8-byte header: an empty frame rectangle, 30 fps, one frame, then tags.
inline QByteArray body(const QByteArray &tags)
{
    return QByteArray("\x00\x00\x1e\x01\x00", 5) + tags;
}

inline QByteArray header(const char *signature, int version, qsizetype length)
{
    QByteArray out(signature, 3);
    out.append(char(version)).append(QByteArray(4, Qt::Uninitialized));
    qToLittleEndian<quint32>(quint32(length), out.data() + 4);
    return out;
}

inline QByteArray uncompressed(int version, const QByteArray &tags)
{
    const QByteArray b = body(tags);
    return header("FWS", version, 8 + b.size()) + b;
}
