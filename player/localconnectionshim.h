#pragma once

#include <QByteArray>
#include <QLatin1StringView>
#include <QStringList>

// What a movie runs to see the window's LocalConnection instead of its own player's: the
// stage's page is the one registry of names for every player of the window, and carries
// every message between them.
//
// Out of a movie, the shim speaks through fscommands whose names start with commandPrefix
// ("hello" once its callback is there, "connect" and "close" with the full connection name,
// "send" when messages wait); the page takes them and never passes them on. Into a movie, the page
// calls the movie's callback (callbackName) with a kind and its values: "take" returns the waiting
// messages as [id, name, method, [args]] lists, "taken"/"freed" tell of names others hold, "lost"
// of a name another player held first, "deliver" (name, method, args with every string behind one
// extra leading character) calls the method, "status" (id, level) the sender's onStatus.
namespace LocalConnectionShim {

inline constexpr QLatin1StringView commandPrefix("quellara.lc.");
inline constexpr QLatin1StringView callbackName("quellaraLC");
// The most a message's arguments may take, encoded as the desktop player sends them: a send
// beyond it is refused (ActionScript 1/2: false; 3: ArgumentError 2084).
inline constexpr int maxArgumentsKB = 40;
// The AVM1 init script (a DoInitAction's code) for a movie of this SWF version, which starts
// knowing that the names held are taken.
QByteArray avm1(int swfVersion, const QStringList &held);

// The ABC block that defines the stand-in LocalConnection class for ActionScript 3 movies: the
// same commands and callback, its "hello" with the value "avm2" (strings into it go as they
// are), the desktop player's errors and events.
QByteArray avm2(const QStringList &held);

} // namespace LocalConnectionShim
