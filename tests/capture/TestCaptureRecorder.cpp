#include "CaptureRecorder.h"
#include "ScriptedFileCalls.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <QElapsedTimer>

#include <condition_variable>
#include <functional>
#include <mutex>

// The recorder's promises that take a long fault to show: what waits in
// memory, in which order, what is dropped beyond the bound, and what a close
// does with records the disk has not taken.
class TestCaptureRecorder : public QObject {
    Q_OBJECT
private slots:
    void closeWritesTheWaitingRecordsFirst_data();
    void closeWritesTheWaitingRecordsFirst();
    void oldestRecordsAreDroppedBeyondTheBound();
    void failedUndoLeavesEachRecordOnceAndWhole_data();
    void failedUndoLeavesEachRecordOnceAndWhole();
    void boundDropsTheOldestWhileAllAreBeingWritten_data();
    void boundDropsTheOldestWhileAllAreBeingWritten();
    void openThatDoesNotAnswerLetsTheCallerGo_data();
    void openThatDoesNotAnswerLetsTheCallerGo();
    void writerLeftAloneIsJoinedAtTheEnd_data();
    void writerLeftAloneIsJoinedAtTheEnd();

private:
    // Lets the file calls named `call` through one at a time, as the test
    // says; the rest wait. Blocks in ScriptedFileCalls::onCall.
    class Gate {
    public:
        Gate(ScriptedFileCalls& calls, const QString& call)
        {
            calls.onCall = [this, call](const QString& made) {
                if (made != call)
                    return;
                std::unique_lock lock(m_mutex);
                m_changed.wait(lock, [&] { return m_allowed > 0; });
                --m_allowed;
            };
        }
        void allow(int calls)
        {
            {
                const std::lock_guard lock(m_mutex);
                m_allowed += calls;
            }
            m_changed.notify_all();
        }

    private:
        std::mutex m_mutex;
        std::condition_variable m_changed;
        int m_allowed = 0;
    };

    static QStringList texts(const QSignalSpy& spy)
    {
        QStringList out;
        for (const QList<QVariant>& args : spy)
            out << args.at(0).toString();
        return out;
    }

    static QByteArray contents(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

void TestCaptureRecorder::closeWritesTheWaitingRecordsFirst_data()
{
    QTest::addColumn<int>("failedSyncs");
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("reported");
    // The disk is back by the close: the records waiting reach the file.
    QTest::newRow("disk back") << 2 << QByteArray("one\r\ntwo\r\n") << QStringList{"I/O error 1117."};
    // Still failing: the close reports what is lost.
    QTest::newRow("disk still failing") << 100 << QByteArray()
                                        << QStringList{"I/O error 1117.", CaptureRecorder::DroppedRecordsText(2)};
}

void TestCaptureRecorder::closeWritesTheWaitingRecordsFirst()
{
    QFETCH(int, failedSyncs);
    QFETCH(QByteArray, file);
    QFETCH(QStringList, reported);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.csv"));
    ScriptedFileCalls calls;
    CaptureRecorder recorder;
    QSignalSpy failed(&recorder, &CaptureRecorder::writeFailed);
    QVERIFY(failed.isValid());
    recorder.Assign(path);
    recorder.Append();
    calls.clearLog();
    calls.failNext(QStringLiteral("sync"), EIO, failedSyncs);
    recorder.WriteLine(QStringLiteral("one"));
    QTRY_COMPARE(failed.size(), 1);
    recorder.WriteLine(QStringLiteral("two"));
    // The second attempt fails the same way: not told again.
    QTRY_COMPARE(calls.log().count(QStringLiteral("sync")), 2);
    recorder.Close();
    QVERIFY(!recorder.IsOpen());
    QCOMPARE(contents(path), file);
    QTest::qWait(50);  // a report still queued would show up now
    QStringList texts;
    for (const QList<QVariant>& args : failed)
        texts << args.at(0).toString();
    QCOMPARE(texts, reported);
}

void TestCaptureRecorder::oldestRecordsAreDroppedBeyondTheBound()
{
    // A week of periods waits for a disk that takes none of them; the first
    // is on its way to the disk when the bound is reached, so the oldest
    // after it make room.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.csv"));
    ScriptedFileCalls calls;
    std::mutex mutex;
    std::condition_variable released;
    bool release = false;
    calls.onCall = [&](const QString& call) {
        if (call != QLatin1String("write"))
            return;
        std::unique_lock lock(mutex);
        released.wait(lock, [&] { return release; });
    };
    CaptureRecorder recorder;
    QSignalSpy written(&recorder, &CaptureRecorder::recordWritten);
    QSignalSpy failed(&recorder, &CaptureRecorder::writeFailed);
    QVERIFY(written.isValid() && failed.isValid());
    recorder.Assign(path);
    recorder.Append();
    calls.failNext(QStringLiteral("write"), ENOSPC);
    constexpr int kDropped = 5;
    const int total = int(CaptureRecorder::kMaxWaitingRecords) + kDropped;
    recorder.WriteLine(QStringLiteral("r0"));
    QTRY_COMPARE(calls.log().count(QStringLiteral("write")), 1);  // r0 is being written
    for (int i = 1; i < total; ++i)
        recorder.WriteLine(QStringLiteral("r%1").arg(i));
    {
        const std::lock_guard lock(mutex);
        release = true;
    }
    released.notify_all();
    QTRY_VERIFY_WITH_TIMEOUT(!written.isEmpty(), 20000);
    QCOMPARE(written.last().at(0).toString(), QStringLiteral("r%1").arg(total - 1));
    QTRY_COMPARE(failed.size(), 2);
    QCOMPARE(failed.at(0).at(0).toString(), QStringLiteral("I/O error 112."));
    QCOMPARE(failed.at(1).at(0).toString(), CaptureRecorder::DroppedRecordsText(kDropped));
    recorder.Close();

    const QList<QByteArray> lines = contents(path).split('\n');
    QCOMPARE(lines.size(), total - kDropped + 1);  // the last is empty
    QCOMPARE(lines.at(0), QByteArray("r0\r"));
    for (int i = 1; i < lines.size() - 1; ++i)
        QCOMPARE(lines.at(i), QStringLiteral("r%1\r").arg(i + kDropped).toLatin1());
}

void TestCaptureRecorder::failedUndoLeavesEachRecordOnceAndWhole_data()
{
    // What a failing disk (a network share that drops) does to the second
    // record's attempt and the ones after it, call by call. The record waits
    // and is written again; whatever the undo of the failed write did, the
    // file ends up with each record once, and only whole lines.
    using Script = QMap<QString, QList<ScriptedFileCalls::Step>>;
    using S = ScriptedFileCalls;
    QTest::addColumn<Script>("script");
    QTest::newRow("sync fails, truncate fails") << Script{{"sync", {S::fail(EIO)}}, {"truncate", {S::fail(EIO)}}};
    QTest::newRow("sync fails, truncate claims success")
        << Script{{"sync", {S::fail(EIO)}}, {"truncate", {S::pretend()}}};
    QTest::newRow("short write, disk full, truncate fails")
        << Script{{"write", {S::shortWrite(1), S::fail(ENOSPC)}}, {"truncate", {S::fail(EIO)}}};
    QTest::newRow("short write, disk full, both truncates claim success")
        << Script{{"write", {S::shortWrite(2), S::fail(ENOSPC)}}, {"truncate", {S::pretend(), S::pretend()}}};
    QTest::newRow("torn line cut but not synced") << Script{
        {"write", {S::shortWrite(1), S::fail(ENOSPC)}}, {"truncate", {S::fail(EIO)}}, {"sync", {S::fail(EIO)}}};
    QTest::newRow("torn line cannot be read back") << Script{
        {"write", {S::shortWrite(3), S::fail(ENOSPC)}}, {"truncate", {S::fail(EIO)}}, {"read", {S::fail(EIO)}}};
    QTest::newRow("size unknown, then sync and truncate fail")
        << Script{{"size", {S::fail(EIO)}}, {"sync", {S::fail(EIO)}}, {"truncate", {S::fail(EIO)}}};
    QTest::newRow("sync fails twice, truncates fail")
        << Script{{"sync", {S::fail(EIO), S::fail(EIO)}}, {"truncate", {S::fail(EIO), S::fail(EIO)}}};
}

void TestCaptureRecorder::failedUndoLeavesEachRecordOnceAndWhole()
{
    using Script = QMap<QString, QList<ScriptedFileCalls::Step>>;
    QFETCH(Script, script);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.csv"));
    ScriptedFileCalls calls;
    CaptureRecorder recorder;
    QSignalSpy written(&recorder, &CaptureRecorder::recordWritten);
    QSignalSpy failed(&recorder, &CaptureRecorder::writeFailed);
    QVERIFY(written.isValid() && failed.isValid());
    recorder.Assign(path);
    recorder.Append();
    recorder.WriteLine(QStringLiteral("one"));
    QTRY_COMPARE(written.size(), 1);
    for (auto it = script.cbegin(); it != script.cend(); ++it)
        calls.script(it.key(), it.value());
    recorder.WriteLine(QStringLiteral("two"));
    QTRY_VERIFY(!failed.isEmpty());
    recorder.WriteLine(QStringLiteral("three"));
    // Each further period tries again, until the disk takes the records.
    QElapsedTimer waited;
    waited.start();
    while ((written.isEmpty() || written.last().at(0).toString() != QLatin1String("three"))
           && waited.elapsed() < 5000) {
        QTest::qWait(50);
        recorder.Retry();
    }
    QCOMPARE(written.last().at(0).toString(), QStringLiteral("three"));
    recorder.Close();
    QCOMPARE(contents(path), QByteArray("one\r\ntwo\r\nthree\r\n"));
}

void TestCaptureRecorder::boundDropsTheOldestWhileAllAreBeingWritten_data()
{
    QTest::addColumn<bool>("attemptSucceeds");
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("reported");
    // The records that made room were on their way and got there: nothing
    // is lost.
    QTest::newRow("attempt succeeds") << true << QByteArray("r0\r\nr1\r\nr2\r\nr3\r\nr4\r\n")
                                      << QStringList{"I/O error 112."};
    QTest::newRow("attempt fails") << false << QByteArray("r2\r\nr3\r\nr4\r\n")
                                   << QStringList{"I/O error 112.", CaptureRecorder::DroppedRecordsText(2)};
}

void TestCaptureRecorder::boundDropsTheOldestWhileAllAreBeingWritten()
{
    // The writer takes every waiting record into each attempt; while one
    // that lasts longer than a period runs, new records come in at the
    // bound. The oldest make room, never the newest.
    QFETCH(bool, attemptSucceeds);
    QFETCH(QByteArray, file);
    QFETCH(QStringList, reported);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.csv"));
    ScriptedFileCalls calls;
    Gate writes(calls, QStringLiteral("write"));
    CaptureRecorder recorder(3);
    QSignalSpy written(&recorder, &CaptureRecorder::recordWritten);
    QSignalSpy failed(&recorder, &CaptureRecorder::writeFailed);
    QVERIFY(written.isValid() && failed.isValid());
    recorder.Assign(path);
    recorder.Append();
    const auto writesMade = [&] { return calls.log().count(QStringLiteral("write")); };
    calls.failNext(QStringLiteral("write"), ENOSPC);
    recorder.WriteLine(QStringLiteral("r0"));
    QTRY_COMPARE(writesMade(), 1);
    recorder.WriteLine(QStringLiteral("r1"));
    recorder.WriteLine(QStringLiteral("r2"));
    writes.allow(1);  // r0 fails; the next attempt takes r0, r1 and r2
    QTRY_COMPARE(writesMade(), 2);
    recorder.WriteLine(QStringLiteral("r3"));
    recorder.WriteLine(QStringLiteral("r4"));
    if (!attemptSucceeds)
        calls.failNext(QStringLiteral("write"), ENOSPC);
    writes.allow(100);
    QTRY_VERIFY(!written.isEmpty() && written.last().at(0).toString() == QLatin1String("r4"));
    recorder.Close();
    QCOMPARE(contents(path), file);
    QTest::qWait(50);  // a report still queued would show up now
    QCOMPARE(texts(failed), reported);
}

void TestCaptureRecorder::openThatDoesNotAnswerLetsTheCallerGo_data()
{
    QTest::addColumn<int>("openError");
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("reported");
    // The open answers late: the records that waited for it are written.
    QTest::newRow("late open succeeds") << 0 << QByteArray("one\r\ntwo\r\n")
                                        << QStringList{CaptureRecorder::OpenPendingText()};
    // It fails late: told like a failed write, and the next attempt opens again.
    QTest::newRow("late open fails") << EACCES << QByteArray("one\r\ntwo\r\n")
                                     << QStringList{CaptureRecorder::OpenPendingText(), "File access denied."};
}

void TestCaptureRecorder::openThatDoesNotAnswerLetsTheCallerGo()
{
    QFETCH(int, openError);
    QFETCH(QByteArray, file);
    QFETCH(QStringList, reported);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.csv"));
    ScriptedFileCalls calls;
    Gate opens(calls, QStringLiteral("open"));
    CaptureRecorder recorder;
    QSignalSpy written(&recorder, &CaptureRecorder::recordWritten);
    QSignalSpy failed(&recorder, &CaptureRecorder::writeFailed);
    QVERIFY(written.isValid() && failed.isValid());
    recorder.Assign(path);
    if (openError != 0)
        calls.failNext(QStringLiteral("open"), openError);
    QElapsedTimer append;
    append.start();
    recorder.Append();
    QVERIFY2(append.elapsed() < 4000, qPrintable(QString::number(append.elapsed())));
    QVERIFY(recorder.IsOpen());
    recorder.WriteLine(QStringLiteral("one"));
    opens.allow(100);
    QTRY_COMPARE(texts(failed).size(), reported.size());
    recorder.WriteLine(QStringLiteral("two"));
    QTRY_VERIFY(!written.isEmpty() && written.last().at(0).toString() == QLatin1String("two"));
    recorder.Close();
    QCOMPARE(contents(path), file);
    QTest::qWait(50);
    QCOMPARE(texts(failed), reported);
}

void TestCaptureRecorder::writerLeftAloneIsJoinedAtTheEnd_data()
{
    QTest::addColumn<int>("syncSeconds");
    QTest::addColumn<qsizetype>("stillRunning");
    QTest::addColumn<qint64>("lost");
    // The disk answers within the 3 s the end gives the writer.
    QTest::newRow("disk answers") << 4 << qsizetype(0) << qint64(0);
    // It does not: the end says what is lost, the writer's thread still runs.
    QTest::newRow("disk still held up") << 8 << qsizetype(1) << qint64(2);
}

void TestCaptureRecorder::writerLeftAloneIsJoinedAtTheEnd()
{
    // A capture ended while the disk hangs leaves its writer to finish alone;
    // the program's end waits for it what is left of 3 s and joins it.
    QFETCH(int, syncSeconds);
    QFETCH(qsizetype, stillRunning);
    QFETCH(qint64, lost);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.csv"));
    ScriptedFileCalls calls;
    std::mutex mutex;
    std::condition_variable released;
    bool release = false;
    int syncs = 0;
    // The first record's sync hangs.
    calls.onCall = [&](const QString& call) {
        if (call != QLatin1String("sync"))
            return;
        std::unique_lock lock(mutex);
        if (++syncs == 1)
            released.wait_for(lock, std::chrono::seconds(syncSeconds), [&] { return release; });
    };
    {
        QFile existing(path);
        QVERIFY(existing.open(QIODevice::WriteOnly));
    }
    {
        CaptureRecorder recorder;
        QSignalSpy failed(&recorder, &CaptureRecorder::writeFailed);
        QVERIFY(failed.isValid());
        recorder.Assign(path);
        recorder.Append();
        recorder.WriteLine(QStringLiteral("one"));
        QTRY_COMPARE(calls.log().count(QStringLiteral("sync")), 1);
        recorder.WriteLine(QStringLiteral("two"));
        recorder.Close();
        QTRY_COMPARE(texts(failed), QStringList{CaptureRecorder::StillWritingText()});
    }
    QElapsedTimer end;
    end.start();
    const CaptureRecorder::LeftWriters left = CaptureRecorder::FinishLeftWriters();
    QVERIFY2(end.elapsed() < 3500, qPrintable(QString::number(end.elapsed())));
    QCOMPARE(left.stillRunning, stillRunning);
    QCOMPARE(left.recordsLost, lost);
    {
        const std::lock_guard lock(mutex);
        release = true;
    }
    released.notify_all();
    if (stillRunning > 0) {
        // Released now; the test's file calls must outlive the writer.
        QTRY_COMPARE(CaptureRecorder::FinishLeftWriters().stillRunning, qsizetype(0));
    }
    QVERIFY(calls.log().endsWith(QStringLiteral("close")));
}

QTEST_GUILESS_MAIN(TestCaptureRecorder)
#include "TestCaptureRecorder.moc"
