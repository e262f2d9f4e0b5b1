#pragma once

#include <QWebEnginePage>

// What the engine may do for a stage, in one place: the process-wide set-up, the one
// off-the-record profile with its URL scheme and settings, and the page that never leaves
// the stage. Together with the server (stageserver.h) and the page's Content-Security-Policy
// (page/index.html) this is all the engine is allowed.
class StagePage : public QWebEnginePage
{
    Q_OBJECT
public:
    explicit StagePage(QObject *parent);

    // Sets up what the stage needs before the application object exists: its URL scheme,
    // shared GL contexts, no disk cache, a quiet engine that reads none of its environment
    // variables. Call once at the start of main().
    static void prepareApplication();

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage *createWindow(WebWindowType type) override;
    void javaScriptAlert(const QUrl &origin, const QString &message) override;
    bool javaScriptConfirm(const QUrl &origin, const QString &message) override;
    bool javaScriptPrompt(const QUrl &origin, const QString &message, const QString &defaultValue,
                          QString *result) override;
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString &message,
                                  int line, const QString &source) override;
};
