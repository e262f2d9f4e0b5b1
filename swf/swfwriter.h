#pragma once

#include "swfformat.h"

#include <QByteArray>
#include <QColor>
#include <QHash>
#include <QImage>
#include <QList>
#include <QRect>
#include <QString>

// Writes small SWF movies with AVM1 frame scripts: enough for the demo movies and the tests.
namespace Swf {

// A string the movie builds at run time: literal pieces and single code units, joined.
// Single code units are decoded at run time, so a NUL can sit inside.
class Text
{
public:
    Text() = default;
    Text(const QString &literal) { m_parts.append({ literal, -1 }); }
    Text(const char *literal)
        : Text(QString::fromUtf8(literal))
    {
    }
    static Text codeUnit(int unit);
    static Text variable(const QString &name);
    Text operator+(const Text &other) const;

private:
    friend class Actions;
    struct Part
    {
        QString literal;
        int codeUnit; // -1 for a literal, -2 for a variable named by literal
    };
    QList<Part> m_parts;
};

// AVM1 bytecode for one frame script or button action (codes in swfformat.h).
class Actions
{
public:
    // While one lives, the short strings that every Actions of this thread pushes are taken
    // from one constant pool, which the runtime makes once instead of a string for every push:
    // the script made meanwhile starts with pool().
    class Pooling
    {
    public:
        Pooling();
        ~Pooling();
        Pooling(const Pooling &) = delete;
        Pooling &operator=(const Pooling &) = delete;
        // The ConstantPool action that defines them.
        QByteArray pool() const;

    private:
        friend class Actions;
        QStringList m_strings;
        QHash<QString, int> m_index;
        Pooling *m_outer;
    };

    Actions &fscommand(const Text &command, const Text &args = Text());
    Actions &getUrl(const QString &url, const QString &target);
    Actions &externalCall(const QString &function, const Text &arg);
    Actions &stop();
    Actions &play();
    Actions &gotoFrame(int frame);
    Actions &setVariable(const QString &name, int value);
    Actions &setVariable(const QString &name, const Text &value);
    // name = name + name, as strings.
    Actions &doubleVariable(const QString &name);
    // Runs body again and again, never leaving the script.
    Actions &repeatForever(const Actions &body);
    Actions &increment(const QString &name);
    // Objects: object names a variable, or members of one ("so.data").
    // result = object.method(args...); an empty result drops what the method returns.
    Actions &callMethod(const QString &result, const QString &object, const QString &method,
                        const QList<Text> &args = {});
    // variable = new className()
    Actions &newObject(const QString &variable, const QString &className);
    // variable = object.member
    Actions &getMember(const QString &variable, const QString &object, const QString &member);
    // object.member = value
    Actions &setMember(const QString &object, const QString &member, const Text &value);
    // object.member = object.member + 1, an unset member counting as 0.
    Actions &incrementMember(const QString &object, const QString &member);
    Actions &raw(const QByteArray &bytecode);

    // Plain AVM1, for scripts the helpers above do not cover: values pushed one at a time,
    // single operations, jumps to labels within the same Actions, and functions.
    // A string of any length and content arrives whole, as one value.
    Actions &push(const QString &value);
    Actions &push(const char *value) { return push(QString::fromUtf8(value)); }
    Actions &push(int value);
    Actions &push(bool value);
    Actions &push(double value);
    Actions &pushNull();
    Actions &pushUndefined();
    Actions &pushRegister(int number);
    // Copies the value on top of the stack into a register, leaving it there.
    Actions &storeRegister(int number);
    // Pushes the value of a variable, or of members of one ("a.b.c").
    Actions &get(const QString &path);
    Actions &operation(quint8 code);
    Actions &label(const QString &name);
    Actions &jump(const QString &label);
    // Pops a value and jumps when it is true.
    Actions &jumpIf(const QString &label);
    // object.name = function (parameters) { body }
    Actions &defineMethod(const QString &object, const QString &name, const QStringList &parameters,
                          const Actions &body);
    // Pushes a function (anonymous when name is empty) whose parameters are local variables.
    Actions &function(const QString &name, const QStringList &parameters, const Actions &body);
    // Pushes an anonymous function that keeps everything in its own registers, for code the
    // movie runs often: register 1 holds this, the parameters follow it from register 2, and
    // the body may use every register below registers. It has no arguments and no super.
    Actions &fastFunction(int parameters, int registers, const Actions &body);

    // The actions as a DoAction body: the code, then the end of the actions.
    QByteArray bytes() const;
    // The code alone, jumps resolved.
    QByteArray code() const;

private:
    void pushText(const Text &text);
    void pushPath(const QString &object);
    void pushString(const QString &s);
    void pushUnescaped(const QString &escaped);
    void pushInt(int value);
    void op(quint8 code, const QByteArray &payload = {});
    void branch(quint8 code, const QString &label);
    QByteArray m_code;
    QList<std::pair<qsizetype, QString>> m_branches; // where an offset to a label goes
    QList<std::pair<QString, qsizetype>> m_labels;
};

class Timeline
{
public:
    // Places a character (shape, button or sprite) at depth, offset by (x, y) pixels.
    Timeline &place(int character, int depth, int x = 0, int y = 0);
    // Moves what lies at depth to (x, y) pixels.
    Timeline &move(int depth, int x, int y);
    // Shows what lies at depth in one colour, its own alpha kept.
    Timeline &tint(int depth, QColor colour);
    Timeline &remove(int depth);
    Timeline &actions(const Actions &actions);
    // Starts a sound, repeated for as long as the movie plays.
    Timeline &startSound(int sound);
    Timeline &showFrame();
    int frameCount() const { return m_frames; }
    QByteArray tags() const { return m_tags; }

private:
    friend class Movie;
    QByteArray m_tags;
    int m_frames = 0;
};

class Movie
{
public:
    Movie(int width, int height, int frameRate, QColor background, int version = 10);

    int defineRect(const QRect &rect, QColor fill);
    // A rectangle filled from left to right with a gradient from one colour to another.
    int defineGradientRect(const QRect &rect, QColor from, QColor to);
    // A rectangle's outline, width pixels wide, centred on its edges; not filled.
    int defineOutline(const QRect &rect, QColor line, int width);
    // A rectangle (the image's own where none is given) filled with the image, its top-left
    // corner at (0, 0), not repeated, smoothed when moved.
    int defineBitmap(const QImage &image, QRect shape = QRect());
    // Text in the player's own sans-serif font, size pixels high, in the rectangle: read only,
    // not selectable, lines broken at "\n". With a variable, the field shows that variable of
    // its timeline from then on.
    int defineText(const QRect &rect, const QString &text, QColor colour, int size,
                   bool centred = false, const QString &variable = QString());
    // A button whose every state is the shape; the actions run on release over it, or on the
    // press.
    enum class On { Release, Press };
    int defineButton(int shape, const Actions &actions, On on = On::Release);
    int defineSprite(const Timeline &frames);
    // A mono sound of 16-bit samples at 44.1 kHz.
    int defineSound(const QList<qint16> &samples);
    Timeline &timeline() { return m_timeline; }
    QByteArray bytes() const;
    bool write(const QString &path) const;

private:
    int defineShape(const QRect &rect, const QByteArray &fill, QColor line, int lineWidth);

    int m_width, m_height, m_frameRate, m_version;
    QByteArray m_definitions;
    Timeline m_timeline;
    int m_nextId = 1;
    int m_sansFont = 0;
};

} // namespace Swf
