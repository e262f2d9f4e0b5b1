#pragma once

// What the integration tests share: movies of one frame script, and a window with players
// laid out like the shell's and its stage.
#include <movieplayer.h>
#include <stage.h>
#include <swfwriter.h>

#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QWebEnginePage>
#include <QWidget>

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
        stage = new Stage(&widget);
        QSignalSpy restored(stage, &Stage::playersRestored);
        widget.show();
        QVERIFY(QTest::qWaitForWindowExposed(&widget));
        QVERIFY(restored.wait(startTimeout));
    }
    QVariant evaluate(const QString &script)
    {
        QVariant result;
        bool done = false;
        stage->page()->runJavaScript(script, [&](const QVariant &v) {
            result = v;
            done = true;
        });
        if (!QTest::qWaitFor([&] { return done; }, 10000))
            qWarning("the page did not answer");
        return result;
    }
    QImage screenshot()
    {
        return widget.screen()
            ->grabWindow(widget.winId())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    }
};
