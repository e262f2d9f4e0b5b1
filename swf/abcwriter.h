#pragma once

#include "swfformat.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

// Writes ActionScript 3 bytecode (ABC blocks, as a DoABC tag carries them): a constant pool,
// methods with their bodies, classes and scripts. Just enough to hand-assemble small classes.
namespace Abc {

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
