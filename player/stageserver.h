#pragma once

#include <QString>
#include <QUrl>
#include <QWebEngineUrlSchemeHandler>

// Serves the stage's page, the runtime and the movies on one custom scheme, all from one
// origin: quellara://stage/. GET only; the page's own files, the runtime's folder and the
// content folder (the program directory) are all it ever answers from.
class StageServer : public QWebEngineUrlSchemeHandler
{
    Q_OBJECT
public:
    static constexpr char scheme[] = "quellara";
    static constexpr char host[] = "stage";
    // The folder of the URL path that movies are served under.
    static constexpr char moviesFolder[] = "movies";

    explicit StageServer(QObject *parent = nullptr);

    // Must run before the application object exists.
    static void registerScheme();

    static QUrl pageUrl();
    // The URL of a file under the content folder; empty when the path lies outside it.
    static QUrl movieUrl(const QString &path);
    // The folder movies are served from (the program directory); until it is set, none.
    static QString contentRoot();
    static void setContentRoot(const QString &path);

    // Whether the movie at url, as it was last served, may make a sound (Swf::maySound); true
    // for one never served.
    static bool maySound(const QUrl &url);

    void requestStarted(QWebEngineUrlRequestJob *job) override;
};
