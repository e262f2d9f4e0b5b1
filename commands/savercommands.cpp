#include "savercommands.h"

#include "commandname.h"

#include <picturesaver.h>

SaverCommands::SaverCommands(QString programDir, QString saveFolder)
    : m_programDir(std::move(programDir))
    , m_saveFolder(std::move(saveFolder))
{
}

void SaverCommands::saverMovieCommand(QStringView command, QStringView args) const
{
    // The saver fails silently: whatever the outcome, the movie hears nothing of it.
    if (commandIs(command, u"savePic"))
        PictureSaver::save(m_programDir, m_saveFolder, args);
}
