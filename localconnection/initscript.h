#pragma once

#include "movierewriter.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// The init script an ActionScript 1/2 movie runs before any of its own code (protocol.h): it
// gives _global.LocalConnection the window's connect, send and close, speaking as the endpoint
// given. A movie it loads shares its globals, and with them the first movie's script and
// endpoint; one loaded by an ActionScript 3 movie has globals, and an endpoint, of its own.
namespace InitScript {

// The script's code (a DoInitAction's) for a movie of this SWF version, which starts knowing
// that the names held are taken. Its getBytesTotal and getBytesLoaded say the movie's original
// length where the runtime would count the rewritten one (the movie is known by that), for every
// movie with a script in one player's globals; its size does not depend on the lengths.
QByteArray code(int swfVersion, const QString &endpoint, const QStringList &held,
                MovieRewriter::Lengths lengths = {});

} // namespace InitScript
