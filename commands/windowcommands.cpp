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
    // The handle moves with the window, so the pressed point stays under the cursor; a drag
    // off the screens stops where enough of the handle is left to take it again.
    QPoint at = m_window.windowPosition();
    for (const QPoint step :
         { QPoint(pos.x() - m_anchor.x(), 0), QPoint(0, pos.y() - m_anchor.y()) }) {
        const QPoint to = reachable(at + step);
        m_window.moveWindowBy(to.x() - at.x(), to.y() - at.y());
        at = to;
    }
}

QPoint WindowCommands::reachable(QPoint want) const
{
    const QRect handle = m_window.dragHandle();
    QPoint best = want;
    qint64 bestDistance = -1;
    for (const QRect &area : m_window.availableAreas()) {
        // The window positions at which the handle keeps enough of itself inside area.
        const QRect allowed(QPoint(area.left() - handle.right() + keptOnScreen.width() - 1,
                                   area.top() - handle.bottom() + keptOnScreen.height() - 1),
                            QPoint(area.right() - handle.left() - keptOnScreen.width() + 1,
                                   area.bottom() - handle.top() - keptOnScreen.height() + 1));
        const QPoint nearest(qBound(allowed.left(), want.x(), allowed.right()),
                             qBound(allowed.top(), want.y(), allowed.bottom()));
        const QPoint off = nearest - want;
        const qint64 distance = qint64(off.x()) * off.x() + qint64(off.y()) * off.y();
        if (bestDistance < 0 || distance < bestDistance) {
            best = nearest;
            bestDistance = distance;
        }
    }
    return best;
}
