/*
 * Assembles ABC blocks in memory. Code gathers instructions and leaves gaps for jumps, which its
 * bytes() fills once the labels are placed. File encodes pool entries, methods, classes, scripts
 * and bodies as they are added; the indices it hands back are what later calls refer to, so names
 * come before what uses them and a method before its body. File::bytes() then writes the counts
 * and joins the sections in the order the format sets.
 */
#include "abcwriter.h"

#include <QtEndian>

namespace Abc {

Code &Code::op(quint8 code)
{
    m_code.append(char(code));
    return *this;
}

Code &Code::op(quint8 code, quint32 operand)
{
    op(code);
    appendU30(m_code, operand);
    return *this;
}

Code &Code::op(quint8 code, quint32 first, quint32 second)
{
    op(code, first);
    appendU30(m_code, second);
    return *this;
}

Code &Code::pushByte(qint8 value)
{
    // The value is one signed byte, not a u30: -1 is ff here, where appendU30 would write it as
    // five bytes.
    op(Op::PushByte);
    m_code.append(char(value));
    return *this;
}

Code &Code::label(const QString &name)
{
    // A name may be placed once per Code. Jumps and handlers can name it before or after this
    // call, as they are resolved in bytes() and exceptions().
    Q_ASSERT(!m_labels.contains(name));
    m_labels.insert(name, m_code.size());
    return *this;
}

Code &Code::jump(quint8 code, const QString &label)
{
    op(code);
    m_jumps.append({ m_code.size(), label });
    m_code.append(QByteArray(3, '\0'));
    return *this;
}

Code &Code::onException(const QString &from, const QString &to, const QString &handler)
{
    m_handlers.append({ from, to, handler });
    return *this;
}

qsizetype Code::at(const QString &label) const
{
    Q_ASSERT_X(m_labels.contains(label), "Abc::Code", qPrintable(label));
    return m_labels.value(label);
}

QByteArray Code::bytes() const
{
    // Patches a copy, so more code and labels can still be added afterwards and bytes() called
    // again.
    QByteArray code = m_code;
    for (const auto &[where, label] : m_jumps) {
        // The offset counts from the end of the jump's operand.
        const qint32 offset = qint32(at(label) - (where + 3));
        // With a label at 0 and a jump opcode at 5, where is 6 and the offset 0 - 9 = -9, stored
        // low byte first as f7 ff ff.
        code[where] = char(offset & 0xff);
        code[where + 1] = char((offset >> 8) & 0xff);
        code[where + 2] = char((offset >> 16) & 0xff);
    }
    return code;
}

QList<Code::Exception> Code::exceptions() const
{
    QList<Exception> list;
    for (const auto &[from, to, handler] : m_handlers)
        list.append({ at(from), at(to), at(handler) });
    return list;
}

namespace {

void appendTraits(QByteArray &out, const QList<TraitInfo> &traits)
{
    appendU30(out, quint32(traits.size()));
    for (const TraitInfo &trait : traits) {
        appendU30(out, quint32(trait.name));
        out.append(char(trait.kind));
        appendU30(out, 0); // slot id or dispatch id: the runtime assigns them
        if (trait.kind == Trait::Slot) {
            appendU30(out, 0); // any type
            // With a value index of 0 no kind byte follows it, so a slot ends here.
            appendU30(out, 0); // no default value
        } else {
            appendU30(out, quint32(trait.index));
        }
    }
}

void appendPool(QByteArray &out, const QList<QByteArray> &pool)
{
    // Entry 0 is implied and not written but counts: three entries give 4, none gives 1.
    appendU30(out, quint32(pool.size() + 1));
    for (const QByteArray &entry : pool)
        out.append(entry);
}

} // namespace

File::File() = default;

int File::entry(QList<QByteArray> &pool, const QByteArray &encoded, bool shared)
{
    if (shared) {
        const qsizetype found = pool.indexOf(encoded);
        if (found >= 0)
            return int(found + 1);
    }
    pool.append(encoded);
    // The size after the append, so the first entry gets index 1 and 0 stays free for the implied
    // one.
    return int(pool.size());
}

int File::string(const QString &value)
{
    const QByteArray utf8 = value.toUtf8();
    QByteArray encoded;
    // The length counts UTF-8 bytes, not characters: one é takes 02 c3 a9.
    appendU30(encoded, quint32(utf8.size()));
    return entry(m_strings, encoded + utf8);
}

int File::ns(quint8 kind, const QString &name)
{
    QByteArray encoded(1, char(kind));
    appendU30(encoded, quint32(string(name)));
    // An equal private entry is not reused, so two calls with the same name give two indices; keep
    // the index to refer to the same namespace again.
    return entry(m_namespaces, encoded, kind != Ns::Private);
}

int File::nsSet(const QList<int> &namespaces)
{
    QByteArray encoded;
    appendU30(encoded, quint32(namespaces.size()));
    for (int n : namespaces)
        appendU30(encoded, quint32(n));
    return entry(m_nsSets, encoded);
}

int File::qname(int ns, const QString &name)
{
    QByteArray encoded(1, char(Name::QName));
    appendU30(encoded, quint32(ns));
    appendU30(encoded, quint32(string(name)));
    return entry(m_multinames, encoded);
}

int File::multiname(const QString &name, int nsSet)
{
    QByteArray encoded(1, char(Name::Multiname));
    appendU30(encoded, quint32(string(name)));
    appendU30(encoded, quint32(nsSet));
    return entry(m_multinames, encoded);
}

int File::multinameL(int nsSet)
{
    QByteArray encoded(1, char(Name::MultinameL));
    appendU30(encoded, quint32(nsSet));
    return entry(m_multinames, encoded);
}

int File::method(int count, quint8 flags, int optional)
{
    appendU30(m_methods, quint32(count));
    appendU30(m_methods, 0); // any return type
    for (int i = 0; i < count; ++i)
        appendU30(m_methods, 0);
    appendU30(m_methods, 0); // no name
    constexpr quint8 hasOptional = 0x08, null = 0x0c;
    m_methods.append(char(optional ? flags | hasOptional : flags));
    if (optional) {
        appendU30(m_methods, quint32(optional));
        for (int i = 0; i < optional; ++i)
            m_methods.append(char(null)).append(char(null));
    }
    // Counts from 0, unlike the pool indices.
    return m_methodCount++;
}

void File::body(int method, const Code &code, int localCount, int maxScopeDepth)
{
    // Jumps are resolved now, so all labels of code must be placed; what is added to it later does
    // not reach this body.
    const QByteArray bytes = code.bytes();
    appendU30(m_bodies, quint32(method));
    appendU30(m_bodies, 16); // max stack: ample for these methods
    appendU30(m_bodies, quint32(localCount));
    appendU30(m_bodies, 0); // initial scope depth
    appendU30(m_bodies, quint32(maxScopeDepth));
    appendU30(m_bodies, quint32(bytes.size()));
    m_bodies.append(bytes);
    const QList<Code::Exception> exceptions = code.exceptions();
    appendU30(m_bodies, quint32(exceptions.size()));
    for (const Code::Exception &e : exceptions) {
        appendU30(m_bodies, quint32(e.from));
        appendU30(m_bodies, quint32(e.to));
        appendU30(m_bodies, quint32(e.target));
        appendU30(m_bodies, 0); // any exception
        appendU30(m_bodies, 0); // no variable
    }
    appendU30(m_bodies, 0); // no activation traits
    ++m_bodyCount;
}

int File::defineClass(int name, int super, int iinit, const QList<TraitInfo> &instanceTraits,
                      int cinit, const QList<TraitInfo> &classTraits)
{
    appendU30(m_instances, quint32(name));
    appendU30(m_instances, quint32(super));
    m_instances.append(char(0x01)); // sealed
    appendU30(m_instances, 0); // no interfaces
    appendU30(m_instances, quint32(iinit));
    appendTraits(m_instances, instanceTraits);
    // Instances and classes are two parallel lists: the same position in both is the same class,
    // so each call adds one to each.
    appendU30(m_classes, quint32(cinit));
    appendTraits(m_classes, classTraits);
    return m_classCount++;
}

void File::script(int init, const QList<TraitInfo> &traits)
{
    appendU30(m_scripts, quint32(init));
    appendTraits(m_scripts, traits);
    ++m_scriptCount;
}

QByteArray File::bytes() const
{
    QByteArray out;
    // The length is given because the literal holds NUL bytes, where the text form of append would
    // stop.
    out.append("\x10\x00\x2e\x00", 4); // version 46.16
    appendU30(out, 0); // no integers
    appendU30(out, 0); // no unsigned integers
    appendU30(out, 0); // no doubles
    appendPool(out, m_strings);
    appendPool(out, m_namespaces);
    appendPool(out, m_nsSets);
    appendPool(out, m_multinames);
    appendU30(out, quint32(m_methodCount));
    out.append(m_methods);
    appendU30(out, 0); // no metadata
    appendU30(out, quint32(m_classCount));
    out.append(m_instances).append(m_classes);
    appendU30(out, quint32(m_scriptCount));
    out.append(m_scripts);
    appendU30(out, quint32(m_bodyCount));
    out.append(m_bodies);
    return out;
}

} // namespace Abc
