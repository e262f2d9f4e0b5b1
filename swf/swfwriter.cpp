#include "swfwriter.h"

#include <QFile>
#include <QtEndian>

#include <cmath>
#include <cstring>

namespace Swf {

namespace {

constexpr int twips = 20;

void putU16(QByteArray &out, quint16 v)
{
    out.append(char(v & 0xff)).append(char(v >> 8));
}

void putU32(QByteArray &out, quint32 v)
{
    putU16(out, quint16(v & 0xffff));
    putU16(out, quint16(v >> 16));
}

void putTag(QByteArray &out, quint16 code, const QByteArray &body)
{
    // A length of 0x3f in the head announces the long form, so a body of 63 bytes already needs
    // it. Code 9 with 3 bytes gives 9 << 6 | 3 = 0x243, written 43 02.
    if (body.size() < 0x3f) {
        putU16(out, quint16(code << 6 | body.size()));
    } else {
        putU16(out, quint16(code << 6 | 0x3f));
        putU32(out, quint32(body.size()));
    }
    out.append(body);
}

void putString(QByteArray &out, const QString &s)
{
    out.append(s.toUtf8()).append('\0');
}

// Bit-packed fields, most significant bit first, flushed to whole bytes.
class Bits
{
public:
    // Bits of value above count are dropped, which lets putSigned() pass two's complement through;
    // a count of 0 writes nothing.
    void put(quint32 value, int count)
    {
        for (int i = count - 1; i >= 0; --i) {
            m_acc = quint8(m_acc << 1 | ((value >> i) & 1));
            if (++m_used == 8)
                flushByte();
        }
    }
    void putSigned(qint32 value, int count) { put(quint32(value), count); }
    QByteArray take()
    {
        if (m_used)
            put(0, 8 - m_used);
        return std::exchange(m_out, {});
    }
    // The fewest bits that hold all the values in two's complement: 0 and -1 need 1, 1 needs 2,
    // 100 needs 8 (-128 to 127).
    static int signedBits(std::initializer_list<qint32> values)
    {
        int bits = 1;
        for (qint32 v : values) {
            int needed = 1;
            while (v < -(1 << (needed - 1)) || v >= (1 << (needed - 1)))
                ++needed;
            bits = std::max(bits, needed);
        }
        return bits;
    }

private:
    void flushByte()
    {
        m_out.append(char(m_acc));
        m_acc = 0;
        m_used = 0;
    }
    QByteArray m_out;
    quint8 m_acc = 0;
    int m_used = 0;
};

QByteArray rect(int xmin, int xmax, int ymin, int ymax)
{
    Bits bits;
    // One width serves all four edges and goes first. For 11000 by 8000 twips it is 15, so 5 + 4 *
    // 15 = 65 bits take 9 bytes.
    const int n = Bits::signedBits({ xmin, xmax, ymin, ymax });
    bits.put(quint32(n), 5);
    for (int v : { xmin, xmax, ymin, ymax })
        bits.putSigned(v, n);
    return bits.take();
}

// A matrix that scales by (scaleX, scaleY), in 16.16 fixed point, where either is set, then
// moves by (x, y) twips.
QByteArray matrix(int x, int y, qint32 scaleX = 0, qint32 scaleY = 0)
{
    Bits bits;
    // Both scales are written as soon as one is set, so give both: a 0 beside a set one would
    // flatten that axis. 65536 is 1.0.
    const bool scaled = scaleX || scaleY;
    bits.put(scaled ? 1 : 0, 1);
    if (scaled) {
        const int s = Bits::signedBits({ scaleX, scaleY });
        bits.put(quint32(s), 5);
        bits.putSigned(scaleX, s);
        bits.putSigned(scaleY, s);
    }
    bits.put(0, 1); // no rotation
    const int n = (x || y) ? Bits::signedBits({ x, y }) : 0;
    bits.put(quint32(n), 5);
    bits.putSigned(x, n);
    bits.putSigned(y, n);
    return bits.take();
}

QByteArray rgb(QColor c)
{
    QByteArray out;
    out.append(char(c.red())).append(char(c.green())).append(char(c.blue()));
    return out;
}

} // namespace

Text Text::codeUnit(int unit)
{
    Text t;
    t.m_parts.append({ QString(), unit });
    return t;
}

Text Text::variable(const QString &name)
{
    Text t;
    t.m_parts.append({ name, -2 });
    return t;
}

Text Text::operator+(const Text &other) const
{
    Text t = *this;
    t.m_parts.append(other.m_parts);
    return t;
}

void Actions::op(quint8 code, const QByteArray &payload)
{
    m_code.append(char(code));
    // Below 0x80 a code stands alone and a payload is ignored; from there on a 16-bit length
    // follows, 0 for an empty payload.
    if (code >= 0x80) {
        putU16(m_code, quint16(payload.size()));
        m_code.append(payload);
    }
}

namespace {
thread_local Actions::Pooling *pooling = nullptr;
constexpr int mostPooled = 65535;
constexpr qsizetype longestPooled = 256;
} // namespace

Actions::Pooling::Pooling()
    : m_outer(pooling)
{
    pooling = this;
}

Actions::Pooling::~Pooling()
{
    pooling = m_outer;
}

QByteArray Actions::Pooling::pool() const
{
    QByteArray payload;
    putU16(payload, quint16(m_strings.size()));
    for (const QString &s : m_strings)
        putString(payload, s);
    Actions a;
    a.op(0x88, payload); // ConstantPool
    return a.m_code;
}

void Actions::pushString(const QString &s)
{
    if (pooling && s.size() <= longestPooled && !s.contains(QChar(u'\0'))) {
        auto at = pooling->m_index.constFind(s);
        if (at == pooling->m_index.cend() && pooling->m_strings.size() < mostPooled) {
            at = pooling->m_index.insert(s, int(pooling->m_strings.size()));
            pooling->m_strings.append(s);
        }
        if (at != pooling->m_index.cend()) {
            QByteArray payload;
            if (*at < 256) {
                payload.append(char(PushType::Constant8)).append(char(*at));
            } else {
                payload.append(char(PushType::Constant16));
                putU16(payload, quint16(*at));
            }
            op(Op::Push, payload);
            return;
        }
    }
    // Whatever the string holds, it stays one value: a push holds at most 64 KiB and ends at a
    // NUL, so long strings go in pieces and a NUL is made at run time, all joined again.
    constexpr qsizetype piece = qsizetype(16) * 1024;
    bool first = true;
    for (qsizetype at = 0; at < s.size() || first;) {
        qsizetype n = std::min(piece, s.size() - at);
        const qsizetype nul = s.indexOf(QChar(u'\0'), at);
        if (nul >= 0 && nul < at + n)
            n = nul - at;
        if (n == piece && s[at + n - 1].isHighSurrogate())
            --n;
        if (n > 0 || nul != at) {
            QByteArray payload(1, '\0');
            putString(payload, s.mid(at, n));
            op(Op::Push, payload);
        } else {
            pushUnescaped(QStringLiteral("%00"));
            n = 1;
        }
        if (!first)
            op(Op::StringAdd);
        first = false;
        at += n;
    }
}

void Actions::pushUnescaped(const QString &escaped)
{
    // unescape() keeps a NUL, where String.fromCharCode(0) stops the string.
    pushString(escaped);
    // CallFunction takes the name from the top, then the argument count, then the arguments, so
    // they are pushed the other way round.
    pushInt(1);
    pushString(QStringLiteral("unescape"));
    op(Op::CallFunction);
}

void Actions::pushInt(int value)
{
    QByteArray payload(1, char(PushType::Integer));
    putU32(payload, quint32(value));
    op(Op::Push, payload);
}

// Leaves one value on the stack whatever the number of parts: n parts make n values and n - 1
// joins, none makes an empty string.
void Actions::pushText(const Text &text)
{
    bool first = true;
    if (text.m_parts.isEmpty())
        pushString(QString());
    for (const Text::Part &part : text.m_parts) {
        if (part.codeUnit == -1) {
            pushString(part.literal);
        } else if (part.codeUnit == -2) {
            pushString(part.literal);
            op(Op::GetVariable);
        } else {
            // From 0x100 on the unit takes four hex digits: 0x20ac becomes %u20ac.
            pushUnescaped(part.codeUnit < 0x100
                              ? QStringLiteral("%%%1").arg(part.codeUnit, 2, 16, QChar(u'0'))
                              : QStringLiteral("%u%1").arg(part.codeUnit, 4, 16, QChar(u'0')));
        }
        if (!first)
            op(Op::StringAdd);
        first = false;
    }
}

Actions &Actions::fscommand(const Text &command, const Text &args)
{
    // fscommand is getURL with the "FSCommand:" prefix; GetURL2 takes both from the stack.
    pushText(Text("FSCommand:") + command);
    pushText(args);
    // Takes the target from the top and the URL below it, hence args second. The 0 sends no
    // variables along.
    op(Op::GetUrl2, QByteArray(1, '\0'));
    return *this;
}

Actions &Actions::getUrl(const QString &url, const QString &target)
{
    QByteArray payload;
    putString(payload, url);
    putString(payload, target);
    op(Op::GetUrl, payload);
    return *this;
}

Actions &Actions::externalCall(const QString &function, const Text &arg)
{
    // flash.external.ExternalInterface.call(function, arg); the result is dropped.
    pushText(arg);
    pushString(function);
    pushInt(2);
    pushString(QStringLiteral("flash"));
    op(Op::GetVariable);
    pushString(QStringLiteral("external"));
    op(Op::GetMember);
    pushString(QStringLiteral("ExternalInterface"));
    op(Op::GetMember);
    pushString(QStringLiteral("call"));
    op(Op::CallMethod);
    op(Op::Pop);
    return *this;
}

Actions &Actions::stop()
{
    op(Op::Stop);
    return *this;
}

Actions &Actions::play()
{
    op(Op::Play);
    return *this;
}

// GotoFrame counts frames from 0.
Actions &Actions::gotoFrame(int frame)
{
    QByteArray payload;
    putU16(payload, quint16(frame));
    op(Op::GotoFrame, payload);
    return *this;
}

Actions &Actions::increment(const QString &name)
{
    // One name waits at the bottom for SetVariable, the other is used up by GetVariable: n, n
    // becomes n, 4, then n, 4, 1, then n, 5.
    pushString(name);
    pushString(name);
    op(Op::GetVariable);
    // It also keeps Add2 from joining text: a variable holding the string "4" would turn into
    // "41".
    op(Op::ToInteger); // ToInteger: an unset variable counts as 0
    pushInt(1);
    op(Op::Add2);
    op(Op::SetVariable);
    return *this;
}

void Actions::pushPath(const QString &object)
{
    // a.b.c reads the variable a, then its member b, then c of that. split() gives at least one
    // name, so first() has something to return.
    const QStringList names = object.split(u'.');
    pushString(names.first());
    op(Op::GetVariable);
    for (const QString &member : names.mid(1)) {
        pushString(member);
        op(Op::GetMember);
    }
}

Actions &Actions::callMethod(const QString &result, const QString &object, const QString &method,
                             const QList<Text> &args)
{
    // The name goes underneath everything, as SetVariable finds it below the call's result.
    if (!result.isEmpty())
        pushString(result);
    // Last to first, so the first argument is on top: for (a, b) the stack is b, a, 2, object,
    // method.
    for (auto arg = args.crbegin(); arg != args.crend(); ++arg)
        pushText(*arg);
    pushInt(int(args.size()));
    pushPath(object);
    pushString(method);
    op(Op::CallMethod);
    op(result.isEmpty() ? 0x17 : 0x1d); // Pop, or SetVariable
    return *this;
}

Actions &Actions::newObject(const QString &variable, const QString &className)
{
    pushString(variable);
    pushInt(0);
    pushString(className);
    op(Op::NewObject);
    op(Op::SetVariable);
    return *this;
}

Actions &Actions::getMember(const QString &variable, const QString &object, const QString &member)
{
    pushString(variable);
    pushPath(object);
    pushString(member);
    op(Op::GetMember);
    op(Op::SetVariable);
    return *this;
}

Actions &Actions::setMember(const QString &object, const QString &member, const Text &value)
{
    pushPath(object);
    pushString(member);
    pushText(value);
    op(Op::SetMember);
    return *this;
}

Actions &Actions::incrementMember(const QString &object, const QString &member)
{
    // The path is walked twice: the lower object and name are for SetMember, the upper pair is
    // used up by GetMember.
    pushPath(object);
    pushString(member);
    pushPath(object);
    pushString(member);
    op(Op::GetMember);
    op(Op::ToInteger);
    pushInt(1);
    op(Op::Add2);
    op(Op::SetMember);
    return *this;
}

Actions &Actions::setVariable(const QString &name, int value)
{
    pushString(name);
    pushInt(value);
    op(Op::SetVariable);
    return *this;
}

Actions &Actions::setVariable(const QString &name, const Text &value)
{
    pushString(name);
    pushText(value);
    op(Op::SetVariable);
    return *this;
}

// StringAdd joins text, so this doubles the length and not a number: "ab" becomes "abab", 4
// becomes "44", and ten runs make a text 1024 times as long.
Actions &Actions::doubleVariable(const QString &name)
{
    pushString(name);
    pushString(name);
    op(Op::GetVariable);
    pushString(name);
    op(Op::GetVariable);
    op(Op::StringAdd);
    op(Op::SetVariable);
    return *this;
}

Actions &Actions::repeatForever(const Actions &body)
{
    const QByteArray code = body.code();
    m_code.append(code);
    // Jump is relative to the end of the jump itself (1 + 2 + 2 bytes).
    QByteArray offset;
    // A body of 10 bytes gives -15, from the jump's end at 15 back to the body's start. The signed
    // 16 bits allow a body of up to 32763 bytes.
    putU16(offset, quint16(qint16(-(code.size() + 5))));
    op(Op::Jump, offset);
    return *this;
}

Actions &Actions::raw(const QByteArray &bytecode)
{
    m_code.append(bytecode);
    return *this;
}

Actions &Actions::push(const QString &value)
{
    pushString(value);
    return *this;
}

Actions &Actions::push(int value)
{
    pushInt(value);
    return *this;
}

Actions &Actions::push(bool value)
{
    QByteArray payload(1, char(PushType::Boolean));
    payload.append(char(value ? 1 : 0));
    op(Op::Push, payload);
    return *this;
}

Actions &Actions::push(double value)
{
    // A double goes as two 32-bit halves, the high one first, each little-endian.
    quint64 bits;
    std::memcpy(&bits, &value, sizeof bits);
    QByteArray payload(1, char(PushType::Double));
    putU32(payload, quint32(bits >> 32));
    putU32(payload, quint32(bits & 0xffffffff));
    op(Op::Push, payload);
    return *this;
}

Actions &Actions::pushNull()
{
    op(Op::Push, QByteArray(1, char(PushType::Null)));
    return *this;
}

Actions &Actions::pushUndefined()
{
    op(Op::Push, QByteArray(1, char(PushType::Undefined)));
    return *this;
}

Actions &Actions::pushRegister(int number)
{
    QByteArray payload(1, char(PushType::Register));
    payload.append(char(number));
    op(Op::Push, payload);
    return *this;
}

// The value also stays on the stack; pop it if it is not needed there.
Actions &Actions::storeRegister(int number)
{
    op(Op::StoreRegister, QByteArray(1, char(number)));
    return *this;
}

Actions &Actions::get(const QString &path)
{
    pushPath(path);
    return *this;
}

Actions &Actions::operation(quint8 code)
{
    op(code);
    return *this;
}

// Positions count from the start of m_code, and a branch may name the label before it is placed.
// Of two labels with one name the first counts.
Actions &Actions::label(const QString &name)
{
    m_labels.append({ name, m_code.size() });
    return *this;
}

void Actions::branch(quint8 code, const QString &label)
{
    op(code, QByteArray(2, '\0'));
    // op() wrote the code, a 2-byte length and the two zeros last, so the offset sits 2 bytes from
    // the end.
    m_branches.append({ m_code.size() - 2, label });
}

Actions &Actions::jump(const QString &label)
{
    branch(Op::Jump, label);
    return *this;
}

Actions &Actions::jumpIf(const QString &label)
{
    branch(Op::If, label);
    return *this;
}

Actions &Actions::function(const QString &name, const QStringList &parameters, const Actions &body)
{
    // code() and not bytes(): the size in the payload ends the body, not an End action. It has 16
    // bits, so at most 65535 bytes.
    const QByteArray code = body.code();
    QByteArray payload;
    putString(payload, name);
    putU16(payload, quint16(parameters.size()));
    for (const QString &parameter : parameters)
        putString(payload, parameter);
    putU16(payload, quint16(code.size()));
    op(Op::DefineFunction, payload); // DefineFunction; its body follows it
    m_code.append(code);
    return *this;
}

Actions &Actions::fastFunction(int parameters, int registers, const Actions &body)
{
    const QByteArray code = body.code();
    QByteArray payload;
    putString(payload, QString());
    putU16(payload, quint16(parameters));
    payload.append(char(registers));
    // Preload this; suppress arguments and super. No global, root or parent.
    constexpr quint16 preloadThis = 0x01, suppressArguments = 0x08, suppressSuper = 0x20;
    putU16(payload, preloadThis | suppressArguments | suppressSuper);
    for (int i = 0; i < parameters; ++i) {
        payload.append(char(2 + i));
        putString(payload, QStringLiteral("p%1").arg(i));
    }
    putU16(payload, quint16(code.size()));
    op(Op::DefineFunction2, payload); // its body follows it
    m_code.append(code);
    return *this;
}

Actions &Actions::defineMethod(const QString &object, const QString &name,
                               const QStringList &parameters, const Actions &body)
{
    pushPath(object);
    pushString(name);
    // Without a name the function is not stored in a variable but stays on the stack, as the value
    // for SetMember.
    function(QString(), parameters, body);
    op(Op::SetMember);
    return *this;
}

QByteArray Actions::code() const
{
    QByteArray code = m_code;
    for (const auto &branch : m_branches) {
        const qsizetype at = branch.first;
        const auto target = std::find_if(m_labels.cbegin(), m_labels.cend(),
                                         [&](const auto &l) { return l.first == branch.second; });
        Q_ASSERT(target != m_labels.cend());
        // The offset counts from the end of the branch, which its two bytes end.
        const auto offset = quint16(qint16(target->second - (at + 2)));
        // A branch at 0 has its offset at 3; to a label at 12 it is 12 - 5 = 7, written 07 00.
        code[at] = char(offset & 0xff);
        code[at + 1] = char(offset >> 8);
    }
    return code;
}

// A zero byte, the End action, closes a list of actions in a DoAction tag or a button.
QByteArray Actions::bytes() const
{
    return code() + QByteArray(1, '\0');
}

Timeline &Timeline::place(int character, int depth, int x, int y)
{
    QByteArray body;
    body.append(char(0x06)); // has character, has matrix
    putU16(body, quint16(depth));
    putU16(body, quint16(character));
    body.append(matrix(x * twips, y * twips));
    putTag(m_tags, Tag::PlaceObject2, body);
    return *this;
}

// No character is given, so the one at this depth stays; the new matrix replaces its position and
// is not added to it.
Timeline &Timeline::move(int depth, int x, int y)
{
    QByteArray body;
    body.append(char(0x05)); // move, has matrix
    putU16(body, quint16(depth));
    body.append(matrix(x * twips, y * twips));
    putTag(m_tags, Tag::PlaceObject2, body);
    return *this;
}

Timeline &Timeline::tint(int depth, QColor colour)
{
    QByteArray body;
    body.append(char(0x09)); // move, has colour transform
    putU16(body, quint16(depth));
    // Colour with alpha: no red, green or blue of its own, all of its alpha; the colour added.
    Bits bits;
    bits.put(1, 1); // add terms
    bits.put(1, 1); // multiply terms
    const int n = 10; // 256, signed
    bits.put(n, 4);
    // The flags name the add terms first, but the multiply terms come first here. A channel
    // becomes channel * multiply / 256 + add, so a red of 80 under a tint of 200 gives 0 + 200.
    for (int multiply : { 0, 0, 0, 256 })
        bits.putSigned(multiply, n);
    for (int add : { colour.red(), colour.green(), colour.blue(), 0 })
        bits.putSigned(add, n);
    body.append(bits.take());
    putTag(m_tags, Tag::PlaceObject2, body);
    return *this;
}

Timeline &Timeline::remove(int depth)
{
    QByteArray body;
    putU16(body, quint16(depth));
    putTag(m_tags, Tag::RemoveObject2, body);
    return *this;
}

// The tag belongs to the frame that the next showFrame() ends.
Timeline &Timeline::actions(const Actions &actions)
{
    putTag(m_tags, Tag::DoAction, actions.bytes());
    return *this;
}

Timeline &Timeline::startSound(int sound)
{
    QByteArray body;
    putU16(body, quint16(sound));
    body.append(char(0x04)); // loops
    putU16(body, 0xffff);
    putTag(m_tags, Tag::StartSound, body);
    return *this;
}

Timeline &Timeline::showFrame()
{
    putTag(m_tags, Tag::ShowFrame, {});
    ++m_frames;
    return *this;
}

Movie::Movie(int width, int height, int frameRate, QColor background, int version)
    : m_width(width)
    , m_height(height)
    , m_frameRate(frameRate)
    , m_version(version)
{
    // FileAttributes has to be the first tag, so it is written here, before a character can be
    // defined.
    QByteArray attributes;
    putU32(attributes, 0); // AVM1, no network sandbox flag
    putTag(m_definitions, Tag::FileAttributes, attributes);
    putTag(m_definitions, Tag::SetBackgroundColor, rgb(background));
}

int Movie::defineText(const QRect &r, const QString &text, QColor colour, int size, bool centred,
                      const QString &variable)
{
    // The device font "_sans": a font with a name and no glyphs.
    if (m_sansFont == 0) {
        // Made on the first call and shared by later texts; it has to come before the text that
        // names its id, and 0 means not made yet.
        m_sansFont = m_nextId++;
        QByteArray font;
        putU16(font, quint16(m_sansFont));
        font.append(char(0)).append(char(0)); // flags, language
        const QByteArray name("_sans");
        font.append(char(name.size())).append(name);
        putU16(font, 0); // no glyphs
        putU16(font, 0); // where the code table would be
        putTag(m_definitions, Tag::DefineFont2, font);
    }
    const int id = m_nextId++;
    QByteArray body;
    putU16(body, quint16(id));
    // The right edge is x + width, since QRect::right() is one less.
    body.append(rect(r.x() * twips, (r.x() + r.width()) * twips, r.y() * twips,
                     (r.y() + r.height()) * twips));
    body.append(char(0x80 | 0x40 | 0x20 | 0x08 | 0x04
                     | 0x01)); // text, wrap, lines, read only, colour, font
    body.append(char(0x20 | 0x10)); // layout, not selectable
    putU16(body, quint16(m_sansFont));
    putU16(body, quint16(size * twips));
    body.append(rgb(colour)).append(char(0xff));
    body.append(char(centred ? 2 : 0)); // align
    putU16(body, 0); // left margin
    putU16(body, 0); // right margin
    putU16(body, 0); // indent
    putU16(body, 0); // leading
    putString(body, variable);
    QString lines = text;
    // A text field breaks lines at a carriage return.
    putString(body, lines.replace(u'\n', u'\r'));
    putTag(m_definitions, Tag::DefineEditText, body);
    return id;
}

int Movie::defineRect(const QRect &r, QColor fill)
{
    return defineShape(r, QByteArray(1, char(0x00)) + rgb(fill), QColor(), 0); // solid
}

int Movie::defineGradientRect(const QRect &r, QColor from, QColor to)
{
    // A linear gradient: its square of 32768 twips scaled and moved onto the rectangle.
    const int w = r.width() * twips, h = r.height() * twips;
    QByteArray fill(1, char(0x10));
    // The square's middle is at 0, so it moves to the rectangle's centre. A width of 100 pixels is
    // 2000 twips and scales by 2000 / 32768, which is 4000 in 16.16. In 32 bits w * 65536 would
    // overflow from 32768 twips on.
    fill.append(matrix(r.left() * twips + w / 2, r.top() * twips + h / 2,
                       qint32(qint64(w) * 65536 / 32768), qint32(qint64(h) * 65536 / 32768)));
    fill.append(char(2)); // pad, linear RGB interpolation, two stops
    fill.append(char(0)).append(rgb(from));
    fill.append(char(255)).append(rgb(to));
    return defineShape(r, fill, QColor(), 0);
}

int Movie::defineOutline(const QRect &r, QColor line, int width)
{
    return defineShape(r, QByteArray(), line, width);
}

int Movie::defineBitmap(const QImage &image, QRect shape)
{
    // The format wants colours already multiplied by alpha.
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // The bitmap takes an id of its own; the caller gets that of the shape showing it.
    const int bitmap = m_nextId++;
    QByteArray pixels;
    pixels.reserve(qsizetype(argb.width()) * argb.height() * 4);
    for (int y = 0; y < argb.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x) {
            for (int channel : { qAlpha(line[x]), qRed(line[x]), qGreen(line[x]), qBlue(line[x]) })
                pixels.append(char(channel));
        }
    }
    QByteArray body;
    putU16(body, quint16(bitmap));
    body.append(char(5)); // 32-bit ARGB
    putU16(body, quint16(argb.width()));
    putU16(body, quint16(argb.height()));
    body.append(qCompress(pixels).mid(4)); // a zlib stream, without Qt's length in front
    putTag(m_definitions, Tag::DefineBitsLossless2, body);

    // Clipped and smoothed, one twentieth scaled up to a pixel a pixel.
    QByteArray fill(1, char(0x41));
    putU16(fill, quint16(bitmap));
    fill.append(matrix(0, 0, twips * 65536, twips * 65536));
    // The image's corner lies at 0, 0, so a shape from x 10 to 29 shows those columns. An invalid
    // shape stands for the whole image.
    return defineShape(shape.isValid() ? shape : QRect(QPoint(), argb.size()), fill, QColor(), 0);
}

// A rectangle filled with the fill style given (none where it is empty), outlined where the
// line's colour is valid, or both.
int Movie::defineShape(const QRect &r, const QByteArray &fill, QColor line, int lineWidth)
{
    const int id = m_nextId++;
    const int x0 = r.left() * twips, y0 = r.top() * twips;
    const int w = r.width() * twips, h = r.height() * twips;
    // 0 or 1 each, used below as the number of styles, as the bits an index takes and as the index
    // itself.
    const int fills = fill.isEmpty() ? 0 : 1, lines = line.isValid() ? 1 : 0;
    // A line runs along the middle of its edge, so half of it lies outside: 2 pixels add 20 twips
    // on each side.
    const int margin = lines * lineWidth * twips / 2;
    QByteArray body;
    putU16(body, quint16(id));
    body.append(rect(x0 - margin, x0 + w + margin, y0 - margin, y0 + h + margin));
    body.append(char(fills));
    body.append(fill);
    body.append(char(lines));
    if (lines) {
        putU16(body, quint16(lineWidth * twips));
        body.append(rgb(line));
    }
    Bits bits;
    bits.put(quint32(fills), 4); // fill bits
    bits.put(quint32(lines), 4); // line bits
    // Move to the top-left corner with the fill on the right of the edges, then go clockwise.
    const int moveBits = Bits::signedBits({ x0, y0 });
    bits.put(0, 1);
    bits.put(quint32(lines << 3 | fills << 2 | 1), 5); // the styles to use, move to
    bits.put(quint32(moveBits), 5);
    bits.putSigned(x0, moveBits);
    bits.putSigned(y0, moveBits);
    bits.put(quint32(fills), fills); // fill style 1
    bits.put(quint32(lines), lines); // line style 1
    auto edge = [&](int dx, int dy) {
        const int n = Bits::signedBits({ dx, dy });
        bits.put(1, 1); // edge
        bits.put(1, 1); // straight
        // The width is stored less 2, so an edge takes at least 2 bits. 2000 twips need 12 and
        // store 10; the field's limit of 17 bits allows edges of up to 65535 twips.
        bits.put(quint32(std::max(n, 2) - 2), 4);
        bits.put(0, 1); // vertical or horizontal
        bits.put(dx == 0 ? 1 : 0, 1);
        bits.putSigned(dx == 0 ? dy : dx, std::max(n, 2));
    };
    edge(w, 0);
    edge(0, h);
    edge(-w, 0);
    edge(0, -h);
    bits.put(0, 6); // end of shape
    body.append(bits.take());
    putTag(m_definitions, Tag::DefineShape, body);
    return id;
}

int Movie::defineButton(int shape, const Actions &actions, On on)
{
    const int id = m_nextId++;
    QByteArray records;
    records.append(char(0x0f)); // up, over, down and hit states
    putU16(records, quint16(shape));
    putU16(records, 1);
    records.append(matrix(0, 0));
    records.append(char(0)); // colour transform with no terms
    records.append(char(0)); // end of records

    QByteArray body;
    putU16(body, quint16(id));
    body.append(char(0)); // not a menu button
    // The distance from this field to the conditions, its own 2 bytes included: 8 bytes of records
    // give 10.
    putU16(body, quint16(2 + records.size()));
    body.append(records);
    putU16(body, 0); // the last condition
    // Over-down to over-up is the release, over-up to over-down the press.
    body.append(char(on == On::Release ? 0x08 : 0x04));
    body.append(char(0x00));
    body.append(actions.bytes());
    putTag(m_definitions, Tag::DefineButton2, body);
    return id;
}

int Movie::defineSound(const QList<qint16> &samples)
{
    const int id = m_nextId++;
    QByteArray body;
    putU16(body, quint16(id));
    body.append(char(0x3e)); // uncompressed little-endian, 44 kHz, 16 bits, mono
    putU32(body, quint32(samples.size()));
    for (qint16 sample : samples)
        putU16(body, quint16(sample));
    putTag(m_definitions, Tag::DefineSound, body);
    return id;
}

int Movie::defineSprite(const Timeline &frames)
{
    const int id = m_nextId++;
    QByteArray body;
    putU16(body, quint16(id));
    putU16(body, quint16(frames.frameCount()));
    // The frames' tags sit inside the sprite's and need an End of their own. Characters they place
    // must be defined before this call.
    body.append(frames.tags());
    putTag(body, Tag::End, {});
    putTag(m_definitions, Tag::DefineSprite, body);
    return id;
}

QByteArray Movie::bytes() const
{
    QByteArray body = rect(0, m_width * twips, 0, m_height * twips);
    // 8.8 fixed point: 30 frames a second is 0x1e00.
    putU16(body, quint16(m_frameRate << 8));
    putU16(body, quint16(std::max(1, m_timeline.frameCount())));
    body.append(m_definitions);
    body.append(m_timeline.tags());
    putTag(body, Tag::End, {});

    QByteArray out("FWS");
    out.append(char(m_version));
    // The length takes in the 8 bytes of the header.
    putU32(out, quint32(8 + body.size()));
    return out + body;
}

bool Movie::write(const QString &path) const
{
    QFile file(path);
    const QByteArray data = bytes();
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

} // namespace Swf
