#include "CaptureRecorder.h"
#include "K4SimProcess.h"
#include "ProgramWiring.h"
#include "ScratchWorkingDir.h"
#include "ScriptedFileCalls.h"
#include "SessionEndWatcher.h"
#include "WindowFixture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

// How the program ends with a capture open, as far as the records are concerned.
class TestProgramEnd : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QLocale::setDefault(QLocale::c()); }
    void endingSignalWritesTheWaitingRecordsFirst_data();
    void endingSignalWritesTheWaitingRecordsFirst();
    void endWaitsForAWriterTheDiskHeldUp_data();
    void endWaitsForAWriterTheDiskHeldUp();
};

void TestProgramEnd::endingSignalWritesTheWaitingRecordsFirst_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGHUP") << SIGHUP;
}

void TestProgramEnd::endingSignalWritesTheWaitingRecordsFirst()
{
    // The disk refused the first record, which waits for the next period;
    // the program is told to end before that comes. The record reaches the
    // file before it is closed.
    QFETCH(int, signal);
    ScratchWorkingDir dir;
    K4SimProcess sim({QStringLiteral("--fixed-smh"), QStringLiteral("151")});
    QVERIFY(sim.ok());
    ScriptedFileCalls calls;
    WindowFixture f;
    SessionEndWatcher sessionEnd;
    ConnectProgramEnd(*qobject_cast<QApplication*>(QCoreApplication::instance()), *f.w, sessionEnd);
    f.aimAt(sim.port());
    QTest::mouseClick(f.ui().bStartPoller, Qt::LeftButton);
    QVERIFY(f.w->session().linkUp());
    f.ui().seHowLong->setText(QStringLiteral("3"));
    f.ui().bBeginCapture->setEnabled(true);
    QTest::mouseClick(f.ui().bBeginCapture, Qt::LeftButton);
    QVERIFY(f.w->session().capturing());
    const QString path = f.w->session().captureFilePath();
    calls.failNext(QStringLiteral("sync"), EIO);
    QTRY_COMPARE_WITH_TIMEOUT(f.boxes.texts(QStringLiteral("error")), QStringList{QStringLiteral("I/O error 1117.")},
                              10000);
    QCOMPARE(CaptureFileLines(path).size(), 0);

    QVERIFY(::raise(signal) == 0);
    QTRY_VERIFY_WITH_TIMEOUT(!f.w->session().capturing(), 5000);
    QVERIFY(!f.w->session().recorder().IsOpen());
    bool complete = false;
    QCOMPARE(CaptureFileLines(path, &complete).size(), 1);
    QVERIFY(complete);
    QVERIFY(calls.log().endsWith(QStringLiteral("close")));
}

void TestProgramEnd::endWaitsForAWriterTheDiskHeldUp_data()
{
    QTest::addColumn<int>("syncSeconds");
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArray>("error");
    QTest::addColumn<bool>("destructorsRun");
    // The disk answers a second after the close stopped waiting: the end
    // waits for it, the records reach the file, the program ends as usual.
    QTest::newRow("disk answers") << 4 << QByteArray("one\r\ntwo\r\n") << QByteArray() << true;
    // It does not answer within the end's 3 s: one line says what is lost,
    // and the program ends without running its static destructors beside the
    // writer's thread.
    // (The first record was handed to the system; its sync never came back.)
    QTest::newRow("disk held up") << 30 << QByteArray("one\r\n")
                                  << (CaptureRecorder::LostAtEndText(2) + QLatin1Char('\n')).toLocal8Bit() << false;
}

void TestProgramEnd::endWaitsForAWriterTheDiskHeldUp()
{
    QFETCH(int, syncSeconds);
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, error);
    QFETCH(bool, destructorsRun);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.csv"));
    QProcess child;
    QElapsedTimer ran;
    ran.start();
    child.start(QStringLiteral(CAPTURE_END_CHILD), {path, QString::number(syncSeconds)});
    QVERIFY(child.waitForFinished(20000));
    // The close waited 3 s, the end at most 3 s more.
    QVERIFY2(ran.elapsed() < 8000, qPrintable(QString::number(ran.elapsed())));
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 3);
    QCOMPARE(child.readAllStandardError(), error);
    QCOMPARE(child.readAllStandardOutput().contains("static destructors ran"), destructorsRun);
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), file);
}

QTEST_MAIN(TestProgramEnd)
#include "TestProgramEnd.moc"
