// The window's layout description, and the error box.
#include <Unit1.h>
#include <draghandle.h>
#include <errorbox.h>
#include <movieplayer.h>

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QMap>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QXmlStreamReader>

using namespace Qt::StringLiterals;

// Two tests read the .ui file as plain XML through readLayout() and hold it against the classes'
// meta-objects and a table of expected values, without building the window. The other two call
// ErrorBox directly.
class TestShell : public QObject
{
    Q_OBJECT

private slots:
    void everyBindingResolves();
    void layout_data();
    void layout();
    void errorText_data();
    void errorText();
    void guardShowsTheErrorAndGoesOn_data();
    void guardShowsTheErrorAndGoesOn();
};

namespace {

// What readLayout() collects from the .ui file. It stays empty when the file cannot be opened,
// which the tests notice by the missing connections and controls.
struct Layout
{
    QMap<QString, QString> classes; // control name -> class, the form included
    // The parts of a value are joined with spaces in file order, so a geometry reads "x y width
    // height".
    QMap<QString, QMap<QString, QString>> properties; // control -> property -> text
    QList<QStringList> connections; // sender, signal, receiver, slot
    // Leaves out the form itself, which is the outermost widget.
    QStringList order; // controls in creation order
};

// Walks the XML once. The stack of open widgets tells which control a property belongs to, and
// property holds the current name until its end tag, across nested elements such as the rectangle
// of a geometry.
Layout readLayout()
{
    Layout layout;
    QFile file(QStringLiteral(UNIT1_UI));
    if (!file.open(QIODevice::ReadOnly))
        return layout;
    QXmlStreamReader xml(&file);
    QStringList widgets;
    QString property;
    QStringList connection;
    // atEnd() is also true after a parse error, so a malformed file ends the loop with what was
    // read up to there.
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            const QStringView tag = xml.name();
            if (tag == u"widget") {
                const QString name = xml.attributes().value("name").toString();
                layout.classes[name] = xml.attributes().value("class").toString();
                // The stack is empty only for the form, so only the controls inside it enter the
                // order.
                if (!widgets.isEmpty())
                    layout.order << name;
                widgets << name;
            } else if (tag == u"property") {
                property = xml.attributes().value("name").toString();
            } else if (tag == u"connection") {
                connection.clear();
            } else if (tag == u"sender" || tag == u"signal" || tag == u"receiver"
                       || tag == u"slot") {
                // Parts are added as they come, and everyBindingResolves() relies on sender,
                // signal, receiver, slot in this order. readElementText() also consumes the end
                // tag, so the branch for end elements does not see it.
                connection << xml.readElementText();
            } else if (!property.isEmpty() && !widgets.isEmpty()
                       && QStringList({ "x", "y", "width", "height", "bool", "string", "pixmap" })
                              .contains(tag)) {
                const QString value = xml.readElementText();
                QString &stored = layout.properties[widgets.last()][property];
                // For Image3 the four numbers arrive one by one and grow the text from "0" to "0
                // 448" and on to "0 448 746 4".
                stored += (stored.isEmpty() ? "" : " ") + value.simplified();
            }
        } else if (xml.isEndElement()) {
            if (xml.name() == u"widget")
                widgets.removeLast();
            else if (xml.name() == u"property")
                property.clear();
            else if (xml.name() == u"connection")
                layout.connections << connection;
        }
    }
    return layout;
}

// Gives null for a class not listed here, and also for the empty name that a lookup of an unknown
// control yields. A new control class in the form needs an entry.
const QMetaObject *metaObjectOf(const QString &className)
{
    static const QMap<QString, const QMetaObject *> known = {
        { "TMainForm", &TMainForm::staticMetaObject },
        { "WindowedMoviePlayer", &WindowedMoviePlayer::staticMetaObject },
        { "WindowlessMoviePlayer", &WindowlessMoviePlayer::staticMetaObject },
        { "DragHandle", &DragHandle::staticMetaObject },
        { "QLabel", &QLabel::staticMetaObject },
    };
    return known.value(className);
}

} // namespace

void TestShell::everyBindingResolves()
{
    const Layout layout = readLayout();
    // Catches an unreadable file too, which would give no connections and let the loop below pass
    // without checking anything.
    QCOMPARE(layout.connections.size(), 8);
    QStringList bound;
    for (const QStringList &c : layout.connections) {
        QCOMPARE(c.size(), 4);
        const QMetaObject *sender = metaObjectOf(layout.classes.value(c[0]));
        const QMetaObject *receiver = metaObjectOf(layout.classes.value(c[2]));
        if (!sender || !receiver)
            QFAIL(qPrintable("unknown control in " + c.join(' ')));
        // The index lookups compare text exactly, so spaces and const references have to be
        // brought to Qt's normal form first.
        const QByteArray signal = QMetaObject::normalizedSignature(c[1].toLatin1());
        const QByteArray slot = QMetaObject::normalizedSignature(c[3].toLatin1());
        QVERIFY2(sender->indexOfSignal(signal) >= 0, signal);
        QVERIFY2(receiver->indexOfSlot(slot) >= 0, slot);
        // A slot may take fewer arguments than the signal sends, but those it takes must match in
        // type and order.
        QVERIFY2(QMetaObject::checkConnectArgs(signal, slot), signal + " -> " + slot);
        // Leaves the arguments out: a slot of WinMove is listed as "WinMove -> WinMoveMouseDown".
        bound << c[0] + " -> " + c[3].left(c[3].indexOf('('));
    }
    // The order of connections in the file does not matter to the test, so both lists are compared
    // sorted.
    bound.sort();
    QCOMPARE(bound,
             QStringList({ "Flash -> FlashFSCommand", "FlashGame -> FlashGameFSCommand",
                           "FlashSystemMenu -> FlashSystemMenuFSCommand",
                           "Flash_Pics_Saver -> Flash_Pics_SaverFSCommand",
                           "TMainForm -> FormCreate", "TMainForm -> FormKeyDown",
                           "WinMove -> WinMoveMouseDown", "WinMove -> WinMoveMouseMove" }));
}

void TestShell::layout_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("geometry");
    QTest::addColumn<bool>("shown");

    QTest::newRow("Image3") << "Image3"
                            << "QLabel"
                            << "0 448 746 4" << true;
    // Hidden and also far below the rest: the other controls end at 452, this one starts at 1000.
    QTest::newRow("Flash_Pics_Saver") << "Flash_Pics_Saver"
                                      << "WindowlessMoviePlayer"
                                      << "542 1000 217 133" << false;
    QTest::newRow("FlashSystemMenu") << "FlashSystemMenu"
                                     << "WindowlessMoviePlayer"
                                     << "0 0 746 50" << true;
    // Shares its top left corner with FlashSystemMenu and covers 647 of its 746 pixels, which
    // leaves the rightmost 99 to the menu.
    QTest::newRow("WinMove") << "WinMove"
                             << "DragHandle"
                             << "0 0 647 50" << true;
    QTest::newRow("Image1") << "Image1"
                            << "QLabel"
                            << "0 50 4 402" << true;
    QTest::newRow("Image2") << "Image2"
                            << "QLabel"
                            << "743 50 4 402" << true;
    QTest::newRow("FlashGame") << "FlashGame"
                               << "WindowedMoviePlayer"
                               << "3 50 740 400" << false;
    // Has the same rectangle as FlashGame, and of the two only this one starts out visible.
    QTest::newRow("Flash") << "Flash"
                           << "WindowedMoviePlayer"
                           << "3 50 740 400" << true;
}

void TestShell::layout()
{
    QFETCH(QString, name);
    QFETCH(QString, kind);
    QFETCH(QString, geometry);
    QFETCH(bool, shown);

    const Layout layout = readLayout();
    // The order matters because Qt stacks a later sibling above an earlier one: WinMove must come
    // after FlashSystemMenu to get the mouse in the area they share.
    QCOMPARE(layout.order,
             QStringList({ "Image3", "Flash_Pics_Saver", "FlashSystemMenu", "WinMove", "Image1",
                           "Image2", "FlashGame", "Flash" }));
    QCOMPARE(layout.classes.value(name), kind);
    QCOMPARE(layout.properties[name].value("geometry"), geometry);
    // A control without the property counts as visible, which is Qt's default for a child widget.
    QCOMPARE(layout.properties[name].value("visible", "true"), shown ? "true" : "false");
}

// A dot is added when the last character's code is above that of the dot, 0x2E. So '!' (0x21) and
// ',' (0x2C) stay as they are, while '/' (0x2F), digits and letters get one, and an empty message
// has no last character to judge.
void TestShell::errorText_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("text");

    QTest::newRow("a letter gets a dot") << u"Class not registered"_s << u"Class not registered."_s;
    QTest::newRow("a dot stays alone") << u"Done."_s << u"Done."_s;
    QTest::newRow("an exclamation mark is below the dot") << u"Oops!"_s << u"Oops!"_s;
    QTest::newRow("a comma is below the dot") << u"a,"_s << u"a,"_s;
    QTest::newRow("a slash is above the dot") << u"a/"_s << u"a/."_s;
    QTest::newRow("a digit is above the dot") << u"error 5"_s << u"error 5."_s;
    QTest::newRow("past ASCII is above the dot") << u"Fehler ü"_s << u"Fehler ü."_s;
    QTest::newRow("empty stays empty") << QString() << QString();
}

void TestShell::errorText()
{
    QFETCH(QString, message);
    QFETCH(QString, text);
    QCOMPARE(ErrorBox::text(message), text);
}

void TestShell::guardShowsTheErrorAndGoesOn_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("text");
    // The dot is not in the thrown message; it shows that the guard sends the text through the
    // same rule as errorText() checks.
    QTest::newRow("a standard exception") << 0 << u"Movie not loaded."_s;
    QTest::newRow("anything else is shown with the empty message") << 1 << QString();
}

void TestShell::guardShowsTheErrorAndGoesOn()
{
    QFETCH(int, kind);
    QFETCH(QString, text);

    QApplication::setApplicationDisplayName(u"Quellara"_s);
    // Copied out while the box is open, since it is closed by the time guard() returns.
    QString shownTitle, shownText;
    QMessageBox::Icon shownIcon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons shownButtons;
    // Has to be queued before guard() is called, which blocks while the box is open. The timer
    // then fires inside the box's own event loop.
    QTimer::singleShot(0, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        // A failure here leaves only the lambda. The title then stays empty, so the comparison
        // after the guard fails as well.
        QVERIFY(box);
        shownTitle = box->windowTitle();
        shownText = box->text();
        shownIcon = box->icon();
        shownButtons = box->standardButtons();
        // Closes the box, which is what lets guard() return; without it the test would hang.
        box->accept();
    });
    // The work's exception stops at the guard: the caller goes on to the checks below.
    ErrorBox::guard([&] {
        if (kind == 0)
            throw std::runtime_error("Movie not loaded");
        // An int does not derive from std::exception, so the guard has no message to take from it.
        throw 42;
    });
    QCOMPARE(shownTitle, "Quellara");
    QCOMPARE(shownText, text);
    QCOMPARE(shownIcon, QMessageBox::Critical);
    QCOMPARE(shownButtons, QMessageBox::StandardButtons(QMessageBox::Ok));
}

// Message boxes are widgets and need the QApplication that this macro creates.
QTEST_MAIN(TestShell)
#include "tst_shell.moc"
