#pragma once

#include <QHash>
#include <QString>

// The shared objects (a movie's saved progress) of one program folder, kept on disk for the
// user apart from every other program folder's, as the desktop player keeps them per movie
// path: one file each under the user's data location, never in the program folder. Every
// write is atomic and synced before it returns, so a saved state survives a failed write or
// a program that is killed right after.
class MovieStorage
{
public:
    // The most a program folder's shared objects may hold together (keys and values, in
    // characters); a write beyond it is refused.
    static constexpr qsizetype limit = qsizetype(16) * 1024 * 1024;

    // dataRoot defaults to the user's data location for this program (named for the game). A
    // program folder whose objects are under legacyRoot, and not yet under dataRoot, keeps them
    // where they are: before each game had a data folder of its own, every copy kept its
    // objects under the shell's (legacyRoot defaults to that, in the user's data location).
    explicit MovieStorage(const QString &programFolder, const QString &dataRoot = QString(),
                          const QString &legacyRoot = QString());

    // Every stored object, key to value, as written; unreadable files are skipped.
    QHash<QString, QString> readAll();
    // False, writing nothing, when the value would take the folder past the limit, the file
    // cannot be written, or it or the folder's program-folder.txt is a link; the object's
    // earlier state is then kept.
    bool put(const QString &key, const QString &value);
    void remove(const QString &key);

    // Where this program folder's objects are.
    QString folder() const { return m_folder; }

private:
    QString fileOf(const QString &key) const;

    QString m_folder;
    QString m_programFolder;
    QHash<QString, qsizetype> m_sizes; // what each key holds, for the limit
    qsizetype m_used = 0;
};
