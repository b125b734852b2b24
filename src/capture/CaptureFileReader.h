#pragma once

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringView>

#include <limits>
#include <optional>

// One record of a capture file, as read back.
struct CaptureFileRecord {
    // The record's local date and time: its date() and time() are the
    // local clock's as written, its instant is the real one. It carries the
    // clock's offset from UTC at that moment (Qt::OffsetFromUTC), which also
    // tells the two readings of the hour the clock goes back apart.
    QDateTime at;
    QString reading;  // field 3 as written (may be empty)
    double level = 0;
    QString line;  // the whole line without its line end
};

// What one read of a capture file gave.
struct CaptureFileChunk {
    // Ok: the read went through (it may have found no new records, when a
    // followed file has not grown). Empty: the file holds no line at all.
    // NotCapture: none of its first lines is a record. Unreadable: it cannot
    // be opened or read. TooLarge: bigger than the reader takes in.
    enum class Status { Ok, Empty, NotCapture, Unreadable, TooLarge };
    Status status = Status::Ok;
    QString message;                   // for the user when not Ok; the skipped lines are counted apart
    QList<CaptureFileRecord> records;  // in file order
    qsizetype skippedLines = 0;        // whole, non-blank lines that are not records
    qint64 wholeEnd = 0;               // just past the last complete line: where the next read goes on
    qint64 fileSize = 0;               // the file's size when it was read; below the offset asked for
                                       // when the file was cut or replaced since
};

// Reads a capture file back: one record per line, "MM/DD/YY,HH:NN:SS,reading,level"
// with CR LF (or LF) line ends, where the date and time separators are
// whatever the writing computer's regional settings used. The field order and
// widths are fixed, so the separators are found from each line itself. A line
// that is not a record is counted, never fatal; a partial last line (a record
// still being written) is left for the next read. The dates are the local
// clock's: in the hour the clock goes back, a record is placed after the one
// before it when one of the hour's two readings allows it, so a night across
// the change reads in order. QtCore only; no state beyond the last record's
// time, which the next read of the same file continues from.
class CaptureFileReader {
public:
    // A file bigger than this is refused (TooLarge) rather than read: about
    // four months of 2 s records, years at the default 15 s.
    static constexpr qint64 kMaxFileBytes = qint64{128} * 1024 * 1024;
    // The first lines looked at to decide that a file is a capture at all.
    static constexpr int kProbeLines = 10;
    // No record is this long; a first stretch this long without a line end
    // is not a capture being written.
    static constexpr qsizetype kMaxLineBytes = 4096;

    explicit CaptureFileReader(const QString& path);

    // Reads the complete lines from byte offset on, at most maxBytes of them
    // (always at least one line when there is one), and remembers the last
    // record's time for the next read. Reading from 0 also decides whether
    // the file is a capture at all. Never throws.
    CaptureFileChunk readFrom(qint64 offset = 0, qint64 maxBytes = std::numeric_limits<qint64>::max());

    // A record line (without its line end) taken apart, or nothing when it is
    // not one. Its time is the local clock's (the earlier reading in the hour
    // the clock goes back).
    static std::optional<CaptureFileRecord> parseLine(QStringView line);

    // "1 line skipped", "3 lines skipped".
    static QString SkippedText(qsizetype lines);

    QString path() const { return m_path; }

private:
    // Seconds since the epoch of a local wall-clock time given as seconds
    // since 1970-01-01T00:00 of that wall clock, chosen after `after` when
    // the clock shows that time twice.
    qint64 Instant(qint64 wallSeconds, qint64 after);
    // Seconds since the epoch of 00:00 of the day (by wall-clock seconds of
    // that midnight) when the whole day runs at one offset, else nothing.
    std::optional<qint64> PlainDayStart(qint64 wallMidnight);

    QString m_path;
    qint64 m_lastInstant = std::numeric_limits<qint64>::min();
    QHash<qint64, qint64> m_dayStarts;  // wall midnight -> instant, or kNotPlain
};
