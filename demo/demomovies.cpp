// Writes the demo movies into the program folder: a title strip with minimise and close
// buttons at its right end, a main screen with a button to the game, a game screen with a
// button back, and a picture saver that saves one small picture. Usage: demomovies <folder>
#include <programfolder.h>
#include <swfwriter.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QPainter>

#include <cstdio>

namespace {

const QColor strip(0xb8, 0x2f, 0x6e);
const QColor light(0xf5, 0xaa, 0xca);
const QColor white(Qt::white);

Swf::Movie titleStrip()
{
    Swf::Movie movie(746, 50, 30, strip);
    Swf::Timeline &t = movie.timeline();
    t.place(movie.defineRect(QRect(0, 0, 746, 50), strip), 1);
    t.place(movie.defineRect(QRect(16, 16, 18, 18), light), 2);
    t.place(movie.defineRect(QRect(44, 21, 120, 8), light), 3);
    const int minimise = movie.defineButton(movie.defineRect(QRect(0, 0, 36, 36), light),
                                            Swf::Actions().fscommand("Min"));
    const int close = movie.defineButton(movie.defineRect(QRect(0, 0, 36, 36), white),
                                         Swf::Actions().fscommand("Close"));
    t.place(minimise, 4, 660, 7);
    t.place(movie.defineRect(QRect(668, 30, 20, 4), strip), 5);
    t.place(close, 6, 703, 7);
    t.place(movie.defineRect(QRect(711, 15, 20, 20), strip), 7);
    t.actions(Swf::Actions().stop()).showFrame();
    return movie;
}

// A square that slides to and fro, to show the movie is playing.
int slider(Swf::Movie &movie, QColor colour, int width)
{
    Swf::Timeline frames;
    frames.place(movie.defineRect(QRect(0, 0, 24, 24), colour), 1);
    const int steps = 40;
    for (int i = 0; i < 2 * steps; ++i) {
        const int x = (i < steps ? i : 2 * steps - i) * (width - 24) / steps;
        frames.move(1, x, 0).showFrame();
    }
    return movie.defineSprite(frames);
}

Swf::Movie mainScreen()
{
    Swf::Movie movie(740, 400, 30, QColor(0xfd, 0xe4, 0xef));
    Swf::Timeline &t = movie.timeline();
    t.place(movie.defineRect(QRect(40, 40, 660, 8), strip), 1);
    t.place(slider(movie, strip, 660), 2, 40, 80);
    const int play = movie.defineButton(movie.defineRect(QRect(0, 0, 200, 90), strip),
                                        Swf::Actions().fscommand("toGame"));
    t.place(play, 3, 270, 200);
    t.place(movie.defineRect(QRect(355, 225, 30, 40), white), 4);
    t.actions(Swf::Actions().stop()).showFrame();
    return movie;
}

Swf::Movie gameScreen()
{
    Swf::Movie movie(740, 400, 30, QColor(0x2b, 0x12, 0x3a));
    Swf::Timeline &t = movie.timeline();
    t.place(slider(movie, light, 660), 1, 40, 60);
    const int back = movie.defineButton(movie.defineRect(QRect(0, 0, 120, 60), light),
                                        Swf::Actions().fscommand("toMain"));
    t.place(back, 2, 590, 310);
    t.place(movie.defineRect(QRect(610, 337, 80, 6), strip), 3);
    // A bar that fills over three seconds from the movie's start.
    for (int i = 1; i <= 30; ++i) {
        t.place(movie.defineRect(QRect(40, 200, i * 22, 30), white), 10 + i);
        t.showFrame().showFrame().showFrame();
    }
    t.actions(Swf::Actions().stop()).showFrame();
    return movie;
}

Swf::Movie pictureSaver()
{
    QImage picture(32, 32, QImage::Format_RGB32);
    QPainter painter(&picture);
    painter.fillRect(picture.rect(), strip);
    painter.fillRect(QRect(8, 8, 16, 16), light);
    painter.end();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");

    Swf::Movie movie(217, 133, 30, white);
    movie.timeline()
        .actions(Swf::Actions()
                     .fscommand("savePic", "demo.png;" + QString::fromLatin1(png.toHex()))
                     .stop())
        .showFrame();
    return movie;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: demomovies <program folder>\n");
        return 2;
    }
    const QDir program(QString::fromLocal8Bit(argv[1]));
    if (!program.mkpath(ProgramFolder::saveFiles.toString()))
        return 1;
    const auto path = [&](QStringView relative) { return program.filePath(relative.toString()); };
    const bool written = titleStrip().write(path(ProgramFolder::menuMovie))
        && mainScreen().write(path(ProgramFolder::mainMovie))
        && gameScreen().write(path(ProgramFolder::gameMovie))
        && pictureSaver().write(path(ProgramFolder::saverMovie));
    return written ? 0 : 1;
}
