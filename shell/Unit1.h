#pragma once

// The main window. The layout (Unit1.ui) builds every control and binds each event to a
// handler below; the handlers only call into commands/ (screen switching, window commands)
// and picsaver/ (savePic). The movie players are drawn by one Stage above the frame images
// and below the drag handle.

#include <screenswitch.h>
#include <windowcommands.h>
#include <windowhost.h>

#include <QWidget>

#include <memory>

class DragHandle;
class MoviePlayer;
class QLabel;
class QTimer;
class WindowedMoviePlayer;
class WindowlessMoviePlayer;

namespace Ui {
class TMainForm;
}

// The program directory: the executable's folder with a trailing separator. Set once by the
// main window's constructor, before any handler runs.
extern QString ProgramDir;

class TMainForm : public QWidget, private WindowHost
{
    Q_OBJECT
public:
    explicit TMainForm(QWidget *owner = nullptr);
    ~TMainForm() override;

    WindowedMoviePlayer *Flash;
    WindowlessMoviePlayer *Flash_Pics_Saver;
    WindowlessMoviePlayer *FlashSystemMenu;
    QTimer *Timer;
    DragHandle *WinMove;
    QLabel *Image1;
    QLabel *Image2;
    QLabel *Image3;
    WindowedMoviePlayer *FlashGame;

signals:
    void OnCreate(QObject *sender);
    void OnKeyDown(QObject *sender, int key, Qt::KeyboardModifiers shift);

public slots:
    void FormCreate(QObject *sender);
    void Flash_Pics_SaverFSCommand(MoviePlayer *sender, const QString &command,
                                   const QString &args);
    void FlashSystemMenuFSCommand(MoviePlayer *sender, const QString &command, const QString &args);
    void TimerTimer();
    void FormKeyDown(QObject *sender, int key, Qt::KeyboardModifiers shift);
    void WinMoveMouseMove(QObject *sender, Qt::MouseButtons buttons, Qt::KeyboardModifiers shift,
                          int x, int y);
    void WinMoveMouseDown(QObject *sender, Qt::MouseButton button, Qt::KeyboardModifiers shift,
                          int x, int y);
    void FlashFSCommand(MoviePlayer *sender, const QString &command, const QString &args);
    void FlashGameFSCommand(MoviePlayer *sender, const QString &command, const QString &args);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // WindowHost
    void processPendingEvents() override;
    void closeMainWindow() override;
    bool isClosing() const override { return m_closing; }
    void minimizeApplication() override;
    void moveWindowBy(int dx, int dy) override;
    bool isMinimizeTimerActive() const override;
    void startMinimizeTimer() override;
    void stopMinimizeTimer() override;

    std::unique_ptr<Ui::TMainForm> m_ui;
    std::unique_ptr<ScreenSwitch> m_screens;
    WindowCommands m_window;
    bool m_closing = false;
    bool m_activated = false;
};

extern TMainForm *MainForm;
