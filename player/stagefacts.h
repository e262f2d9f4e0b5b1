#pragma once

#include <QByteArray>

// The facts the page's scripts share with the program, defined once on the program's side and
// served to the page as window.stageFacts ("stage-facts.js", loaded before every other script,
// and given to the bridge's script world too). A name the page asks for that is not there
// throws at once, so a rename on either side cannot fail silently. Each concern's words come
// from its own folder (localconnection/protocol.h, sharedobjects/storagepage.h); the stage's
// own are these.
namespace StageFacts {

// The page's functions that the program calls: window.stage[name](...).
namespace Call {
inline constexpr char storage[] = "storage";
inline constexpr char end[] = "end";
inline constexpr char create[] = "create";
inline constexpr char geometry[] = "geometry";
inline constexpr char visible[] = "visible";
inline constexpr char load[] = "load";
inline constexpr char stop[] = "stop";
inline constexpr char remove[] = "remove";
inline constexpr char focus[] = "focus";
inline constexpr char windowSeen[] = "windowSeen";
} // namespace Call

// A player's settings, as Call::create hands them.
namespace Setting {
inline constexpr char windowed[] = "windowed";
inline constexpr char menu[] = "menu";
inline constexpr char disablePopup[] = "disablePopup";
inline constexpr char disableCursor[] = "disableCursor";
inline constexpr char background[] = "background";
inline constexpr char renderer[] = "renderer";
} // namespace Setting

// What the page tells the program: each a slot of the stage's bridge object of this name,
// reached by a DOM event of eventPrefix and the name that the bridge's script forwards.
namespace Said {
inline constexpr char ready[] = "ready";
inline constexpr char command[] = "command";
inline constexpr char panicked[] = "panicked";
inline constexpr char started[] = "started";
inline constexpr char ended[] = "ended";
inline constexpr const char *all[] = { ready, command, panicked, started, ended };
} // namespace Said
inline constexpr char eventPrefix[] = "quellara-";

// What the page asks the shell before it goes on (page/ask.js). sound, with a movie's URL:
// whether the movie, as it was served, may make a sound ("1") or surely makes none ("0").
// start, as the page's own script has run: the calls it carries out first, as a JSON array of
// [call, arguments...], so that its players and their movies need not wait for the bridge.
namespace Ask {
inline constexpr char sound[] = "quellara-sound";
inline constexpr char start[] = "quellara-start";
} // namespace Ask

// Whether the page says what it catches (the build's QUELLARA_PAGE_CONSOLE): StagePage passes
// the page's console on to standard error.
#ifdef QUELLARA_PAGE_CONSOLE
inline constexpr bool pageConsole = true;
#else
inline constexpr bool pageConsole = false;
#endif

QByteArray script();

} // namespace StageFacts
