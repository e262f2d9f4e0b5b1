// The SWF writer's container format, read back field by field.
#include <swfwriter.h>

#include <QTest>

#include <optional>

using namespace Qt::StringLiterals;

namespace {

// Reads bit fields most significant bit first, as the format stores them.
class BitReader
{
public:
    BitReader(const QByteArray &data, qsizetype at)
        : m_data(data)
        , m_bit(at * 8)
    {
    }
    quint32 take(int count)
    {
        quint32 value = 0;
        for (int i = 0; i < count; ++i, ++m_bit)
            value = value << 1 | ((quint8(m_data[m_bit / 8]) >> (7 - m_bit % 8)) & 1);
        return value;
    }
    qint32 takeSigned(int count)
    {
        const quint32 raw = take(count);
        return count && (raw >> (count - 1)) ? qint32(raw | ~((1u << count) - 1)) : qint32(raw);
    }
    qsizetype nextByte() const { return (m_bit + 7) / 8; }

private:
    const QByteArray &m_data;
    qsizetype m_bit;
};

quint32 u16(const QByteArray &d, qsizetype at)
{
    return quint8(d[at]) | quint8(d[at + 1]) << 8;
}

quint32 u32(const QByteArray &d, qsizetype at)
{
    return u16(d, at) | u16(d, at + 2) << 16;
}

struct Tag
{
    int code;
    QByteArray body;
};

// The frame size and the top-level tags of a movie.
QList<Tag> readTags(const QByteArray &movie, QRect *frame, int *frameRate, int *frameCount)
{
    BitReader bits(movie, 8);
    const int n = int(bits.take(5));
    const int xmin = bits.takeSigned(n), xmax = bits.takeSigned(n);
    const int ymin = bits.takeSigned(n), ymax = bits.takeSigned(n);
    *frame = QRect(QPoint(xmin, ymin), QPoint(xmax - 1, ymax - 1));
    qsizetype at = bits.nextByte();
    *frameRate = int(u16(movie, at) >> 8);
    *frameCount = int(u16(movie, at + 2));
    at += 4;
    QList<Tag> tags;
    while (at < movie.size()) {
        const quint32 header = u16(movie, at);
        qsizetype length = header & 0x3f;
        at += 2;
        if (length == 0x3f) {
            length = u32(movie, at);
            at += 4;
        }
        tags.append({ int(header >> 6), movie.mid(at, length) });
        at += length;
        if (tags.last().code == 0)
            break;
    }
    return tags;
}

} // namespace

class TestSwfWriter : public QObject
{
    Q_OBJECT
private slots:
    void header();
    void tags();
    void stringsArriveWhole_data();
    void stringsArriveWhole();
    void aPoolOfManyStrings();
    void jumpsAndFunctions();
    void textInTheDeviceFont();
};

void TestSwfWriter::header()
{
    Swf::Movie movie(746, 50, 30, Qt::black);
    movie.timeline().showFrame().showFrame().showFrame();
    const QByteArray bytes = movie.bytes();
    QCOMPARE(bytes.left(3), "FWS");
    QCOMPARE(int(bytes[3]), 10);
    QCOMPARE(qsizetype(u32(bytes, 4)), bytes.size());
    QRect frame;
    int rate = 0, count = 0;
    readTags(bytes, &frame, &rate, &count);
    QCOMPARE(frame, QRect(0, 0, 746 * 20, 50 * 20)); // in twips
    QCOMPARE(rate, 30);
    QCOMPARE(count, 3);
}

void TestSwfWriter::tags()
{
    Swf::Movie movie(100, 100, 24, QColor(1, 2, 3));
    const int shape = movie.defineRect(QRect(10, 10, 80, 80), Qt::red);
    const int button = movie.defineButton(shape, Swf::Actions().fscommand("toGame"));
    movie.timeline().place(button, 1, 5, 5).actions(Swf::Actions().stop()).showFrame();
    const QByteArray bytes = movie.bytes();
    QRect frame;
    int rate = 0, count = 0;
    const QList<Tag> tags = readTags(bytes, &frame, &rate, &count);

    QList<int> codes;
    for (const Tag &t : tags)
        codes << t.code;
    // FileAttributes, SetBackgroundColor, DefineShape, DefineButton2, PlaceObject2, DoAction,
    // ShowFrame, End: the whole file and nothing after it.
    QCOMPARE(codes, QList<int>({ 69, 9, 2, 34, 26, 12, 1, 0 }));
    QCOMPARE(tags[1].body, QByteArray("\x01\x02\x03", 3));
    QCOMPARE(int(u16(tags[2].body, 0)), shape);
    QCOMPARE(int(u16(tags[3].body, 0)), button);
    QCOMPARE(int(u16(tags[4].body, 3)), button); // flags, depth, then the character
    QCOMPARE(tags[5].body, QByteArray("\x07\x00", 2)); // Stop, end of actions
    // The button's action: "FSCommand:" joined to the command, then GetURL2.
    QVERIFY(tags[3].body.contains(QByteArray("FSCommand:\0", 11)));
    QVERIFY(tags[3].body.contains(QByteArray("toGame\0\x21", 8)));
    QVERIFY(tags[3].body.contains(QByteArray("\x9a\x01\x00\x00", 4)));
}

// What the pushes, joins and unescape() calls of a script leave on the stack, as strings; the
// script must hold nothing else, and every action must lie whole inside it.
QStringList evaluatePushes(const QByteArray &code, bool *whole)
{
    QStringList stack;
    QStringList pool;
    qsizetype at = 0;
    *whole = false;
    while (at < code.size()) {
        const quint8 op = quint8(code[at]);
        const qsizetype length = op >= 0x80 ? u16(code, at + 1) : 0;
        const qsizetype payload = at + 3;
        if (op >= 0x80 && payload + length > code.size())
            return stack;
        if (op == 0x88) { // ConstantPool
            pool.clear();
            qsizetype p = payload + 2;
            for (quint32 i = 0; i < u16(code, payload); ++i) {
                const qsizetype nul = code.indexOf('\0', p);
                pool << QString::fromUtf8(code.mid(p, nul - p));
                p = nul + 1;
            }
        } else if (op == 0x96) {
            for (qsizetype p = payload; p < payload + length;) {
                const quint8 type = quint8(code[p]);
                if ((type == 8 || type == 9)
                    && (type == 8 ? quint8(code[p + 1]) : u16(code, p + 1)) < pool.size()) {
                    stack << pool[type == 8 ? quint8(code[p + 1]) : u16(code, p + 1)];
                    p += type == 8 ? 2 : 3;
                } else if (type == 0) {
                    const qsizetype nul = code.indexOf('\0', p + 1);
                    if (nul < 0 || nul >= payload + length)
                        return stack;
                    stack << QString::fromUtf8(code.mid(p + 1, nul - p - 1));
                    p = nul + 1;
                } else if (type == 7) {
                    stack << QString::number(qint32(u32(code, p + 1)));
                    p += 5;
                } else {
                    return stack;
                }
            }
        } else if (op == 0x21 && stack.size() >= 2) {
            const QString b = stack.takeLast();
            stack.last() += b;
        } else if (op == 0x3d && stack.size() >= 3 && stack.last() == "unescape"
                   && stack[stack.size() - 2] == "1" && stack[stack.size() - 3] == "%00") {
            stack.resize(stack.size() - 3);
            stack << QString(QChar(u'\0'));
        } else {
            return stack;
        }
        at += 1 + (op >= 0x80 ? 2 + length : 0);
    }
    *whole = at == code.size();
    return stack;
}

void TestSwfWriter::stringsArriveWhole_data()
{
    QTest::addColumn<QString>("value");
    // Bytes that would be actions if a push's length wrapped: Stop, Return, a push, a jump.
    const QString actions = QString::fromLatin1("\x07\x3e\x17\x12\x0b\x21");
    auto repeated = [](const QString &unit, qsizetype length) {
        QString s;
        while (s.size() < length)
            s += unit;
        return s.left(length);
    };
    QTest::newRow("empty") << QString();
    for (qsizetype length : { 16383, 16384, 16385, 65535, 65536, 65542, 200000 })
        QTest::addRow("%lld characters that would be actions", qlonglong(length))
            << repeated(actions, length);
    QTest::newRow("200000 characters past ASCII") << QString(200000, QChar(u'é'));
    // A pair of surrogates across the place where a piece would end.
    QTest::newRow("a pair where a piece ends")
        << repeated(u"a"_s, 16383) + QString::fromUtf16(u"\U0001F600") + u"b"_s;
    QTest::newRow("NULs first, within, twice and last") << QString(QChar(u'\0')) + u"a"_s
            + QString(2, QChar(u'\0')) + u"b"_s + QString(QChar(u'\0'));
    QTest::newRow("a NUL where a piece ends")
        << repeated(u"a"_s, 16384) + QString(QChar(u'\0')) + repeated(u"b"_s, 70000);
}

void TestSwfWriter::stringsArriveWhole()
{
    // Whatever a string holds and however long it is, pushing it leaves that one string: no
    // push is longer than its 16-bit length says, nothing of it runs as an action. So too
    // where strings come from a constant pool, pushed twice.
    QFETCH(QString, value);
    for (const bool pooled : { false, true }) {
        std::optional<Swf::Actions::Pooling> pooling;
        if (pooled)
            pooling.emplace();
        const QByteArray code = Swf::Actions().push(value).push(value).code();
        bool whole = false;
        const QStringList stack = evaluatePushes(pooled ? pooling->pool() + code : code, &whole);
        QVERIFY(whole);
        QCOMPARE(stack.size(), 2);
        QCOMPARE(stack[0].size(), value.size());
        QVERIFY(stack[0] == value && stack[1] == value);
    }
}

void TestSwfWriter::aPoolOfManyStrings()
{
    // Past 256 strings a pool's indexes take two bytes; each string is in it once.
    const Swf::Actions::Pooling pooling;
    Swf::Actions a;
    QStringList pushed;
    for (int i = 0; i < 600; ++i)
        pushed << QString::number(i % 300);
    for (const QString &s : pushed)
        a.push(s);
    bool whole = false;
    QCOMPARE(evaluatePushes(pooling.pool() + a.code(), &whole), pushed);
    QVERIFY(whole);
    QCOMPARE(u16(pooling.pool(), 3), 300u);
}

void TestSwfWriter::jumpsAndFunctions()
{
    // Offsets count from the end of the branch; labels may come before or after it.
    Swf::Actions loop;
    loop.label("top").push(1).jumpIf("end").jump("top").label("end");
    const QByteArray code = loop.code();
    QCOMPARE(code.size(), 18);
    QCOMPARE(code.mid(0, 8), QByteArray("\x96\x05\x00\x07\x01\x00\x00\x00", 8)); // push 1
    QCOMPARE(code.mid(8, 5), QByteArray("\x9d\x02\x00\x05\x00", 5)); // If: +5, to the end
    QCOMPARE(code.mid(13, 5), QByteArray("\x99\x02\x00\xee\xff", 5)); // Jump: -18, to the top
    QCOMPARE(loop.bytes(), code + QByteArray(1, '\0'));

    // A function: name, parameters, the size of its body, then the body itself.
    Swf::Actions body;
    body.push(true).operation(Swf::Op::Return);
    Swf::Actions f;
    f.function("f", { "a", "b" }, body);
    const QByteArray fn = f.code();
    QCOMPARE(fn.left(3), QByteArray("\x9b\x0a\x00", 3));
    QCOMPARE(fn.mid(3, 10),
             QByteArray("f\0\x02\x00"
                        "a\0"
                        "b\0\x06\x00",
                        10));
    QCOMPARE(fn.mid(13), body.code());
}

void TestSwfWriter::textInTheDeviceFont()
{
    Swf::Movie movie(100, 100, 24, Qt::white);
    const int title = movie.defineText(QRect(0, 0, 100, 20), "Main screen", Qt::black, 14);
    const int lines = movie.defineText(QRect(0, 20, 100, 40), "one\ntwo", Qt::black, 12, true);
    movie.timeline().place(title, 1).place(lines, 2).showFrame();
    QRect frame;
    int rate = 0, count = 0;
    const QList<Tag> tags = readTags(movie.bytes(), &frame, &rate, &count);
    QList<Tag> fonts, texts;
    for (const Tag &t : tags) {
        if (t.code == 48)
            fonts << t;
        if (t.code == 37)
            texts << t;
    }
    // One device font for every text, no glyphs of its own.
    QCOMPARE(fonts.size(), 1);
    QCOMPARE(fonts[0].body.mid(4, 6), QByteArray("\x05_sans", 6));
    const int font = int(u16(fonts[0].body, 0));
    QCOMPARE(texts.size(), 2);
    QCOMPARE(int(u16(texts[0].body, 0)), title);
    QCOMPARE(int(u16(texts[1].body, 0)), lines);
    for (const Tag &t : texts)
        QVERIFY(t.body.contains(QByteArray(1, char(font & 0xff)) + char(font >> 8)));
    QVERIFY(texts[0].body.endsWith(QByteArray("Main screen\0", 12)));
    QVERIFY(texts[1].body.endsWith(QByteArray("one\rtwo\0", 8))); // lines broken as Flash does
}

QTEST_APPLESS_MAIN(TestSwfWriter)
#include "tst_swfwriter.moc"
