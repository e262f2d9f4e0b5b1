#include "durablefile.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

namespace DurableFile {

namespace {

#ifdef Q_OS_UNIX
// The rename that put the new file in place is on disk too.
void syncFolder(const QString &path)
{
    const int folder
        = ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), O_RDONLY);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
}
#endif

} // namespace

bool write(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // A single large write can come back short with no error on a full disk; write in chunks
    // and treat any shortfall as failure.
    constexpr qsizetype chunk = qsizetype(64) * 1024;
    for (qsizetype done = 0; done < bytes.size();) {
        const qsizetype want = qMin(chunk, bytes.size() - done);
        if (file.write(bytes.constData() + done, want) != want) {
            file.cancelWriting();
            return false;
        }
        done += want;
    }
    // What Qt still buffers (all of a small file) reaches the system here: commit() would flush
    // it itself, but not notice when that fails, and put the cut file in the old one's place.
    if (!file.flush() || file.error() != QFileDevice::NoError) {
        file.cancelWriting();
        return false;
    }
#ifdef Q_OS_UNIX
    // commit() syncs as well, but takes no notice of a sync that fails.
    if (::fsync(file.handle()) != 0) {
        file.cancelWriting();
        return false;
    }
#endif
    if (!file.commit())
        return false;
#ifdef Q_OS_UNIX
    syncFolder(path);
#endif
    return true;
}

} // namespace DurableFile
