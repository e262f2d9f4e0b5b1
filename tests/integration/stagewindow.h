#pragma once

// What the integration tests share: movies of one frame script, a window with players laid out
// like the shell's and its stage, and ways into its page.
#include <movieplayer.h>
#include <stage.h>
#include <swfwriter.h>

#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWidget>

#include <memory>

#include <unistd.h>

inline constexpr int startTimeout = 30000;
inline const QColor formColour(235, 82, 147);

// A movie whose frame 1 runs script, then (for a looping movie) frame 2 is empty.
inline bool writeMovie(const QString &path, const Swf::Actions &script, bool loop = false,
                       QColor background = Qt::white, QColor shape = Qt::transparent,
                       int version = 10)
{
    Swf::Movie movie(100, 100, 30, background, version);
    if (shape.alpha())
        movie.timeline().place(movie.defineRect(QRect(0, 0, 100, 100), shape), 1);
    movie.timeline().actions(loop ? script : Swf::Actions(script).stop()).showFrame();
    if (loop)
        movie.timeline().showFrame();
    return movie.write(path);
}

// A window of the form's colour with players laid out like the shell's, and its stage.
struct Window
{
    QWidget widget;
    QList<MoviePlayer *> players;
    Stage *stage = nullptr;

    explicit Window(const QList<std::pair<bool, QRect>> &layout)
    {
        widget.setFixedSize(400, 300);
        QPalette palette = widget.palette();
        palette.setColor(QPalette::Window, formColour);
        widget.setPalette(palette);
        widget.setAutoFillBackground(true);
        for (const auto &[windowed, rect] : layout) {
            MoviePlayer *p = windowed ? static_cast<MoviePlayer *>(new WindowedMoviePlayer(&widget))
                                      : new WindowlessMoviePlayer(&widget);
            p->setGeometry(rect);
            players.append(p);
        }
    }
    void start()
    {
        QVERIFY2(
            geteuid() != 0,
            "The web engine refuses to run as root: run this test as a normal user, or as root "
            "through scripts/test.sh TEST_PROGRAM [TEST_FUNCTION...]");
        stage = new Stage(&widget);
        QSignalSpy restored(stage, &Stage::playersRestored);
        widget.show();
        QVERIFY(QTest::qWaitForWindowExposed(&widget));
        QVERIFY(restored.wait(startTimeout));
    }
    // The script's value, or an invalid one when the page does not answer within 10 s. The
    // answer shares what it writes with the caller: one that comes later finds it still there.
    QVariant evaluate(const QString &script)
    {
        struct Answer
        {
            QVariant value;
            bool done = false;
        };
        const auto answer = std::make_shared<Answer>();
        stage->page()->runJavaScript(script, [answer](const QVariant &v) {
            answer->value = v;
            answer->done = true;
        });
        if (!QTest::qWaitFor([&] { return answer->done; }, 10000))
            qWarning("the page did not answer");
        return answer->value;
    }
    QImage screenshot()
    {
        return widget.screen()
            ->grabWindow(widget.winId())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    }
};

inline Swf::Actions ticking(const QString &name)
{
    return Swf::Actions().increment("n").fscommand(name, Swf::Text::variable("n"));
}

// Loads the stage's page again with script of the test's own running in it before the page's.
inline bool reloadWith(Window &window, const QString &source)
{
    QWebEngineScript script;
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setSourceCode(source);
    window.stage->page()->scripts().insert(script);
    QSignalSpy restored(window.stage, &Stage::playersRestored);
    window.stage->page()->triggerAction(QWebEnginePage::Reload);
    return restored.wait(startTimeout);
}

// Counts the paintings of the whole canvas that reach a canvas: window.__painted().
inline const QString paintCounter
    = QStringLiteral("(() => { const C = CanvasRenderingContext2D.prototype; let n = 0;"
                     " for (const name of ['fillRect', 'clearRect']) { const real = C[name];"
                     " C[name] = function (x, y, w, h) { if (!x && !y && w ==="
                     " this.canvas.width && h === this.canvas.height) ++n;"
                     " return real.call(this, x, y, w, h); }; }"
                     " window.__painted = () => n; })()");
