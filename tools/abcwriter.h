#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

// Writes ActionScript 3 bytecode (ABC blocks, as a DoABC tag carries them): a constant pool,
// methods with their bodies, classes and scripts. Just enough to hand-assemble small classes.
namespace Abc {

// Variable-length unsigned integer, as every count and index in a block is written.
inline void appendU30(QByteArray &out, quint32 value)
{
    do {
        quint8 byte = value & 0x7f;
        value >>= 7;
        if (value)
            byte |= 0x80;
        out.append(char(byte));
    } while (value);
}

namespace Ns {
enum : quint8 {
    Private = 0x05,
    Package = 0x16,
};
} // namespace Ns

// Operation codes for Code.
namespace Op {
enum : quint8 {
    Throw = 0x03,
    Jump = 0x10,
    IfTrue = 0x11,
    IfFalse = 0x12,
    IfEq = 0x13,
    IfNe = 0x14,
    IfStrictEq = 0x19,
    IfStrictNe = 0x1a,
    PopScope = 0x1d,
    PushNull = 0x20,
    PushUndefined = 0x21,
    PushByte = 0x24,
    PushShort = 0x25,
    PushTrue = 0x26,
    PushFalse = 0x27,
    Pop = 0x29,
    Dup = 0x2a,
    Swap = 0x2b,
    PushString = 0x2c,
    PushScope = 0x30,
    ConstructSuper = 0x49,
    ConstructProp = 0x4a,
    CallProperty = 0x46,
    ReturnVoid = 0x47,
    ReturnValue = 0x48,
    CallPropVoid = 0x4f,
    NewObject = 0x55,
    NewArray = 0x56,
    NewClass = 0x58,
    FindPropStrict = 0x5d,
    GetLex = 0x60,
    SetProperty = 0x61,
    GetLocal = 0x62,
    SetLocal = 0x63,
    GetScopeObject = 0x65,
    GetProperty = 0x66,
    InitProperty = 0x68,
    DeleteProperty = 0x6a,
    ConvertString = 0x70,
    Add = 0xa0,
    Multiply = 0xa2,
    IfGreaterThan = 0x17,
    Increment = 0x91,
    Not = 0x96,
    LessThan = 0xad,
    GetLocal0 = 0xd0,
};
} // namespace Op

// One method body's code, with forward and backward jumps to labels, and ranges whose
// exceptions go to a handler.
class Code
{
public:
    Code &op(quint8 code);
    Code &op(quint8 code, quint32 operand);
    Code &op(quint8 code, quint32 first, quint32 second);
    Code &pushByte(qint8 value);
    Code &getLocal(int reg) { return op(Op::GetLocal, quint32(reg)); }
    Code &setLocal(int reg) { return op(Op::SetLocal, quint32(reg)); }
    Code &label(const QString &name);
    // A jump or conditional jump (Op::Jump, Op::IfTrue, ...) to a label.
    Code &jump(quint8 code, const QString &label);
    // Exceptions thrown between the labels from and to go to the label handler, where the
    // stack holds the exception alone and the scope stack is empty.
    Code &onException(const QString &from, const QString &to, const QString &handler);

    struct Exception
    {
        qsizetype from, to, target;
    };
    QByteArray bytes() const;
    QList<Exception> exceptions() const;

private:
    qsizetype at(const QString &label) const;
    QByteArray m_code;
    QList<std::pair<qsizetype, QString>> m_jumps; // where an offset to a label goes
    QHash<QString, qsizetype> m_labels;
    QList<std::tuple<QString, QString, QString>> m_handlers;
};

namespace Trait {
enum : quint8 {
    Slot = 0,
    Method = 1,
    Getter = 2,
    Class = 4,
};
} // namespace Trait

struct TraitInfo
{
    int name; // a multiname
    quint8 kind;
    int index; // the method or class; unused for slots
};

class File
{
public:
    File();
    int string(const QString &value);
    // A namespace; every private one is a namespace of its own.
    int ns(quint8 kind, const QString &name = QString());
    int nsSet(const QList<int> &namespaces);
    int qname(int ns, const QString &name);
    // A name looked up in a set of namespaces.
    int multiname(const QString &name, int nsSet);
    // A name given at run time, looked up in a set of namespaces.
    int multinameL(int nsSet);

    // A method of count parameters (untyped), the last optional ones null when not given, and
    // with flags (0x04: the rest in an array).
    int method(int count, quint8 flags = 0, int optional = 0);
    void body(int method, const Code &code, int localCount, int maxScopeDepth = 4);
    // A class named name, sub-class of super (sealed); iinit constructs instances and cinit
    // the class itself.
    int defineClass(int name, int super, int iinit, const QList<TraitInfo> &instanceTraits,
                    int cinit, const QList<TraitInfo> &classTraits);
    void script(int init, const QList<TraitInfo> &traits);

    QByteArray bytes() const;

private:
    int entry(QList<QByteArray> &pool, const QByteArray &encoded, bool shared = true);
    QList<QByteArray> m_strings, m_namespaces, m_nsSets, m_multinames;
    QByteArray m_methods, m_instances, m_classes, m_scripts, m_bodies;
    int m_methodCount = 0, m_classCount = 0, m_scriptCount = 0, m_bodyCount = 0;
};

} // namespace Abc
