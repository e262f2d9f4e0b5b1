#pragma once

// The main window. The layout (Unit1.ui) builds every control and binds each event to a
// handler below; the handlers only call into commands/. The movie players are drawn by one
// Stage above the frame images and below the drag handle.
//
// A movie's command, from the movie to its handler and back, all on the GUI thread:
//   the movie's fscommand -> its runtime element in the stage's page (player/page/stage.js)
//   -> the bridge, in a script world movies cannot reach (player/page/bridge.js)
//   -> Stage (player/stage.cpp), which drops what a replaced movie still said
//   -> the player's FSCommand -> the handler bound to it in Unit1.ui (FlashFSCommand, ...)
//   -> commands/: ScreenSwitch, WindowCommands, SaverCommands (-> picsaver/ for "savePic")
//   -> back through MoviePlayerInterface and WindowHost: players -> Stage -> the page.

#include <savercommands.h>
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

// The main window, set by its constructor before any handler runs.
class TMainForm;
extern TMainForm *MainForm;

class TMainForm : public QWidget, private WindowHost
{
    Q_OBJECT
public:
    explicit TMainForm(QWidget *owner = nullptr);
    ~TMainForm() override;

    // Shows the window once the title strip's movie plays and its first frame is drawn, so that
    // its buttons are there and work from the moment the window is; a title strip that does not
    // come within showWithinMs does not keep the window away.
    void showWhenReady();
    static constexpr int showWithinMs = 3000;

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
    QPoint windowPosition() const override { return pos(); }
    QRect dragHandle() const override;
    QList<QRect> availableAreas() const override;
    bool isMinimizeTimerActive() const override;
    void startMinimizeTimer() override;
    void stopMinimizeTimer() override;

    std::unique_ptr<Ui::TMainForm> m_ui;
    std::unique_ptr<ScreenSwitch> m_screens;
    std::unique_ptr<SaverCommands> m_saver;
    WindowCommands m_windowCommands;
    bool m_closing = false;
    bool m_shown = false; // showWhenReady() showed the window
    bool m_activated = false;
};
