#include "Unit1.h"

#include "draghandle.h"
#include "errorbox.h"
#include "programfolder.h"
#include "ui_Unit1.h"

#include <movieplayer.h>
#include <savefolder.h>
#include <stage.h>
#include <stageserver.h>

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QKeyEvent>
#include <QScreen>
#include <QTimer>
#include <QUrl>

QString ProgramDir;
TMainForm *MainForm = nullptr;

namespace {
QString programPath(QStringView relative)
{
    return QDir(ProgramDir).filePath(relative.toString());
}
} // namespace

TMainForm::TMainForm(QWidget *owner)
    : QWidget(owner)
    , m_ui(std::make_unique<Ui::TMainForm>())
    , m_windowCommands(*this)
{
    MainForm = this;
    Q_INIT_RESOURCE(frames);
    m_ui->setupUi(this);
    // The caption is the program's name: the demo's, or that of the game it was packaged for.
    setWindowTitle(ProgramFolder::programName.toString());
    Flash = m_ui->Flash;
    Flash_Pics_Saver = m_ui->Flash_Pics_Saver;
    FlashSystemMenu = m_ui->FlashSystemMenu;
    WinMove = m_ui->WinMove;
    Image1 = m_ui->Image1;
    Image2 = m_ui->Image2;
    Image3 = m_ui->Image3;
    FlashGame = m_ui->FlashGame;

    // The timer, which the layout description cannot hold: disabled, 200 ms, TimerTimer.
    Timer = new QTimer(this);
    Timer->setInterval(200);
    connect(Timer, &QTimer::timeout, this, &TMainForm::TimerTimer);

    setWindowFlag(Qt::FramelessWindowHint);
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->geometry().center() - rect().center());

    // The players' stage lies above the frame images; the drag handle above the stage. Players
    // that cannot go on end the program as a failed start does.
    auto *stage = new Stage(this);
    connect(stage, &Stage::failed, this, [this](const QString &reason) {
        // The window goes first: nothing plays in it, and the box is all there is to answer.
        m_shown = true;
        hide();
        ErrorBox::show(reason);
        closeMainWindow();
    });
    // A player whose movie the runtime gave up on reports it; the others play on.
    connect(stage, &Stage::movieFailed, this,
            [](MoviePlayer *, const QString &message) { ErrorBox::show(message); });
    WinMove->raise();
    // Alt+F4 closes the window whichever of its controls has the keyboard focus.
    qApp->installEventFilter(this);

    ProgramDir = QCoreApplication::applicationDirPath() + QDir::separator();
    StageServer::setContentRoot(ProgramDir);
    m_screens = std::make_unique<ScreenSwitch>(*Flash, *FlashGame, static_cast<WindowHost &>(*this),
                                               programPath(ProgramFolder::menuMovie),
                                               programPath(ProgramFolder::gameMovie));
    const SaveFolder pictures
        = SaveFolder::choose(ProgramDir, ProgramFolder::saveFiles.toString(),
                             SaveFolder::userFolder(ProgramFolder::programName.toString()));
    m_saver = std::make_unique<SaverCommands>(ProgramDir, pictures.path, pictures.makeWhenNeeded);
    // The saver's movie learns where its pictures go (its variable saveFolder), to say so.
    Flash_Pics_Saver->setFlashVars(
        QStringLiteral("saveFolder=")
        + QString::fromLatin1(QUrl::toPercentEncoding(QDir::toNativeSeparators(pictures.path))));

    ErrorBox::guard([this] { emit OnCreate(this); });
}

TMainForm::~TMainForm()
{
    if (MainForm == this)
        MainForm = nullptr;
}

void TMainForm::showWhenReady()
{
    // The window is shown off the screen first, where its page draws as a seen page does, and
    // comes onto the screen with the title strip's first frame drawn: it never shows empty, and
    // what it shows answers a click at once. (Shown, a page's first frame takes a refresh or more
    // to reach the screen: the newer engines take a fifth of a second.)
    auto *stage = findChild<Stage *>(QString(), Qt::FindDirectChildrenOnly);
    if (stage) {
        setAttribute(Qt::WA_DontShowOnScreen);
        show();
    }
    // Once only: the window may have gone since (to close), or the title strip started again.
    auto showOnce = [this] {
        if (std::exchange(m_shown, true))
            return;
        if (testAttribute(Qt::WA_DontShowOnScreen)) {
            hide();
            setAttribute(Qt::WA_DontShowOnScreen, false);
        }
        show();
    };
    if (stage) {
        connect(stage, &Stage::movieStarted, this, [this, showOnce](MoviePlayer *player) {
            if (player == FlashSystemMenu)
                showOnce();
        });
    }
    QTimer::singleShot(stage ? showWithinMs : 0, this, showOnce);
}

void TMainForm::FormCreate(QObject *)
{
    FlashSystemMenu->loadMovie(0, programPath(ProgramFolder::menuMovie));
    Flash->setMovie(programPath(ProgramFolder::mainMovie));
    FlashGame->setMovie(programPath(ProgramFolder::gameMovie));
    processPendingEvents();
    Flash_Pics_Saver->loadMovie(0, programPath(ProgramFolder::saverMovie));
}

void TMainForm::Flash_Pics_SaverFSCommand(MoviePlayer *, const QString &command,
                                          const QString &args)
{
    ErrorBox::guard([&] { m_saver->saverMovieCommand(command, args); });
}

void TMainForm::FlashSystemMenuFSCommand(MoviePlayer *, const QString &command, const QString &)
{
    ErrorBox::guard([&] { m_windowCommands.menuMovieCommand(command); });
}

void TMainForm::TimerTimer()
{
    ErrorBox::guard([&] { m_windowCommands.minimizeTimerTick(); });
}

void TMainForm::FormKeyDown(QObject *, int key, Qt::KeyboardModifiers shift)
{
    ErrorBox::guard([&] { m_windowCommands.keyDown(key, shift); });
}

void TMainForm::WinMoveMouseMove(QObject *, Qt::MouseButtons buttons, Qt::KeyboardModifiers, int x,
                                 int y)
{
    ErrorBox::guard([&] { m_windowCommands.dragHandleMoved(buttons, QPoint(x, y)); });
}

void TMainForm::WinMoveMouseDown(QObject *, Qt::MouseButton button, Qt::KeyboardModifiers, int x,
                                 int y)
{
    ErrorBox::guard([&] { m_windowCommands.dragHandlePressed(button, QPoint(x, y)); });
}

void TMainForm::FlashFSCommand(MoviePlayer *, const QString &command, const QString &)
{
    ErrorBox::guard([&] { m_screens->mainMovieCommand(command); });
}

void TMainForm::FlashGameFSCommand(MoviePlayer *, const QString &command, const QString &)
{
    ErrorBox::guard([&] { m_screens->gameMovieCommand(command); });
}

void TMainForm::keyPressEvent(QKeyEvent *event)
{
    emit OnKeyDown(this, event->key(), event->modifiers());
}

bool TMainForm::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress && watched != this && watched->isWidgetType()
        && static_cast<QWidget *>(watched)->window() == this) {
        // The same rule as FormKeyDown's, for keys that a child control would take.
        const auto *key = static_cast<QKeyEvent *>(event);
        if (m_windowCommands.keyDown(key->key(), key->modifiers()))
            return true;
    }
    return QWidget::eventFilter(watched, event);
}

void TMainForm::changeEvent(QEvent *event)
{
    // The first activation gives the keyboard focus to the first control in tab order.
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && !m_activated) {
        m_activated = true;
        Flash->setFocus(Qt::ActiveWindowFocusReason);
    }
    QWidget::changeEvent(event);
}

void TMainForm::closeEvent(QCloseEvent *event)
{
    m_closing = true;
    Timer->stop();
    event->accept();
    // Closing the main window ends the program, also when it left the screen before it closed
    // (the stage had its movies end first).
    QCoreApplication::quit();
}

void TMainForm::processPendingEvents()
{
    QCoreApplication::processEvents();
}

void TMainForm::closeMainWindow()
{
    close();
}

void TMainForm::minimizeApplication()
{
    // A window that has gone from the screen to close stays gone.
    if (!isHidden())
        showMinimized();
}

void TMainForm::moveWindowBy(int dx, int dy)
{
    move(x() + dx, y() + dy);
}

QRect TMainForm::dragHandle() const
{
    return WinMove->geometry();
}

QList<QRect> TMainForm::availableAreas() const
{
    QList<QRect> areas;
    for (const QScreen *screen : QGuiApplication::screens())
        areas << screen->availableGeometry();
    return areas;
}

bool TMainForm::isMinimizeTimerActive() const
{
    return Timer->isActive();
}

void TMainForm::startMinimizeTimer()
{
    Timer->start();
}

void TMainForm::stopMinimizeTimer()
{
    Timer->stop();
}
