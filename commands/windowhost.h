#pragma once

#include <QList>
#include <QPoint>
#include <QRect>

// What the command logic asks of the main window and the application.
class WindowHost
{
public:
    virtual ~WindowHost() = default;

    // Dispatches the events waiting in the GUI thread's queue; other handlers may run inside.
    virtual void processPendingEvents() = 0;
    // Closes the main window, which ends the program once the current handler returns.
    virtual void closeMainWindow() = 0;
    // True once the main window has been closed.
    virtual bool isClosing() const = 0;
    virtual void minimizeApplication() = 0;
    // Moves the main window's top-left corner by (dx, dy) at once.
    virtual void moveWindowBy(int dx, int dy) = 0;
    // The main window's top-left corner on the screens.
    virtual QPoint windowPosition() const = 0;
    // The drag handle, in the window's own coordinates.
    virtual QRect dragHandle() const = 0;
    // The parts of the screens that windows may cover.
    virtual QList<QRect> availableAreas() const = 0;

    // The single-shot-per-request minimise timer.
    virtual bool isMinimizeTimerActive() const = 0;
    virtual void startMinimizeTimer() = 0;
    virtual void stopMinimizeTimer() = 0;
};
