#pragma once

#include <QPoint>
#include <QSize>
#include <QStringView>
#include <Qt>

class WindowHost;

// The menu movie's "Close" and "Min", Alt+F4, and dragging the window by its title strip.
class WindowCommands
{
public:
    explicit WindowCommands(WindowHost &window);

    // A command from the menu movie.
    void menuMovieCommand(QStringView command);
    // The minimise timer's tick: minimise once, then wait for the next "Min".
    void minimizeTimerTick();
    // Alt+F4, whatever else is held, closes the window; true when it did.
    bool keyDown(int key, Qt::KeyboardModifiers modifiers);
    // Mouse events on the drag handle, in its own coordinates.
    void dragHandlePressed(Qt::MouseButton button, QPoint pos);
    void dragHandleMoved(Qt::MouseButtons buttons, QPoint pos);

    QPoint dragAnchor() const { return m_anchor; }

    // How much of the drag handle a drag leaves on the screens, so that it can be taken again.
    static constexpr QSize keptOnScreen { 48, 24 };

private:
    // The nearest position to want at which enough of the handle lies on a screen.
    QPoint reachable(QPoint want) const;

    WindowHost &m_window;
    QPoint m_anchor;
};
