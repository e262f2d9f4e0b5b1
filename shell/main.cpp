// Start-up: the application object, its title, the main window, the event loop. An
// exception that escapes a handler is shown and the program goes on; one that escapes
// start-up is shown and the program ends. The program always returns 0.
#include "Unit1.h"
#include "errorbox.h"

#include <movieplayer.h>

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

int main(int argc, char **argv)
{
    MoviePlayer::prepareApplication();
    ShellApplication app(argc, argv);
    ErrorBox::guard([] {
        QApplication::setApplicationName(QStringLiteral("Quellara"));
        QApplication::setApplicationDisplayName(QStringLiteral("Quellara"));
        MainForm = new TMainForm;
        MainForm->show();
        QApplication::exec();
    });
    delete MainForm;
    return 0;
}
