/*
 * Tests CaptureFileReader's parsing of single lines and of whole files, with fixtures written into
 * a temporary folder. parseLine must accept date and time in any one separator style per line, a
 * digit reading and a finite level, and refuse everything else; lines built by CaptureRecordLine
 * under several FormatSettings overrides must read back unchanged. readFrom returns a
 * CaptureFileChunk whose status, records, skipped-line count and wholeEnd are checked; wholeEnd
 * marks the end of the last complete line, and passing it to the next readFrom carries on where
 * reading stopped, also when a limit cuts the reading into pieces. A zone with clock changes is
 * set first so records across such a night keep their real spacing.
 */
#include "CaptureFileReader.h"
#include "CaptureRecord.h"
#include "FormatSettings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

// Capture files read back: the record lines under any regional separators,
// lines that are not records, files that are no captures or cannot be read,
// a file read on as it grows, and the nights the clock changes.
class TestCaptureFileReader : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void recordLines_data();
    void recordLines();
    void readsWhatTheWriterWrites_data();
    void readsWhatTheWriterWrites();
    void files_data();
    void files();
    void unreadableFiles();
    void hugeFileIsRefusedUnread();
    void growingFileIsReadOnWhereTheLastReadStopped();
    void readingInPiecesGivesTheSameRecords();
    void clockChangeNights_data();
    void clockChangeNights();

private:
    // qFatal rather than a check, since a fixture that cannot be written leaves nothing to test;
    // Truncate lets rows reuse capture.csv. The file is closed when f goes out of scope, before
    // any reader opens it.
    QString write(const QByteArray& bytes, const QString& name = QStringLiteral("capture.csv"))
    {
        const QString path = m_dir.filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            qFatal("cannot write the fixture");
        f.write(bytes);
        return path;
    }

    QTemporaryDir m_dir;
    // Set once in initTestCase; clockChangeNights skips when it is false.
    bool m_zoneWithClockChanges = false;
};

using Status = CaptureFileChunk::Status;

void TestCaptureFileReader::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // A zone whose clock changes, for the nights it does; the rest of the
    // tests do not depend on the zone.
    qputenv("TZ", "Europe/Berlin");
    // The zone took effect if a wall time inside the skipped spring hour is invalid or moved off
    // 02:30; a local clock with no changes would keep 02:30 as it is.
    m_zoneWithClockChanges = !QDateTime(QDate(2024, 3, 31), QTime(2, 30), Qt::LocalTime).isValid()
                             || QDateTime(QDate(2024, 3, 31), QTime(2, 30), Qt::LocalTime).time() != QTime(2, 30);
}

void TestCaptureFileReader::recordLines_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("isRecord");
    QTest::addColumn<QDateTime>("at");
    QTest::addColumn<QString>("reading");
    QTest::addColumn<double>("level");
    // Every record row must parse to this one moment, so each line below writes the same day and
    // second in a different separator style.
    const QDateTime at(QDate(2024, 3, 7), QTime(14, 5, 9));
    auto record = [&](const char* name, const char* line, const char* reading, double level) {
        QTest::newRow(name) << QString::fromLatin1(line) << true << at << QString::fromLatin1(reading) << level;
    };
    auto notRecord = [&](const char* name, const QString& line) {
        // Rows that must be refused carry empty expectations, never fetched because the test
        // returns early.
        QTest::newRow(name) << line << false << QDateTime() << QString() << 0.0;
    };
    record("slash and colon", "03/07/24,14:05:09,151,124", "151", 124);
    record("dots", "03.07.24,14.05.09,151,-124", "151", -124);
    record("dashes, leading zeros kept", "03-07-24,14:05:09,0151,94", "0151", 94);
    record("two-character separator", "03. 07. 24,14:05:09,151,124", "151", 124);
    record("no separators", "030724,140509,151,124", "151", 124);
    // An empty reading with level 0 still counts as a record.
    record("no poll yet", "03/07/24,14:05:09,,0", "", 0);
    record("huge level in exponent form", "03/07/24,14:05:09,9999999999999999,-1E16", "9999999999999999", -1e16);
    // The level's decimal comma gives this line as many commas as the a field too many row, yet it
    // must parse, the last comma taken as the decimal separator.
    record("huge level with regional decimal comma", "03/07/24,14:05:09,1,-1,23456789012346E17", "1",
           -1.23456789012346e17);
    record("huge level with decimal point", "03/07/24,14:05:09,1,1.23456789012346E17", "1", 1.23456789012346e17);
    record("reading of forty digits", "03/07/24,14:05:09,1234567890123456789012345678901234567890,-150",
           "1234567890123456789012345678901234567890", -150);
    notRecord("half a line", QStringLiteral("03/07/24,14:0"));
    notRecord("no level", QStringLiteral("03/07/24,14:05:09,151,"));
    notRecord("no reading field", QStringLiteral("03/07/24,14:05:09,124"));
    notRecord("a field too many", QStringLiteral("03/07/24,14:05:09,151,124,5"));
    notRecord("two separators in one date", QStringLiteral("03/07.24,14:05:09,151,124"));
    notRecord("month 13", QStringLiteral("13/07/24,14:05:09,151,124"));
    notRecord("30 February", QStringLiteral("02/30/24,14:05:09,151,124"));
    notRecord("hour 24", QStringLiteral("03/07/24,24:05:09,151,124"));
    notRecord("letters in the level", QStringLiteral("03/07/24,14:05:09,151,12a"));
    // INF and 1E400, which overflows a double, are both refused, so only finite levels are kept.
    notRecord("infinite level", QStringLiteral("03/07/24,14:05:09,151,INF"));
    notRecord("level beyond a double", QStringLiteral("03/07/24,14:05:09,151,1E400"));
    notRecord("letters in the reading", QStringLiteral("03/07/24,14:05:09,1x1,124"));
    notRecord("header", QStringLiteral("date,time,smh,level"));
    // NUL characters left by a torn write spoil the line even though a whole record follows them.
    notRecord("zero bytes of a torn write", QString(8, QChar(0)) + QStringLiteral("03/07/24,14:05:09,151,124"));
    notRecord("empty", QString());
}

void TestCaptureFileReader::recordLines()
{
    QFETCH(QString, line);
    QFETCH(bool, isRecord);
    const std::optional<CaptureFileRecord> record = CaptureFileReader::parseLine(line);
    QCOMPARE(record.has_value(), isRecord);
    if (!isRecord)
        return;
    QFETCH(QDateTime, at);
    QFETCH(QString, reading);
    QFETCH(double, level);
    QCOMPARE(record->at, at);
    // Date and time are compared apart from the instant as well, so a reading that keeps the
    // moment but shifts the wall time still fails; line must be the input text unchanged.
    QCOMPARE(record->at.date(), at.date());
    QCOMPARE(record->at.time(), at.time());
    QCOMPARE(record->reading, reading);
    QCOMPARE(record->level, level);
    QCOMPARE(record->line, line);
}

void TestCaptureFileReader::readsWhatTheWriterWrites_data()
{
    QTest::addColumn<QString>("dateSeparator");
    QTest::addColumn<QString>("timeSeparator");
    QTest::addColumn<QString>("decimalSeparator");
    QTest::addColumn<double>("level");
    QTest::newRow("US") << "/"
                        << ":"
                        << "." << -124.0;
    QTest::newRow("German") << "."
                            << ":"
                            << "," << 94.0;
    // Dots in both date and time make the two fields look alike.
    QTest::newRow("Finnish time") << "."
                                  << "."
                                  << "," << -3.0;
    QTest::newRow("ISO dashes") << "-"
                                << ":"
                                << "." << 0.0;
    QTest::newRow("no date separator") << ""
                                       << ":"
                                       << "." << 5.0;
    QTest::newRow("16 digits, decimal comma") << "."
                                              << ":"
                                              << "," << -12345678901234567.0;
    QTest::newRow("16 digits, decimal point") << "/"
                                              << ":"
                                              << "." << 1e16;
}

void TestCaptureFileReader::readsWhatTheWriterWrites()
{
    QFETCH(QString, dateSeparator);
    QFETCH(QString, timeSeparator);
    QFETCH(QString, decimalSeparator);
    QFETCH(double, level);
    // Only the writer's separators change; parseLine gets no settings and must read every style.
    FormatSettings settings;
    settings.DateSeparator = dateSeparator;
    settings.TimeSeparator = timeSeparator;
    settings.DecimalSeparator = decimalSeparator;
    // The override holds while regional lives, so CaptureRecordLine below formats with these
    // separators.
    const FormatSettings::Override regional(settings);
    const QDateTime at(QDate(2026, 12, 31), QTime(23, 59, 58));
    const QString line = CaptureRecordLine(at, QStringLiteral("0180"), level);
    const std::optional<CaptureFileRecord> record = CaptureFileReader::parseLine(line);
    QVERIFY2(record, qPrintable(line));
    QCOMPARE(record->at, at);
    QCOMPARE(record->reading, QStringLiteral("0180"));
    // The number text keeps 15 significant digits.
    QVERIFY2(std::abs(record->level - level) <= std::abs(level) * 1e-14, qPrintable(line));
}

void TestCaptureFileReader::files_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("records");
    QTest::addColumn<int>("skipped");
    QTest::addColumn<int>("wholeEnd");  // -1: the whole file
    // Two valid records, from which the rows build their files.
    const QByteArray a = "03/07/24,14:05:09,151,124\r\n";
    const QByteArray b = "03/07/24,14:05:24,150,123\r\n";
    QTest::newRow("CR LF") << a + b << int(Status::Ok) << 2 << 0 << -1;
    QTest::newRow("LF alone") << QByteArray(a).replace("\r\n", "\n") + QByteArray(b).replace("\r\n", "\n")
                              << int(Status::Ok) << 2 << 0 << -1;
    // wholeEnd stops after the first CR LF, so the torn tail is read again on the next call.
    QTest::newRow("partial last line left for later") << a + "03/07/24,14:0" << int(Status::Ok) << 1 << 0 << a.size();
    QTest::newRow("garbage among records counted, blank lines not")
        << a + "garbage\r\n" + b + "\r\n" + QByteArray(6, '\0') + a.left(10) + "\r\n" + a << int(Status::Ok) << 3 << 2
        << -1;
    // A header is skipped like any other non-record line, and the status stays Ok.
    QTest::newRow("a header line") << "date,time,smh,level\r\n" + a + b << int(Status::Ok) << 2 << 1 << -1;
    // Empty gives wholeEnd 0, Status::Empty and a message naming the file.
    QTest::newRow("empty") << QByteArray() << int(Status::Empty) << 0 << 0 << 0;
    QTest::newRow("blank lines only") << QByteArray("\r\n\r\n") << int(Status::Empty) << 0 << 0 << -1;
    // A first line still being written is Ok with nothing whole yet, so a growing capture is not
    // refused before its first line ends.
    QTest::newRow("first record still being written") << QByteArray("03/07/24,14:0") << int(Status::Ok) << 0 << 0 << 0;
    QTest::newRow("other CSV") << QByteArray("name,level\r\nfoo,1\r\n") << int(Status::NotCapture) << 0 << 0 << 0;
    QByteArray tenFirst;
    for (int i = 0; i < 10; ++i)
        tenFirst += "x,y\r\n";
    // With ten non-record lines before it, even a record that follows does not make the file a
    // capture.
    QTest::newRow("ten lines before any record") << tenFirst + a << int(Status::NotCapture) << 0 << 0 << 0;
    // No line end at all in 10000 bytes counts as no capture, unlike the short torn first line
    // above.
    QTest::newRow("binary without line ends") << QByteArray(10000, '\x01') << int(Status::NotCapture) << 0 << 0 << 0;
}

void TestCaptureFileReader::files()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, status);
    QFETCH(int, records);
    QFETCH(int, skipped);
    QFETCH(int, wholeEnd);
    CaptureFileReader reader(write(bytes));
    const CaptureFileChunk chunk = reader.readFrom(0);
    QCOMPARE(int(chunk.status), status);
    QCOMPARE(chunk.records.size(), qsizetype(records));
    QCOMPARE(chunk.skippedLines, qsizetype(skipped));
    // A wholeEnd of -1 in the data stands for the size of the whole file.
    QCOMPARE(chunk.wholeEnd, qint64(wholeEnd < 0 ? bytes.size() : wholeEnd));
    // A message appears exactly when the status is not Ok, and then it names the file.
    QCOMPARE(chunk.message.isEmpty(), status == int(Status::Ok));
    if (status != int(Status::Ok))
        QVERIFY2(chunk.message.contains(QStringLiteral("capture.csv")), qPrintable(chunk.message));
    for (const CaptureFileRecord& record : chunk.records) {
        QVERIFY(record.at.isValid());
        QCOMPARE(record.at.date(), QDate(2024, 3, 7));
    }
}

void TestCaptureFileReader::unreadableFiles()
{
    // Both a missing file and a folder give Unreadable, and the message names the last path
    // component.
    for (const QString& path : {m_dir.filePath(QStringLiteral("missing.csv")), m_dir.path()}) {
        CaptureFileReader reader(path);
        const CaptureFileChunk chunk = reader.readFrom(0);
        QCOMPARE(chunk.status, Status::Unreadable);
        QVERIFY(chunk.records.isEmpty());
        QVERIFY2(chunk.message.contains(QFileInfo(path).fileName()), qPrintable(chunk.message));
    }
}

void TestCaptureFileReader::hugeFileIsRefusedUnread()
{
    // Sparse where the file system allows: nothing is written, and a reader
    // that read it all would take long enough to notice.
    const QString path = write("03/07/24,14:05:09,151,124\r\n", QStringLiteral("huge.csv"));
    {
        QFile f(path);
        // One byte past kMaxFileBytes: the reader must refuse on the size alone, before reading
        // anything.
        QVERIFY(f.resize(CaptureFileReader::kMaxFileBytes + 1));
    }
    CaptureFileReader reader(path);
    const CaptureFileChunk chunk = reader.readFrom(0);
    QCOMPARE(chunk.status, Status::TooLarge);
    QVERIFY(chunk.records.isEmpty());
    QVERIFY2(chunk.message.contains(QStringLiteral("huge.csv")) && chunk.message.contains(QStringLiteral("MB")),
             qPrintable(chunk.message));
    // Removed at once so the large file does not stay on disk through the remaining tests.
    QFile::remove(path);
}

void TestCaptureFileReader::growingFileIsReadOnWhereTheLastReadStopped()
{
    // The second line is torn; the append below completes it and adds a third line.
    const QString path = write("03/07/24,14:05:09,151,124\r\n03/07/24,14:05:24,15");
    CaptureFileReader reader(path);
    const CaptureFileChunk first = reader.readFrom(0);
    QCOMPARE(first.records.size(), qsizetype(1));
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::Append));
        f.write("0,123\r\n03/07/24,14:05:39,149,122\r\n");
    }
    // Reading on from the first chunk's wholeEnd gets the torn line whole, not only its appended
    // tail.
    const CaptureFileChunk next = reader.readFrom(first.wholeEnd);
    QCOMPARE(next.status, Status::Ok);
    QCOMPARE(next.records.size(), qsizetype(2));
    QCOMPARE(next.records[0].line, QStringLiteral("03/07/24,14:05:24,150,123"));
    QCOMPARE(next.records[0].reading, QStringLiteral("150"));
    QCOMPARE(next.records[1].at.time(), QTime(14, 5, 39));
    QCOMPARE(next.wholeEnd, QFileInfo(path).size());
    // With nothing new the status is still Ok, not Empty, and wholeEnd stays where it was.
    const CaptureFileChunk nothingNew = reader.readFrom(next.wholeEnd);
    QCOMPARE(nothingNew.status, Status::Ok);
    QVERIFY(nothingNew.records.isEmpty());
    QCOMPARE(nothingNew.wholeEnd, next.wholeEnd);
}

void TestCaptureFileReader::readingInPiecesGivesTheSameRecords()
{
    QByteArray bytes;
    const QDateTime start(QDate(2024, 3, 7), QTime(23, 0));
    // 5000 records two seconds apart from 23:00 reach midnight at the 1800th (3600 s), so the date
    // changes inside the file; readings cycle 150 to 156 and levels 0 to -89.
    for (int i = 0; i < 5000; ++i)
        bytes += QStringLiteral("%1,%2,%3\r\n")
                     .arg(start.addSecs(2 * i).toString(QStringLiteral("MM/dd/yy,HH:mm:ss")))
                     .arg(150 + i % 7)
                     .arg(-(i % 90))
                     .toLatin1();
    const QString path = write(bytes);
    CaptureFileReader whole(path);
    const CaptureFileChunk all = whole.readFrom(0);
    QCOMPARE(all.records.size(), qsizetype(5000));
    CaptureFileReader pieces(path);
    QList<CaptureFileRecord> collected;
    qint64 offset = 0;
    while (offset < bytes.size()) {
        // Each chunk must end on a line boundary beyond offset, so the loop always advances and no
        // line is split, lost or counted as skipped.
        const CaptureFileChunk chunk = pieces.readFrom(offset, 1000);
        QVERIFY(chunk.wholeEnd > offset);
        QCOMPARE(chunk.skippedLines, qsizetype(0));
        collected += chunk.records;
        offset = chunk.wholeEnd;
    }
    QCOMPARE(collected.size(), all.records.size());
    for (qsizetype i = 0; i < collected.size(); ++i) {
        QCOMPARE(collected[i].line, all.records[i].line);
        QCOMPARE(collected[i].at, all.records[i].at);
        QCOMPARE(collected[i].level, all.records[i].level);
    }
    // The last record lies 2 × 4999 = 9998 s after the start.
    QCOMPARE(all.records.last().at, start.addSecs(2 * 4999));
}

void TestCaptureFileReader::clockChangeNights_data()
{
    QTest::addColumn<QStringList>("times");  // 15 minutes apart on the real clock
    QTest::addColumn<QString>("date");
    // The times 02:00 to 02:45 come twice; the reader must place the second run an hour after the
    // first, so each step is 900 s.
    QTest::newRow("clock goes back") << QStringList{"01:45", "02:00", "02:15", "02:30", "02:45",
                                                    "02:00", "02:15", "02:30", "02:45", "03:00"}
                                     << "10/27/24";
    // After 01:45 comes 03:00 only fifteen real minutes later, since the hour from 02:00 does not
    // exist that night.
    QTest::newRow("clock goes forward") << QStringList{"01:30", "01:45", "03:00", "03:15"} << "03/31/24";
}

void TestCaptureFileReader::clockChangeNights()
{
    if (!m_zoneWithClockChanges)
        QSKIP("the local clock here does not follow the zone set for the test");
    QFETCH(QStringList, times);
    QFETCH(QString, date);
    QByteArray bytes;
    // Each line is the row's date, the time with :00 seconds, reading 151 and level 124.
    for (const QString& time : times)
        bytes += (date + QLatin1Char(',') + time + QStringLiteral(":00,151,124\r\n")).toLatin1();
    CaptureFileReader reader(write(bytes));
    const CaptureFileChunk chunk = reader.readFrom(0);
    QCOMPARE(chunk.records.size(), times.size());
    for (qsizetype i = 0; i < times.size(); ++i) {
        // Each record shows the time it was written with...
        QCOMPARE(chunk.records[i].at.time().toString(QStringLiteral("HH:mm")), times[i]);
        // ...and lies a quarter of an hour after the one before: no hour
        // missing, none doubled back.
        if (i > 0)
            QCOMPARE(chunk.records[i - 1].at.secsTo(chunk.records[i].at), 900);
    }
}

// GUILESS because nothing here needs a widget.
QTEST_GUILESS_MAIN(TestCaptureFileReader)
#include "TestCaptureFileReader.moc"
