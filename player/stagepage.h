#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QWebEnginePage>

#include <functional>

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

    // Whether this system's file-size limit (ulimit -f) is too small for the web engine to be
    // started at all. Its processes share memory through files of over a mebibyte: under a
    // limit of 1 MiB or less none of its releases runs (measured: Debian 12's needs 2 MiB,
    // Debian 13's 1.5), and the newer ones stop the program itself, without a word, as they
    // start. A somewhat larger limit shows only as a page that keeps dying.
    static bool fileSizeLimitTooSmall();
    // What the user is told when the engine cannot run under the file-size limit; an empty
    // string where there is no limit.
    static QString fileSizeLimitMessage();

    // Whether the stage draws in software (chosen as the first stage starts: where OpenGL is
    // no real GPU's). The runtime then draws with a 2D canvas from the start, without first
    // failing to get WebGL once per player.
    static bool drawsInSoftware();

    // Movies' web links open in the user's browser: one for each click of the user's, and
    // linksPerMinute in any minute without one, so that no movie opens tabs without end.
    static constexpr int linksPerMinute = 3;
    // What answers the questions the page must hear answered before it goes on (page/ask.js):
    // a kind and its data in, the answer out, at once and on the window's thread; a null
    // answer is none.
    using Answer = std::function<QString(const QString &kind, const QString &data)>;
    void setAnswer(Answer answer) { m_answer = std::move(answer); }

    // The user pressed a mouse button on the stage.
    void userClicked();
    void openLink(const QUrl &url);

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage *createWindow(WebWindowType type) override;
    void javaScriptAlert(const QUrl &origin, const QString &message) override;
    bool javaScriptConfirm(const QUrl &origin, const QString &message) override;
    bool javaScriptPrompt(const QUrl &origin, const QString &kind, const QString &data,
                          QString *result) override;
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString &message,
                                  int line, const QString &source) override;

private:
    Answer m_answer;
    QElapsedTimer m_clock;
    qint64 m_clickedAt = -1; // when the click that may still open a link came
    QList<qint64> m_opened; // when links without a click opened, this last minute
};
