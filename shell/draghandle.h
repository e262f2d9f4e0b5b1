#pragma once

#include <QLabel>

// A transparent, text-less label that reports its mouse presses and moves in its own
// coordinates. The mouse stays grabbed by it from a press until the release.
class DragHandle : public QLabel
{
    Q_OBJECT
public:
    explicit DragHandle(QWidget *parent = nullptr);

signals:
    void MouseDown(QObject *sender, Qt::MouseButton button, Qt::KeyboardModifiers shift, int x,
                   int y);
    void MouseMove(QObject *sender, Qt::MouseButtons buttons, Qt::KeyboardModifiers shift, int x,
                   int y);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
};
