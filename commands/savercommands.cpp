#include "savercommands.h"

#include "commandname.h"

#include <picturesaver.h>

#include <QDir>

SaverCommands::SaverCommands(QString programDir, QString saveFolder, bool makeFolder)
    : m_programDir(std::move(programDir))
    , m_saveFolder(std::move(saveFolder))
    , m_makeFolder(makeFolder)
{
    m_writer.setMaxThreadCount(1);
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
    // Without a separator nothing is written, and nothing waits.
    const qsizetype separator = args.indexOf(u';');
    if (separator < 0)
        return;
    const QString name = args.first(separator).toString();
    QMutexLocker locked(&m_lock);
    const auto earlier = m_waiting.find(name);
    if (earlier != m_waiting.end()) {
        // The later picture takes the earlier one's place: what was asked for last is written.
        m_waitingSize += args.size() - earlier->size();
        *earlier = args.toString();
    } else {
        if (m_waitingSize + args.size() > maxWaiting)
            return;
        m_waitingSize += args.size();
        m_order.append(name);
        m_waiting.insert(name, args.toString());
    }
    if (!m_writing) {
        m_writing = true;
        m_writer.start([this] { writeWaiting(); });
    }
}

void SaverCommands::writeWaiting()
{
    for (;;) {
        QString args;
        {
            QMutexLocker locked(&m_lock);
            if (m_order.isEmpty()) {
                m_writing = false;
                return;
            }
            args = m_waiting.take(m_order.takeFirst());
            m_waitingSize -= args.size();
        }
        if (m_makeFolder)
            QDir(m_programDir).mkpath(m_saveFolder);
        PictureSaver::save(m_programDir, m_saveFolder, args);
    }
}

void SaverCommands::waitForPictures()
{
    m_writer.waitForDone();
}
