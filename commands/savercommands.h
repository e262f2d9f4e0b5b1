#pragma once

#include <QString>
#include <QStringView>
#include <QThreadPool>

#include <atomic>

// The picture-saver movie's "savePic": its argument names a picture and carries its bytes,
// which go into the save folder. Nothing is reported back to the movie.
//
// Pictures are written one after another on a thread of their own, so that neither the window
// nor a movie's saved progress waits behind them; what waits to be written is bounded, and a
// picture beyond the bound is not saved. Every picture asked for before the saver goes is
// written before it is gone.
class SaverCommands
{
public:
    // The most that pictures waiting to be written may hold, counted in their arguments' size.
    static constexpr qsizetype maxWaiting = qsizetype(256) * 1024 * 1024;

    // saveFolder is relative to programDir.
    SaverCommands(QString programDir, QString saveFolder);
    ~SaverCommands();

    // A command from the picture-saver movie.
    void saverMovieCommand(QStringView command, QStringView args);
    // Waits until every picture asked for so far is written.
    void waitForPictures();

private:
    const QString m_programDir;
    const QString m_saveFolder;
    QThreadPool m_writer;
    std::atomic<qsizetype> m_waiting { 0 };
};
