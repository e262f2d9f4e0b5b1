#include "runtime.h"

#include <platform.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace Runtime {

namespace {
QString &configuredDirectory()
{
    static QString dir;
    return dir;
}

// An unsigned LEB128 number; false at the end of the data or past 32 bits.
bool readNumber(QIODevice &in, quint32 &value)
{
    value = 0;
    for (int shift = 0; shift < 35; shift += 7) {
        char byte = 0;
        if (!in.getChar(&byte))
            return false;
        value |= quint32(byte & 0x7f) << shift;
        if (!(byte & 0x80))
            return shift < 28 || quint8(byte) < 0x10;
    }
    return false;
}

// How many features a WebAssembly module says it uses (its "target_features" section);
// -1 when it is no module or says nothing. Only the sections' headers are read.
int featureCount(const QString &path)
{
    QFile file(path);
    char header[8];
    if (!file.open(QIODevice::ReadOnly) || file.read(header, 8) != 8
        || QByteArray(header, 8) != QByteArray("\0asm\x01\0\0\0", 8))
        return -1;
    const QByteArray wanted("target_features");
    char id = 0;
    quint32 size = 0;
    while (file.getChar(&id) && readNumber(file, size)) {
        const qint64 end = file.pos() + size;
        quint32 nameLength = 0;
        if (id == 0 && readNumber(file, nameLength) && nameLength == quint32(wanted.size())
            && file.read(nameLength) == wanted) {
            quint32 count = 0;
            int used = 0;
            for (readNumber(file, count); count > 0 && file.pos() < end; --count) {
                char prefix = 0;
                quint32 length = 0;
                if (!file.getChar(&prefix) || !readNumber(file, length) || !file.skip(length))
                    break;
                used += prefix == '+';
            }
            return used;
        }
        if (end > file.size() || !file.seek(end))
            break;
    }
    return -1;
}
} // namespace

QString directory()
{
    const QString &dir = configuredDirectory();
    return dir.isEmpty() ? QDir(QCoreApplication::applicationDirPath()).filePath("runtime") : dir;
}

void setDirectory(const QString &path)
{
    configuredDirectory() = path;
}

QString extendedBuild()
{
    const QDir dir(directory());
    QString best;
    int most = -1;
    for (const QString &name : dir.entryList({ "*.wasm" }, QDir::Files, QDir::Name)) {
        if (const int count = featureCount(dir.filePath(name)); count > most) {
            most = count;
            best = name;
        }
    }
    return best;
}

QString unavailableReason()
{
    const QDir dir(directory());
    // The runtime picks one of its two WebAssembly builds by feature detection: both must be there.
    if (!QFileInfo(dir.filePath("ruffle.js")).isFile()
        || dir.entryList({ "*.wasm" }, QDir::Files).size() < 2
        || dir.entryList({ "core.ruffle.*.js" }, QDir::Files).isEmpty())
        return QStringLiteral("The movie player could not be created: its runtime files are "
                              "missing from %1")
            .arg(QDir::toNativeSeparators(dir.path()));

    if (!QFileInfo(Platform::engineHelper()).isExecutable())
        return QStringLiteral("The movie player could not be created: the web engine is missing");
    // The engine would end the program at once: with its sandbox on, which keeps a hostile
    // movie away from the system, it refuses to run for the administrator.
    if (Platform::isAdministrator())
        return QStringLiteral("The movie player cannot run as the system administrator (root): "
                              "its sandbox, which keeps the movies away from the system, "
                              "refuses to. Start Quellara as a normal user");
    return QString();
}

} // namespace Runtime
