#include "standin.h"

#include "protocol.h"

#include <abcwriter.h>

namespace StandIn {

using namespace LocalConnectionProtocol;

namespace {

using Abc::Code;
namespace AOp = Abc::Op;

// The names the stand-in class uses, all in one block.
struct Names
{
    Names(Abc::File &f, const QString &endpoint)
        : file(f)
        , endpoint(endpoint)
    {
    }
    Abc::File &file;
    const QString endpoint;
    const int pub = file.ns(Abc::Ns::Package);
    const int own
        = file.ns(Abc::Ns::Private, QString(standInPackage) + QStringLiteral(":LocalConnection"));
    const int dynamic = file.multinameL(file.nsSet({ pub }));
    // The movie's names of the class point at its package's; the class itself is named as the
    // built-in, as the movie's errors and getQualifiedClassName name it.
    const int self = file.qname(file.ns(Abc::Ns::Package, packageOf(endpoint)),
                                QStringLiteral("LocalConnection"));
    const int className = in("flash.net", "LocalConnection");
    int in(const char *package, const char *name)
    {
        return file.qname(file.ns(Abc::Ns::Package, QString::fromLatin1(package)),
                          QString::fromLatin1(name));
    }
    int member(const char *name) { return file.qname(pub, QString::fromLatin1(name)); }
    int mine(const char *name) { return file.qname(own, QString::fromLatin1(name)); }
    int string(const QString &s) { return file.string(s); }
};

// new errorClass(message, number), thrown.
void raise(Code &c, Names &n, const char *errorClass, int number, const QString &message)
{
    // FindPropStrict pushes the object that the class is looked up on, then come the two
    // constructor arguments. With 2007 the text begins "Error #2007: ". Nothing after the Throw
    // runs, so a label has to follow if more code does.
    const int type = n.member(errorClass);
    c.op(AOp::FindPropStrict, type);
    c.op(AOp::PushString, n.string(QStringLiteral("Error #%1: %2").arg(number).arg(message)));
    c.op(AOp::PushShort, quint32(number));
    c.op(AOp::ConstructProp, type, 2).op(AOp::Throw);
}

// fscommand(commandPrefix + name, the value on top of the stack as a string).
void command(Code &c, Names &n, const char *name)
{
    const int fscommand = n.in("flash.system", "fscommand");
    c.op(AOp::FindPropStrict, fscommand).op(AOp::Swap);
    c.op(AOp::PushString, n.string(commandOf(n.endpoint, name)));
    c.op(AOp::Swap).op(AOp::CallPropVoid, fscommand, 2);
}

// The stand-in class's table name, on the stack.
void table(Code &c, Names &n, const char *name)
{
    // Finds the class by its name, which works only once the script has bound that name. The
    // class's own initializer runs earlier and therefore goes through GetLocal0.
    c.op(AOp::GetLex, n.self).op(AOp::GetProperty, n.mine(name));
}

// The name in register reg as the registry holds it: lower case, the superdomain before
// names without "_" and without a domain.
void qualify(Code &c, Names &n, int reg, const QString &done)
{
    // "Chat" becomes "localhost:chat", "_Chat" becomes "_chat", and "a.com:Chat" becomes
    // "a.com:chat". The caller has already made the register a non-empty string, and done must be
    // a label used nowhere else in the same code.
    c.getLocal(reg).op(AOp::CallProperty, n.member("toLowerCase"), 0).setLocal(reg);
    c.getLocal(reg).op(AOp::PushString, n.string(QStringLiteral(":")));
    c.op(AOp::CallProperty, n.member("indexOf"), 1).pushByte(0).op(AOp::LessThan);
    c.jump(AOp::IfFalse, done);
    c.getLocal(reg).pushByte(0).op(AOp::CallProperty, n.member("charAt"), 1);
    c.op(AOp::PushString, n.string(QStringLiteral("_"))).jump(AOp::IfStrictEq, done);
    c.op(AOp::PushString, n.string(QStringLiteral("localhost:"))).getLocal(reg).op(AOp::Add);
    c.setLocal(reg).label(done);
}

// Jumps to label when the string in register reg names one of a connection's own methods.
void ifReserved(Code &c, Names &n, int reg, const QString &label)
{
    table(c, n, "reserved");
    c.getLocal(reg).op(AOp::GetProperty, n.dynamic).op(AOp::PushTrue);
    c.jump(AOp::IfStrictEq, label);
}

// Jumps to label unless register reg holds the string word.
void unless(Code &c, Names &n, int reg, const char *word, const QString &label)
{
    c.getLocal(reg).op(AOp::PushString, n.string(QString::fromLatin1(word)));
    c.jump(AOp::IfStrictNe, label);
}

// Calls to[method](from[i]) for every i below from.length, counting in register index, and goes
// on at label done; loop names the loop's own label.
void eachElement(Code &c, Names &n, int from, int index, int to, const char *method,
                 const QString &loop, const QString &done)
{
    c.pushByte(0).setLocal(index);
    c.label(loop).op(AOp::Label); // a backward jump's target
    c.getLocal(index).getLocal(from).op(AOp::GetProperty, n.member("length")).op(AOp::LessThan);
    c.jump(AOp::IfFalse, done);
    c.getLocal(to).getLocal(from).getLocal(index).op(AOp::GetProperty, n.dynamic);
    c.op(AOp::CallPropVoid, n.member(method), 1);
    c.getLocal(index).op(AOp::Increment).setLocal(index).jump(AOp::Jump, loop);
}

// Jumps to label when register reg holds null or undefined.
void ifNull(Code &c, int reg, const QString &label)
{
    // IfEq compares loosely, so undefined matches null as well; a strict comparison would let
    // undefined through.
    c.getLocal(reg).op(AOp::PushNull).jump(AOp::IfEq, label);
}

// Jumps to label when the string in register reg is empty.
void ifEmpty(Code &c, Names &n, int reg, const QString &label)
{
    c.getLocal(reg).op(AOp::GetProperty, n.member("length")).pushByte(0).jump(AOp::IfEq, label);
}

const QString notNull = QStringLiteral("Parameter %1 must be non-null.");
const QString notEmpty = QStringLiteral("Parameter %1 must be non-empty string.");
const QString invalid = QStringLiteral("One of the parameters is invalid.");

// connect(connectionName); register 2 is the name.
Code connectCode(Names &n)
{
    Code c;
    ifNull(c, 1, "null");
    c.getLocal(1).op(AOp::ConvertString).setLocal(2);
    ifEmpty(c, n, 2, "empty");
    c.getLocal(2).op(AOp::PushString, n.string(QStringLiteral(":")));
    c.op(AOp::CallProperty, n.member("indexOf"), 1).pushByte(0).op(AOp::LessThan);
    c.jump(AOp::IfFalse, "invalid");
    // A second connect of one object is refused, as is a name anybody holds.
    c.op(AOp::GetLocal0).op(AOp::GetProperty, n.mine("name")).op(AOp::PushNull);
    c.jump(AOp::IfNe, "held");
    qualify(c, n, 2, "qualified");
    table(c, n, "taken");
    c.getLocal(2).op(AOp::GetProperty, n.dynamic).jump(AOp::IfTrue, "held");
    table(c, n, "taken");
    c.getLocal(2).op(AOp::PushTrue).op(AOp::SetProperty, n.dynamic);
    table(c, n, "conns");
    c.getLocal(2).op(AOp::GetLocal0).op(AOp::SetProperty, n.dynamic);
    c.op(AOp::GetLocal0).getLocal(2).op(AOp::SetProperty, n.mine("name"));
    c.getLocal(2);
    command(c, n, Command::connect);
    c.op(AOp::ReturnVoid);
    c.label("null");
    raise(c, n, "TypeError", 2007, notNull.arg("connectionName"));
    c.label("empty");
    raise(c, n, "ArgumentError", 2085, notEmpty.arg("connectionName"));
    c.label("invalid");
    raise(c, n, "ArgumentError", 2004, invalid);
    c.label("held");
    raise(c, n, "ArgumentError", 2082,
          QStringLiteral("Connect failed because the object is already connected."));
    return c;
}

// send(connectionName, methodName, ...arguments); registers 4 to 7: the name, the encoded
// arguments, the message's id, the arguments as they travel.
Code sendCode(Names &n)
{
    Code c;
    ifNull(c, 1, "nullName");
    ifNull(c, 2, "nullMethod");
    c.getLocal(1).op(AOp::ConvertString).setLocal(4);
    c.getLocal(2).op(AOp::ConvertString).setLocal(2);
    ifEmpty(c, n, 4, "emptyName");
    ifEmpty(c, n, 2, "emptyMethod");
    ifReserved(c, n, 2, "invalid");
    qualify(c, n, 4, "qualified");
    // Only what a message can carry: a value that holds itself, or goes deeper than any
    // message may, would never come out of the runtime again. Such a message is refused: the
    // sender hears "error".
    c.op(AOp::GetLex, n.self);
    c.pushByte(maxArgumentsKB).op(AOp::PushShort, 1024).op(AOp::Multiply);
    c.op(AOp::SetProperty, n.mine("budget"));
    c.op(AOp::GetLex, n.self).getLocal(3).pushByte(0);
    c.op(AOp::CallProperty, n.mine("carried"), 2).jump(AOp::IfFalse, "uncarried");
    // The arguments are copied as they are now, the way they would travel between players.
    const int byteArray = n.in("flash.utils", "ByteArray");
    c.op(AOp::FindPropStrict, byteArray).op(AOp::ConstructProp, byteArray, 0).setLocal(5);
    c.getLocal(5).getLocal(3).op(AOp::CallPropVoid, n.member("writeObject"), 1);
    // As in the desktop player, what a message carries is bounded.
    c.getLocal(5).op(AOp::GetProperty, n.member("length"));
    c.pushByte(maxArgumentsKB).op(AOp::PushShort, 1024).op(AOp::Multiply);
    c.jump(AOp::IfGreaterThan, "tooLarge");
    c.getLocal(5).pushByte(0).op(AOp::SetProperty, n.member("position"));
    c.op(AOp::GetLex, n.self).getLocal(5).op(AOp::CallProperty, n.member("readObject"), 0);
    c.pushByte(0).op(AOp::CallProperty, n.mine("packAll"), 2).setLocal(7);
    c.jump(AOp::Jump, "queue");
    c.label("uncarried").op(AOp::PushNull).setLocal(7);
    c.label("queue");
    table(c, n, "next");
    c.setLocal(6);
    c.op(AOp::GetLex, n.self).getLocal(6).op(AOp::Increment).op(AOp::SetProperty, n.mine("next"));
    table(c, n, "sends");
    c.getLocal(6).op(AOp::GetLocal0).op(AOp::SetProperty, n.dynamic);
    table(c, n, "outbox");
    c.getLocal(6).getLocal(4).getLocal(2).getLocal(7);
    c.op(AOp::NewArray, 4).op(AOp::CallPropVoid, n.member("push"), 1);
    // The page decides now, as the desktop player does, whether anybody holds the name.
    c.getLocal(4);
    command(c, n, Command::send);
    c.op(AOp::ReturnVoid);
    c.label("nullName");
    raise(c, n, "TypeError", 2007, notNull.arg("connectionName"));
    c.label("nullMethod");
    raise(c, n, "TypeError", 2007, notNull.arg("methodName"));
    c.label("emptyName");
    raise(c, n, "ArgumentError", 2085, notEmpty.arg("connectionName"));
    c.label("emptyMethod");
    raise(c, n, "ArgumentError", 2085, notEmpty.arg("methodName"));
    c.label("invalid");
    raise(c, n, "ArgumentError", 2004, invalid);
    c.label("tooLarge");
    raise(
        c, n, "ArgumentError", 2084,
        QStringLiteral("The AMF encoding of the arguments cannot exceed %1K.").arg(maxArgumentsKB));
    return c;
}

// carried(v, depth): whether v, and all it holds, is no deeper than a message copies, within
// budget values all told (a graph that shares its parts is counted for each); registers 3 and 4
// walk v's members.
Code carriedCode(Names &n)
{
    Code c;
    c.op(AOp::GetLex, n.self).op(AOp::GetLex, n.self).op(AOp::GetProperty, n.mine("budget"));
    c.op(AOp::Decrement).op(AOp::SetProperty, n.mine("budget"));
    table(c, n, "budget");
    c.pushByte(0).op(AOp::LessThan).jump(AOp::IfTrue, "no");
    ifNull(c, 1, "yes");
    c.getLocal(1).op(AOp::TypeOf).op(AOp::PushString, n.string(QStringLiteral("object")));
    c.jump(AOp::IfStrictNe, "yes");
    c.getLocal(2).pushByte(copyDepth).jump(AOp::IfGreaterThan, "no");
    c.getLocal(1).setLocal(3).pushByte(0).setLocal(4);
    c.label("member").op(AOp::Label); // a backward jump's target
    c.op(AOp::HasNext2, 3, 4).jump(AOp::IfFalse, "yes");
    c.op(AOp::GetLex, n.self).getLocal(3).getLocal(4).op(AOp::NextValue);
    c.getLocal(2).op(AOp::Increment).op(AOp::CallProperty, n.mine("carried"), 2);
    c.jump(AOp::IfTrue, "member");
    c.label("no").op(AOp::PushFalse).op(AOp::ReturnValue);
    c.label("yes").op(AOp::PushTrue).op(AOp::ReturnValue);
    return c;
}

// Jumps to label when register reg holds an instance of the class named.
void ifInstance(Code &c, int reg, int type, const QString &label)
{
    c.getLocal(reg).op(AOp::GetLex, type).op(AOp::IsTypeLate).jump(AOp::IfTrue, label);
}

// pack(v, depth): v, a copy of what was sent, as it travels (protocol.h): strings, numbers,
// booleans, null and undefined as they are, every other value a pair [kind, content]; nothing
// deeper than copyDepth (null instead). The copy, made as the runtime encodes the arguments, holds
// no object twice. Registers 3 to 6: v's members being walked, their list, its kind.
Code packCode(Names &n)
{
    Code c;
    auto pair = [&](const char *kind) {
        c.op(AOp::PushString, n.string(QString::fromLatin1(kind))).op(AOp::Swap);
        c.op(AOp::NewArray, 2).op(AOp::ReturnValue);
    };
    ifInstance(c, 1, n.member("XML"), "e4x");
    ifInstance(c, 1, n.member("XMLList"), "e4x");
    ifNull(c, 1, "asIs");
    c.getLocal(1).op(AOp::TypeOf).op(AOp::PushString, n.string(QStringLiteral("object")));
    c.jump(AOp::IfStrictNe, "asIs");
    c.getLocal(2).pushByte(copyDepth).jump(AOp::IfGreaterThan, "none");
    ifInstance(c, 1, n.member("Date"), "date");
    ifInstance(c, 1, n.in("flash.utils", "ByteArray"), "bytes");
    ifInstance(c, 1, n.in("flash.xml", "XMLNode"), "xml");
    c.op(AOp::PushString, n.string(QString::fromLatin1(Kind::object))).setLocal(6);
    c.getLocal(1).op(AOp::GetLex, n.member("Array")).op(AOp::IsTypeLate);
    c.jump(AOp::IfFalse, "fill");
    c.op(AOp::PushString, n.string(QString::fromLatin1(Kind::array))).setLocal(6);
    c.label("fill").op(AOp::NewArray, 0).setLocal(5);
    c.getLocal(1).setLocal(3).pushByte(0).setLocal(4);
    c.label("member").op(AOp::Label); // a backward jump's target
    c.op(AOp::HasNext2, 3, 4).jump(AOp::IfFalse, "filled");
    c.getLocal(5).getLocal(3).getLocal(4).op(AOp::NextName).op(AOp::ConvertString);
    c.op(AOp::CallPropVoid, n.member("push"), 1);
    c.getLocal(5).op(AOp::GetLex, n.self).getLocal(3).getLocal(4).op(AOp::NextValue);
    c.getLocal(2).op(AOp::Increment).op(AOp::CallProperty, n.mine("pack"), 2);
    c.op(AOp::CallPropVoid, n.member("push"), 1).jump(AOp::Jump, "member");
    c.label("filled").getLocal(6).getLocal(5).op(AOp::NewArray, 2).op(AOp::ReturnValue);
    c.label("date").getLocal(1).op(AOp::GetProperty, n.member("time"));
    pair(Kind::date);
    c.label("e4x").getLocal(1).op(AOp::CallProperty, n.member("toXMLString"), 0);
    pair(Kind::e4x);
    c.label("xml").getLocal(1).op(AOp::CallProperty, n.member("toString"), 0);
    pair(Kind::xml);
    c.label("bytes").op(AOp::NewArray, 0).setLocal(5);
    eachElement(c, n, 1, 4, 5, "push", "byte", "copied");
    c.label("copied").getLocal(5);
    pair(Kind::bytes);
    c.label("asIs").getLocal(1).op(AOp::ReturnValue);
    c.label("none").op(AOp::PushNull).op(AOp::ReturnValue);
    return c;
}

// unpack(v, made): a value as a shim packed it, as it arrives from the page: the same value
// again, its objects made in made in the order they were packed, so that a reference names the
// object it named as it was sent. Anything else is null. Registers 3 to 6: its kind, its
// content, the value made, the member being filled.
Code unpackCode(Names &n)
{
    Code c;
    auto when
        = [&](const char *kind, const QString &otherwise) { unless(c, n, 3, kind, otherwise); };
    auto made = [&](const int type) {
        c.op(AOp::FindPropStrict, type).getLocal(4).op(AOp::ConstructProp, type, 1);
        c.op(AOp::ReturnValue);
    };
    c.getLocal(1).op(AOp::GetLex, n.member("Array")).op(AOp::IsTypeLate);
    c.jump(AOp::IfFalse, "asIs");
    c.getLocal(1).op(AOp::GetProperty, n.member("length")).pushByte(2).jump(AOp::IfNe, "none");
    c.getLocal(1).pushByte(0).op(AOp::GetProperty, n.dynamic).setLocal(3);
    c.getLocal(1).pushByte(1).op(AOp::GetProperty, n.dynamic).setLocal(4);
    when(Kind::reference, "notReference");
    c.getLocal(2).getLocal(4).op(AOp::GetProperty, n.dynamic).op(AOp::ReturnValue);
    c.label("notReference");
    when(Kind::date, "notDate");
    made(n.member("Date"));
    c.label("notDate");
    when(Kind::e4x, "notE4x");
    made(n.member("XML"));
    c.label("notE4x");
    when(Kind::xml, "notXml");
    made(n.in("flash.xml", "XMLDocument"));
    c.label("notXml");
    c.getLocal(4).op(AOp::GetLex, n.member("Array")).op(AOp::IsTypeLate);
    c.jump(AOp::IfFalse, "none");
    when(Kind::bytes, "notBytes");
    const int byteArray = n.in("flash.utils", "ByteArray");
    c.op(AOp::FindPropStrict, byteArray).op(AOp::ConstructProp, byteArray, 0).setLocal(5);
    eachElement(c, n, 4, 6, 5, "writeByte", "byte", "done");
    c.label("notBytes");
    when(Kind::array, "notArray");
    c.op(AOp::NewArray, 0).setLocal(5).jump(AOp::Jump, "made");
    c.label("notArray");
    when(Kind::object, "none");
    c.op(AOp::NewObject, 0).setLocal(5);
    c.label("made").getLocal(2).getLocal(5).op(AOp::CallPropVoid, n.member("push"), 1);
    c.pushByte(0).setLocal(6);
    c.label("member").op(AOp::Label);
    c.getLocal(6).pushByte(1).op(AOp::Add).getLocal(4).op(AOp::GetProperty, n.member("length"));
    c.op(AOp::LessThan).jump(AOp::IfFalse, "done");
    c.getLocal(5).getLocal(4).getLocal(6).op(AOp::GetProperty, n.dynamic).op(AOp::ConvertString);
    c.op(AOp::GetLex, n.self).getLocal(4).getLocal(6).op(AOp::Increment);
    c.op(AOp::GetProperty, n.dynamic).getLocal(2).op(AOp::CallProperty, n.mine("unpack"), 2);
    c.op(AOp::SetProperty, n.dynamic);
    c.getLocal(6).pushByte(2).op(AOp::Add).setLocal(6).jump(AOp::Jump, "member");
    c.label("done").getLocal(5).op(AOp::ReturnValue);
    c.label("asIs").getLocal(1).op(AOp::ReturnValue);
    c.label("none").op(AOp::PushNull).op(AOp::ReturnValue);
    return c;
}

// each(list, method, depth): [method(value, depth) for each value of list], method being pack
// (depth 0) or unpack (depth the objects made); an empty list for what is no list. Registers
// 4 and 5: the list made, the index.
Code eachCode(Names &n, const char *method)
{
    Code c;
    c.op(AOp::NewArray, 0).setLocal(4).pushByte(0).setLocal(5);
    c.getLocal(1).op(AOp::GetLex, n.member("Array")).op(AOp::IsTypeLate);
    c.jump(AOp::IfFalse, "done");
    c.label("next").op(AOp::Label);
    c.getLocal(5).getLocal(1).op(AOp::GetProperty, n.member("length")).op(AOp::LessThan);
    c.jump(AOp::IfFalse, "done");
    c.getLocal(4).op(AOp::GetLex, n.self).getLocal(1).getLocal(5).op(AOp::GetProperty, n.dynamic);
    c.getLocal(2).op(AOp::CallProperty, n.mine(method), 2);
    c.op(AOp::CallPropVoid, n.member("push"), 1);
    c.getLocal(5).op(AOp::Increment).setLocal(5).jump(AOp::Jump, "next");
    c.label("done").getLocal(4).op(AOp::ReturnValue);
    return c;
}

// close(); register 1 is the name.
Code closeCode(Names &n)
{
    Code c;
    c.op(AOp::GetLocal0).op(AOp::GetProperty, n.mine("name")).setLocal(1);
    ifNull(c, 1, "closed");
    for (const char *name : { "taken", "conns" }) {
        table(c, n, name);
        c.getLocal(1).op(AOp::DeleteProperty, n.dynamic).op(AOp::Pop);
    }
    c.op(AOp::GetLocal0).op(AOp::PushNull).op(AOp::SetProperty, n.mine("name"));
    c.getLocal(1);
    command(c, n, Command::close);
    c.op(AOp::ReturnVoid);
    c.label("closed");
    raise(c, n, "ArgumentError", 2083,
          QStringLiteral("Close failed because the object is not connected."));
    return c;
}

// callback(kind, a, b, list), which the page calls; registers 5 to 7: the connection, its
// client, the error its method threw.
Code callbackCode(Names &n)
{
    Code c;
    auto when
        = [&](const char *kind, const QString &otherwise) { unless(c, n, 1, kind, otherwise); };
    auto connection = [&](const QString &none) {
        table(c, n, "conns");
        c.getLocal(2).op(AOp::GetProperty, n.dynamic).setLocal(5);
        ifNull(c, 5, none);
    };
    when(Callback::take, "atTaken");
    table(c, n, "outbox");
    c.op(AOp::GetLex, n.self).op(AOp::NewArray, 0).op(AOp::SetProperty, n.mine("outbox"));
    c.op(AOp::ReturnValue);

    c.label("atTaken");
    when(Callback::taken, "atFreed");
    table(c, n, "taken");
    c.getLocal(2).op(AOp::PushTrue).op(AOp::SetProperty, n.dynamic).op(AOp::ReturnVoid);

    c.label("atFreed");
    when(Callback::freed, "atLost");
    table(c, n, "taken");
    c.getLocal(2).op(AOp::DeleteProperty, n.dynamic).op(AOp::Pop).op(AOp::ReturnVoid);

    // Another player took the name first: this connection never held it.
    c.label("atLost");
    when(Callback::lost, "atDeliver");
    connection("end");
    c.getLocal(5).op(AOp::PushNull).op(AOp::SetProperty, n.mine("name"));
    table(c, n, "conns");
    c.getLocal(2).op(AOp::DeleteProperty, n.dynamic).op(AOp::Pop).op(AOp::ReturnVoid);

    // The client's method runs; when it fails, the connection hears of it.
    c.label("atDeliver");
    when(Callback::deliver, "atStatus");
    connection("missed");
    // A connection's own methods are never a message's, however it came.
    ifReserved(c, n, 3, "missed");
    c.getLocal(5).op(AOp::GetProperty, n.member("client")).setLocal(6);
    c.op(AOp::GetLex, n.self).getLocal(4).op(AOp::NewArray, 0);
    c.op(AOp::CallProperty, n.mine("unpackAll"), 2).setLocal(4);
    c.label("call");
    c.getLocal(6).getLocal(3).op(AOp::GetProperty, n.dynamic);
    c.getLocal(6).getLocal(4).op(AOp::CallProperty, n.member("apply"), 2).op(AOp::Pop);
    c.label("called");
    c.op(AOp::PushTrue).op(AOp::ReturnValue);
    c.label("failed");
    c.setLocal(7);
    const int asyncError = n.in("flash.events", "AsyncErrorEvent");
    c.getLocal(5).op(AOp::FindPropStrict, asyncError);
    c.op(AOp::PushString, n.string(QStringLiteral("asyncError"))).op(AOp::PushFalse);
    c.op(AOp::PushFalse);
    c.op(AOp::PushString,
         n.string(QStringLiteral(
             "Error #2095: flash.net.LocalConnection was unable to invoke callback ")));
    c.getLocal(3).op(AOp::Add).op(AOp::PushString, n.string(QStringLiteral("."))).op(AOp::Add);
    c.getLocal(7).op(AOp::ConstructProp, asyncError, 5);
    c.op(AOp::CallPropVoid, n.member("dispatchEvent"), 1);
    c.op(AOp::PushTrue).op(AOp::ReturnValue);
    c.label("missed");
    c.op(AOp::PushFalse).op(AOp::ReturnValue);
    c.onException("call", "called", "failed");

    // The sender of message a hears its level b.
    c.label("atStatus");
    when(Callback::status, "end");
    table(c, n, "sends");
    c.getLocal(2).op(AOp::GetProperty, n.dynamic).setLocal(5);
    table(c, n, "sends");
    c.getLocal(2).op(AOp::DeleteProperty, n.dynamic).op(AOp::Pop);
    ifNull(c, 5, "end");
    const int statusEvent = n.in("flash.events", "StatusEvent");
    c.getLocal(5).op(AOp::FindPropStrict, statusEvent);
    c.op(AOp::PushString, n.string(QStringLiteral("status"))).op(AOp::PushFalse);
    c.op(AOp::PushFalse).op(AOp::PushNull).getLocal(3);
    c.op(AOp::ConstructProp, statusEvent, 5).op(AOp::CallPropVoid, n.member("dispatchEvent"), 1);
    c.label("end");
    c.op(AOp::ReturnVoid);
    return c;
}

// The class's own start: its tables, then the page's callback and "hello".
Code classInitCode(Names &n, const QStringList &held)
{
    Code c;
    for (const char *name : { "taken", "conns", "sends" }) {
        c.op(AOp::GetLocal0).op(AOp::NewObject, 0).op(AOp::SetProperty, n.mine(name));
    }
    // The names others held as the page asked for this movie; the page tells of later ones
    // after "hello".
    for (const QString &name : held) {
        c.op(AOp::GetLocal0).op(AOp::GetProperty, n.mine("taken"));
        c.op(AOp::PushString, n.string(name)).op(AOp::PushTrue).op(AOp::SetProperty, n.dynamic);
    }
    c.op(AOp::GetLocal0).op(AOp::NewArray, 0).op(AOp::SetProperty, n.mine("outbox"));
    c.op(AOp::GetLocal0).pushByte(0).op(AOp::SetProperty, n.mine("next"));
    c.op(AOp::GetLocal0);
    for (const char *method : reservedMethods)
        c.op(AOp::PushString, n.string(QString::fromLatin1(method))).op(AOp::PushTrue);
    c.op(AOp::NewObject, quint32(reservedMethods.size())).op(AOp::SetProperty, n.mine("reserved"));
    // Without the page's callback the class still works within its own player.
    c.label("from");
    c.op(AOp::GetLex, n.in("flash.external", "ExternalInterface"));
    c.op(AOp::PushString, n.string(callbackOf(n.endpoint)));
    c.op(AOp::GetLocal0).op(AOp::GetProperty, n.mine("callback"));
    c.op(AOp::CallPropVoid, n.member("addCallback"), 2);
    c.op(AOp::PushString, n.string(QString::fromLatin1(helloAvm2)));
    command(c, n, Command::hello);
    c.label("to");
    c.op(AOp::ReturnVoid);
    c.label("failed");
    c.op(AOp::Pop).op(AOp::ReturnVoid);
    c.onException("from", "to", "failed");
    return c;
}

} // namespace

QByteArray block(const QString &endpoint, const QStringList &held)
{
    Abc::File file;
    Names n(file, endpoint);
    const int rest = 0x04; // the arguments after the named ones come as an array

    auto method = [&](int count, const Code &code, int locals, quint8 flags = 0, int optional = 0) {
        const int m = file.method(count, flags, optional);
        file.body(m, code, locals);
        return m;
    };
    auto value = [&](quint8 push, int string = 0) {
        Code c;
        if (string)
            c.op(push, quint32(string));
        else
            c.op(push);
        c.op(AOp::ReturnValue);
        return c;
    };
    Code construct;
    construct.op(AOp::GetLocal0).op(AOp::ConstructSuper, 0);
    construct.op(AOp::GetLocal0).op(AOp::GetLocal0).op(AOp::SetProperty, n.member("client"));
    construct.op(AOp::ReturnVoid);
    const int iinit = method(0, construct, 1);
    const int nothing = method(0, Code().op(AOp::ReturnVoid), 2, rest);

    using Abc::Trait::Getter;
    using Abc::Trait::Method;
    using Abc::Trait::Slot;
    const QList<Abc::TraitInfo> instanceTraits {
        { n.member("client"), Slot, 0 },
        { n.mine("name"), Slot, 0 },
        { n.member("connect"), Method, method(1, connectCode(n), 3) },
        { n.member("send"), Method, method(2, sendCode(n), 8, rest) },
        { n.member("close"), Method, method(0, closeCode(n), 2) },
        { n.member("domain"), Getter,
          method(0, value(AOp::PushString, n.string(QStringLiteral("localhost"))), 1) },
        { n.member("allowDomain"), Method, nothing },
        { n.member("allowInsecureDomain"), Method, nothing },
    };
    QList<Abc::TraitInfo> classTraits {
        { n.member("isSupported"), Getter, method(0, value(AOp::PushTrue), 1) },
        { n.mine("callback"), Method, method(4, callbackCode(n), 8, 0, 4) },
        { n.mine("carried"), Method, method(2, carriedCode(n), 5) },
        { n.mine("pack"), Method, method(2, packCode(n), 7) },
        { n.mine("unpack"), Method, method(2, unpackCode(n), 7) },
        { n.mine("packAll"), Method, method(2, eachCode(n, "pack"), 6) },
        { n.mine("unpackAll"), Method, method(2, eachCode(n, "unpack"), 6) },
    };
    for (const char *table : { "taken", "conns", "sends", "outbox", "next", "reserved", "budget" })
        classTraits.append({ n.mine(table), Slot, 0 });
    const int cinit = method(0, classInitCode(n, held), 1);
    const int eventDispatcher = n.in("flash.events", "EventDispatcher");
    const int theClass
        = file.defineClass(n.className, eventDispatcher, iinit, instanceTraits, cinit, classTraits);

    // The script defines the class in its package, the way a compiler lays it out.
    Code script;
    script.op(AOp::GetLocal0).op(AOp::PushScope).op(AOp::GetScopeObject, 0);
    script.op(AOp::GetLex, n.member("Object")).op(AOp::PushScope);
    script.op(AOp::GetLex, eventDispatcher).op(AOp::PushScope);
    script.op(AOp::GetLex, eventDispatcher).op(AOp::NewClass, quint32(theClass));
    script.op(AOp::PopScope).op(AOp::PopScope).op(AOp::InitProperty, n.self);
    script.op(AOp::ReturnVoid);
    file.script(method(0, script, 1), { { n.self, Abc::Trait::Class, theClass } });
    return file.bytes();
}

} // namespace StandIn
