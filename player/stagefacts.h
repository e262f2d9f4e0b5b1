#pragma once

#include <QByteArray>

// The facts the page's scripts share with the program, defined once on the program's side and
// served to the page as window.stageFacts ("stage-facts.js", loaded before every other script).
// A name the page asks for that is not here throws at once, so a rename cannot fail silently.
namespace StageFacts {

// What the page asks the program before it goes on (page/ask.js): see Stage::answer.
inline constexpr char askStore[] = "quellara-store";
inline constexpr char askForget[] = "quellara-forget";
inline constexpr char askHeld[] = "quellara-held";

QByteArray script();

} // namespace StageFacts
