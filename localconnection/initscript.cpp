#include "initscript.h"

#include "protocol.h"

#include <swfwriter.h>

#include <functional>

using Swf::Actions;
namespace Op = Swf::Op;

namespace InitScript {

using namespace LocalConnectionProtocol;

namespace {

// Everything the shim keeps lives here, out of the movie's own variables.
const QString state = QStringLiteral("_global.LocalConnection.__quellara");

Actions command(const QString &endpoint, const char *name, const QString &variable = QString())
{
    return Actions().fscommand(Swf::Text(commandOf(endpoint, name)),
                               variable.isEmpty() ? Swf::Text() : Swf::Text::variable(variable));
}

// Starts a function body: its local q is the shim's state.
Actions body()
{
    return Actions().push("q").get(state).operation(Op::DefineLocal);
}

// Starts the body of one of the state's own functions, which it calls as its methods.
Actions stateBody()
{
    return Actions().push("q").get("this").operation(Op::DefineLocal);
}

// Jumps to label unless the variable holds a string.
void unlessString(Actions &a, const QString &variable, const QString &label)
{
    a.get(variable).operation(Op::TypeOf).push("string").operation(Op::StrictEquals);
    a.operation(Op::Not).jumpIf(label);
}

// Jumps to label when the variable names one of a connection's own methods (the table's own
// true, not whatever an object inherits).
void ifReserved(Actions &a, const QString &variable, const QString &label)
{
    a.get("q.reserved").get(variable).operation(Op::GetMember).push(true);
    a.operation(Op::StrictEquals).jumpIf(label);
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

// The member a send leaves on every object it packs, with the object's index in seen, so that
// an object reached again is known at once (an object that only seems to have it, by a getter or
// __resolve, is not at that index); skipped as its members are packed, and taken off again once
// the message is packed.
const QString seenMark = QStringLiteral("__quellaraSeen");
// The member of a connection that holds its name while connected, hidden from enumeration.
const QString nameMember = QStringLiteral("__quellaraName");

// ASSetPropFlags(object, names, set, clear)
void setPropFlags(Actions &a, const QString &object, const QString &names, int set, int clear)
{
    a.push(clear).push(set).push(names).get(object).push(4).push("ASSetPropFlags");
    a.operation(Op::CallFunction).operation(Op::Pop);
}

// What the packing functions share: their registers and the steps they take.
namespace Packing {
enum : int { q = 1, v, depth, seen, t, i, kind, r, key, x, spent, n, registers };

struct Code
{
    Actions a;
    void member(int object, const char *name)
    {
        a.pushRegister(object).push(name).operation(Op::GetMember);
    }
    void set(int reg) { a.storeRegister(reg).operation(Op::Pop); }
    // The length of the string a register holds: read as a string's member, each read would
    // make the string an object first.
    void length(int reg) { a.pushRegister(reg).operation(Op::StringLength); }
    // q.room -= the cost that cost pushes
    void spend(const std::function<void()> &cost)
    {
        a.pushRegister(q).push("room");
        member(q, "room");
        cost();
        a.operation(Op::Subtract).operation(Op::SetMember);
    }
    // Jumps to label once the room is spent.
    void ifRoomSpent(const QString &label)
    {
        member(q, "room");
        a.push(0).operation(Op::Less2).jumpIf(label);
    }
    // q.composite(value, depth, seen), or one level deeper, pushed
    void composite(int value, bool deeper)
    {
        a.pushRegister(seen).pushRegister(depth);
        if (deeper)
            a.operation(Op::Increment);
        a.pushRegister(value).push(3).pushRegister(q).push("composite").operation(Op::CallMethod);
    }
};
} // namespace Packing

// q.pack(v, depth, seen): v as it travels, made at send time as the desktop player serialises
// it. Strings, numbers, booleans, null and undefined go as they are; display objects as
// undefined; every other value as a pair [kind, content]: "d" a date with its time, "x" an XML
// document or node with its text, "a" an array and "o" any other object (a function too) with
// their members as a list [name, value, name, value, ...] in the order they were packed, and
// "r" with its index in seen an object already packed (a back-link of a graph, or one object
// reached twice), so that graphs arrive as they were. Nothing deeper than copyDepth levels goes
// (null instead). What it packs is taken from q.room, as the desktop player's encoding would
// take it (every string counted one byte a code unit); once the room is spent it packs no more.
Actions packFunction()
{
    using namespace Packing;
    Code c;
    Actions &a = c.a;
    c.ifRoomSpent("none");
    a.pushRegister(v).operation(Op::TypeOf);
    c.set(t);
    a.pushRegister(t).push("string").operation(Op::StrictEquals).operation(Op::Not);
    a.jumpIf("other");
    c.spend([&] {
        a.push(Cost::string);
        c.length(v);
        a.operation(Op::Add2);
    });
    a.jump("asIs");
    a.label("other");
    a.pushRegister(t).push("movieclip").operation(Op::StrictEquals).jumpIf("gone");
    c.spend([&] { a.push(Cost::value); });
    a.pushRegister(t).push("function").operation(Op::StrictEquals).jumpIf("composite");
    a.pushRegister(t).push("object").operation(Op::StrictEquals).operation(Op::Not);
    a.jumpIf("asIs");
    a.pushRegister(v).pushNull().operation(Op::StrictEquals).jumpIf("asIs");
    a.label("composite");
    c.composite(v, false);
    a.operation(Op::Return);
    a.label("asIs").pushRegister(v).operation(Op::Return);
    a.label("gone").pushUndefined().operation(Op::Return);
    a.label("none").pushNull().operation(Op::Return);
    return Actions().fastFunction(3, registers, a);
}

// q.composite(v, depth, seen): an object, array or function v as q.pack packs it, its own cost
// already counted.
Actions compositeFunction()
{
    using namespace Packing;
    Code c;
    Actions &a = c.a;
    c.ifRoomSpent("none");
    a.pushRegister(depth).push(copyDepth).operation(Op::Less2).operation(Op::Not);
    a.jumpIf("none");
    // Packed before: its mark names its index.
    a.pushRegister(v).push(seenMark).operation(Op::GetMember).storeRegister(i);
    a.pushUndefined().operation(Op::StrictEquals).jumpIf("unseen");
    a.pushRegister(seen).pushRegister(i).operation(Op::GetMember).pushRegister(v);
    a.operation(Op::StrictEquals).operation(Op::Not).jumpIf("unseen");
    a.pushRegister(i).push(Kind::reference).push(2).operation(Op::InitArray);
    a.operation(Op::Return);
    a.label("unseen");
    // Most values are plain objects and arrays, known by their prototype at once.
    a.push(Kind::object);
    c.set(kind);
    a.pushRegister(v).push("__proto__").operation(Op::GetMember);
    c.set(i);
    a.pushRegister(i);
    c.member(q, "objectPrototype");
    a.operation(Op::StrictEquals).jumpIf("fresh");
    a.push(Kind::array);
    c.set(kind);
    a.pushRegister(i);
    c.member(q, "arrayPrototype");
    a.operation(Op::StrictEquals).jumpIf("fresh");
    auto ifInstance = [&a](const char *className, const QString &label) {
        a.pushRegister(v).get(QString::fromLatin1(className)).operation(Op::InstanceOf);
        a.jumpIf(label);
    };
    ifInstance("Array", "fresh");
    ifInstance("TextField", "gone");
    ifInstance("Button", "gone");
    ifInstance("Date", "date");
    ifInstance("XMLNode", "xml");
    a.push(Kind::object);
    c.set(kind);
    a.label("fresh");
    c.member(seen, "length");
    c.set(i);
    a.pushRegister(v).push(seenMark).pushRegister(i).operation(Op::SetMember);
    a.pushRegister(seen).pushRegister(i).pushRegister(v).operation(Op::SetMember);
    // r[n++] = each name and packed value in turn
    a.push(0).operation(Op::InitArray);
    c.set(r);
    a.push(0);
    c.set(n);
    // Its members, each name and value in turn; what they take is counted in spent and taken
    // from the room once they are all packed.
    a.push(0);
    c.set(spent);
    a.pushRegister(v).operation(Op::Enumerate2);
    a.label("next");
    a.operation(Op::PushDuplicate).pushUndefined().operation(Op::StrictEquals).jumpIf("filled");
    a.storeRegister(key).push(seenMark).operation(Op::StrictEquals).jumpIf("next");
    a.pushRegister(v).pushRegister(key).operation(Op::GetMember).storeRegister(x);
    a.operation(Op::TypeOf);
    c.set(t);
    a.pushRegister(r).pushRegister(n).pushRegister(key).operation(Op::SetMember);
    a.pushRegister(spent);
    c.length(key);
    a.operation(Op::Add2);
    c.set(spent);
    // r[n + 1] = the value packed, n += 2; plain values need no call.
    a.pushRegister(r).pushRegister(n).operation(Op::Increment);
    a.pushRegister(n).push(2).operation(Op::Add2);
    c.set(n);
    a.pushRegister(t).push("object").operation(Op::StrictEquals).jumpIf("call");
    a.pushRegister(t).push("number").operation(Op::StrictEquals).jumpIf("plain");
    a.pushRegister(t).push("string").operation(Op::StrictEquals).jumpIf("string");
    a.pushRegister(t).push("boolean").operation(Op::StrictEquals).jumpIf("plain");
    a.pushRegister(t).push("undefined").operation(Op::StrictEquals).jumpIf("plain");
    a.pushRegister(t).push("null").operation(Op::StrictEquals).jumpIf("plain");
    a.pushRegister(t).push("function").operation(Op::StrictEquals).jumpIf("call");
    // A clip goes as undefined.
    a.pushRegister(spent).push(Cost::member).operation(Op::Add2);
    c.set(spent);
    a.pushUndefined().operation(Op::SetMember).jump("next");
    a.label("call");
    a.pushRegister(spent).push(Cost::member + Cost::value).operation(Op::Add2);
    c.set(spent);
    c.composite(x, true);
    a.operation(Op::SetMember).jump("next");
    a.label("string");
    a.pushRegister(spent).push(Cost::member + Cost::string).operation(Op::Add2);
    c.length(x);
    a.operation(Op::Add2);
    c.set(spent);
    a.pushRegister(x).operation(Op::SetMember).jump("next");
    a.label("plain");
    a.pushRegister(spent).push(Cost::member + Cost::value).operation(Op::Add2);
    c.set(spent);
    a.pushRegister(x).operation(Op::SetMember).jump("next");
    a.label("filled").operation(Op::Pop);
    c.spend([&] { a.pushRegister(spent); });
    a.pushRegister(r).pushRegister(kind).push(2).operation(Op::InitArray).operation(Op::Return);
    a.label("date");
    a.push(0).pushRegister(v).push("getTime").operation(Op::CallMethod);
    a.push(Kind::date).push(2).operation(Op::InitArray).operation(Op::Return);
    a.label("xml");
    a.push(0).pushRegister(v).push("toString").operation(Op::CallMethod);
    c.set(t);
    c.spend([&] {
        a.push(Cost::string);
        c.length(t);
        a.operation(Op::Add2);
    });
    a.pushRegister(t).push(Kind::xml).push(2).operation(Op::InitArray).operation(Op::Return);
    a.label("gone").pushUndefined().operation(Op::Return);
    a.label("none").pushNull().operation(Op::Return);
    return Actions().fastFunction(3, registers, a);
}

// q.unmark(seen): the marks that packing left come off again.
Actions unmarkFunction()
{
    enum : int { q = 1, seen, i, count, registers };
    Actions a;
    a.push(0).storeRegister(i).operation(Op::Pop);
    a.pushRegister(seen).push("length").operation(Op::GetMember).storeRegister(count);
    a.operation(Op::Pop);
    a.label("next");
    a.pushRegister(i).pushRegister(count);
    a.operation(Op::Less2).operation(Op::Not).jumpIf("done");
    a.pushRegister(seen).pushRegister(i).operation(Op::GetMember).push(seenMark);
    a.operation(Op::Delete).operation(Op::Pop);
    a.pushRegister(i).operation(Op::Increment).storeRegister(i).operation(Op::Pop).jump("next");
    a.label("done");
    return Actions().fastFunction(1, registers, a);
}

// q.unpack(v, made): a value as q.pack made it, as it arrives from the page, whose every string
// carries one extra leading character (its guard against empty and blank strings): the same
// value again, objects made in made in the order they were packed, so that a reference names the
// object it named as it was sent. Anything else is null.
Actions unpackFunction()
{
    Actions a = stateBody();
    auto unmark = [](Actions &a, const QString &variable) {
        a.push(1).push(int(std::size(stringMark) - 1)).get(variable);
        a.push("substr").operation(Op::CallMethod);
    };
    a.push("t").get("v").operation(Op::TypeOf).operation(Op::DefineLocal);
    a.get("t").push("string").operation(Op::StrictEquals).operation(Op::Not).jumpIf("other");
    unmark(a, "v");
    a.operation(Op::Return);
    a.label("other");
    a.get("t").push("object").operation(Op::StrictEquals).operation(Op::Not).jumpIf("asIs");
    a.get("v").pushNull().operation(Op::StrictEquals).jumpIf("asIs");
    a.get("v").get("Array").operation(Op::InstanceOf).operation(Op::Not).jumpIf("none");
    a.get("v.length").push(2).operation(Op::StrictEquals).operation(Op::Not).jumpIf("none");
    a.push("c").get("v").push(1).operation(Op::GetMember).operation(Op::DefineLocal);
    a.push("k").get("v").push(0).operation(Op::GetMember).operation(Op::DefineLocal);
    unlessString(a, "k", "none");
    a.push("k");
    unmark(a, "k");
    a.operation(Op::SetVariable);
    a.get("k")
        .push(Kind::reference)
        .operation(Op::StrictEquals)
        .operation(Op::Not)
        .jumpIf("notRef");
    a.get("c").operation(Op::TypeOf).push("number").operation(Op::StrictEquals);
    a.operation(Op::Not).jumpIf("none");
    a.get("made").get("c").operation(Op::GetMember).operation(Op::Return);
    a.label("notRef");
    a.get("k").push(Kind::date).operation(Op::StrictEquals).operation(Op::Not).jumpIf("notDate");
    a.get("c").push(1).push("Date").operation(Op::NewObject).operation(Op::Return);
    a.label("notDate");
    a.get("k").push(Kind::xml).operation(Op::StrictEquals).jumpIf("xml");
    a.get("k").push(Kind::e4x).operation(Op::StrictEquals).operation(Op::Not).jumpIf("notXml");
    a.label("xml");
    unlessString(a, "c", "none");
    unmark(a, "c");
    a.push(1).push("XML").operation(Op::NewObject).operation(Op::Return);
    a.label("notXml");
    a.get("c").operation(Op::TypeOf).push("object").operation(Op::StrictEquals);
    a.operation(Op::Not).jumpIf("none");
    a.get("c").pushNull().operation(Op::StrictEquals).jumpIf("none");
    a.push("r").push(0).operation(Op::InitObject).operation(Op::DefineLocal);
    a.get("k").push(Kind::object).operation(Op::StrictEquals).jumpIf("made");
    a.get("k").push(Kind::array).operation(Op::StrictEquals).operation(Op::Not).jumpIf("none");
    a.push("r").push(0).operation(Op::InitArray).operation(Op::SetVariable);
    a.label("made");
    a.get("r").push(1).get("made").push("push").operation(Op::CallMethod).operation(Op::Pop);
    // Its members, in the order they were packed: r[name] = q.unpack(value, made).
    a.get("c").get("Array").operation(Op::InstanceOf).operation(Op::Not).jumpIf("filled");
    a.push("j").push(0).operation(Op::DefineLocal);
    a.label("next");
    a.get("j").push(1).operation(Op::Add2).get("c.length").operation(Op::Less2);
    a.operation(Op::Not).jumpIf("filled");
    a.push("key").get("c").get("j").operation(Op::GetMember).operation(Op::DefineLocal);
    unlessString(a, "key", "skip");
    a.get("r");
    unmark(a, "key");
    a.get("made");
    a.get("c").get("j").operation(Op::Increment).operation(Op::GetMember);
    callState(a, "unpack", 2);
    a.operation(Op::SetMember);
    a.label("skip");
    a.push("j").get("j").push(2).operation(Op::Add2).operation(Op::SetVariable).jump("next");
    a.label("filled").get("r").operation(Op::Return);
    a.label("asIs").get("v").operation(Op::Return);
    a.label("none").pushNull().operation(Op::Return);
    return a;
}

// q.carried(v, depth): whether v is made only of what a packed message holds (strings, numbers,
// booleans, null, undefined, and arrays and objects of them), no deeper than a packed message
// goes, within q.budget values all told (a graph that shares its parts is counted for each).
Actions carriedFunction()
{
    Actions a = stateBody();
    a.get("q").push("budget").get("q.budget").operation(Op::Decrement).operation(Op::SetMember);
    a.get("q.budget").push(0).operation(Op::Less2).jumpIf("no");
    a.push("t").get("v").operation(Op::TypeOf).operation(Op::DefineLocal);
    a.get("t").push("object").operation(Op::StrictEquals).jumpIf("object");
    a.get("t").push("function").operation(Op::StrictEquals).jumpIf("no");
    a.get("t").push("movieclip").operation(Op::StrictEquals).jumpIf("no");
    a.push(true).operation(Op::Return);
    a.label("object");
    a.get("v").pushNull().operation(Op::StrictEquals).jumpIf("yes");
    a.get("depth").push(2 * copyDepth + 4).operation(Op::Less2).operation(Op::Not).jumpIf("no");
    a.get("v").operation(Op::Enumerate2);
    a.label("member");
    a.operation(Op::PushDuplicate).pushUndefined().operation(Op::StrictEquals).jumpIf("done");
    a.storeRegister(0).operation(Op::Pop);
    a.get("depth").operation(Op::Increment);
    a.get("v").pushRegister(0).operation(Op::GetMember);
    callState(a, "carried", 2);
    a.jumpIf("member");
    // The rest of the enumeration stays on the stack until its end marker.
    a.label("drop");
    a.pushUndefined().operation(Op::StrictEquals).operation(Op::Not).jumpIf("drop");
    a.label("no").push(false).operation(Op::Return);
    a.label("done").operation(Op::Pop);
    a.label("yes").push(true).operation(Op::Return);
    return a;
}

Actions connectFunction(const QString &endpoint)
{
    Actions a = body();
    // A second connect of one object is refused, as is a name anybody holds.
    a.get("this").push(nameMember).operation(Op::GetMember).pushUndefined().operation(Op::Equals2);
    a.operation(Op::Not).jumpIf("refuse");
    a.push("n").push(false).get("name");
    callState(a, "name", 2);
    a.operation(Op::DefineLocal);
    unlessString(a, "n", "refuse");
    a.get("q.taken").get("n").operation(Op::GetMember).jumpIf("refuse");
    a.get("q.taken").get("n").push(true).operation(Op::SetMember);
    a.get("q.conns").get("n").get("this").operation(Op::SetMember);
    a.get("this").push(nameMember).get("n").operation(Op::SetMember);
    setPropFlags(a, QStringLiteral("this"), nameMember, 1, 0);
    a.raw(command(endpoint, Command::connect, "n").code());
    a.push(true).operation(Op::Return);
    a.label("refuse").push(false).operation(Op::Return);
    return a;
}

// q.within(v, depth, budget): what is left of budget after the members of the object v (at
// depth) and of the objects in it, and so on, each took one, or -1 where they go deeper than a
// message copies (copyDepth), take more than budget or hold a function. The runtime's encoding
// would follow a deeper chain for as long as its stack lasted; such a message, and one of more
// members than could fit within the bound, is packed (and cut) by the script instead. An object
// holding no object is looked into here, without a call.
Actions withinFunction()
{
    enum : int { q = 1, v, depth, budget, key, x, y, registers };
    Actions a;
    auto spend = [&a](const QString &otherwise) {
        a.pushRegister(budget).operation(Op::Decrement).storeRegister(budget);
        a.push(0).operation(Op::Less2).jumpIf(otherwise);
    };
    // Jumps to label when the member key of object is no object (null is none), which goes
    // into into, and to function when it is a function (which the runtime's encoding leaves
    // out, where the desktop player sent an object of its members), its type still pushed.
    auto unlessObject = [&a](int object, int into, const QString &label, const QString &function) {
        a.pushRegister(object).pushRegister(key).operation(Op::GetMember).storeRegister(into);
        a.operation(Op::TypeOf).operation(Op::PushDuplicate).push("function");
        a.operation(Op::StrictEquals).jumpIf(function);
        a.push("object").operation(Op::StrictEquals).operation(Op::Not).jumpIf(label);
        a.pushRegister(into).pushNull().operation(Op::StrictEquals).jumpIf(label);
    };
    // Takes an enumeration's rest off the stack, its end marker too.
    auto drop = [&a](const QString &label) {
        a.label(label).pushUndefined().operation(Op::StrictEquals).operation(Op::Not);
        a.jumpIf(label);
    };
    // Enumerates object's members at label: the next in key, spent from budget, its value in
    // into; to done at the end (the end marker still on the stack), to label again for a value
    // that is no object; overspent to drop, a function to function.
    auto eachMember = [&](int object, int into, const QString &label, const QString &done,
                          const QString &drop, const QString &function) {
        a.pushRegister(object).operation(Op::Enumerate2);
        a.label(label);
        a.operation(Op::PushDuplicate).pushUndefined().operation(Op::StrictEquals).jumpIf(done);
        a.storeRegister(key).operation(Op::Pop);
        spend(drop);
        unlessObject(object, into, label, function);
    };
    a.pushRegister(depth).push(copyDepth).operation(Op::Less2).operation(Op::Not).jumpIf("no");
    eachMember(v, x, "next", "yes", "dropOne", "functionOne");
    eachMember(x, y, "inner", "leaf", "dropTwo", "functionTwo");
    drop("dropInner");
    a.pushRegister(budget).pushRegister(depth).operation(Op::Increment).pushRegister(x);
    a.push(3).pushRegister(q).push("within").operation(Op::CallMethod).storeRegister(budget);
    a.push(0).operation(Op::Less2).jumpIf("dropOne").jump("next");
    a.label("leaf").operation(Op::Pop).jump("next");
    a.label("functionOne").operation(Op::Pop).jump("dropOne");
    a.label("functionTwo").operation(Op::Pop);
    drop("dropTwo");
    drop("dropOne");
    a.label("no").push(-1).operation(Op::Return);
    a.label("yes").operation(Op::Pop).pushRegister(budget).operation(Op::Return);
    return Actions().fastFunction(3, registers, a);
}

Actions sendFunction(const QString &endpoint)
{
    Actions a = body();
    a.get("arguments.length").push(2).operation(Op::Less2).jumpIf("refuse");
    a.push("n").push(true).get("name");
    callState(a, "name", 2);
    a.operation(Op::DefineLocal);
    unlessString(a, "n", "refuse");
    unlessString(a, "method", "refuse");
    a.get("method.length").push(0).operation(Op::Equals2).jumpIf("refuse");
    ifReserved(a, "method", "refuse");
    // The arguments after the method go now, encoded by the runtime as the desktop player
    // encoded them where they hold objects: the send object's flush hands them to the page
    // (sendObjectName), which refuses them past the desktop player's bound, and nothing of them
    // stays in the movie.
    a.push("list").push(0).operation(Op::InitArray).operation(Op::DefineLocal);
    a.push("i").push(2).operation(Op::DefineLocal);
    a.get("q.so").pushUndefined().operation(Op::Equals2).jumpIf("pack");
    // Every member of an object in a message takes 3 bytes or more.
    a.push("left").push(maxArgumentsKB * 1024 / 3).operation(Op::DefineLocal);
    a.push("objects").push(false).operation(Op::DefineLocal);
    a.label("take");
    a.get("i").get("arguments.length").operation(Op::Less2).operation(Op::Not).jumpIf("taken");
    a.push("v").get("arguments").get("i").operation(Op::GetMember).operation(Op::DefineLocal);
    // The flush leaves functions out; the desktop player sent one as an object of its members.
    a.get("v").operation(Op::TypeOf).push("function").operation(Op::StrictEquals);
    a.operation(Op::Not).jumpIf("put");
    a.push("o").push(0).operation(Op::InitObject).operation(Op::DefineLocal);
    a.get("v").operation(Op::Enumerate2);
    a.label("member");
    a.operation(Op::PushDuplicate).pushUndefined().operation(Op::StrictEquals).jumpIf("members");
    a.storeRegister(0).operation(Op::Pop);
    a.get("o").pushRegister(0).get("v").pushRegister(0).operation(Op::GetMember);
    a.operation(Op::SetMember).jump("member");
    a.label("members").operation(Op::Pop);
    a.push("v").get("o").operation(Op::SetVariable);
    a.label("put");
    a.get("v").operation(Op::TypeOf).push("object").operation(Op::StrictEquals).operation(Op::Not);
    a.jumpIf("keep");
    a.get("v").pushNull().operation(Op::StrictEquals).jumpIf("keep");
    a.push("objects").push(true).operation(Op::SetVariable);
    a.push("left").get("left").push(0).get("v").push(3).get("q").push("within");
    a.operation(Op::CallMethod).operation(Op::SetVariable);
    a.get("left").push(0).operation(Op::Less2).operation(Op::Not).jumpIf("keep");
    a.jump("plain");
    a.label("keep");
    a.get("list").get("list.length").get("v").operation(Op::SetMember);
    a.push("i").get("i").operation(Op::Increment).operation(Op::SetVariable);
    a.jump("take");
    a.label("taken");
    // Plain values (strings, numbers, booleans, null, undefined) need no encoding: a message of
    // only those is packed here, which costs less.
    a.get("objects").operation(Op::Not).jumpIf("plain");
    a.get("q.sent").push("m").get("list").operation(Op::SetMember);
    a.push("flushed").push(0).get("q.so").push("flush").operation(Op::CallMethod);
    a.operation(Op::DefineLocal);
    a.get("q.sent").push("m").operation(Op::Delete).operation(Op::Pop);
    a.get("flushed").push(true).operation(Op::StrictEquals).operation(Op::Not).jumpIf("refuse");
    a.push("list").pushNull().operation(Op::SetVariable).jump("queue");
    a.label("plain");
    a.push("i").push(2).operation(Op::SetVariable);
    a.push("list").push(0).operation(Op::InitArray).operation(Op::SetVariable);
    // Without a send object, copied here, no more than the desktop player would send.
    a.label("pack");
    a.get("q").push("room").push(maxArgumentsKB * 1024);
    a.operation(Op::SetMember);
    a.push("seen").push(0).operation(Op::InitArray).operation(Op::DefineLocal);
    a.label("loop");
    a.get("i").get("arguments.length").operation(Op::Less2).operation(Op::Not).jumpIf("copied");
    a.get("seen").push(0).get("arguments").get("i").operation(Op::GetMember);
    callState(a, "pack", 3);
    a.push(1).get("list").push("push").operation(Op::CallMethod).operation(Op::Pop);
    a.push("i").get("i").operation(Op::Increment).operation(Op::SetVariable);
    a.jump("loop");
    a.label("copied");
    a.get("seen");
    callState(a, "unmark", 1);
    a.operation(Op::Pop);
    a.get("q.room").push(0).operation(Op::Less2).jumpIf("refuse");
    a.label("queue");
    a.push("id").get("q.next").operation(Op::DefineLocal);
    a.get("q").push("next").get("id").operation(Op::Increment).operation(Op::SetMember);
    a.get("q.sends").get("id").get("this").operation(Op::SetMember);
    a.get("list").get("method").get("n").get("id").push(4).operation(Op::InitArray);
    a.push(1).get("q.outbox").push("push").operation(Op::CallMethod).operation(Op::Pop);
    // The page decides now, as the desktop player does, whether anybody holds the name: a
    // connection made after the send does not receive it.
    a.raw(command(endpoint, Command::send, "n").code());
    a.push(true).operation(Op::Return);
    a.label("refuse").push(false).operation(Op::Return);
    return a;
}

Actions closeFunction(const QString &endpoint)
{
    Actions a = body();
    a.push("n").get("this." + nameMember + "").operation(Op::DefineLocal);
    unlessString(a, "n", "end");
    a.get("q.taken").get("n").operation(Op::Delete).operation(Op::Pop);
    a.get("q.conns").get("n").operation(Op::Delete).operation(Op::Pop);
    a.get("this").push(nameMember).operation(Op::Delete).operation(Op::Pop);
    a.raw(command(endpoint, Command::close, "n").code());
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
    when(Callback::take, "atTaken");
    a.push("m").get("q.outbox").operation(Op::DefineLocal);
    a.get("q").push("outbox").push(0).operation(Op::InitArray).operation(Op::SetMember);
    // Only what a message can carry leaves the movie: the outbox is the movie's to fill too,
    // and a value that holds itself, or goes deeper than any packed value, would not come back
    // out of the runtime. Such a message is refused: the sender hears "error".
    a.get("m").get("Array").operation(Op::InstanceOf).jumpIf("checkAll");
    a.push(0).operation(Op::InitArray).operation(Op::Return);
    a.label("checkAll").push("i").push(0).operation(Op::DefineLocal);
    a.label("check");
    a.get("i").get("m.length").operation(Op::Less2).operation(Op::Not).jumpIf("checked");
    a.get("q").push("budget").push(maxArgumentsKB * 1024).operation(Op::SetMember);
    a.push(0).get("m").get("i").operation(Op::GetMember);
    callState(a, "carried", 2);
    a.jumpIf("next");
    a.get("m").get("i");
    a.pushNull().pushNull().pushNull();
    a.get("m").get("i").operation(Op::GetMember).push(0).operation(Op::GetMember);
    a.push(4).operation(Op::InitArray).operation(Op::SetMember);
    a.label("next").push("i").get("i").operation(Op::Increment).operation(Op::SetVariable);
    a.jump("check");
    a.label("checked").get("m").operation(Op::Return);

    a.label("atTaken");
    when(Callback::taken, "atFreed");
    a.get("q.taken").get("a").push(true).operation(Op::SetMember).jump("end");

    a.label("atFreed");
    when(Callback::freed, "atLost");
    a.get("q.taken").get("a").operation(Op::Delete).operation(Op::Pop).jump("end");

    a.label("atLost");
    when(Callback::lost, "atDeliver");
    a.push("c").get("q.conns").get("a").operation(Op::GetMember).operation(Op::DefineLocal);
    a.get("c").pushUndefined().operation(Op::Equals2).jumpIf("end");
    a.get("c").push(nameMember).operation(Op::Delete).operation(Op::Pop);
    a.get("q.conns").get("a").operation(Op::Delete).operation(Op::Pop).jump("end");

    a.label("atDeliver");
    when(Callback::deliver, "atStatus");
    a.push("c").get("q.conns").get("a").operation(Op::GetMember).operation(Op::DefineLocal);
    a.get("c").pushUndefined().operation(Op::Equals2).jumpIf("missed");
    // A connection's own methods are never a message's, however it came.
    unlessString(a, "b", "missed");
    ifReserved(a, "b", "missed");
    a.push("f").get("c").get("b").operation(Op::GetMember).operation(Op::DefineLocal);
    a.get("f").operation(Op::TypeOf).push("function").operation(Op::StrictEquals);
    a.operation(Op::Not).jumpIf("missed");
    // f.apply(c, [q.unpack(list[i], made) for each i]), whatever the page hands over
    a.get("list").get("Array").operation(Op::InstanceOf).operation(Op::Not).jumpIf("missed");
    a.push("given").push(0).operation(Op::InitArray).operation(Op::DefineLocal);
    a.push("made").push(0).operation(Op::InitArray).operation(Op::DefineLocal);
    a.push("i").push(0).operation(Op::DefineLocal);
    a.label("unpack");
    a.get("i").get("list.length").operation(Op::Less2).operation(Op::Not).jumpIf("unpacked");
    a.get("given").get("i");
    a.get("made").get("list").get("i").operation(Op::GetMember);
    callState(a, "unpack", 2);
    a.operation(Op::SetMember);
    a.push("i").get("i").operation(Op::Increment).operation(Op::SetVariable).jump("unpack");
    a.label("unpacked");
    a.get("given").get("c").push(2).get("f").push("apply").operation(Op::CallMethod);
    a.operation(Op::Pop);
    a.push(true).operation(Op::Return);
    a.label("missed").push(false).operation(Op::Return);

    a.label("atStatus");
    when(Callback::status, "end");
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

// MovieClip.prototype.getBytesTotal: the runtime's, but a movie's original length (its header's)
// for a movie known by its rewritten one.
Actions bytesTotalFunction()
{
    Actions a = body();
    a.push("n").get("this").push(1).get("q.bytesTotal").push("call").operation(Op::CallMethod);
    a.operation(Op::DefineLocal);
    a.push("o").get("q.lengths").get("n").operation(Op::GetMember).operation(Op::DefineLocal);
    a.get("o").pushUndefined().operation(Op::StrictEquals).jumpIf("asIs");
    a.get("o").operation(Op::Return);
    a.label("asIs").get("n").operation(Op::Return);
    return a;
}

// MovieClip.prototype.getBytesLoaded: the runtime's, less what the rewriting added for such a
// movie (its original length once it is all there).
Actions bytesLoadedFunction()
{
    Actions a = body();
    a.push("n").get("this").push(1).get("q.bytesLoaded").push("call").operation(Op::CallMethod);
    a.operation(Op::DefineLocal);
    a.push("t").get("this").push(1).get("q.bytesTotal").push("call").operation(Op::CallMethod);
    a.operation(Op::DefineLocal);
    a.push("o").get("q.lengths").get("t").operation(Op::GetMember).operation(Op::DefineLocal);
    a.get("o").pushUndefined().operation(Op::StrictEquals).jumpIf("asIs");
    a.push("n").get("n").get("t").get("o").operation(Op::Subtract).operation(Op::Subtract);
    a.operation(Op::SetVariable);
    a.get("n").push(0).operation(Op::Less2).operation(Op::Not).jumpIf("asIs");
    a.push(0).operation(Op::Return);
    a.label("asIs").get("n").operation(Op::Return);
    return a;
}

} // namespace

QByteArray code(int swfVersion, const QString &endpoint, const QStringList &held,
                MovieRewriter::Lengths lengths)
{
    // The script's every name and word comes from one pool, made once, not at every use.
    const Actions::Pooling pooling;
    Actions a;
    // Only a player's own movie gets this script (servedmovie.h): a script already in its
    // globals stays as it is.
    a.get(state).pushUndefined().operation(Op::Equals2).operation(Op::Not).jumpIf("end");
    a.get("_global.LocalConnection").push("__quellara").push(0).operation(Op::InitObject);
    a.operation(Op::SetMember);
    for (const char *table : { "taken", "conns", "sends" })
        a.get(state).push(table).push(0).operation(Op::InitObject).operation(Op::SetMember);
    a.get(state).push("outbox").push(0).operation(Op::InitArray).operation(Op::SetMember);
    a.get(state).push("next").push(0).operation(Op::SetMember);
    a.get(state).push("endpoint").push(endpoint).operation(Op::SetMember);
    a.get(state).push("reserved");
    for (const char *method : reservedMethods)
        a.push(method).push(true);
    a.push(int(reservedMethods.size())).operation(Op::InitObject).operation(Op::SetMember);

    a.get(state).push("name").function(QString(), { "name", "forSend" }, nameFunction());
    a.operation(Op::SetMember);
    a.get(state).push("within").raw(withinFunction().code()).operation(Op::SetMember);
    a.get(state).push("pack").raw(packFunction().code()).operation(Op::SetMember);
    a.get(state).push("composite").raw(compositeFunction().code()).operation(Op::SetMember);
    a.get(state).push("unmark").raw(unmarkFunction().code()).operation(Op::SetMember);
    // The shared object whose flush carries a message's arguments to the page, with the
    // runtime's own flush whatever the movie makes of SharedObject later; none where the runtime
    // gives none.
    a.get(state).push("so").push(sendObjectName(endpoint)).push(1);
    a.get("_global.SharedObject").push("getLocal").operation(Op::CallMethod);
    a.operation(Op::SetMember);
    a.get(state + QStringLiteral(".so")).pushNull().operation(Op::StrictEquals).jumpIf("noSo");
    a.get(state).push("sent").get(state + QStringLiteral(".so.data")).operation(Op::SetMember);
    a.get(state + QStringLiteral(".so")).push("flush");
    a.get("_global.SharedObject.prototype.flush").operation(Op::SetMember);
    a.label("noSo");
    a.get(state).push("objectPrototype").get("_global.Object.prototype").operation(Op::SetMember);
    a.get(state).push("arrayPrototype").get("_global.Array.prototype").operation(Op::SetMember);
    a.get(state).push("unpack").function(QString(), { "v", "made" }, unpackFunction());
    a.operation(Op::SetMember);
    a.get(state).push("carried").function(QString(), { "v", "depth" }, carriedFunction());
    a.operation(Op::SetMember);
    const QString prototype = QStringLiteral("_global.LocalConnection.prototype");
    a.get(prototype).push("connect").function(QString(), { "name" }, connectFunction(endpoint));
    a.operation(Op::SetMember);
    a.get(prototype).push("send").function(QString(), { "name", "method" }, sendFunction(endpoint));
    a.operation(Op::SetMember);
    a.get(prototype).push("close").function(QString(), {}, closeFunction(endpoint));
    a.operation(Op::SetMember);
    a.get(prototype).push("domain");
    a.function(QString(), {}, Actions().push("localhost").operation(Op::Return));
    a.operation(Op::SetMember);
    // A movie's length is its own, not the rewritten movie's.
    a.get(state).push("lengths").push(0).operation(Op::InitObject).operation(Op::SetMember);
    const QString clip = QStringLiteral("_global.MovieClip.prototype");
    a.get(state).push("bytesTotal").get(clip + QStringLiteral(".getBytesTotal"));
    a.operation(Op::SetMember);
    a.get(state).push("bytesLoaded").get(clip + QStringLiteral(".getBytesLoaded"));
    a.operation(Op::SetMember);
    a.get(clip).push("getBytesTotal").function(QString(), {}, bytesTotalFunction());
    a.operation(Op::SetMember);
    a.get(clip).push("getBytesLoaded").function(QString(), {}, bytesLoadedFunction());
    a.operation(Op::SetMember);
    setPropFlags(a, clip, QStringLiteral("getBytesTotal,getBytesLoaded"), 1, 0);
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
    a.pushNull().push(callbackOf(endpoint)).push(3);
    a.get(externalInterface).push("addCallback");
    a.operation(Op::CallMethod).operation(Op::Pop);
    if (swfVersion < 8) {
        setPropFlags(a, externalInterface, QStringLiteral("addCallback"), 4096, 0);
        setPropFlags(a, QStringLiteral("_global"), QStringLiteral("flash"), 4096, 0);
    }
    a.raw(command(endpoint, Command::hello).code());
    a.label("end");
    // This movie's lengths, for every movie with a script (a movie loaded into these globals
    // too), as values that no jump spans: doubles, whatever they are.
    a.get(state + QStringLiteral(".lengths")).push(double(lengths.rewritten));
    a.push(double(lengths.original)).operation(Op::SetMember);
    // The names others held as the page asked for this movie come with it, as values that no
    // jump spans; the page tells of later ones after "hello".
    for (const QString &name : held)
        a.get(state + QStringLiteral(".taken")).push(name).push(true).operation(Op::SetMember);
    return pooling.pool() + a.bytes();
}

} // namespace InitScript
