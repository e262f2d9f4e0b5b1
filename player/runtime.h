#pragma once

#include <QString>

// Where the movie runtime's files are, and whether they and the web engine are there.
namespace Runtime {

// The runtime's folder: "runtime" beside the executable unless set otherwise.
QString directory();
void setDirectory(const QString &path);

// An empty string when the runtime and the web engine are usable, else why not.
QString unavailableReason();

} // namespace Runtime
