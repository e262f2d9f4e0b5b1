// Writes the demo movies into the program folder: a title strip with minimise and close
// buttons at its right end; a main screen with a button to the game and one dot for every
// time the demo was started (counted in a shared object); a game screen with a button back
// and one that hands a picture to the picture saver over LocalConnection; and the picture
// saver, which saves what it is handed. Usage: demomovies <folder>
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
    t.place(movie.defineText(QRect(44, 15, 560, 22),
                             "Quellara demo: drag this strip to move the window", light, 14),
            3);
    const int minimise = movie.defineButton(movie.defineRect(QRect(0, 0, 36, 36), light),
                                            Swf::Actions().fscommand("Min"));
    const int close = movie.defineButton(movie.defineRect(QRect(0, 0, 36, 36), white),
                                         Swf::Actions().fscommand("Close"));
    t.place(minimise, 4, 660, 7);
    t.place(movie.defineRect(QRect(668, 30, 20, 4), strip), 5);
    t.place(close, 6, 703, 7);
    // A cross on the close button, square by square.
    for (int k = 0; k < 6; ++k) {
        t.place(movie.defineRect(QRect(711 + 3 * k, 15 + 3 * k, 5, 5), strip), 7 + 2 * k);
        t.place(movie.defineRect(QRect(726 - 3 * k, 15 + 3 * k, 5, 5), strip), 8 + 2 * k);
    }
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

// object.method(numbers...)
void call(Swf::Actions &a, const QString &object, const QString &method, const QList<int> &numbers)
{
    for (auto n = numbers.crbegin(); n != numbers.crend(); ++n)
        a.push(*n);
    a.push(int(numbers.size())).get(object).push(method);
    a.operation(Swf::Op::CallMethod).operation(Swf::Op::Pop);
}

// Counts the starts in the shared object "demo" and draws a dot for each (forty at most).
Swf::Actions countStarts()
{
    namespace Op = Swf::Op;
    Swf::Actions a;
    a.callMethod("so", "SharedObject", "getLocal", { Swf::Text("demo"), Swf::Text("/") })
        .incrementMember("so.data", "starts")
        .callMethod(QString(), "so", "flush");
    a.push(10).push("dots").push(2).get("_root").push("createEmptyMovieClip");
    a.operation(Op::CallMethod).operation(Op::Pop).setVariable("i", 0);
    a.label("next");
    a.get("i").get("so.data.starts").operation(Op::Less2).operation(Op::Not).jumpIf("done");
    a.get("i").push(40).operation(Op::Less2).operation(Op::Not).jumpIf("done");
    a.push("x")
        .push(40)
        .get("i")
        .push(16)
        .operation(Op::Multiply)
        .operation(Op::Add2)
        .operation(Op::SetVariable);
    call(a, "dots", "beginFill", { 0xb82f6e, 100 });
    // A square of 10 pixels: moveTo(x, 350), then lineTo round it.
    const struct
    {
        const char *method;
        int dx, dy;
    } square[] = { { "moveTo", 0, 0 },
                   { "lineTo", 10, 0 },
                   { "lineTo", 10, 10 },
                   { "lineTo", 0, 10 },
                   { "lineTo", 0, 0 } };
    for (const auto &corner : square) {
        a.push(350 + corner.dy).get("x").push(corner.dx).operation(Op::Add2);
        a.push(2).get("dots").push(corner.method).operation(Op::CallMethod).operation(Op::Pop);
    }
    call(a, "dots", "endFill", {});
    a.push("i").get("i").operation(Op::Increment).operation(Op::SetVariable).jump("next");
    a.label("done");
    return a;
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
    t.place(movie.defineText(QRect(40, 120, 660, 40), "Main screen", strip, 28), 5);
    t.place(movie.defineText(QRect(270, 300, 200, 24), "Play goes to the game", strip, 16, true),
            6);
    t.place(movie.defineText(QRect(40, 368, 660, 24),
                             "One dot for every start of the demo, kept in a shared object", strip,
                             14),
            7);
    t.actions(countStarts().stop()).showFrame();
    return movie;
}

QByteArray demoPicture()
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
    return png;
}

// The connection the picture saver takes, and the method it offers on it.
const QString saverConnection = QStringLiteral("_pictures");
// Where the saver says that a picture was saved: the game screen.
const QString screenConnection = QStringLiteral("_pictureSaved");

Swf::Movie gameScreen()
{
    Swf::Movie movie(740, 400, 30, QColor(0x2b, 0x12, 0x3a));
    Swf::Timeline &t = movie.timeline();
    t.place(slider(movie, light, 660), 1, 40, 60);
    const int back = movie.defineButton(movie.defineRect(QRect(0, 0, 120, 60), light),
                                        Swf::Actions().fscommand("toMain"));
    t.place(back, 2, 590, 310);
    t.place(movie.defineRect(QRect(610, 337, 80, 6), strip), 3);
    // The picture goes to the hidden saver movie over LocalConnection, as a game's would.
    Swf::Actions save;
    save.newObject("lc", "LocalConnection")
        .callMethod(QString(), "lc", "send",
                    { Swf::Text(saverConnection), Swf::Text("save"), Swf::Text("demo.png"),
                      Swf::Text(QString::fromLatin1(demoPicture().toHex())) });
    const int picture = movie.defineButton(movie.defineRect(QRect(0, 0, 120, 60), white), save);
    t.place(picture, 4, 440, 310);
    t.place(movie.defineRect(QRect(485, 325, 30, 30), strip), 5);
    t.place(movie.defineText(QRect(40, 110, 660, 40), "Game screen", light, 28), 6);
    t.place(movie.defineText(QRect(440, 374, 120, 20), "Save picture", light, 14, true), 7);
    t.place(movie.defineText(QRect(590, 374, 120, 20), "Back", light, 14, true), 8);
    t.place(movie.defineText(QRect(40, 250, 380, 40),
                             "Save picture hands a picture to the hidden saver movie over "
                             "LocalConnection, which saves it as demo.png and says so here.",
                             light, 13),
            9);
    // What the saver says back, once it has handed the picture to the program: the folder it
    // went to.
    t.place(movie.defineText(QRect(40, 292, 380, 60), QString(), white, 13, false, "saved"), 10);
    Swf::Actions said;
    said.setVariable("_root.saved",
                     Swf::Text("Saved ") + Swf::Text::variable("name") + Swf::Text(" in ")
                         + Swf::Text::variable("folder") + Swf::Text("."));
    Swf::Actions listen;
    listen.newObject("screen", "LocalConnection")
        .defineMethod("screen", "saved", { "name", "folder" }, said)
        .callMethod(QString(), "screen", "connect", { Swf::Text(screenConnection) });
    t.actions(listen);
    // A bar that fills over three seconds from the movie's start.
    for (int i = 1; i <= 30; ++i) {
        t.place(movie.defineRect(QRect(40, 200, i * 22, 30), white), 20 + i);
        t.showFrame().showFrame().showFrame();
    }
    t.actions(Swf::Actions().stop()).showFrame();
    return movie;
}

// Saves what it is handed over LocalConnection: save(name, hex) issues "savePic", then tells
// the game screen where the picture went (the program gives it the folder as saveFolder).
Swf::Movie pictureSaver()
{
    Swf::Actions save;
    save.fscommand("savePic",
                   Swf::Text::variable("name") + Swf::Text(";") + Swf::Text::variable("hex"));
    save.newObject("out", "LocalConnection")
        .callMethod(QString(), "out", "send",
                    { Swf::Text(screenConnection), Swf::Text("saved"), Swf::Text::variable("name"),
                      Swf::Text::variable("_root.saveFolder") });
    Swf::Actions script;
    script.newObject("lc", "LocalConnection").defineMethod("lc", "save", { "name", "hex" }, save);
    script.callMethod(QString(), "lc", "connect", { Swf::Text(saverConnection) }).stop();
    Swf::Movie movie(217, 133, 30, white);
    movie.timeline().actions(script).showFrame();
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
