#include "windowcommands.h"

#include "commandname.h"
#include "windowhost.h"

WindowCommands::WindowCommands(WindowHost &window)
    : m_window(window)
{
}

void WindowCommands::menuMovieCommand(QStringView command)
{
    if (commandIs(command, u"Close"))
        m_window.closeMainWindow();
    // Minimising waits for the timer, never inside the movie's command; a second "Min" while
    // one is pending neither restarts the interval nor adds a minimise.
    if (commandIs(command, u"Min") && !m_window.isMinimizeTimerActive())
        m_window.startMinimizeTimer();
}

void WindowCommands::minimizeTimerTick()
{
    m_window.minimizeApplication();
    m_window.stopMinimizeTimer();
}

bool WindowCommands::keyDown(int key, Qt::KeyboardModifiers modifiers)
{
    if (key != Qt::Key_F4 || !modifiers.testFlag(Qt::AltModifier))
        return false;
    m_window.closeMainWindow();
    return true;
}

void WindowCommands::dragHandlePressed(Qt::MouseButton button, QPoint pos)
{
    if (button == Qt::LeftButton)
        m_anchor = pos;
}

void WindowCommands::dragHandleMoved(Qt::MouseButtons buttons, QPoint pos)
{
    if (!buttons.testFlag(Qt::LeftButton))
        return;
    // The handle moves with the window, so the pressed point stays under the cursor.
    m_window.moveWindowBy(pos.x() - m_anchor.x(), 0);
    m_window.moveWindowBy(0, pos.y() - m_anchor.y());
}
