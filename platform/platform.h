#pragma once

#include <QString>

class QFileDevice;

// What differs between the systems the program builds for, in one place: everything else is
// written against Qt alone. Linux is built and tested here; the Windows and macOS branches
// follow those systems' documented interfaces (see the README for what such a build still needs).
namespace Platform {

// Set-up for the process before anything else runs: a write past the user's file-size limit
// fails as a full disk does, instead of ending the program with what it still had to save.
void prepareProcess();

// Whether the program runs as the system's administrator (root), for whom the web engine's
// sandbox refuses to run.
bool isAdministrator();

// The most bytes a file this program writes may hold, as the user's limits say (ulimit -f); -1
// for no limit.
qint64 fileSizeLimit();

// Whether OpenGL here could be a GPU's. On Linux only through a GPU's render node that this
// user may use: without one (a virtual X server, a machine without a GPU driver) it could only
// be a software rasteriser, which is not even loaded then.
bool mayHaveGpu();

// The web engine's helper program, where Qt's own installation of it lies on this system (with
// the system's suffix, or inside the framework's bundle on macOS).
QString engineHelper();

// What was written to the open file reaches the disk; false when the system says it did not.
bool syncFile(QFileDevice &file);
// The folder's entries (a rename into it) reach the disk, where the system can say so.
void syncFolder(const QString &path);

} // namespace Platform
