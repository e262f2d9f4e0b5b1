#pragma once

#include "protocol.h"

#include <swfreader.h>

#include <QByteArray>

#include <functional>

// Prepares a movie file for the window's players before the runtime sees it, so that the
// movie's LocalConnection is the window's. This is placement only; what is placed comes from
// the caller (servedmovie.h):
// - an ActionScript 1 or 2 movie of SWF version 6 or later gets an init script that runs
//   before any of its own code (a DoInitAction in front of its first frame's tags);
// - an ActionScript 3 movie that names flash.net.LocalConnection gets, in front of its first
//   ABC block, a block that defines a stand-in class of that name in a package of its own
//   (protocol.h), and every name of the built-in class in its blocks points at the stand-in.
// Such a movie comes back uncompressed. Everything else (older movies, movies that never name
// the class, anything it cannot read whole) comes back unchanged; a movie that would unpack
// to more than maxLength comes back empty, as no player may have it. The input is hostile:
// every length and count is checked, the output is bounded.
namespace MovieRewriter {

// The largest movie it rewrites or passes on, uncompressed.
inline constexpr qsizetype maxLength = Swf::maxLength;

// An ActionScript 1/2 movie's length, uncompressed, as its header gave it and as it goes on
// with its init script.
struct Lengths
{
    qsizetype original = 0;
    qsizetype rewritten = 0;
};

struct Shims
{
    // The init script's code for an ActionScript 1/2 movie of the given SWF version and lengths,
    // whose size does not depend on the lengths; none for a movie that gets none (an
    // ActionScript 1/2 movie then comes back unchanged).
    std::function<QByteArray(int swfVersion, Lengths lengths)> avm1;
    // The ABC block that defines the stand-in class; none for a movie that may only get the
    // init script (an ActionScript 3 movie then comes back unchanged).
    std::function<QByteArray()> avm2;
    // The package of the stand-in class that the block defines.
    QByteArray package = QByteArray(LocalConnectionProtocol::standInPackage.data(),
                                    LocalConnectionProtocol::standInPackage.size());
};

QByteArray rewrite(const QByteArray &movie, const Shims &shims);

// One ABC block with its names of flash.net.LocalConnection pointed at the stand-in in package;
// unchanged when it has none, and empty when it cannot be read.
QByteArray redirectLocalConnection(const QByteArray &abc,
                                   const QByteArray &package
                                   = QByteArray(LocalConnectionProtocol::standInPackage.data(),
                                                LocalConnectionProtocol::standInPackage.size()));

} // namespace MovieRewriter
