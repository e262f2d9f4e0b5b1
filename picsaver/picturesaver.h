#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

// Decodes a picture-saver movie's "name;hexdata" and writes the bytes to folder/name.
namespace PictureSaver {

enum class Result {
    Saved,
    NoSeparator, // no ";" in the argument
    RefusedName, // not a plain file name this platform can hold
    RefusedTarget, // the folder is missing, or the target is a link or not a regular file
    WriteFailed, // opening, writing or committing failed; an existing file is untouched
    TooLarge, // more bytes than a picture may have
    DiskNearlyFull, // writing it would leave the file system with less than the reserve
};

// The most bytes a saved picture may have; a larger one is refused.
inline constexpr qsizetype maxPictureBytes = qsizetype(64) * 1024 * 1024;
// The room a save must leave free on the file system.
inline constexpr qint64 diskReserve = qint64(256) * 1024 * 1024;

// The bytes of consecutive two-character groups, most significant digit first. A group reads
// as a base-16 number would: optional leading white space, an optional sign ("-" negates), an
// optional "0x", then hex digits up to the first other character; its lowest 8 bits are the
// byte. An odd tail is a one-character group. Every group yields one byte.
QByteArray decodeHexGroups(QStringView data);

// A single file name with nothing that could reach another folder or name a device, and
// nothing that the file system would read differently (NUL, control characters, lone
// surrogates, names Windows cannot hold as a plain file).
bool isPlainFileName(QStringView name);

// Writes atomically to programDir/folder/<name>: either the whole new content is there
// afterwards, or whatever was there before is. Never creates the folder.
Result save(const QString &programDir, const QString &folder, QStringView args);

} // namespace PictureSaver
