#pragma once

#include <QStringView>

// The program folder's own files, relative to it, "/" between names: the one list of them
// for the window, the demo movies and the install.
namespace ProgramFolder {

inline constexpr QStringView menuMovie = u"modules/menu.swf";
inline constexpr QStringView mainMovie = u"modules/quellara.swf";
inline constexpr QStringView gameMovie = u"modules/game.swf";
inline constexpr QStringView saverMovie = u"modules/LCPng.swf";
// Where the picture-saver movie's pictures go; it exists only if the folder ships it.
inline constexpr QStringView saveFiles = u"modules/SaveFiles";

} // namespace ProgramFolder
