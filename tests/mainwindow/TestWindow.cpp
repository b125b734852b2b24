/*
 * Drives the main window through a WindowFixture and checks the design state, the state activation
 * sets up, the exit confirmation, how error and information boxes queue, their titles, and what a
 * few button clicks do while the radio is not connected. The fixture's boxes member records every
 * box the window asks for and answers from scripted values. Where a test needs the real
 * QMessageBox, it installs nullptr and restores the fixture's boxes through a scope guard. That
 * guard still runs when a failed QVERIFY returns early, so later tests get the recording boxes
 * back. Built with false, the fixture leaves the window as designed; built by default, the window
 * has been activated.
 */
#include "InkColumns.h"
#include "ScratchWorkingDir.h"
#include "WindowFixture.h"

#include "MessageBoxes.h"
#include "ProgramErrors.h"

#include <QCloseEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

class TestWindow : public QObject {
    Q_OBJECT
private slots:
    // The C locale keeps the number and text formatting the checks compare from depending on the
    // machine's regional settings.
    void initTestCase() { QLocale::setDefault(QLocale::c()); }
    void designStateBeforeActivation();
    void meterScalesSpanTheirDesignWidth_data();
    void meterScalesSpanTheirDesignWidth();
    void activationSetsStartingStateOnce();
    void closeQuery_data();
    void closeQuery();
    void realConfirmationBox_data();
    void realConfirmationBox();
    void closeRunsShutdownOnceAndEndsProgram();
    void repeatedErrorsShowOneBoxAtATime();
    void boxesWaitTheirTurn();
    void boxTitles();
    void startPollerWithInvalidHost();
    void stopPollerWhileDisconnected();
    void endCaptureWithoutFile();
};

void TestWindow::designStateBeforeActivation()
{
    // With false the window has not been activated yet, so the white LEDs, enabled capture buttons
    // and placeholder label texts are still as designed.
    WindowFixture f(false);
    auto& ui = f.ui();
    QCOMPARE(f.w->windowTitle(), QStringLiteral("Quorvel, by Orvane"));
    QCOMPARE(f.w->size(), QSize(1013, 485));
    // Equal minimum and maximum sizes, together with no maximize button, keep the window at its
    // design size.
    QCOMPARE(f.w->minimumSize(), f.w->maximumSize());
    QVERIFY(!(f.w->windowFlags() & Qt::WindowMaximizeButtonHint));
    for (Led* led : {ui.OnLineLED, ui.DataLED, ui.PollerLED})
        QCOMPARE(led->colour(), Led::LedColour::White);
    QVERIFY(ui.bBeginCapture->isEnabled());
    QVERIFY(ui.bEndCapture->isEnabled());
    QVERIFY(!ui.PortAddress->isEnabled());
    QCOMPARE(ui.PortAddress->text(), QStringLiteral("9200"));
    // These labels still show their own object names as text; activation clears them, as
    // activationSetsStartingStateOnce checks.
    QCOMPARE(ui.lAverage->text(), QStringLiteral("lAverage"));
    QCOMPARE(ui.lNextReset->text(), QStringLiteral("lNextReset"));
    QCOMPARE(ui.Additionaldata->placeholderText(), QStringLiteral("Additional naming data"));
    QCOMPARE(ui.seHowLong->value(), 15);
    for (QLabel* heading : {ui.Label1, ui.Label14, ui.Label21})
        QVERIFY(QFontInfo(heading->font()).bold());
    QVERIFY(!QFontInfo(ui.Label9->font()).bold());
    QCOMPARE(QFontInfo(ui.Label2->font()).pixelSize(), 11);
    // Only the lengths of the two scale captions are checked; their spacing is what places each
    // mark over the bar.
    QCOMPARE(ui.Label23->text().size(), 116);
    QCOMPARE(ui.Label7->text().size(), 119);
    QCOMPARE(ui.chtFastLine1->geometry(), QRect(8, 231, 1004, 250));
    QCOMPARE(ui.Panel4->geometry(), QRect(620, 8, 214, 217));
    // Before activation the integration timer already ticks once a second while the poll timer
    // waits; the poll timer keeps precise timing.
    QVERIFY(!f.w->session().Poller->isActive());
    QVERIFY(f.w->session().UserTimer->isActive());
    QCOMPARE(f.w->session().UserTimer->interval(), 1000);
    QCOMPARE(f.w->session().Poller->timerType(), Qt::PreciseTimer);
    // The design's tab order, panel by panel.
    const QList<QWidget*> expected{ui.bStartPoller,  ui.bStopPoller, ui.PortAddress,   ui.HostAddress,
                                   ui.lReturnedData, ui.SMeterBar,   ui.bBeginCapture, ui.bEndCapture,
                                   ui.Button1,       ui.seHowLong,   ui.Additionaldata};
    // Walks the focus chain once around from bStartPoller and keeps each expected widget on its
    // first visit. Other widgets are skipped, so only the relative order of the listed ones is
    // compared.
    QList<QWidget*> chain;
    QWidget* w = ui.bStartPoller;
    do {
        if (expected.contains(w) && !chain.contains(w))
            chain.append(w);
        w = w->nextInFocusChain();
    } while (w != ui.bStartPoller);
    QCOMPARE(chain, expected);
}

void TestWindow::meterScalesSpanTheirDesignWidth_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("designWidth");
    // Each row gives a scale label's object name and the width in pixels the design gives it.
    QTest::newRow("Label23") << QStringLiteral("Label23") << 442;
    QTest::newRow("Label7") << QStringLiteral("Label7") << 451;
}

void TestWindow::meterScalesSpanTheirDesignWidth()
{
    QFETCH(QString, name);
    QFETCH(int, designWidth);
    WindowFixture f;
    // The label is looked up by object name, so renaming it in the form fails here rather than
    // silently.
    auto* scale = f.w->findChild<QLabel*>(name);
    QVERIFY(scale);
    QCOMPARE(scale->width(), designWidth);
    // From the first to the last column the caption inks, in the window's font.
    const auto [first, last] = InkColumns(scale->grab().toImage());
    QVERIFY(first >= 0);
    const int rendered = last - first + 1;
    // Allows 2 px either way: a 442 px design passes when the inked columns span anything from 440
    // to 444 px.
    QVERIFY2(std::abs(rendered - designWidth) <= 2,
             qPrintable(QStringLiteral("%1 px drawn, %2 designed").arg(rendered).arg(designWidth)));
    // The scale starts where the design puts it over and under the bar.
    QCOMPARE(scale->x(), name == QLatin1String("Label23") ? 57 : 61);
}

void TestWindow::activationSetsStartingStateOnce()
{
    // Declared before the fixture, the directory is destroyed after the window, because locals are
    // destroyed in reverse order.
    ScratchWorkingDir dir;  // outlives the window's capture
    WindowFixture f;
    auto& ui = f.ui();
    // After activation the title carries the version.
    QCOMPARE(f.w->windowTitle(), QStringLiteral("Quorvel, version 0.0.6.0, by Orvane"));
    QVERIFY(!ui.bBeginCapture->isEnabled());
    QVERIFY(!ui.bEndCapture->isEnabled());
    for (Led* led : {ui.OnLineLED, ui.DataLED, ui.PollerLED})
        QCOMPARE(led->colour(), Led::LedColour::Red);
    for (QLabel* label : {ui.lAverage, ui.lFileName, ui.lWrittenData, ui.lRunningAverage, ui.lAverageCount,
                          ui.lAccumulatorTotal, ui.lNextReset})
        QVERIFY(label->text().isEmpty());
    QCOMPARE(f.w->chart()->TitleText(), QStringLiteral("K4 input level in dbm below zero"));
    // QTRY because focus reaches HostAddress only once the event loop has run.
    QTRY_COMPARE(QApplication::focusWidget(), ui.HostAddress);

    // A box, a minimize and a re-activation leave a running capture alone.
    ui.bBeginCapture->setEnabled(true);
    QVERIFY(f.beginCapture(15, QStringLiteral("keep")));
    // A marker value; the check below shows that re-activation leaves it alone instead of clearing
    // it.
    ui.lAverage->setText(QStringLiteral("124"));
    f.w->showMinimized();
    f.w->showNormal();
    f.w->activateWindow();
    // Sent directly, so the activation handler runs a second time whether or not the platform
    // delivers an activation.
    QEvent activate(QEvent::WindowActivate);
    QApplication::sendEvent(f.w.get(), &activate);
    QVERIFY(ui.bEndCapture->isEnabled());
    QVERIFY(f.w->session().capturing());
    QCOMPARE(ui.lAverage->text(), QStringLiteral("124"));
}

void TestWindow::closeQuery_data()
{
    QTest::addColumn<BoxResult>("answer");
    QTest::addColumn<bool>("closes");
    QTest::newRow("Yes") << BoxResult::Yes << true;
    // Escape gives Cancel, which still closes; only No keeps the window open.
    QTest::newRow("Escape") << BoxResult::Cancel << true;
    QTest::newRow("No") << BoxResult::No << false;
}

void TestWindow::closeQuery()
{
    QFETCH(BoxResult, answer);
    QFETCH(bool, closes);
    WindowFixture f;
    // One scripted answer, used up by the single confirmation that close() asks for.
    f.boxes.confirmationAnswers = {answer};
    QSignalSpy terminate(f.w.get(), &Tfrm_framework::terminateRequested);
    QVERIFY(terminate.isValid());
    // close() returns whether the close was accepted.
    QCOMPARE(f.w->close(), closes);
    QCOMPARE(f.boxes.texts(QStringLiteral("confirmation")),
             QStringList{QStringLiteral("Are you sure you want to exit?")});
    // terminateRequested is emitted once for an accepted close and never for a refused one.
    QCOMPARE(terminate.size(), closes ? 1 : 0);
}

void TestWindow::realConfirmationBox_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("closes");
    QTest::newRow("Enter gives Yes") << "enter" << true;
    QTest::newRow("Escape gives Cancel") << "escape" << true;
    QTest::newRow("title-bar close gives Cancel") << "close" << true;
    QTest::newRow("No") << "no" << false;
}

void TestWindow::realConfirmationBox()
{
    QFETCH(QString, answer);
    QFETCH(bool, closes);
    WindowFixture f;
    MessageBoxes::install(nullptr);
    const auto restore = qScopeGuard([&] { MessageBoxes::install(&f.boxes); });
    QSignalSpy terminate(f.w.get(), &Tfrm_framework::terminateRequested);
    QVERIFY(terminate.isValid());

    // The box asks without an event loop of its own: the request waits for the answer.
    QVERIFY(!f.w->close());
    QMessageBox* box = nullptr;
    // Polls until the box has opened as the active modal widget.
    QTRY_VERIFY((box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) != nullptr);
    QCOMPARE(box->windowTitle(), QStringLiteral("Confirm"));
    QCOMPARE(box->text(), QStringLiteral("Are you sure you want to exit?"));
    QCOMPARE(box->icon(), QMessageBox::Warning);
    QStringList visible;
    // Hidden buttons are left out, so only the buttons a user can see are compared.
    for (QAbstractButton* button : box->buttons())
        if (!button->isHidden())
            visible << button->text();
    QCOMPARE(visible, (QStringList{QStringLiteral("&Yes"), QStringLiteral("&No")}));
    QCOMPARE(box->defaultButton()->text(), QStringLiteral("&Yes"));
    // A second close request while it asks opens no second box.
    QVERIFY(!f.w->close());
    QCOMPARE(QApplication::activeModalWidget(), box);

    if (answer == QLatin1String("enter")) {
        QTest::keyClick(box, Qt::Key_Return);
    } else if (answer == QLatin1String("escape")) {
        QTest::keyClick(box, Qt::Key_Escape);
    } else if (answer == QLatin1String("close")) {
        box->close();
    } else {
        // Finds No by its text, mnemonic ampersand included.
        for (QAbstractButton* button : box->buttons())
            if (button->text() == QLatin1String("&No"))
                button->click();
    }
    // Once the box has gone, the 50 ms wait lets the handling of the answer run before the signal
    // is counted.
    QTRY_VERIFY(!QApplication::activeModalWidget());
    QTest::qWait(50);
    QCOMPARE(terminate.size(), closes ? 1 : 0);
    // An accepted close hides the window and puts the session into its closing state.
    QCOMPARE(f.w->isVisible(), !closes);
    QCOMPARE(f.w->session().closing(), closes);
}

void TestWindow::closeRunsShutdownOnceAndEndsProgram()
{
    // Never connected: no "already disconnected" message, LEDs red/blue.
    WindowFixture f;
    QSignalSpy terminate(f.w.get(), &Tfrm_framework::terminateRequested);
    // Accepted at once, because the fixture's boxes answer the confirmation without the close
    // having to wait.
    QVERIFY(f.w->close());
    QCOMPARE(terminate.size(), 1);
    QVERIFY(f.boxes.texts(QStringLiteral("information")).isEmpty());
    QCOMPARE(f.ui().OnLineLED->colour(), Led::LedColour::Red);
    // After shutdown the OnLine LED is red and the Data LED is blue.
    QCOMPARE(f.ui().DataLED->colour(), Led::LedColour::Blue);
    QVERIFY(f.w->session().closing());
}

void TestWindow::repeatedErrorsShowOneBoxAtATime()
{
    WindowFixture f;
    // Records how many boxes had been shown at the moment the nested faults were raised.
    int inner = 0;
    // While the first box is open, the same fault repeats (as a timer would
    // raise it every second) and another fault occurs once.
    f.boxes.whileOpen = [&] {
        for (int i = 0; i < 5; ++i)
            f.w->guarded([] { throw EConvertError::invalidInteger(QStringLiteral("99999999999")); });
        f.w->guarded([] { throw EInOutError(5); });
        inner = f.boxes.shown.size();
    };
    f.w->guarded([] { throw EConvertError::invalidInteger(QStringLiteral("99999999999")); });
    // Only the first box had been shown inside, so none of the nested faults opened a box of its
    // own while it was open.
    QCOMPARE(inner, 1);
    // The five repeats of the open fault were dropped, while the different fault was shown once
    // after it.
    QCOMPARE(f.boxes.texts(QStringLiteral("error")),
             (QStringList{QStringLiteral("'99999999999' is not a valid integer value."),
                          QStringLiteral("File access denied.")}));
}

void TestWindow::boxesWaitTheirTurn()
{
    // A box asked for while another is open waits until that one is answered;
    // the handler that asked goes on at once.
    WindowFixture f;
    // holdOpen keeps each box open until answer() is called.
    f.boxes.holdOpen = true;
    QTest::mouseClick(f.ui().bStopPoller, Qt::LeftButton);
    f.ui().bEndCapture->setEnabled(true);
    QTest::mouseClick(f.ui().bEndCapture, Qt::LeftButton);
    // The end-capture handler ran to its end while the first box was still open.
    QVERIFY(f.ui().bBeginCapture->isEnabled());
    f.w->guarded([] { throw EInOutError(5); });
    QCOMPARE(f.boxes.texts(QStringLiteral("information")), QStringList{QStringLiteral("You are already disconnected")});
    // Three boxes were asked for, but only one is open at a time.
    QCOMPARE(f.boxes.openCount(), 1);
    // Each answer() closes the open box and opens the next one, in the order they were asked for.
    QVERIFY(f.boxes.answer());
    QCOMPARE(f.boxes.shown.size(), 2);
    QCOMPARE(f.boxes.shown.last().text,
             QStringLiteral("No file is opened, you must begin a capture before you can close the file"));
    QVERIFY(f.boxes.answer());
    QCOMPARE(f.boxes.shown.last().text, QStringLiteral("File access denied."));
    QVERIFY(f.boxes.answer());
    QCOMPARE(f.boxes.openCount(), 0);
    QCOMPARE(f.boxes.shown.size(), 3);
}

void TestWindow::boxTitles()
{
    // All three paths give the same title: the directory is dropped, so is everything from the
    // first dot, and the case becomes a leading capital.
    QCOMPARE(ApplicationTitle(QStringLiteral("/usr/bin/quorvel")), QStringLiteral("Quorvel"));
    QCOMPARE(ApplicationTitle(QStringLiteral("QUORVEL.EXE")), QStringLiteral("Quorvel"));
    QCOMPARE(ApplicationTitle(QStringLiteral("quorvel.bin.old")), QStringLiteral("Quorvel"));

    // The real information box: the application title, no icon, "OK".
    WindowFixture f;
    MessageBoxes::install(nullptr);
    const auto restore = qScopeGuard([&] { MessageBoxes::install(&f.boxes); });
    QTest::mouseClick(f.ui().bStopPoller, Qt::LeftButton);
    QMessageBox* box = nullptr;
    QTRY_VERIFY((box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) != nullptr);
    QCOMPARE(box->windowTitle(), ApplicationTitle());
    QCOMPARE(box->icon(), QMessageBox::NoIcon);
    QCOMPARE(box->text(), QStringLiteral("You are already disconnected"));
    QCOMPARE(box->buttons().size(), 1);
    // Application modal, so no other window takes input while the box is open.
    QCOMPARE(box->windowModality(), Qt::ApplicationModal);
    QTest::keyClick(box, Qt::Key_Return);
    QTRY_VERIFY(!QApplication::activeModalWidget());
}

void TestWindow::startPollerWithInvalidHost()
{
    WindowFixture f;
    f.ui().HostAddress->setText(QStringLiteral("radio"));
    // A host name fails IPTest, so polling never starts.
    QTest::mouseClick(f.ui().bStartPoller, Qt::LeftButton);
    QCOMPARE(f.boxes.texts(QStringLiteral("information")),
             QStringList{QStringLiteral("You must enter a valid IP address in the host window.")});
    // The failed start leaves Begin Capture enabled and puts focus back on the host field.
    QVERIFY(f.ui().bBeginCapture->isEnabled());
    QVERIFY(!f.w->session().polling());
    QVERIFY(!f.w->session().Poller->isActive());
    QTRY_COMPARE(QApplication::focusWidget(), f.ui().HostAddress);
}

void TestWindow::stopPollerWhileDisconnected()
{
    WindowFixture f;
    f.ui().bBeginCapture->setEnabled(true);
    // Stopping while disconnected reports it, disables both capture buttons and turns the poller
    // LED red.
    QTest::mouseClick(f.ui().bStopPoller, Qt::LeftButton);
    QCOMPARE(f.boxes.texts(QStringLiteral("information")), QStringList{QStringLiteral("You are already disconnected")});
    QVERIFY(!f.ui().bBeginCapture->isEnabled());
    QVERIFY(!f.ui().bEndCapture->isEnabled());
    QCOMPARE(f.ui().PollerLED->colour(), Led::LedColour::Red);
}

void TestWindow::endCaptureWithoutFile()
{
    WindowFixture f;
    f.ui().bEndCapture->setEnabled(true);
    // Ending without an open file reports it and re-enables Begin Capture.
    QTest::mouseClick(f.ui().bEndCapture, Qt::LeftButton);
    QCOMPARE(f.boxes.texts(QStringLiteral("information")),
             QStringList{QStringLiteral("No file is opened, you must begin a capture before you can close the file")});
    QVERIFY(f.ui().bBeginCapture->isEnabled());
}

QTEST_MAIN(TestWindow)
#include "TestWindow.moc"
