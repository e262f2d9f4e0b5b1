#include "localconnectionshim.h"

#include <abcwriter.h>
#include <movierewriter.h>
#include <swfwriter.h>

#include <functional>

using Swf::Actions;
namespace Op = Swf::Op;

namespace LocalConnectionShim {

namespace {

// Everything the shim keeps lives here, out of the movie's own variables.
const QString state = QStringLiteral("_global.LocalConnection.__quellara");

Actions command(const QString &name, const QString &variable = QString())
{
    return Actions().fscommand(Swf::Text(QString(commandPrefix) + name),
                               variable.isEmpty() ? Swf::Text() : Swf::Text::variable(variable));
}

// Starts a function body: its local q is the shim's state.
Actions body()
{
    return Actions().push("q").get(state).operation(Op::DefineLocal);
}

// Jumps to label unless the variable holds a string.
void unlessString(Actions &a, const QString &variable, const QString &label)
{
    a.get(variable).operation(Op::TypeOf).push("string").operation(Op::StrictEquals);
    a.operation(Op::Not).jumpIf(label);
}

// variable = q.method(args...), the arguments already pushed in reverse order.
void callState(Actions &a, const QString &method, int count)
{
    a.push(count).get("q").push(method).operation(Op::CallMethod);
}

// q.name(name, forSend): the connection name as the registry holds it (lower case, the
// superdomain before names without "_"), or null for a name that cannot be used.
Actions nameFunction()
{
    Actions a;
    // As in the desktop player, only a string names a connection.
    a.get("name").operation(Op::TypeOf).push("string").operation(Op::StrictEquals);
    a.operation(Op::Not).jumpIf("none");
    a.push("s").push(0);
    a.get("name").push(1).push("String").operation(Op::CallFunction);
    a.push("toLowerCase").operation(Op::CallMethod).operation(Op::DefineLocal);
    a.get("s.length").push(0).operation(Op::Equals2).jumpIf("none");
    a.push(":").push(1).get("s").push("indexOf").operation(Op::CallMethod);
    a.push(0).operation(Op::Less2).jumpIf("plain");
    // A name with its domain can be sent to, never taken.
    a.get("forSend").jumpIf("asIs").jump("none");
    a.label("plain");
    a.push(0).push(1).get("s").push("charAt").operation(Op::CallMethod);
    a.push("_").operation(Op::StrictEquals).jumpIf("asIs");
    a.push("localhost:").get("s").operation(Op::StringAdd).operation(Op::Return);
    a.label("asIs").get("s").operation(Op::Return);
    a.label("none").pushNull().operation(Op::Return);
    return a;
}

// q.room -= cost, the cost pushed by cost.
void spend(Actions &a, const std::function<void(Actions &)> &cost)
{
    a.get("q").push("room").get("q.room");
    cost(a);
    a.operation(Op::Subtract).operation(Op::SetMember);
}

// q.copy(v, depth, strip): a deep copy made at send time, as Flash serialises: arrays and
// plain objects copied, clips and functions null, nothing deeper than 64 levels. With strip,
// every string loses its first character (the page's guard against empty and blank strings).
// What it copies is taken from q.room, as the desktop player's encoding would take it (every
// string counted one byte a code unit); once the room is spent it copies no more.
Actions copyFunction()
{
    Actions a = body();
    a.get("q.room").push(0).operation(Op::Less2).jumpIf("none");
    a.push("t").get("v").operation(Op::TypeOf).operation(Op::DefineLocal);
    a.get("t").push("string").operation(Op::StrictEquals).operation(Op::Not).jumpIf("other");
    spend(a, [](Actions &a) { a.push(3).get("v.length").operation(Op::Add2); });
    a.get("strip").operation(Op::Not).jumpIf("asIs");
    a.push(1).push(1).get("v").push("substr").operation(Op::CallMethod).operation(Op::Return);
    a.label("other");
    a.get("t").push("movieclip").operation(Op::StrictEquals).jumpIf("none");
    a.get("t").push("function").operation(Op::StrictEquals).jumpIf("none");
    spend(a, [](Actions &a) { a.push(9); });
    a.get("t").push("object").operation(Op::StrictEquals).operation(Op::Not).jumpIf("asIs");
    a.get("v").pushNull().operation(Op::StrictEquals).jumpIf("asIs");
    a.get("depth").push(64).operation(Op::Less2).operation(Op::Not).jumpIf("none");
    a.push("r").push(0).operation(Op::InitObject).operation(Op::DefineLocal);
    a.get("v").get("Array").operation(Op::InstanceOf).operation(Op::Not).jumpIf("fill");
    a.push("r").push(0).operation(Op::InitArray).operation(Op::SetVariable);
    a.label("fill");
    a.get("v").operation(Op::Enumerate2);
    a.label("next");
    a.operation(Op::PushDuplicate).pushUndefined().operation(Op::StrictEquals).jumpIf("filled");
    a.storeRegister(0).operation(Op::Pop);
    spend(a, [](Actions &a) {
        a.push(2).pushRegister(0).push("length").operation(Op::GetMember).operation(Op::Add2);
    });
    // r[k] = q.copy(v[k], depth + 1, strip); the key is pushed before the call may reuse the
    // register.
    a.get("r").pushRegister(0);
    a.get("strip").get("depth").operation(Op::Increment);
    a.get("v").pushRegister(0).operation(Op::GetMember);
    callState(a, "copy", 3);
    a.operation(Op::SetMember).jump("next");
    a.label("filled").operation(Op::Pop).get("r").operation(Op::Return);
    a.label("asIs").get("v").operation(Op::Return);
    a.label("none").pushNull().operation(Op::Return);
    return a;
}

Actions connectFunction()
{
    Actions a = body();
    // A second connect of one object is refused, as is a name anybody holds.
    a.get("this.__quellaraName").pushUndefined().operation(Op::Equals2);
    a.operation(Op::Not).jumpIf("refuse");
    a.push("n").push(false).get("name");
    callState(a, "name", 2);
    a.operation(Op::DefineLocal);
    unlessString(a, "n", "refuse");
    a.get("q.taken").get("n").operation(Op::GetMember).jumpIf("refuse");
    a.get("q.taken").get("n").push(true).operation(Op::SetMember);
    a.get("q.conns").get("n").get("this").operation(Op::SetMember);
    a.get("this").push("__quellaraName").get("n").operation(Op::SetMember);
    a.raw(command("connect", "n").code());
    a.push(true).operation(Op::Return);
    a.label("refuse").push(false).operation(Op::Return);
    return a;
}

Actions sendFunction()
{
    Actions a = body();
    a.get("arguments.length").push(2).operation(Op::Less2).jumpIf("refuse");
    a.push("n").push(true).get("name");
    callState(a, "name", 2);
    a.operation(Op::DefineLocal);
    unlessString(a, "n", "refuse");
    unlessString(a, "method", "refuse");
    a.get("method.length").push(0).operation(Op::Equals2).jumpIf("refuse");
    a.get("q.reserved").get("method").operation(Op::GetMember).jumpIf("refuse");
    // The arguments after the method, copied now, no more than the desktop player would send.
    a.get("q").push("room").push(LocalConnectionShim::maxArgumentsKB * 1024);
    a.operation(Op::SetMember);
    a.push("list").push(0).operation(Op::InitArray).operation(Op::DefineLocal);
    a.push("i").push(2).operation(Op::DefineLocal);
    a.label("loop");
    a.get("i").get("arguments.length").operation(Op::Less2).operation(Op::Not).jumpIf("copied");
    a.push(false).push(0).get("arguments").get("i").operation(Op::GetMember);
    callState(a, "copy", 3);
    a.push(1).get("list").push("push").operation(Op::CallMethod).operation(Op::Pop);
    a.push("i").get("i").operation(Op::Increment).operation(Op::SetVariable);
    a.jump("loop");
    a.label("copied");
    a.get("q.room").push(0).operation(Op::Less2).jumpIf("refuse");
    a.push("id").get("q.next").operation(Op::DefineLocal);
    a.get("q").push("next").get("id").operation(Op::Increment).operation(Op::SetMember);
    a.get("q.sends").get("id").get("this").operation(Op::SetMember);
    a.get("list").get("method").get("n").get("id").push(4).operation(Op::InitArray);
    a.push(1).get("q.outbox").push("push").operation(Op::CallMethod).operation(Op::Pop);
    a.raw(command("send").code());
    a.push(true).operation(Op::Return);
    a.label("refuse").push(false).operation(Op::Return);
    return a;
}

Actions closeFunction()
{
    Actions a = body();
    a.push("n").get("this.__quellaraName").operation(Op::DefineLocal);
    unlessString(a, "n", "end");
    a.get("q.taken").get("n").operation(Op::Delete).operation(Op::Pop);
    a.get("q.conns").get("n").operation(Op::Delete).operation(Op::Pop);
    a.get("this").push("__quellaraName").pushUndefined().operation(Op::SetMember);
    a.raw(command("close", "n").code());
    a.label("end").pushUndefined().operation(Op::Return);
    return a;
}

// The movie's callback, which the page calls: callback(kind, a, b, list).
Actions callbackFunction()
{
    Actions a = body();
    auto when = [&](const char *kind, const QString &otherwise) {
        a.get("kind").push(kind).operation(Op::StrictEquals).operation(Op::Not).jumpIf(otherwise);
    };
    when("take", "taken");
    a.push("m").get("q.outbox").operation(Op::DefineLocal);
    a.get("q").push("outbox").push(0).operation(Op::InitArray).operation(Op::SetMember);
    a.get("m").operation(Op::Return);

    a.label("taken");
    when("taken", "freed");
    a.get("q.taken").get("a").push(true).operation(Op::SetMember).jump("end");

    a.label("freed");
    when("freed", "lost");
    a.get("q.taken").get("a").operation(Op::Delete).operation(Op::Pop).jump("end");

    a.label("lost");
    when("lost", "deliver");
    a.push("c").get("q.conns").get("a").operation(Op::GetMember).operation(Op::DefineLocal);
    a.get("c").pushUndefined().operation(Op::Equals2).jumpIf("end");
    a.get("c").push("__quellaraName").pushUndefined().operation(Op::SetMember);
    a.get("q.conns").get("a").operation(Op::Delete).operation(Op::Pop).jump("end");

    a.label("deliver");
    when("deliver", "status");
    a.push("c").get("q.conns").get("a").operation(Op::GetMember).operation(Op::DefineLocal);
    a.get("c").pushUndefined().operation(Op::Equals2).jumpIf("missed");
    a.push("f").get("c").get("b").operation(Op::GetMember).operation(Op::DefineLocal);
    a.get("f").operation(Op::TypeOf).push("function").operation(Op::StrictEquals);
    a.operation(Op::Not).jumpIf("missed");
    // f.apply(c, q.copy(list, 0, true)), whatever the page hands over
    a.get("q").push("room").push(1e300).operation(Op::SetMember);
    a.push(true).push(0).get("list");
    callState(a, "copy", 3);
    a.get("c").push(2).get("f").push("apply").operation(Op::CallMethod).operation(Op::Pop);
    a.push(true).operation(Op::Return);
    a.label("missed").push(false).operation(Op::Return);

    a.label("status");
    when("status", "end");
    a.push("s").get("q.sends").get("a").operation(Op::GetMember).operation(Op::DefineLocal);
    a.get("q.sends").get("a").operation(Op::Delete).operation(Op::Pop);
    a.get("s").pushUndefined().operation(Op::Equals2).jumpIf("end");
    a.get("s.onStatus").operation(Op::TypeOf).push("function").operation(Op::StrictEquals);
    a.operation(Op::Not).jumpIf("end");
    a.push("level").get("b").push(1).operation(Op::InitObject);
    a.push(1).get("s").push("onStatus").operation(Op::CallMethod).operation(Op::Pop);

    a.label("end").pushUndefined().operation(Op::Return);
    return a;
}

// ASSetPropFlags(object, names, set, clear)
void setPropFlags(Actions &a, const QString &object, const QString &names, int set, int clear)
{
    a.push(clear).push(set).push(names).get(object).push(4).push("ASSetPropFlags");
    a.operation(Op::CallFunction).operation(Op::Pop);
}

} // namespace

QByteArray avm1(int swfVersion, const QStringList &held)
{
    Actions a;
    // A movie loaded by another shares its globals: the first one's shim serves both.
    a.get(state).pushUndefined().operation(Op::Equals2).operation(Op::Not).jumpIf("end");
    a.get("_global.LocalConnection").push("__quellara").push(0).operation(Op::InitObject);
    a.operation(Op::SetMember);
    for (const char *table : { "taken", "conns", "sends" })
        a.get(state).push(table).push(0).operation(Op::InitObject).operation(Op::SetMember);
    a.get(state).push("outbox").push(0).operation(Op::InitArray).operation(Op::SetMember);
    a.get(state).push("next").push(0).operation(Op::SetMember);
    a.get(state).push("reserved");
    const char *reserved[]
        = { "send", "connect", "close", "allowDomain", "allowInsecureDomain", "domain" };
    for (const char *method : reserved)
        a.push(method).push(true);
    a.push(int(std::size(reserved))).operation(Op::InitObject).operation(Op::SetMember);

    a.get(state).push("name").function(QString(), { "name", "forSend" }, nameFunction());
    a.operation(Op::SetMember);
    a.get(state).push("copy").function(QString(), { "v", "depth", "strip" }, copyFunction());
    a.operation(Op::SetMember);
    const QString prototype = QStringLiteral("_global.LocalConnection.prototype");
    a.get(prototype).push("connect").function(QString(), { "name" }, connectFunction());
    a.operation(Op::SetMember);
    a.get(prototype).push("send").function(QString(), { "name", "method" }, sendFunction());
    a.operation(Op::SetMember);
    a.get(prototype).push("close").function(QString(), {}, closeFunction());
    a.operation(Op::SetMember);
    a.get(prototype).push("domain");
    a.function(QString(), {}, Actions().push("localhost").operation(Op::Return));
    a.operation(Op::SetMember);
    // As the built-in members, none of ours shows in a for..in.
    setPropFlags(a, QStringLiteral("_global.LocalConnection"), QStringLiteral("__quellara"), 1, 0);
    setPropFlags(a, prototype, QStringLiteral("connect,send,close,domain"), 1, 0);

    // Below version 8 the runtime hides _global.flash and ExternalInterface.addCallback (the
    // version 8 flag, 4096); the shim needs them for a moment.
    const QString externalInterface = QStringLiteral("_global.flash.external.ExternalInterface");
    if (swfVersion < 8) {
        setPropFlags(a, QStringLiteral("_global"), QStringLiteral("flash"), 0, 4096);
        setPropFlags(a, externalInterface, QStringLiteral("addCallback"), 0, 4096);
    }
    a.function(QString(), { "kind", "a", "b", "list" }, callbackFunction());
    a.pushNull().push(QString(callbackName)).push(3);
    a.get(externalInterface).push("addCallback");
    a.operation(Op::CallMethod).operation(Op::Pop);
    if (swfVersion < 8) {
        setPropFlags(a, externalInterface, QStringLiteral("addCallback"), 4096, 0);
        setPropFlags(a, QStringLiteral("_global"), QStringLiteral("flash"), 4096, 0);
    }
    a.raw(command("hello").code());
    a.label("end");
    // The names others held as the page asked for this movie come with it, as values that no
    // jump spans; the page tells of later ones after "hello".
    for (const QString &name : held)
        a.get(state + QStringLiteral(".taken")).push(name).push(true).operation(Op::SetMember);
    return a.bytes();
}

} // namespace LocalConnectionShim

namespace LocalConnectionShim {

namespace {

using Abc::Code;
namespace AOp = Abc::Op;

// The names the stand-in class uses, all in one block.
struct Names
{
    explicit Names(Abc::File &f)
        : file(f)
    {
    }
    Abc::File &file;
    const int pub = file.ns(Abc::Ns::Package);
    const int own = file.ns(Abc::Ns::Private, QStringLiteral("quellara.lc:LocalConnection"));
    const int dynamic = file.multinameL(file.nsSet({ pub }));
    const int self = file.qname(file.ns(Abc::Ns::Package, QString(MovieRewriter::standInPackage)),
                                QStringLiteral("LocalConnection"));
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
    c.op(AOp::PushString, n.string(QString(commandPrefix) + QString::fromLatin1(name)));
    c.op(AOp::Swap).op(AOp::CallPropVoid, fscommand, 2);
}

// The stand-in class's table name, on the stack.
void table(Code &c, Names &n, const char *name)
{
    c.op(AOp::GetLex, n.self).op(AOp::GetProperty, n.mine(name));
}

// The name in register reg as the registry holds it: lower case, the superdomain before
// names without "_" and without a domain.
void qualify(Code &c, Names &n, int reg, const QString &done)
{
    c.getLocal(reg).op(AOp::CallProperty, n.member("toLowerCase"), 0).setLocal(reg);
    c.getLocal(reg).op(AOp::PushString, n.string(QStringLiteral(":")));
    c.op(AOp::CallProperty, n.member("indexOf"), 1).pushByte(0).op(AOp::LessThan);
    c.jump(AOp::IfFalse, done);
    c.getLocal(reg).pushByte(0).op(AOp::CallProperty, n.member("charAt"), 1);
    c.op(AOp::PushString, n.string(QStringLiteral("_"))).jump(AOp::IfStrictEq, done);
    c.op(AOp::PushString, n.string(QStringLiteral("localhost:"))).getLocal(reg).op(AOp::Add);
    c.setLocal(reg).label(done);
}

// Jumps to label when register reg holds null or undefined.
void ifNull(Code &c, int reg, const QString &label)
{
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
    command(c, n, "connect");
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

// send(connectionName, methodName, ...arguments); registers 4 to 6: the name, the copy of the
// arguments, the message's id.
Code sendCode(Names &n)
{
    Code c;
    ifNull(c, 1, "nullName");
    ifNull(c, 2, "nullMethod");
    c.getLocal(1).op(AOp::ConvertString).setLocal(4);
    c.getLocal(2).op(AOp::ConvertString).setLocal(2);
    ifEmpty(c, n, 4, "emptyName");
    ifEmpty(c, n, 2, "emptyMethod");
    table(c, n, "reserved");
    c.getLocal(2).op(AOp::GetProperty, n.dynamic).jump(AOp::IfTrue, "invalid");
    qualify(c, n, 4, "qualified");
    // The arguments are copied as they are now, the way they would travel between players.
    const int byteArray = n.in("flash.utils", "ByteArray");
    c.op(AOp::FindPropStrict, byteArray).op(AOp::ConstructProp, byteArray, 0).setLocal(5);
    c.getLocal(5).getLocal(3).op(AOp::CallPropVoid, n.member("writeObject"), 1);
    // As in the desktop player, what a message carries is bounded.
    c.getLocal(5).op(AOp::GetProperty, n.member("length"));
    c.pushByte(LocalConnectionShim::maxArgumentsKB).op(AOp::PushShort, 1024).op(AOp::Multiply);
    c.jump(AOp::IfGreaterThan, "tooLarge");
    c.getLocal(5).pushByte(0).op(AOp::SetProperty, n.member("position"));
    table(c, n, "next");
    c.setLocal(6);
    c.op(AOp::GetLex, n.self).getLocal(6).op(AOp::Increment).op(AOp::SetProperty, n.mine("next"));
    table(c, n, "sends");
    c.getLocal(6).op(AOp::GetLocal0).op(AOp::SetProperty, n.dynamic);
    table(c, n, "outbox");
    c.getLocal(6).getLocal(4).getLocal(2);
    c.getLocal(5).op(AOp::CallProperty, n.member("readObject"), 0);
    c.op(AOp::NewArray, 4).op(AOp::CallPropVoid, n.member("push"), 1);
    c.op(AOp::PushString, n.string(QString()));
    command(c, n, "send");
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
    raise(c, n, "ArgumentError", 2084,
          QStringLiteral("The AMF encoding of the arguments cannot exceed %1K.")
              .arg(LocalConnectionShim::maxArgumentsKB));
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
    command(c, n, "close");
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
    auto when = [&](const char *kind, const QString &otherwise) {
        c.getLocal(1).op(AOp::PushString, n.string(QString::fromLatin1(kind)));
        c.jump(AOp::IfStrictNe, otherwise);
    };
    auto connection = [&](const QString &none) {
        table(c, n, "conns");
        c.getLocal(2).op(AOp::GetProperty, n.dynamic).setLocal(5);
        ifNull(c, 5, none);
    };
    when("take", "taken");
    table(c, n, "outbox");
    c.op(AOp::GetLex, n.self).op(AOp::NewArray, 0).op(AOp::SetProperty, n.mine("outbox"));
    c.op(AOp::ReturnValue);

    c.label("taken");
    when("taken", "freed");
    table(c, n, "taken");
    c.getLocal(2).op(AOp::PushTrue).op(AOp::SetProperty, n.dynamic).op(AOp::ReturnVoid);

    c.label("freed");
    when("freed", "lost");
    table(c, n, "taken");
    c.getLocal(2).op(AOp::DeleteProperty, n.dynamic).op(AOp::Pop).op(AOp::ReturnVoid);

    // Another player took the name first: this connection never held it.
    c.label("lost");
    when("lost", "deliver");
    connection("end");
    c.getLocal(5).op(AOp::PushNull).op(AOp::SetProperty, n.mine("name"));
    table(c, n, "conns");
    c.getLocal(2).op(AOp::DeleteProperty, n.dynamic).op(AOp::Pop).op(AOp::ReturnVoid);

    // The client's method runs; when it fails, the connection hears of it.
    c.label("deliver");
    when("deliver", "status");
    connection("missed");
    c.getLocal(5).op(AOp::GetProperty, n.member("client")).setLocal(6);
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
    c.label("status");
    when("status", "end");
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
    const char *reserved[]
        = { "send", "connect", "close", "allowDomain", "allowInsecureDomain", "domain" };
    for (const char *method : reserved)
        c.op(AOp::PushString, n.string(QString::fromLatin1(method))).op(AOp::PushTrue);
    c.op(AOp::NewObject, quint32(std::size(reserved))).op(AOp::SetProperty, n.mine("reserved"));
    // Without the page's callback the class still works within its own player.
    c.label("from");
    c.op(AOp::GetLex, n.in("flash.external", "ExternalInterface"));
    c.op(AOp::PushString, n.string(QString(callbackName)));
    c.op(AOp::GetLocal0).op(AOp::GetProperty, n.mine("callback"));
    c.op(AOp::CallPropVoid, n.member("addCallback"), 2);
    c.op(AOp::PushString, n.string(QStringLiteral("avm2")));
    command(c, n, "hello");
    c.label("to");
    c.op(AOp::ReturnVoid);
    c.label("failed");
    c.op(AOp::Pop).op(AOp::ReturnVoid);
    c.onException("from", "to", "failed");
    return c;
}

} // namespace

QByteArray avm2(const QStringList &held)
{
    Abc::File file;
    Names n(file);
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
        { n.member("send"), Method, method(2, sendCode(n), 7, rest) },
        { n.member("close"), Method, method(0, closeCode(n), 2) },
        { n.member("domain"), Getter,
          method(0, value(AOp::PushString, n.string(QStringLiteral("localhost"))), 1) },
        { n.member("allowDomain"), Method, nothing },
        { n.member("allowInsecureDomain"), Method, nothing },
    };
    QList<Abc::TraitInfo> classTraits {
        { n.member("isSupported"), Getter, method(0, value(AOp::PushTrue), 1) },
        { n.mine("callback"), Method, method(4, callbackCode(n), 8, 0, 4) },
    };
    for (const char *table : { "taken", "conns", "sends", "outbox", "next", "reserved" })
        classTraits.append({ n.mine(table), Slot, 0 });
    const int cinit = method(0, classInitCode(n, held), 1);
    const int eventDispatcher = n.in("flash.events", "EventDispatcher");
    const int theClass
        = file.defineClass(n.self, eventDispatcher, iinit, instanceTraits, cinit, classTraits);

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

} // namespace LocalConnectionShim
