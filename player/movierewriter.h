#pragma once

#include <QByteArray>

#include <functional>

// Prepares a movie file for the window's players before the runtime sees it. An ActionScript 1
// or 2 movie of SWF version 6 or later gets an init script of ours that runs before any of its
// own code (a DoInitAction in front of its first frame's tags), and comes back uncompressed.
// Everything else (older movies, ActionScript 3 movies, anything it cannot read whole) comes
// back unchanged. The input is hostile: every length is checked, the output is bounded.
namespace MovieRewriter {

// The largest movie it rewrites, uncompressed.
inline constexpr qsizetype maxLength = qsizetype(256) * 1024 * 1024;

// The init script's code for a movie of the given SWF version.
using InitScript = std::function<QByteArray(int swfVersion)>;

QByteArray rewrite(const QByteArray &movie, const InitScript &initScript);

} // namespace MovieRewriter
