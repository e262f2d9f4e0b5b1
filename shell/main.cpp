// Start-up: the application object, its title, the main window, the event loop. An
// exception that escapes a handler is shown and the program goes on; one that escapes
// start-up is shown and the program ends. The program always returns 0.
#include "Unit1.h"
#include "errorbox.h"
#include "programfolder.h"

#include <platform.h>
#include <stagepage.h>

#include <QApplication>

namespace {

class ShellApplication : public QApplication
{
public:
    using QApplication::QApplication;

    bool notify(QObject *receiver, QEvent *event) override
    {
        bool handled = false;
        ErrorBox::guard([&] { handled = QApplication::notify(receiver, event); });
        return handled;
    }
};

} // namespace

int main(int /*argc*/, char **argv)
{
    // Wayland gives a window no position of its own choosing: neither centring nor the drag
    // handle would work. Where the desktop also offers X (XWayland), the window goes there.
    if (qEnvironmentVariableIsSet("WAYLAND_DISPLAY") && qEnvironmentVariableIsSet("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    Platform::prepareProcess();
    StagePage::prepareApplication();
    // The program reads no command line: neither Qt nor the engine sees more than its name.
    int argumentCount = 1;
    char *arguments[] = { argv[0], nullptr };
    ShellApplication app(argumentCount, arguments);
    ErrorBox::guard([] {
        // The game's own name: its saved progress goes under it in the user's data folder, and
        // its window's class (what a dock matches to the desktop entry) is it.
        QApplication::setApplicationName(ProgramFolder::programName.toString());
        QApplication::setApplicationDisplayName(ProgramFolder::programName.toString());
        // Where the web engine cannot run, it is not started: the box says why.
        if (StagePage::fileSizeLimitTooSmall()) {
            ErrorBox::show(StagePage::fileSizeLimitMessage());
            return;
        }
        // The window sets MainForm itself, before its creation handler runs.
        TMainForm window;
        window.showWhenReady();
        QApplication::exec();
    });
    return 0;
}
