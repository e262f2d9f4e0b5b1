#include "platform.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDevice>
#include <QFileInfo>
#include <QLibraryInfo>

#include <csignal>

#if defined(Q_OS_UNIX)
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#elif defined(Q_OS_WIN)
#include <io.h>
#endif

namespace Platform {

void prepareProcess()
{
#ifdef SIGXFSZ
    std::signal(SIGXFSZ, SIG_IGN);
#endif
}

bool isAdministrator()
{
#ifdef Q_OS_UNIX
    return ::geteuid() == 0;
#else
    return false; // the engine's sandbox runs for Windows' administrators too
#endif
}

qint64 fileSizeLimit()
{
#ifdef Q_OS_UNIX
    rlimit limit {};
    if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        return qint64(limit.rlim_cur);
#endif
    return -1;
}

bool mayHaveGpu()
{
#if defined(Q_OS_LINUX)
    static const bool may = [] {
        const QDir dri(QStringLiteral("/dev/dri"));
        for (const QString &node : dri.entryList({ QStringLiteral("renderD*") }, QDir::System)) {
            if (::access(QFile::encodeName(dri.filePath(node)).constData(), R_OK | W_OK) == 0)
                return true;
        }
        return false;
    }();
    return may;
#else
    return true; // the OpenGL driver's own name then tells whether it is a GPU's
#endif
}

QString engineHelper()
{
#if defined(Q_OS_MACOS)
    // Inside the framework's bundle, in the application's bundle when deployed, else Qt's own.
    const QString helper
        = QStringLiteral("QtWebEngineCore.framework/Helpers/QtWebEngineProcess.app/Contents/MacOS/"
                         "QtWebEngineProcess");
    const QString bundled = QDir(QCoreApplication::applicationDirPath())
                                .filePath(QStringLiteral("../Frameworks/") + helper);
    if (QFileInfo(bundled).isExecutable())
        return QDir::cleanPath(bundled);
    return QDir(QLibraryInfo::path(QLibraryInfo::LibrariesPath)).filePath(helper);
#elif defined(Q_OS_WIN)
    // Deployed beside the program, else in Qt's own folder of executables.
    const QString name = QStringLiteral("QtWebEngineProcess.exe");
    const QString beside = QDir(QCoreApplication::applicationDirPath()).filePath(name);
    if (QFileInfo(beside).isExecutable())
        return beside;
    return QDir(QLibraryInfo::path(QLibraryInfo::LibraryExecutablesPath)).filePath(name);
#else
    return QDir(QLibraryInfo::path(QLibraryInfo::LibraryExecutablesPath))
        .filePath(QStringLiteral("QtWebEngineProcess"));
#endif
}

bool syncFile(QFileDevice &file)
{
#if defined(Q_OS_UNIX)
    return ::fsync(file.handle()) == 0;
#elif defined(Q_OS_WIN)
    return ::_commit(file.handle()) == 0;
#else
    Q_UNUSED(file);
    return true;
#endif
}

void syncFolder(const QString &path)
{
#ifdef Q_OS_UNIX
    const int folder = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
#else
    Q_UNUSED(path); // NTFS has no handle on a folder's entries to sync
#endif
}

} // namespace Platform
