#pragma once

#include <QJsonObject>
#include <QString>

class MovieStorage;

// What the page's storage (page/storage.js), where the runtime keeps the movies' shared objects,
// asks the program and is told: each change goes to the program's MovieStorage at once, and
// the movie's write waits for the answer.
namespace StoragePage {

// The asks: a write, with [key, value] as JSON, answered stored or refused; a removal, with
// the key, answered forgotten.
inline constexpr char askStore[] = "quellara-store";
inline constexpr char askForget[] = "quellara-forget";
inline constexpr char stored[] = "stored";
inline constexpr char refused[] = "refused";
inline constexpr char forgotten[] = "forgotten";

// The answer to the page's ask of kind, a null string for an ask that is not the storage's. No
// storage refuses every write.
QString answer(MovieStorage *storage, const QString &kind, const QString &data);

// What the page's storage starts with: every stored object, key to value.
QJsonObject entries(MovieStorage *storage);

// The words above and the storage's bound, as the page reads them: window.stageFacts.storage.
QJsonObject pageFacts();

} // namespace StoragePage
