#include "savercommands.h"

#include "commandname.h"

#include <picturesaver.h>

SaverCommands::SaverCommands(QString programDir, QString saveFolder)
    : m_programDir(std::move(programDir))
    , m_saveFolder(std::move(saveFolder))
{
    // One at a time, in the order asked: a later picture of the same name wins.
    m_writer.setMaxThreadCount(1);
    m_writer.setExpiryTimeout(-1);
}

SaverCommands::~SaverCommands()
{
    waitForPictures();
}

void SaverCommands::saverMovieCommand(QStringView command, QStringView args)
{
    // The saver fails silently: whatever the outcome, the movie hears nothing of it.
    if (!commandIs(command, u"savePic"))
        return;
    const qsizetype size = args.size() * qsizetype(sizeof(QChar));
    if (m_waiting.fetch_add(size) + size > maxWaiting) {
        m_waiting -= size;
        return;
    }
    m_writer.start([this, args = args.toString(), size] {
        PictureSaver::save(m_programDir, m_saveFolder, args);
        m_waiting -= size;
    });
}

void SaverCommands::waitForPictures()
{
    m_writer.waitForDone();
}
