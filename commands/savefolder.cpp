/*
 * Picks the save folder from permission checks alone, creating nothing.
 */
#include "savefolder.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

SaveFolder SaveFolder::choose(const QString &programDir, const QString &ownFolder,
                              const QString &userFolder)
{
    const QString own = QDir::cleanPath(QDir(programDir).absoluteFilePath(ownFolder));
    const QFileInfo folder(own);
    // Without an own folder, programDir's permission decides: if writable, the own path is
    // returned though absent, with makeWhenNeeded false.
    const bool writable = folder.isDir() ? folder.isWritable() : QFileInfo(programDir).isWritable();
    if (writable || userFolder.isEmpty())
        return { own, false };
    return { QDir::cleanPath(userFolder), true };
}

QString SaveFolder::userFolder(const QString &programName)
{
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    // An empty name would give the pictures folder itself; returning empty makes choose keep the
    // own folder.
    if (pictures.isEmpty() || programName.isEmpty())
        return {};
    return QDir(pictures).filePath(programName);
}
