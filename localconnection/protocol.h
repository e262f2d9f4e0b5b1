#pragma once

#include <QLatin1StringView>

// How a movie's LocalConnection speaks with the page's broker (player/page/localconnection.js),
// which is the one registry of names for every player of the window and carries every message
// between them. The page gets these facts from here too (player/stagefacts.cpp).
//
// Out of a movie, the init script (ActionScript 1/2) or the stand-in class (ActionScript 3) speaks
// through fscommands whose names start with commandPrefix ("hello" once its callback is there,
// "connect" and "close" with the full connection name, "send" with it as each message is sent);
// the page takes them and never passes them on. Into a movie, the page calls the movie's callback
// (callbackName) with a kind and its values: "take" returns the waiting messages as [id, name,
// method, [args]] lists, "taken"/"freed" tell of names others hold, "lost" of a name another
// player held first, "deliver" (name, method, args with every string behind one extra leading
// character) calls the method, "status" (id, level) the sender's onStatus. The stand-in says
// "hello" with the value "avm2": strings into it go as they are.
namespace LocalConnectionProtocol {

inline constexpr QLatin1StringView commandPrefix("quellara.lc.");
inline constexpr QLatin1StringView callbackName("quellaraLC");
// The package of the stand-in class, whose name is LocalConnection as the built-in's.
inline constexpr QLatin1StringView standInPackage("quellara.lc");
// The most a message's arguments may take, encoded as the desktop player sends them: a send
// beyond it is refused (ActionScript 1/2: false; 3: ArgumentError 2084).
inline constexpr int maxArgumentsKB = 40;
// How deep a message's arguments are copied; deeper values arrive as null.
inline constexpr int copyDepth = 64;

} // namespace LocalConnectionProtocol
