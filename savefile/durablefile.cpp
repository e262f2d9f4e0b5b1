#include "durablefile.h"

#include <platform.h>

#include <QFileInfo>
#include <QSaveFile>

namespace DurableFile {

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
    // commit() syncs as well, but takes no notice of a sync that fails.
    if (!Platform::syncFile(file)) {
        file.cancelWriting();
        return false;
    }
    if (!file.commit())
        return false;
    // The rename that put the new file in place is on disk too.
    Platform::syncFolder(QFileInfo(path).absolutePath());
    return true;
}

} // namespace DurableFile
