#include "draghandle.h"

#include <QMouseEvent>

DragHandle::DragHandle(QWidget *parent)
    : QLabel(parent)
{
    // Move events come while no button is held too, as the window system sends them.
    setMouseTracking(true);
}

void DragHandle::mousePressEvent(QMouseEvent *event)
{
    const QPoint at = event->position().toPoint();
    emit MouseDown(this, event->button(), event->modifiers(), at.x(), at.y());
}

void DragHandle::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint at = event->position().toPoint();
    emit MouseMove(this, event->buttons(), event->modifiers(), at.x(), at.y());
}
