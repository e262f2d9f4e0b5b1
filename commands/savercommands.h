#pragma once

#include <QString>
#include <QStringView>

// The picture-saver movie's "savePic": its argument names a picture and carries its bytes,
// which go into the save folder. Nothing is reported back to the movie.
class SaverCommands
{
public:
    // saveFolder is relative to programDir.
    SaverCommands(QString programDir, QString saveFolder);

    // A command from the picture-saver movie.
    void saverMovieCommand(QStringView command, QStringView args) const;

private:
    const QString m_programDir;
    const QString m_saveFolder;
};
