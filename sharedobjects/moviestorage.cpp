#include "moviestorage.h"

#include <durablefile.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

namespace {

QString digest(const QString &text)
{
    // 32 hex digits keep 128 bits of the hash: a short name without separators, whatever the key
    // contains.
    return QString::fromLatin1(
        QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex().left(32));
}

qsizetype sizeOf(const QString &key, const QString &value)
{
    return key.size() + value.size();
}

} // namespace

MovieStorage::MovieStorage(const QString &programFolder, const QString &dataRoot,
                           const QString &legacyRoot)
{
    const QString root = dataRoot.isEmpty()
        ? QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation)
        : dataRoot;
    const QString legacy = legacyRoot.isEmpty()
        ? QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
              .filePath(QStringLiteral("Quellara"))
        : legacyRoot;
    // Two copies of the program keep apart what their movies save, whatever they are called.
    QString canonical = QFileInfo(programFolder).canonicalFilePath();
    if (canonical.isEmpty())
        canonical = QDir::cleanPath(QDir(programFolder).absolutePath());
    const QString key = QStringLiteral("shared-objects/") + digest(canonical);
    m_folder = QDir(root).filePath(key);
    const QString kept = QDir(legacy).filePath(key);
    if (QDir::cleanPath(kept) != QDir::cleanPath(m_folder) && !QFileInfo::exists(m_folder)
        && QFileInfo(kept).isDir())
        m_folder = kept;
    m_programFolder = canonical;
}

QString MovieStorage::fileOf(const QString &key) const
{
    return QDir(m_folder).filePath(digest(key) + QStringLiteral(".json"));
}

QHash<QString, QString> MovieStorage::readAll()
{
    QHash<QString, QString> objects;
    m_sizes.clear();
    m_used = 0;
    const QDir dir(m_folder);
    for (const QFileInfo &entry :
         dir.entryInfoList({ QStringLiteral("*.json") }, QDir::Files | QDir::NoSymLinks)) {
        if (entry.size() > 2 * limit + 1024)
            continue;
        QFile file(entry.filePath());
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QJsonObject object = QJsonDocument::fromJson(file.readAll()).object();
        const QString key = object.value(QStringLiteral("key")).toString();
        const QString value = object.value(QStringLiteral("value")).toString();
        // A file that is not what its name says (copied, edited) is not ours to read.
        if (key.isEmpty() || fileOf(key) != entry.filePath() || objects.contains(key))
            continue;
        objects.insert(key, value);
        m_sizes.insert(key, sizeOf(key, value));
        m_used += sizeOf(key, value);
    }
    return objects;
}

bool MovieStorage::put(const QString &key, const QString &value)
{
    if (key.isEmpty())
        return false;
    const qsizetype used = m_used - m_sizes.value(key) + sizeOf(key, value);
    if (used > limit)
        return false;
    if (!QDir().mkpath(m_folder))
        return false;
    // Nothing is written through a link: the file it names is another's, whoever put it there.
    const QString name = QDir(m_folder).filePath(QStringLiteral("program-folder.txt"));
    if (QFileInfo(name).isSymLink() || QFileInfo(fileOf(key)).isSymLink())
        return false;
    // Which program folder these are, for a user who wants to reset one copy's progress.
    if (!QFileInfo::exists(name))
        DurableFile::write(name, QDir::toNativeSeparators(m_programFolder).toUtf8() + '\n');
    const QJsonObject object { { QStringLiteral("key"), key }, { QStringLiteral("value"), value } };
    if (!DurableFile::write(fileOf(key), QJsonDocument(object).toJson(QJsonDocument::Compact)))
        return false;
    m_used = used;
    m_sizes.insert(key, sizeOf(key, value));
    return true;
}

void MovieStorage::remove(const QString &key)
{
    QFile::remove(fileOf(key));
    // take() yields 0 for an unknown key, leaving the total unchanged.
    m_used -= m_sizes.take(key);
}
