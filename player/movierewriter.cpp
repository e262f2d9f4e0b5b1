#include "movierewriter.h"

#include <abcwriter.h>

#include <QList>
#include <QSet>
#include <QtEndian>

#include <lzma.h>
#include <zlib.h>

namespace MovieRewriter {

namespace {

using Abc::appendU30;

constexpr int doAbc = 72;
constexpr int doAbc2 = 82;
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

// Deflate packs at most about 1032 bytes into one, LZMA not much more: a header that claims
// more than its stream could hold gets no room made for it.
bool plausible(qsizetype length, qsizetype compressed)
{
    return length <= compressed * 1032 + 1024;
}

// The zlib body of a compressed movie, or empty unless it inflates to exactly the length
// its header gives. What follows the stream, and a cut or wrong checksum after all the
// data, do not matter: the runtime plays such movies too.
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
    if (data.size() < 9 || !plausible(length, data.size()))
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

QByteArray tag(int code, const QByteArray &body)
{
    QByteArray out(6, Qt::Uninitialized);
    qToLittleEndian<quint16>(quint16(code << 6 | 0x3f), out.data());
    qToLittleEndian<quint32>(quint32(body.size()), out.data() + 2);
    return out + body;
}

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
    quint8 byte()
    {
        if (m_at >= m_data.size()) {
            m_failed = true;
            return 0;
        }
        return quint8(m_data[m_at++]);
    }
    quint32 u30()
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
    void skip(qsizetype count)
    {
        if (count > m_data.size() - m_at) {
            m_failed = true;
            m_at = m_data.size();
        } else {
            m_at += count;
        }
    }
    // A pool's entry count: its first entry is implied, and every other takes a byte at least.
    qsizetype count()
    {
        const quint32 n = u30();
        if (n > quint32(m_data.size() - m_at) + 1)
            m_failed = true;
        return m_failed || n == 0 ? 0 : qsizetype(n) - 1;
    }

private:
    const QByteArray &m_data;
    qsizetype m_at = 0;
    bool m_failed = false;
};

} // namespace

QByteArray redirectLocalConnection(const QByteArray &abc)
{
    Reader in(abc);
    in.skip(4); // minor and major version
    // Integers and unsigned integers are variable-length, doubles 8 bytes each.
    for (int pool = 0; pool < 2; ++pool) {
        for (qsizetype i = 0, n = in.count(); i < n && !in.failed(); ++i)
            in.u30();
    }
    in.skip(in.count() * 8);
    const qsizetype stringsAt = in.at();

    // Strings: their contents and their bytes (with their length), by index (0 stands for none).
    QList<QByteArrayView> strings { QByteArrayView() };
    QList<QByteArrayView> stringBytes { QByteArrayView() };
    for (qsizetype i = 0, n = in.count(); i < n && !in.failed(); ++i) {
        const qsizetype start = in.at();
        const quint32 size = in.u30();
        const qsizetype from = in.at();
        in.skip(size);
        if (in.failed())
            break;
        strings.append(QByteArrayView(abc).sliced(from, size));
        stringBytes.append(QByteArrayView(abc).sliced(start, in.at() - start));
    }
    // The namespaces' and the namespace sets' entries, which are copied as they are.
    QSet<quint32> flashNet; // the public namespaces of the package flash.net
    const qsizetype namespaceCount = in.count() + 1;
    const qsizetype namespacesFrom = in.at();
    for (qsizetype i = 1; i < namespaceCount && !in.failed(); ++i) {
        const quint8 kind = in.byte();
        const quint32 name = in.u30();
        if (kind == 0x16 && name < quint32(strings.size()) && strings[name] == "flash.net")
            flashNet.insert(quint32(i));
    }
    const QByteArrayView namespaceEntries
        = QByteArrayView(abc).sliced(namespacesFrom, in.at() - namespacesFrom);
    QList<QList<quint32>> sets { {} };
    const qsizetype setCount = in.count() + 1;
    const qsizetype setsFrom = in.at();
    for (qsizetype i = 1; i < setCount && !in.failed(); ++i) {
        QList<quint32> set;
        for (qsizetype j = 0, m = in.u30(); j < m && !in.failed(); ++j)
            set.append(in.u30());
        sets.append(set);
    }
    const QByteArrayView setEntries = QByteArrayView(abc).sliced(setsFrom, in.at() - setsFrom);
    struct Name
    {
        qsizetype from, to; // its bytes
        quint8 kind;
        quint32 ns, name; // ns is a namespace set for kind 0x09 and 0x0e
    };
    QList<Name> names;
    for (qsizetype i = 0, n = in.count(); i < n && !in.failed(); ++i) {
        Name m { in.at(), 0, in.byte(), 0, 0 };
        switch (m.kind) {
        case 0x07: // QName
        case 0x0d: // QNameA
            m.ns = in.u30();
            m.name = in.u30();
            break;
        case 0x09: // Multiname
        case 0x0e: // MultinameA
            m.name = in.u30();
            m.ns = in.u30();
            break;
        case 0x0f: // RTQName
        case 0x10: // RTQNameA
            in.u30();
            break;
        case 0x11: // RTQNameL
        case 0x12: // RTQNameLA
            break;
        case 0x1b: // MultinameL
        case 0x1c: // MultinameLA
            in.u30();
            break;
        case 0x1d: { // TypeName: a name and its parameters
            in.u30();
            for (qsizetype j = 0, p = in.u30(); j < p && !in.failed(); ++j)
                in.u30();
            break;
        }
        default:
            return {};
        }
        m.to = in.at();
        names.append(m);
    }
    if (in.failed())
        return {};
    const qsizetype poolEnd = in.at();

    // What names the class: its name, and the full names a movie looks it up by.
    auto isClassName = [&](quint32 name) {
        return name < quint32(strings.size()) && strings[name] == "LocalConnection";
    };
    const QByteArray standIn = QByteArray(standInPackage.data(), standInPackage.size());
    const QHash<QByteArrayView, QByteArray> fullNames {
        { "flash.net.LocalConnection", standIn + ".LocalConnection" },
        { "flash.net::LocalConnection", standIn + "::LocalConnection" },
    };
    auto inFlashNet = [&](quint32 set) {
        if (set >= quint32(sets.size()))
            return false;
        for (quint32 ns : sets[set]) {
            if (flashNet.contains(ns))
                return true;
        }
        return false;
    };
    bool named = false;
    for (const Name &m : names) {
        if (isClassName(m.name)
            && (((m.kind == 0x07 || m.kind == 0x0d) && flashNet.contains(m.ns))
                || ((m.kind == 0x09 || m.kind == 0x0e) && inFlashNet(m.ns))))
            named = true;
    }
    for (const QByteArrayView &s : strings)
        named = named || fullNames.contains(s);
    if (!named)
        return abc;

    // Every index stays valid: the stand-in's package comes as one more string and one more
    // namespace, and names that pointed at the built-in class get changed copies of their
    // namespace sets (sets are shared, and are never changed in place).
    const quint32 packageString = quint32(strings.size());
    const quint32 packageNs = quint32(namespaceCount);
    QByteArray out = abc.left(stringsAt);
    appendU30(out, packageString + 1);
    for (qsizetype i = 1; i < strings.size(); ++i) {
        const auto full = fullNames.constFind(strings[i]);
        if (full == fullNames.cend()) {
            out.append(stringBytes[i]);
        } else {
            appendU30(out, quint32(full->size()));
            out.append(*full);
        }
    }
    appendU30(out, quint32(standIn.size()));
    out.append(standIn);

    appendU30(out, packageNs + 1);
    out.append(namespaceEntries);
    out.append(char(0x16));
    appendU30(out, packageString);

    QList<QList<quint32>> newSets;
    QByteArray changedNames;
    for (const Name &m : names) {
        if (isClassName(m.name) && (m.kind == 0x07 || m.kind == 0x0d) && flashNet.contains(m.ns)) {
            changedNames.append(char(m.kind));
            appendU30(changedNames, packageNs);
            appendU30(changedNames, m.name);
        } else if (isClassName(m.name) && (m.kind == 0x09 || m.kind == 0x0e) && inFlashNet(m.ns)) {
            QList<quint32> set = sets[m.ns];
            for (quint32 &ns : set) {
                if (flashNet.contains(ns))
                    ns = packageNs;
            }
            newSets.append(set);
            changedNames.append(char(m.kind));
            appendU30(changedNames, m.name);
            appendU30(changedNames, quint32(sets.size() + newSets.size() - 1));
        } else {
            changedNames.append(abc.constData() + m.from, m.to - m.from);
        }
    }
    appendU30(out, quint32(sets.size() + newSets.size()));
    out.append(setEntries);
    for (const QList<quint32> &set : newSets) {
        appendU30(out, quint32(set.size()));
        for (quint32 ns : set)
            appendU30(out, ns);
    }
    appendU30(out, quint32(names.size() + 1));
    out.append(changedNames);
    out.append(abc.constData() + poolEnd, abc.size() - poolEnd);
    return out;
}

QByteArray rewrite(const QByteArray &movie, const Shims &shims)
{
    if (movie.size() < 8)
        return movie;
    const QByteArray signature = movie.left(3);
    const int version = quint8(movie[3]);
    const qsizetype length = readU32(movie.constData() + 4);
    const bool isMovie = signature == "FWS" || signature == "CWS" || signature == "ZWS";
    // The runtime makes room for what the header says before it reads a byte.
    if (isMovie && length > maxLength)
        return {};
    if (version < 6 || length <= 8)
        return movie;

    QByteArray body;
    bool tooLarge = false;
    if (signature == "FWS") {
        if (movie.size() < length)
            return movie;
        body = movie.mid(8, length - 8);
    } else if (signature == "CWS") {
        body = inflateBody(movie.mid(8), length - 8, tooLarge);
        if (tooLarge)
            return {};
    } else if (signature == "ZWS") {
        body = decodeLzmaBody(movie.mid(8), length - 8);
    } else {
        return movie;
    }
    if (body.isEmpty())
        return movie;

    // The frame size (a bit-packed rectangle), frame rate and frame count come first.
    const int bits = quint8(body[0]) >> 3;
    qsizetype at = (5 + 4 * bits + 7) / 8 + 4;
    bool avm2 = false;
    qsizetype insertAt = -1;
    // What the movie becomes: its tags up to at, then these.
    QByteArray tags;
    bool named = false;
    while (at + 2 <= body.size()) {
        const qsizetype start = at;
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
        at += headSize + size;
        const QByteArray content = body.mid(start + headSize, size);
        if (code == fileAttributes && size >= 1 && (quint8(content[0]) & actionScript3)) {
            if (!shims.avm2)
                return movie;
            avm2 = true;
        }
        if (!avm2) {
            if (!isHeaderTag(code)) {
                insertAt = start;
                break;
            }
            continue;
        }
        if (code != doAbc && code != doAbc2) {
            if (insertAt >= 0)
                tags.append(body.constData() + start, at - start);
            continue;
        }
        // DoABC2 has flags and a name in front of its block.
        qsizetype blockAt = 0;
        if (code == doAbc2) {
            const qsizetype end = content.indexOf('\0', 4);
            if (size < 4 || end < 0)
                return movie;
            blockAt = end + 1;
        }
        const QByteArray block = content.mid(blockAt);
        const QByteArray redirected = redirectLocalConnection(block);
        if (redirected.isEmpty())
            return movie;
        if (insertAt < 0) {
            insertAt = start;
            tags.append(
                tag(doAbc2, QByteArray(4, '\0') + QByteArray("quellara", 9) + shims.avm2()));
        }
        named = named || redirected != block;
        tags.append(tag(code, content.left(blockAt) + redirected));
        if (8 + insertAt + tags.size() > maxLength)
            return movie;
    }
    if (insertAt < 0 || (avm2 && !named))
        return movie;

    if (!avm2) {
        const QByteArray script = shims.avm1(version);
        tags = tag(doInitAction, QByteArray("\xff\xff", 2) + script); // the sprite id is unused
        tags.append(body.constData() + insertAt, body.size() - insertAt);
    } else {
        tags.append(body.constData() + at, body.size() - at); // what follows the last tag
    }
    const qsizetype total = 8 + insertAt + tags.size();
    if (total > maxLength)
        return movie;
    QByteArray out;
    out.reserve(total);
    out.append("FWS", 3).append(char(version));
    out.append(QByteArray(4, Qt::Uninitialized));
    qToLittleEndian<quint32>(quint32(total), out.data() + 4);
    out.append(body.constData(), insertAt).append(tags);
    return out;
}

} // namespace MovieRewriter
