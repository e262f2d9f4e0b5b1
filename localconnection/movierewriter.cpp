#include "movierewriter.h"

#include "protocol.h"

#include <swfformat.h>

#include <QHash>
#include <QList>
#include <QSet>
#include <QtEndian>

#include <optional>

namespace MovieRewriter {

namespace {

using Abc::appendU30;

// Tags that may stand before a movie's first frame content; the init script goes after them.
bool isHeaderTag(int code)
{
    switch (code) {
    case Swf::Tag::SetBackgroundColor:
    case Swf::Tag::Protect:
    case Swf::Tag::ProductInfo:
    case Swf::Tag::EnableDebugger:
    case Swf::Tag::DebugId:
    case Swf::Tag::EnableDebugger2:
    case Swf::Tag::ScriptLimits:
    case Swf::Tag::FileAttributes:
    case Swf::Tag::Metadata:
    case Swf::Tag::DefineSceneAndFrameLabelData:
        return true;
    default:
        return false;
    }
}

bool isAbc(int code)
{
    return code == Swf::Tag::DoAbc || code == Swf::Tag::DoAbc2;
}

// An ABC block's constant pool, as far as names of the class go: what is copied as it is, and
// what may change.
struct Pool
{
    struct Name
    {
        qsizetype from, to; // its bytes
        quint8 kind;
        quint32 ns, name; // ns is a namespace set for the multiname kinds
    };
    qsizetype stringsAt = 0, end = 0;
    // Strings: their contents and their bytes (with their length), by index (0 stands for none).
    QList<QByteArrayView> strings { QByteArrayView() };
    QList<QByteArrayView> stringBytes { QByteArrayView() };
    QSet<quint32> flashNet; // the public namespaces of the package flash.net
    qsizetype namespaceCount = 0;
    QByteArrayView namespaceEntries, setEntries;
    QList<QList<quint32>> sets { {} };
    QList<Name> names;
};

std::optional<Pool> readPool(const QByteArray &abc)
{
    Pool pool;
    Abc::Reader in(abc);
    in.skip(4); // minor and major version
    // Integers and unsigned integers are variable-length, doubles 8 bytes each.
    for (int numbers = 0; numbers < 2; ++numbers) {
        for (qsizetype i = 0, n = in.count(); i < n && !in.failed(); ++i)
            in.u30();
    }
    in.skip(in.count() * 8);
    pool.stringsAt = in.at();
    for (qsizetype i = 0, n = in.count(); i < n && !in.failed(); ++i) {
        const qsizetype start = in.at();
        const quint32 size = in.u30();
        const qsizetype from = in.at();
        in.skip(size);
        if (in.failed())
            break;
        pool.strings.append(in.bytes(from, from + size));
        pool.stringBytes.append(in.bytes(start, in.at()));
    }
    pool.namespaceCount = in.count() + 1;
    const qsizetype namespacesFrom = in.at();
    for (qsizetype i = 1; i < pool.namespaceCount && !in.failed(); ++i) {
        const quint8 kind = in.byte();
        const quint32 name = in.u30();
        if (kind == Abc::Ns::Package && name < quint32(pool.strings.size())
            && pool.strings[name] == "flash.net")
            pool.flashNet.insert(quint32(i));
    }
    pool.namespaceEntries = in.bytes(namespacesFrom, in.at());
    const qsizetype setCount = in.count() + 1;
    const qsizetype setsFrom = in.at();
    for (qsizetype i = 1; i < setCount && !in.failed(); ++i) {
        QList<quint32> set;
        for (qsizetype j = 0, m = in.u30(); j < m && !in.failed(); ++j)
            set.append(in.u30());
        pool.sets.append(set);
    }
    pool.setEntries = in.bytes(setsFrom, in.at());
    for (qsizetype i = 0, n = in.count(); i < n && !in.failed(); ++i) {
        Pool::Name m { in.at(), 0, in.byte(), 0, 0 };
        switch (m.kind) {
        case Abc::Name::QName:
        case Abc::Name::QNameA:
            m.ns = in.u30();
            m.name = in.u30();
            break;
        case Abc::Name::Multiname:
        case Abc::Name::MultinameA:
            m.name = in.u30();
            m.ns = in.u30();
            break;
        case Abc::Name::RTQName:
        case Abc::Name::RTQNameA:
        case Abc::Name::MultinameL:
        case Abc::Name::MultinameLA:
            in.u30();
            break;
        case Abc::Name::RTQNameL:
        case Abc::Name::RTQNameLA:
            break;
        case Abc::Name::TypeName: // a name and its parameters
            in.u30();
            for (qsizetype j = 0, p = in.u30(); j < p && !in.failed(); ++j)
                in.u30();
            break;
        default:
            return std::nullopt;
        }
        m.to = in.at();
        pool.names.append(m);
    }
    if (in.failed())
        return std::nullopt;
    pool.end = in.at();
    return pool;
}

// What in a pool names the built-in class, and what it is to name instead.
class Redirection
{
public:
    Redirection(const Pool &pool, const QByteArray &package)
        : standIn(package)
        , m_pool(pool)
    {
    }

    enum class Points { Not, ByNamespace, BySet };
    Points points(const Pool::Name &m) const
    {
        if (m.name >= quint32(m_pool.strings.size()) || m_pool.strings[m.name] != "LocalConnection")
            return Points::Not;
        if ((m.kind == Abc::Name::QName || m.kind == Abc::Name::QNameA)
            && m_pool.flashNet.contains(m.ns))
            return Points::ByNamespace;
        if ((m.kind == Abc::Name::Multiname || m.kind == Abc::Name::MultinameA) && inFlashNet(m.ns))
            return Points::BySet;
        return Points::Not;
    }

    // The stand-in's full name for a string that is the built-in's full name, or null.
    const QByteArray *fullName(QByteArrayView s) const
    {
        const auto found = m_fullNames.constFind(s);
        return found == m_fullNames.cend() ? nullptr : &*found;
    }

    bool any() const
    {
        for (const Pool::Name &m : m_pool.names) {
            if (points(m) != Points::Not)
                return true;
        }
        for (const QByteArrayView &s : m_pool.strings) {
            if (fullName(s))
                return true;
        }
        return false;
    }

    bool inFlashNet(quint32 set) const
    {
        if (set >= quint32(m_pool.sets.size()))
            return false;
        for (quint32 ns : m_pool.sets[set]) {
            if (m_pool.flashNet.contains(ns))
                return true;
        }
        return false;
    }

    const QByteArray standIn;

private:
    const Pool &m_pool;
    const QHash<QByteArrayView, QByteArray> m_fullNames {
        { "flash.net.LocalConnection", standIn + ".LocalConnection" },
        { "flash.net::LocalConnection", standIn + "::LocalConnection" },
    };
};

// The block again with the redirection made. Every index stays valid: the stand-in's package
// comes as one more string and one more namespace, and names that pointed at the built-in class
// get changed copies of their namespace sets (sets are shared, and are never changed in place).
QByteArray writePool(const QByteArray &abc, const Pool &pool, const Redirection &redirection)
{
    const quint32 packageString = quint32(pool.strings.size());
    const quint32 packageNs = quint32(pool.namespaceCount);
    QByteArray out = abc.left(pool.stringsAt);
    appendU30(out, packageString + 1);
    for (qsizetype i = 1; i < pool.strings.size(); ++i) {
        if (const QByteArray *full = redirection.fullName(pool.strings[i])) {
            appendU30(out, quint32(full->size()));
            out.append(*full);
        } else {
            out.append(pool.stringBytes[i]);
        }
    }
    appendU30(out, quint32(redirection.standIn.size()));
    out.append(redirection.standIn);

    appendU30(out, packageNs + 1);
    out.append(pool.namespaceEntries);
    out.append(char(Abc::Ns::Package));
    appendU30(out, packageString);

    QList<QList<quint32>> newSets;
    QByteArray names;
    for (const Pool::Name &m : pool.names) {
        switch (redirection.points(m)) {
        case Redirection::Points::ByNamespace:
            names.append(char(m.kind));
            appendU30(names, packageNs);
            appendU30(names, m.name);
            break;
        case Redirection::Points::BySet: {
            QList<quint32> set = pool.sets[m.ns];
            for (quint32 &ns : set) {
                if (pool.flashNet.contains(ns))
                    ns = packageNs;
            }
            newSets.append(set);
            names.append(char(m.kind));
            appendU30(names, m.name);
            appendU30(names, quint32(pool.sets.size() + newSets.size() - 1));
            break;
        }
        case Redirection::Points::Not:
            names.append(abc.constData() + m.from, m.to - m.from);
            break;
        }
    }
    appendU30(out, quint32(pool.sets.size() + newSets.size()));
    out.append(pool.setEntries);
    for (const QList<quint32> &set : newSets) {
        appendU30(out, quint32(set.size()));
        for (quint32 ns : set)
            appendU30(out, ns);
    }
    appendU30(out, quint32(pool.names.size() + 1));
    out.append(names);
    out.append(abc.constData() + pool.end, abc.size() - pool.end);
    return out;
}

// The movie's tags, read as far as they fit.
struct Walk
{
    QList<Swf::TagSpan> tags;
    bool failed = false; // a tag after the last one read did not fit
    qsizetype end = 0; // after the last tag read
};

Walk walkTags(const QByteArray &body)
{
    Walk walk;
    Swf::Tags tags(body, Swf::firstTagAt(body));
    for (Swf::TagSpan tag; tags.next(tag);)
        walk.tags.append(tag);
    walk.failed = tags.failed();
    walk.end = tags.at();
    return walk;
}

// Where ours goes, and for which language; none when the movie is to stay as it is.
struct Placement
{
    bool as3 = false;
    qsizetype insertAt = -1; // where in the body the first of our tags goes
    qsizetype first = 0; // the first of the movie's tags from there on
};

std::optional<Placement> place(const QByteArray &body, const Walk &walk, bool mayHaveStandIn)
{
    Placement placement;
    for (qsizetype i = 0; i < walk.tags.size(); ++i) {
        const Swf::TagSpan &tag = walk.tags[i];
        if (tag.code == Swf::Tag::FileAttributes && tag.size >= 1
            && (quint8(body[tag.contentAt()]) & Swf::FileAttribute::ActionScript3)) {
            if (!mayHaveStandIn)
                return std::nullopt;
            placement.as3 = true;
        }
        // ActionScript 1/2: in front of the first frame's content, read or not past it.
        if (!placement.as3 && !isHeaderTag(tag.code))
            return Placement { false, tag.start, i };
        // ActionScript 3: in front of the first block, once every tag is read.
        if (placement.as3 && isAbc(tag.code) && placement.insertAt < 0) {
            placement.insertAt = tag.start;
            placement.first = i;
        }
    }
    if (walk.failed || placement.insertAt < 0)
        return std::nullopt;
    return placement;
}

// The tags of an ActionScript 3 movie from the placement on, the stand-in's block first, every
// block redirected; none when a block cannot be read, none names the class or it grows too large.
std::optional<QByteArray> as3Tags(const QByteArray &body, const Walk &walk,
                                  const Placement &placement, const QByteArray &standIn,
                                  const QByteArray &package)
{
    QByteArray tags
        = Swf::longTag(Swf::Tag::DoAbc2, QByteArray(4, '\0') + QByteArray("quellara", 9) + standIn);
    bool named = false;
    for (qsizetype i = placement.first; i < walk.tags.size(); ++i) {
        const Swf::TagSpan &tag = walk.tags[i];
        if (!isAbc(tag.code)) {
            tags.append(body.constData() + tag.start, tag.end() - tag.start);
            continue;
        }
        const QByteArray content = body.mid(tag.contentAt(), tag.size);
        // DoABC2 has flags and a name in front of its block.
        qsizetype blockAt = 0;
        if (tag.code == Swf::Tag::DoAbc2) {
            const qsizetype end = content.indexOf('\0', 4);
            if (tag.size < 4 || end < 0)
                return std::nullopt;
            blockAt = end + 1;
        }
        const QByteArray block = content.mid(blockAt);
        const QByteArray redirected = redirectLocalConnection(block, package);
        if (redirected.isEmpty())
            return std::nullopt;
        named = named || redirected != block;
        tags.append(Swf::longTag(tag.code, content.left(blockAt) + redirected));
        if (8 + placement.insertAt + tags.size() > maxLength)
            return std::nullopt;
    }
    if (!named)
        return std::nullopt;
    tags.append(body.constData() + walk.end, body.size() - walk.end); // what follows the last tag
    return tags;
}

} // namespace

QByteArray redirectLocalConnection(const QByteArray &abc, const QByteArray &package)
{
    const std::optional<Pool> pool = readPool(abc);
    if (!pool)
        return {};
    const Redirection redirection(*pool, package);
    return redirection.any() ? writePool(abc, *pool, redirection) : abc;
}

QByteArray rewrite(const QByteArray &movie, const Shims &shims)
{
    const Swf::Header header = Swf::readHeader(movie);
    if (!header.isMovie)
        return movie;
    // The runtime makes room for what the header says before it reads a byte.
    if (header.length > maxLength)
        return {};
    if (header.version < 6)
        return movie;
    const Swf::Body body = Swf::readBody(movie, header);
    if (body.status == Swf::Body::Status::TooLarge)
        return {};
    if (body.status != Swf::Body::Status::Read)
        return movie;

    const Walk walk = walkTags(body.data);
    const std::optional<Placement> placement = place(body.data, walk, bool(shims.avm2));
    if (!placement || (!placement->as3 && !shims.avm1))
        return movie;
    QByteArray tags;
    if (placement->as3) {
        const std::optional<QByteArray> redirected
            = as3Tags(body.data, walk, *placement, shims.avm2(), shims.package);
        if (!redirected)
            return movie;
        tags = *redirected;
    } else {
        // The init script's sprite id is unused. It names the movie's whole length, its own
        // included, which its size does not depend on.
        const auto initTag = [&](Lengths lengths) {
            return Swf::longTag(Swf::Tag::DoInitAction,
                                QByteArray("\xff\xff", 2) + shims.avm1(header.version, lengths));
        };
        const qsizetype rest = body.data.size() - placement->insertAt;
        const qsizetype length = 8 + placement->insertAt + initTag({}).size() + rest;
        tags = initTag({ header.length, length });
        tags.append(body.data.constData() + placement->insertAt, rest);
    }

    const qsizetype total = 8 + placement->insertAt + tags.size();
    if (total > maxLength)
        return movie;
    QByteArray out;
    out.reserve(total);
    out.append("FWS", 3).append(char(header.version));
    out.append(QByteArray(4, Qt::Uninitialized));
    qToLittleEndian<quint32>(quint32(total), out.data() + 4);
    out.append(body.data.constData(), placement->insertAt).append(tags);
    return out;
}

} // namespace MovieRewriter
