#pragma once

#include <QPoint>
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

private:
    WindowHost &m_window;
    QPoint m_anchor;
};
