#pragma once

#include <QString>

// Where the movie runtime's files are, and whether they and the web engine are there.
namespace Runtime {

// The runtime's folder: "runtime" beside the executable unless set otherwise.
QString directory();
void setDirectory(const QString &path);

// The file name of the runtime's WebAssembly build that uses the most of WebAssembly's
// extensions: the one it picks on an engine that has them all. Empty when no build's features
// can be read.
QString extendedBuild();

// An empty string when the runtime and the web engine are usable, else why not.
QString unavailableReason();

} // namespace Runtime
