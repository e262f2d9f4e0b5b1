#pragma once

#include <QHash>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QThreadPool>

// The picture-saver movie's "savePic": its argument names a picture and carries its bytes,
// which go into the save folder. Nothing is reported back to the movie.
//
// Pictures are written one after another on a thread of their own, so that neither the window
// nor a movie's saved progress waits behind them. A picture asked for again before its earlier
// version was written is written once, as last asked: the folder ends as it would have, however
// fast a movie asks. What waits is bounded: beyond the bound, a picture of a name not yet
// waiting is not saved. Every picture waiting when the saver goes is written before it is gone.
class SaverCommands
{
public:
    // The most that pictures waiting to be written may hold, in their arguments' characters.
    static constexpr qsizetype maxWaiting = qsizetype(128) * 1024 * 1024;

    // saveFolder is relative to programDir, or absolute; with makeFolder it is made (with the
    // folders above it) as the first picture is written, and never otherwise.
    SaverCommands(QString programDir, QString saveFolder, bool makeFolder = false);
    ~SaverCommands();

    // A command from the picture-saver movie.
    void saverMovieCommand(QStringView command, QStringView args);
    // Waits until every picture asked for so far is written.
    void waitForPictures();

private:
    void writeWaiting();

    const QString m_programDir;
    const QString m_saveFolder;
    const bool m_makeFolder;
    QThreadPool m_writer;
    QMutex m_lock; // guards what follows
    QStringList m_order; // the names waiting, in the order first asked
    QHash<QString, QString> m_waiting; // name to the latest argument asked for it
    qsizetype m_waitingSize = 0;
    bool m_writing = false;
};
