/*
 * Exercises HowLongSpinEdit, a spin box that starts at 15 with a range of 2 to 3600 and treats its
 * text as a whole number. The tests check that value() parses the text without clamping it and
 * falls back to the minimum for anything that is not a whole int. They also check that the
 * keyboard refuses non-numeric characters and reports each refusal by signal, that arrows and
 * buttons step within the range, and that leaving the box clamps numbers but keeps other text. The
 * last checks cover which focus reasons select all, that the wheel never steps, and that the
 * context menu lacks step entries. init builds a fresh window before every test and cleanup
 * destroys it, so each test starts from the design state.
 */
#include "HowLongSpinEdit.h"
#include "ShowActive.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QTimer>
#include <QWheelEvent>
#include <QLocale>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionSpinBox>
#include <QTest>
#include <QVBoxLayout>

#include <limits>
#include <memory>

// Registers Qt::FocusReason with the meta-type system so it can be a QTest data column and be read
// back by QFETCH in focusInSelectsAllUnlessClicked.
Q_DECLARE_METATYPE(Qt::FocusReason)

namespace {

// Gives the test the style geometry of the arrow buttons.
class ProbeSpinEdit : public HowLongSpinEdit {
public:
    using HowLongSpinEdit::HowLongSpinEdit;

    // Fills a spin-box style option from the widget's current state and asks the active style for
    // the sub-control rectangle, so the returned point is in widget coordinates and lands on the
    // arrow whatever style is in use.
    QPoint arrowCentre(QStyle::SubControl arrow) const
    {
        QStyleOptionSpinBox option;
        initStyleOption(&option);
        return style()->subControlRect(QStyle::CC_SpinBox, &option, arrow, this).center();
    }
};

}  // namespace

class TestHowLongSpinEdit : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void designState();
    void valueReadsText_data();
    void valueReadsText();
    void typing_data();
    void typing();
    void typingDecimalSeparatorFollowsLocale();
    void arrowKeysStepAndHold_data();
    void arrowKeysStepAndHold();
    void arrowButtonsStep();
    void focusOutHoldsNumberToRange_data();
    void focusOutHoldsNumberToRange();
    void focusInSelectsAllUnlessClicked_data();
    void focusInSelectsAllUnlessClicked();
    void mouseClickDoesNotSelectAll();
    void wheelDoesNotStep_data();
    void wheelDoesNotStep();
    void contextMenuHasNoStepEntries();

private:
    // Owns the whole window; the three controls are parented to it, so the raw pointers below
    // dangle once cleanup resets it.
    std::unique_ptr<QWidget> m_window;
    QLineEdit* m_before = nullptr;
    ProbeSpinEdit* m_spin = nullptr;
    QLineEdit* m_after = nullptr;
};

void TestHowLongSpinEdit::initTestCase()
{
    // Fixes the default locale so '.' is the decimal separator and ',' is refused in the typing
    // rows; the German test overrides the locale on the widget alone.
    QLocale::setDefault(QLocale::c());
}

void TestHowLongSpinEdit::init()
{
    // The spin edit between two other controls, so focus can arrive and
    // leave by the keyboard.
    m_window = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(m_window.get());
    m_before = new QLineEdit(m_window.get());
    m_spin = new ProbeSpinEdit(m_window.get());
    m_after = new QLineEdit(m_window.get());
    layout->addWidget(m_before);
    layout->addWidget(m_spin);
    layout->addWidget(m_after);
    m_spin->setMinimumSize(119, 22);
    // Focus checks need an active window; a false result aborts the current test here rather than
    // letting it fail later on focus.
    QVERIFY(showActive(m_window.get()));
}

void TestHowLongSpinEdit::cleanup()
{
    // Destroying the window also destroys its children, so no text or focus carries over into the
    // next test.
    m_window.reset();
}

void TestHowLongSpinEdit::designState()
{
    QCOMPARE(m_spin->text(), QStringLiteral("15"));
    QCOMPARE(m_spin->value(), 15);
    QCOMPARE(m_spin->minimum(), 2);
    QCOMPARE(m_spin->maximum(), 3600);
}

void TestHowLongSpinEdit::valueReadsText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("value");

    // value() is the plain parse of the text, unclamped, and any text that is not wholly a signed
    // int gives the minimum 2; for example "2147483648" is one past int max, so it overflows and
    // reads as 2.
    QTest::newRow("in range") << "15" << 15;
    QTest::newRow("above range, not held") << "5000" << 5000;
    QTest::newRow("below range, not held") << "1" << 1;
    QTest::newRow("plus sign") << "+7" << 7;
    QTest::newRow("minus sign") << "-3" << -3;
    QTest::newRow("letters") << "abc" << 2;
    QTest::newRow("empty") << "" << 2;
    QTest::newRow("sign only") << "-" << 2;
    QTest::newRow("decimal") << "1.5" << 2;
    QTest::newRow("digits then letter") << "12a" << 2;
    QTest::newRow("int max") << "2147483647" << std::numeric_limits<int>::max();
    QTest::newRow("int min") << "-2147483648" << std::numeric_limits<int>::min();
    QTest::newRow("beyond int") << "2147483648" << 2;
    QTest::newRow("far beyond int") << "99999999999999999999999" << 2;
    QTest::newRow("non-ASCII digits") << QString::fromUtf8("\u0661\u0665") << 2;
}

void TestHowLongSpinEdit::valueReadsText()
{
    QFETCH(QString, text);
    QFETCH(int, value);

    m_spin->setText(text);
    // setText stores even invalid text verbatim; nothing is normalised until focus leaves.
    QCOMPARE(m_spin->text(), text);
    QCOMPARE(m_spin->value(), value);
}

void TestHowLongSpinEdit::typing_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("expected");
    // Number of characterRefused emissions expected while typing.
    QTest::addColumn<int>("refused");

    QTest::newRow("digits") << ""
                            << "5000"
                            << "5000" << 0;
    QTest::newRow("plus") << ""
                          << "+12"
                          << "+12" << 0;
    QTest::newRow("minus") << ""
                           << "-3"
                           << "-3" << 0;
    QTest::newRow("decimal separator") << "1"
                                       << "."
                                       << "1." << 0;
    QTest::newRow("letter") << "15"
                            << "a"
                            << "15" << 1;
    QTest::newRow("space") << "15"
                           << " "
                           << "15" << 1;
    QTest::newRow("comma in C locale") << "15"
                                       << ","
                                       << "15" << 1;
    // 'x' and 'y' are each refused, giving two emissions, while the digits stay, giving "12".
    QTest::newRow("letters among digits") << ""
                                          << "1x2y"
                                          << "12" << 2;
}

void TestHowLongSpinEdit::typing()
{
    QFETCH(QString, start);
    QFETCH(QString, typed);
    QFETCH(QString, expected);
    QFETCH(int, refused);

    // Mouse focus keeps focus-in from selecting the text, so the typed characters go after the
    // start text instead of replacing it.
    m_spin->setFocus(Qt::MouseFocusReason);
    m_spin->setText(start);
    // Spy is attached after setText so only the typed characters are counted.
    QSignalSpy refusals(m_spin, &HowLongSpinEdit::characterRefused);
    QVERIFY(refusals.isValid());

    QTest::keyClicks(m_spin, typed);
    QCOMPARE(m_spin->text(), expected);
    QCOMPARE(refusals.count(), refused);
}

void TestHowLongSpinEdit::typingDecimalSeparatorFollowsLocale()
{
    // German uses ',' as decimal separator, so '.' is refused (count 1) and ',' is accepted (count
    // stays 1).
    m_spin->setLocale(QLocale(QLocale::German, QLocale::Germany));
    m_spin->setText("1");
    QSignalSpy refusals(m_spin, &HowLongSpinEdit::characterRefused);
    QVERIFY(refusals.isValid());

    QTest::keyClicks(m_spin, ".");
    QCOMPARE(m_spin->text(), QStringLiteral("1"));
    QCOMPARE(refusals.count(), 1);
    QTest::keyClicks(m_spin, ",");
    QCOMPARE(m_spin->text(), QStringLiteral("1,"));
    QCOMPARE(refusals.count(), 1);
}

void TestHowLongSpinEdit::arrowKeysStepAndHold_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("expected");

    // Stepping starts from the parsed value and the result is held to 2..3600: "abc" reads as 2,
    // so up gives 3; "5000" down lands on 3600; int max up gives 3600 without overflowing.
    QTest::newRow("up") << "15" << int(Qt::Key_Up) << "16";
    QTest::newRow("down") << "15" << int(Qt::Key_Down) << "14";
    QTest::newRow("up at maximum") << "3600" << int(Qt::Key_Up) << "3600";
    QTest::newRow("down at minimum") << "2" << int(Qt::Key_Down) << "2";
    QTest::newRow("up from letters") << "abc" << int(Qt::Key_Up) << "3";
    QTest::newRow("down from letters") << "abc" << int(Qt::Key_Down) << "2";
    QTest::newRow("down from above range") << "5000" << int(Qt::Key_Down) << "3600";
    QTest::newRow("up from below range") << "-40" << int(Qt::Key_Up) << "2";
    QTest::newRow("up from int max") << "2147483647" << int(Qt::Key_Up) << "3600";
    QTest::newRow("down from int min") << "-2147483648" << int(Qt::Key_Down) << "2";
    QTest::newRow("enter does not step") << "15" << int(Qt::Key_Return) << "15";
}

void TestHowLongSpinEdit::arrowKeysStepAndHold()
{
    QFETCH(QString, start);
    QFETCH(int, key);
    QFETCH(QString, expected);

    m_spin->setFocus(Qt::OtherFocusReason);
    m_spin->setText(start);
    // The key column is stored as int, so it is cast back to Qt::Key.
    QTest::keyClick(m_spin, Qt::Key(key));
    QCOMPARE(m_spin->text(), expected);
}

void TestHowLongSpinEdit::arrowButtonsStep()
{
    // One below the maximum, so the first up click reaches 3600 and the second shows the hold at
    // the top.
    m_spin->setText("3599");
    const QPoint up = m_spin->arrowCentre(QStyle::SC_SpinBoxUp);
    const QPoint down = m_spin->arrowCentre(QStyle::SC_SpinBoxDown);

    QTest::mouseClick(m_spin, Qt::LeftButton, {}, up);
    QCOMPARE(m_spin->text(), QStringLiteral("3600"));
    QTest::mouseClick(m_spin, Qt::LeftButton, {}, up);
    QCOMPARE(m_spin->text(), QStringLiteral("3600"));
    QTest::mouseClick(m_spin, Qt::LeftButton, {}, down);
    QCOMPARE(m_spin->text(), QStringLiteral("3599"));

    m_spin->setText("abc");
    // "abc" reads as 2 and stepping down from the minimum stays there, giving "2".
    QTest::mouseClick(m_spin, Qt::LeftButton, {}, down);
    QCOMPARE(m_spin->text(), QStringLiteral("2"));
}

void TestHowLongSpinEdit::focusOutHoldsNumberToRange_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("valueWhileTyping");
    QTest::addColumn<QString>("textAfter");
    QTest::addColumn<int>("valueAfter");

    // On focus-out, out-of-range numbers are rewritten to the nearer bound; in-range numbers keep
    // their typed form, plus sign included; non-numbers, decimals and empty text are left as they
    // are and still read as 2.
    QTest::newRow("above range") << "5000" << 5000 << "3600" << 3600;
    QTest::newRow("below range") << "1" << 1 << "2" << 2;
    QTest::newRow("negative") << "-5" << -5 << "2" << 2;
    QTest::newRow("in range") << "15" << 15 << "15" << 15;
    QTest::newRow("plus sign in range kept") << "+15" << 15 << "+15" << 15;
    QTest::newRow("maximum") << "3600" << 3600 << "3600" << 3600;
    QTest::newRow("not a number") << "abc" << 2 << "abc" << 2;
    QTest::newRow("decimal") << "2.5" << 2 << "2.5" << 2;
    QTest::newRow("empty") << "" << 2 << "" << 2;
}

void TestHowLongSpinEdit::focusOutHoldsNumberToRange()
{
    QFETCH(QString, typed);
    QFETCH(int, valueWhileTyping);
    QFETCH(QString, textAfter);
    QFETCH(int, valueAfter);

    m_spin->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(m_spin->hasFocus());
    m_spin->setText(QString());
    // Letters are refused at the keyboard, so non-numbers arrive by setText.
    if (HowLongSpinEdit::parseWholeNumber(typed) || typed.isEmpty())
        QTest::keyClicks(m_spin, typed);
    else
        m_spin->setText(typed);
    QCOMPARE(m_spin->text(), typed);
    QCOMPARE(m_spin->value(), valueWhileTyping);

    // Tab moves focus to m_after, which triggers the focus-out hold; QTRY waits because focus
    // changes may arrive through the event loop.
    QTest::keyClick(m_spin, Qt::Key_Tab);
    QTRY_VERIFY(m_after->hasFocus());
    QCOMPARE(m_spin->text(), textAfter);
    QCOMPARE(m_spin->value(), valueAfter);
}

void TestHowLongSpinEdit::focusInSelectsAllUnlessClicked_data()
{
    QTest::addColumn<Qt::FocusReason>("reason");
    QTest::addColumn<bool>("selectsAll");

    QTest::newRow("tab") << Qt::TabFocusReason << true;
    QTest::newRow("backtab") << Qt::BacktabFocusReason << true;
    QTest::newRow("shortcut") << Qt::ShortcutFocusReason << true;
    // Programmatic focus counts as keyboard-like and selects all; only the mouse reason leaves the
    // text unselected.
    QTest::newRow("program") << Qt::OtherFocusReason << true;
    QTest::newRow("mouse") << Qt::MouseFocusReason << false;
}

void TestHowLongSpinEdit::focusInSelectsAllUnlessClicked()
{
    QFETCH(Qt::FocusReason, reason);
    QFETCH(bool, selectsAll);

    // Focus is moved away first so the later setFocus is a real focus-in that runs the selection
    // logic.
    m_after->setFocus(Qt::OtherFocusReason);
    QTRY_VERIFY(m_after->hasFocus());
    m_spin->setText("1234");

    m_spin->setFocus(reason);
    QTRY_VERIFY(m_spin->hasFocus());
    // The selection lives in the spin box's inner line edit, so it is found as a child.
    auto* edit = m_spin->findChild<QLineEdit*>();
    QVERIFY(edit);
    QCOMPARE(edit->selectedText(), selectsAll ? QStringLiteral("1234") : QString());
}

void TestHowLongSpinEdit::mouseClickDoesNotSelectAll()
{
    m_after->setFocus(Qt::OtherFocusReason);
    QTRY_VERIFY(m_after->hasFocus());
    m_spin->setText("1234");

    auto* edit = m_spin->findChild<QLineEdit*>();
    QVERIFY(edit);
    // Clicks near the left edge of the line edit, vertically centred, inside the text area.
    QTest::mouseClick(edit, Qt::LeftButton, {}, QPoint(4, edit->height() / 2));
    QTRY_VERIFY(m_spin->hasFocus());
    QVERIFY(!edit->hasSelectedText());

    // Tabbing in from the control before it does select the whole text.
    m_before->setFocus(Qt::OtherFocusReason);
    QTRY_VERIFY(m_before->hasFocus());
    // The Tab key goes to m_before so focus reaches the spin box by TabFocusReason, as a user
    // would move it.
    QTest::keyClick(m_before, Qt::Key_Tab);
    QTRY_VERIFY(m_spin->hasFocus());
    QCOMPARE(edit->selectedText(), QStringLiteral("1234"));
}

void TestHowLongSpinEdit::wheelDoesNotStep_data()
{
    QTest::addColumn<bool>("focused");
    QTest::addColumn<int>("delta");
    // 120 is one standard wheel notch of angle delta, in eighths of a degree.
    QTest::newRow("focused, up") << true << 120;
    QTest::newRow("focused, down") << true << -120;
    QTest::newRow("unfocused, up") << false << 120;
}

void TestHowLongSpinEdit::wheelDoesNotStep()
{
    QFETCH(bool, focused);
    QFETCH(int, delta);
    // The unfocused row checks that a wheel over a box without focus does not step either.
    QWidget* focus = focused ? static_cast<QWidget*>(m_spin) : m_after;
    focus->setFocus(Qt::OtherFocusReason);
    QTRY_VERIFY(focus->hasFocus());
    auto* edit = m_spin->findChild<QLineEdit*>();
    QVERIFY(edit);
    // A wheel notch over the box and over its text, as the mouse delivers it.
    for (QWidget* target : {static_cast<QWidget*>(m_spin), static_cast<QWidget*>(edit)}) {
        const QPointF at = QPointF(target->rect().center());
        // Pixel delta is zero and only the vertical angle delta is set, not inverted, matching an
        // ordinary mouse wheel.
        QWheelEvent wheel(at, target->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(target, &wheel);
        // After each target the text and value must still be the design-state 15.
        QCOMPARE(m_spin->text(), QStringLiteral("15"));
        QCOMPARE(m_spin->value(), 15);
    }
}

void TestHowLongSpinEdit::contextMenuHasNoStepEntries()
{
    m_spin->setFocus(Qt::OtherFocusReason);
    QTRY_VERIFY(m_spin->hasFocus());
    // Looked at from the event loop, so a menu run in a nested loop is seen
    // (and closed) as well as one that is only popped up.
    QStringList entries;
    bool seen = false;
    // Polls every 10 ms; if the spin box runs its menu with exec, sendEvent blocks, and this timer
    // fires inside the nested loop, records the entries and closes the menu so sendEvent can
    // return.
    QTimer look;
    look.setInterval(10);
    connect(&look, &QTimer::timeout, this, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        for (QAction* action : menu->actions()) {
            if (!action->isSeparator())
                entries.append(action->text());
        }
        seen = true;
        menu->close();
    });
    look.start();
    const QPoint at = m_spin->rect().center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, m_spin->mapToGlobal(at));
    QApplication::sendEvent(m_spin, &event);
    // Covers a menu that is only popped up, which sendEvent does not wait for.
    QTRY_VERIFY(seen);
    look.stop();
    // A non-empty list proves a real menu was inspected, so the loop below cannot pass vacuously.
    QVERIFY(!entries.isEmpty());
    for (const QString& entry : entries) {
        // Any entry containing "Step" in any case fails, with the entry's text as the message.
        QVERIFY2(!entry.contains(QStringLiteral("Step"), Qt::CaseInsensitive), qPrintable(entry));
    }
    // Opening and closing the menu must not have stepped the value.
    QCOMPARE(m_spin->text(), QStringLiteral("15"));
}

// QTEST_MAIN creates the application object the widgets need and runs every private slot; the moc
// include is needed because the Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(TestHowLongSpinEdit)
#include "TestHowLongSpinEdit.moc"
