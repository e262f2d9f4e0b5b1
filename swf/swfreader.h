#pragma once

#include <QByteArray>
#include <QByteArrayView>

// Reads SWF movies: the header, the body behind it (uncompressed, or inflated from zlib or
// LZMA), the tags and an ABC block's variable-length integers. The input is hostile: every
// length and count is checked against what is there, and nothing grows past maxLength.
namespace Swf {

// The largest movie read, uncompressed, header included.
inline constexpr qsizetype maxLength = qsizetype(256) * 1024 * 1024;

struct Header
{
    enum class Packing { None, Zlib, Lzma };
    bool isMovie = false; // "FWS", "CWS" or "ZWS" and at least 8 bytes
    Packing packing = Packing::None;
    int version = 0;
    qsizetype length = 0; // the whole movie's, uncompressed, as the header gives it
};
Header readHeader(const QByteArray &movie);

// The movie's body: everything behind its 8-byte header, length - 8 bytes of it (or fewer, where
// a zlib stream ends before that: the runtime plays what there is).
struct Body
{
    enum class Status { Read, Unreadable, TooLarge };
    Status status = Status::Unreadable;
    QByteArray data;
};
// What follows a compressed stream, and a cut or wrong checksum after all the data, do not
// matter: the runtime plays such movies too. A zlib stream that would go on past maxLength is
// too large, as the runtime inflates all there is.
Body readBody(const QByteArray &movie, const Header &header);

// An uncompressed movie ("FWS") compressed with zlib ("CWS"), quickly rather than small: the
// same movie, smaller to hand on. Unchanged when it is no uncompressed movie.
QByteArray compressMovie(const QByteArray &movie);

// Where the first tag starts in a body: after the frame size (a bit-packed rectangle), the
// frame rate and the frame count.
qsizetype firstTagAt(const QByteArray &body);

struct TagSpan
{
    int code = 0;
    qsizetype start = 0; // where its head starts
    qsizetype headSize = 0; // 2, or 6 for the long form
    qsizetype size = 0; // of its content
    qsizetype end() const { return start + headSize + size; }
    qsizetype contentAt() const { return start + headSize; }
};

// The tags of a body, one after another; a tag that does not fit ends the walk as failed.
class Tags
{
public:
    Tags(const QByteArray &body, qsizetype from);
    // The next tag; false at the end of the body or once failed.
    bool next(TagSpan &tag);
    bool failed() const { return m_failed; }
    // Where the walk stands: after the last tag read.
    qsizetype at() const { return m_at; }

private:
    const QByteArray &m_body;
    qsizetype m_at;
    bool m_failed = false;
};

// A tag in its long form, whatever its length.
QByteArray longTag(int code, const QByteArray &content);

} // namespace Swf

namespace Abc {

// Reads an ABC block; any read past its end marks it failed and reads zeros from then on.
class Reader
{
public:
    explicit Reader(const QByteArray &data)
        : m_data(data)
    {
    }
    bool failed() const { return m_failed; }
    qsizetype at() const { return m_at; }
    quint8 byte();
    quint32 u30();
    void skip(qsizetype count);
    // A pool's entry count: its first entry is implied, and every other takes a byte at least.
    qsizetype count();
    QByteArrayView bytes(qsizetype from, qsizetype to) const
    {
        return QByteArrayView(m_data).sliced(from, to - from);
    }

private:
    const QByteArray &m_data;
    qsizetype m_at = 0;
    bool m_failed = false;
};

} // namespace Abc
