#pragma once

#include <QByteArray>
#include <QString>

// Files that are whole or untouched: what the program keeps for the user (a movie's saved
// progress, a picture) replaces the old content only once all of it is on disk.
namespace DurableFile {

// Writes bytes to path through a temporary file that takes the old one's place only when
// every byte was written and synced. False, leaving what was there before, on any failure: a
// full disk, a file-size limit, a failing device, a folder that cannot be written.
bool write(const QString &path, const QByteArray &bytes);

} // namespace DurableFile
