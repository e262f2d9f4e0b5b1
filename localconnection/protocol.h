#pragma once

#include <QLatin1StringView>

#include <array>

class QJsonObject;

// How a movie's LocalConnection speaks with the page's broker (page/broker.js), which is the one
// registry of names for every player of the window and carries every message between them.
// Every word here is the only definition of it: the init script and the stand-in are written
// with these, and the page gets them with the stage's facts (pageFacts).
//
// Every movie served, a player's own or one that a movie loads, is an endpoint of the registry:
// it is given a key of its own as it is served (newEndpoint), which nobody can guess, so that two
// movies in one player never take each other's messages.
//
// Out of a movie, the init script (ActionScript 1/2) or the stand-in class (ActionScript 3) speaks
// through fscommands named commandPrefix, its key, "." and a word ("hello" once its callback is
// there, "connect" and "close" with the full connection name, "send" with it as each message is
// sent); the page takes them and never passes them on. Into a movie, the page calls the movie's
// callback (callbackName and its key) with a kind and its values: "take" returns the waiting
// messages as [id, name, method, [args]] lists (from ActionScript 1/2 null for args that came
// through its send object as the message was sent), "taken"/"freed" tell of names others hold,
// "lost" of a name another movie held first, "deliver" (name, method, args with every string behind
// stringMark) calls the method, "status" (id, level) the sender's onStatus. The stand-in says
// "hello" with the value helloAvm2: strings into it go as they are.
namespace LocalConnectionProtocol {

inline constexpr QLatin1StringView commandPrefix("quellara.lc.");
inline constexpr QLatin1StringView callbackName("quellaraLC");
// The stand-in class of a movie is LocalConnection in a package of its own, standInPackage, "."
// and its key: a movie that another loads into a domain of its own, or a child of its loader's,
// whose class of one name would be its loader's, keeps its own.
inline constexpr QLatin1StringView standInPackage("quellara.lc");

// 128 random bits in hexadecimal, which nobody can guess.
QString unguessable();
// A new endpoint's key: letters and digits.
QString newEndpoint();
QString commandOf(const QString &endpoint, const char *word);
QString callbackOf(const QString &endpoint);
QString packageOf(const QString &endpoint);
// The shared object through which an ActionScript 1/2 movie's init script hands the page a
// message's arguments: sendObjectPrefix and its key. Its flush writes them, encoded by the
// runtime as the desktop player encoded them (AMF 0), to the page's storage, which gives them to
// the broker at once and keeps nothing of them; a flush past maxArgumentsKB is refused. A movie
// that has no shared objects (the runtime cannot read its address: one that an ActionScript 3
// movie loaded by a relative one) packs the arguments itself instead, into its message.
inline constexpr QLatin1StringView sendObjectPrefix("quellaraSend");
QString sendObjectName(const QString &endpoint);

// What a movie's code says to the page, after commandPrefix.
namespace Command {
inline constexpr char hello[] = "hello";
inline constexpr char connect[] = "connect";
inline constexpr char close[] = "close";
inline constexpr char send[] = "send";
} // namespace Command
// What an ActionScript 3 movie says with hello.
inline constexpr char helloAvm2[] = "avm2";

// What the page calls a movie's callback with, first.
namespace Callback {
inline constexpr char take[] = "take";
inline constexpr char taken[] = "taken";
inline constexpr char freed[] = "freed";
inline constexpr char lost[] = "lost";
inline constexpr char deliver[] = "deliver";
inline constexpr char status[] = "status";
} // namespace Callback
// The levels a sender hears with Callback::status.
inline constexpr char levelStatus[] = "status";
inline constexpr char levelError[] = "error";

// How a sender's shim packs what is not a string, number, boolean, null or undefined, and the
// receiver's unpacks it: a pair [kind, content].
namespace Kind {
inline constexpr char array[] = "a"; // its members: [name, value, name, value, ...]
inline constexpr char object[] = "o"; // the same
inline constexpr char date[] = "d"; // its time in ms
inline constexpr char xml[] = "x"; // an XML document's text (ActionScript 1/2 XML, XMLDocument)
inline constexpr char e4x[] = "e"; // the text of ActionScript 3's XML or XMLList
inline constexpr char bytes[] = "b"; // a ByteArray's bytes, a list of numbers
inline constexpr char reference[] = "r"; // the index of an object packed before
} // namespace Kind

// Every string into an ActionScript 1/2 movie comes behind this one extra leading character:
// older movies would otherwise receive "" and blank strings as "null".
inline constexpr char stringMark[] = "\x01";

// Methods a message may not name: a connection's own.
inline constexpr std::array<const char *, 6> reservedMethods
    = { "send", "connect", "close", "allowDomain", "allowInsecureDomain", "domain" };

// The most a message's arguments may take, encoded as the desktop player sends them: a send
// beyond it is refused (ActionScript 1/2: false; 3: ArgumentError 2084).
inline constexpr int maxArgumentsKB = 40;
// How an ActionScript 1/2 sender without a send object counts that encoding (the stand-in has
// the runtime's own): a string takes stringCost plus one byte a code unit, any other value
// valueCost, and every member of an object memberCost plus its name's length besides its value.
namespace Cost {
inline constexpr int string = 3;
inline constexpr int value = 9;
inline constexpr int member = 2;
} // namespace Cost
// How deep a message's arguments are copied; deeper values arrive as null.
inline constexpr int copyDepth = 64;

// Every word above, and what a movie being served needs (servedmovie.h), as the page reads them:
// window.stageFacts.localConnection.
QJsonObject pageFacts();

} // namespace LocalConnectionProtocol
