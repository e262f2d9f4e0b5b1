#include "storagepage.h"

#include "moviestorage.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace StoragePage {

QString answer(MovieStorage *storage, const QString &kind, const QString &data)
{
    if (kind == QLatin1StringView(askStore)) {
        // A movie's flush (or its end) waits for this: the object is on disk, or the movie
        // hears that it is not.
        const QJsonArray entry = QJsonDocument::fromJson(data.toUtf8()).array();
        const bool done = entry.size() == 2 && entry[0].isString() && entry[1].isString() && storage
            && storage->put(entry[0].toString(), entry[1].toString());
        return QString::fromLatin1(done ? stored : refused);
    }
    if (kind == QLatin1StringView(askForget)) {
        if (storage)
            storage->remove(data);
        return QString::fromLatin1(forgotten);
    }
    return {};
}

QJsonObject entries(MovieStorage *storage)
{
    QJsonObject saved;
    if (storage) {
        const QHash<QString, QString> objects = storage->readAll();
        for (auto it = objects.cbegin(); it != objects.cend(); ++it)
            saved.insert(it.key(), it.value());
    }
    return saved;
}

QJsonObject pageFacts()
{
    return {
        { "askStore", askStore },
        { "askForget", askForget },
        { "stored", stored },
        // The bound of a program folder's objects, in characters of keys and values.
        { "limit", double(MovieStorage::limit) },
    };
}

} // namespace StoragePage
