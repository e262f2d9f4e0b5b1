#include "runtime.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace Runtime {

namespace {
QString &configuredDirectory()
{
    static QString dir;
    return dir;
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

    const QString process = QDir(QLibraryInfo::path(QLibraryInfo::LibraryExecutablesPath))
                                .filePath("QtWebEngineProcess");
    if (!QFileInfo(process).isExecutable())
        return QStringLiteral("The movie player could not be created: the web engine is missing");
#ifdef Q_OS_UNIX
    // The engine would end the program at once: with its sandbox on, which keeps a hostile
    // movie away from the system, it refuses to run for the administrator.
    if (geteuid() == 0)
        return QStringLiteral("The movie player cannot run as the system administrator (root): "
                              "its sandbox, which keeps the movies away from the system, "
                              "refuses to. Start Quellara as a normal user");
#endif
    return QString();
}

} // namespace Runtime
