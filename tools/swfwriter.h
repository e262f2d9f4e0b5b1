#pragma once

#include <QByteArray>
#include <QColor>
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

// AVM1 bytecode for one frame script or button action.
class Actions
{
public:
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
    // variable = object.member
    Actions &getMember(const QString &variable, const QString &object, const QString &member);
    // object.member = value
    Actions &setMember(const QString &object, const QString &member, const Text &value);
    // object.member = object.member + 1, an unset member counting as 0.
    Actions &incrementMember(const QString &object, const QString &member);
    Actions &raw(const QByteArray &bytecode);
    QByteArray bytes() const;

private:
    void pushText(const Text &text);
    void pushPath(const QString &object);
    void pushString(const QString &s);
    void pushInt(int value);
    void op(quint8 code, const QByteArray &payload = {});
    QByteArray m_code;
};

class Timeline
{
public:
    // Places a character (shape, button or sprite) at depth, offset by (x, y) pixels.
    Timeline &place(int character, int depth, int x = 0, int y = 0);
    // Moves what lies at depth to (x, y) pixels.
    Timeline &move(int depth, int x, int y);
    Timeline &remove(int depth);
    Timeline &actions(const Actions &actions);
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
    // A button whose every state is the shape; the actions run on release over it.
    int defineButton(int shape, const Actions &onRelease);
    int defineSprite(const Timeline &frames);
    Timeline &timeline() { return m_timeline; }
    QByteArray bytes() const;
    bool write(const QString &path) const;

private:
    int m_width, m_height, m_frameRate, m_version;
    QByteArray m_definitions;
    Timeline m_timeline;
    int m_nextId = 1;
};

} // namespace Swf
