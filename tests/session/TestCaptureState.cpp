/*
 * Checks that CaptureState saves an InterruptedCapture to a state file in its folder, reads it
 * back, replaces the file as a whole, removes it, and sets aside any file it cannot use. A
 * set-aside file keeps its original bytes under a renamed name, and the next save starts afresh.
 * Two CaptureState objects on one folder compete for a lock that only one of them holds at a time.
 */
#include "CaptureState.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// The remembered capture as a later start reads it: whole or not at all.
class TestCaptureState : public QObject {
    Q_OBJECT

private slots:
    void savedStateReadsBack();
    void unusableStateIsSetAside_data();
    void unusableStateIsSetAside();
    void oneProcessHoldsTheLock();
};

namespace {

// A capture with every field filled in; began has 250 ms, so a round trip has to keep
// milliseconds.
InterruptedCapture sample(const QString& folder)
{
    return {QStringLiteral("127.0.0.1"),
            QStringLiteral("9200"),
            15,
            QStringLiteral("ant"),
            QDir(folder).filePath(QStringLiteral("121326-030000-ant.csv")),
            QDateTime(QDate(2026, 12, 13), QTime(3, 0, 0, 250)),
            {QStringLiteral("12/13/26,03:00:15")}};
}

}  // namespace

void TestCaptureState::savedStateReadsBack()
{
    QTemporaryDir dir;
    // The folder does not exist yet, so save has to create it.
    CaptureState state(dir.filePath(QStringLiteral("new/folder")));
    QVERIFY(!state.exists());
    QVERIFY(!state.load());
    const InterruptedCapture saved = sample(dir.path());
    QString error;
    QVERIFY2(state.save(saved, &error), qPrintable(error));
    std::optional<InterruptedCapture> loaded = CaptureState(state.folder()).load();
    QVERIFY(loaded);
    QCOMPARE(loaded->began, saved.began);  // the same moment, wherever the clock's zone went since
    // Once the instant is shown equal, copying the saved value in keeps the whole-struct
    // comparison from depending on how the loaded time's zone is represented.
    loaded->began = saved.began;
    QVERIFY(*loaded == saved);
    // Written over whole, never in place.
    InterruptedCapture again = saved;
    again.unplotted << QStringLiteral("12/13/26,04:00:00");
    QVERIFY(state.save(again));
    QCOMPARE(state.load()->unplotted.size(), 2);
    // One file with that name in the folder: nothing temporary or left over sits beside the state
    // file.
    QCOMPARE(QDir(state.folder()).entryList(QDir::Files).filter(QStringLiteral("capture-state")).size(), 1);
    QVERIFY(state.remove());
    QVERIFY(!state.exists());
    QVERIFY(state.remove());  // gone already
}

void TestCaptureState::unusableStateIsSetAside_data()
{
    QTest::addColumn<QByteArray>("content");
    // A valid state file; each row below breaks it in one way.
    const QByteArray good = R"({"format":"quorvel-capture-state","version":1,"host":"127.0.0.1","port":"9200",)"
                            R"("periodSeconds":15,"suffix":"","file":"/tmp/a.csv",)"
                            R"("began":"2026-12-13T03:00:00+01:00","unplotted":[]})";
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("cut short by a full disk") << good.left(good.size() / 2);
    QTest::newRow("not JSON") << QByteArray("host=127.0.0.1\n");
    QTest::newRow("another program's") << QByteArray(good).replace("quorvel-capture-state", "something-else");
    QTest::newRow("a later version") << QByteArray(good).replace("\"version\":1", "\"version\":2");
    QTest::newRow("no file") << QByteArray(good).replace("\"file\":\"/tmp/a.csv\",", "");
    QTest::newRow("a relative file") << QByteArray(good).replace("/tmp/a.csv", "a.csv");
    // A period of 1 is rejected, while 15 is accepted.
    QTest::newRow("period out of range") << QByteArray(good).replace("\"periodSeconds\":15", "\"periodSeconds\":1");
    QTest::newRow("period as text") << QByteArray(good).replace("\"periodSeconds\":15", "\"periodSeconds\":\"15\"");
    QTest::newRow("no time") << QByteArray(good).replace("2026-12-13T03:00:00+01:00", "yesterday");
    QTest::newRow("a number for a text") << QByteArray(good).replace("\"9200\"", "9200");
}

void TestCaptureState::unusableStateIsSetAside()
{
    QFETCH(QByteArray, content);
    QTemporaryDir dir;
    CaptureState state(dir.path());
    {
        QFile f(state.statePath());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    QString note;
    QVERIFY(!state.load(&note));
    QVERIFY2(note.contains(QStringLiteral("set aside")), qPrintable(note));
    QVERIFY(!state.exists());
    // The unusable file is renamed with a suffix, so exactly one such file exists and holds the
    // original bytes.
    const QStringList aside = QDir(dir.path()).entryList({QStringLiteral("capture-state.json.unusable-*")});
    QCOMPARE(aside.size(), 1);
    QFile kept(dir.filePath(aside.first()));
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), content);
    // The next capture is remembered as usual.
    QVERIFY(state.save(sample(dir.path())));
    QVERIFY(state.load());
}

void TestCaptureState::oneProcessHoldsTheLock()
{
    QTemporaryDir dir;
    CaptureState first(dir.path());
    CaptureState second(dir.path());
    QVERIFY(first.lock());
    // Locking again from the same object succeeds; a second object on the same folder is refused
    // until unlock.
    QVERIFY(first.lock());
    QVERIFY(!second.lock());
    first.unlock();
    QVERIFY(second.lock());
}

QTEST_GUILESS_MAIN(TestCaptureState)
#include "TestCaptureState.moc"
