#pragma once

#include <QStringView>

// The program folder's own files, relative to it, "/" between names: the one list of them
// for the window, the demo movies and the install.
namespace ProgramFolder {

// The program's name as its players see it: the demo's, or the game's it was packaged for.
#ifndef QUELLARA_PROGRAM_NAME
#define QUELLARA_PROGRAM_NAME "Quellara"
#endif
inline constexpr QStringView programName = u"" QUELLARA_PROGRAM_NAME;

inline constexpr QStringView menuMovie = u"modules/menu.swf";
inline constexpr QStringView mainMovie = u"modules/quellara.swf";
inline constexpr QStringView gameMovie = u"modules/game.swf";
inline constexpr QStringView saverMovie = u"modules/LCPng.swf";
// Where the picture-saver movie's pictures go, where the folder ships it and its user may write
// it (else SaveFolder picks the user's own pictures folder).
inline constexpr QStringView saveFiles = u"modules/SaveFiles";

} // namespace ProgramFolder
