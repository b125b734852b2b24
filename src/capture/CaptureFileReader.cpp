#include "CaptureFileReader.h"

#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QTime>

#include <algorithm>
#include <charconv>
#include <cstring>

namespace {

constexpr qint64 kSecondsPerDay = 86400;
constexpr qint64 kNotPlain = std::numeric_limits<qint64>::min();
// 1970-01-01 as a Julian day.
constexpr qint64 kEpochJulianDay = 2440588;
// The longest level text taken: "-1.23456789012346E+308" and then some.
constexpr int kMaxLevelChars = 40;

// A record line taken apart, positions relative to the line's start.
struct ParsedLine {
    qint64 wallSeconds = 0;  // the wall clock's date and time as seconds since 1970-01-01T00:00
    qsizetype readingFrom = 0;
    qsizetype readingLength = 0;
    double level = 0;
};

template <typename Ch>
bool IsDigit(Ch c)
{
    return c >= Ch('0') && c <= Ch('9');
}

template <typename Ch>
int DigitValue(Ch c)
{
    return static_cast<int>(c - Ch('0'));
}

// Two digits at p[i], advancing i.
template <typename Ch>
bool TwoDigits(const Ch* p, qsizetype n, qsizetype& i, int& value)
{
    if (i + 2 > n || !IsDigit(p[i]) || !IsDigit(p[i + 1]))
        return false;
    value = DigitValue(p[i]) * 10 + DigitValue(p[i + 1]);
    i += 2;
    return true;
}

// A regional separator: a short run of printable characters that are neither
// digits nor the field separator. Empty is allowed, the widths being fixed.
template <typename Ch>
void SeparatorRun(const Ch* p, qsizetype n, qsizetype& i, qsizetype& length)
{
    const qsizetype start = i;
    while (i < n && i - start < 4 && !IsDigit(p[i]) && p[i] != Ch(',') && p[i] >= Ch(0x20) && p[i] < Ch(0x7f))
        ++i;
    length = i - start;
}

// "dd<sep>dd<sep>dd" with the same separator twice.
template <typename Ch>
bool ThreeFields(const Ch* p, qsizetype n, qsizetype& i, int (&values)[3])
{
    if (!TwoDigits(p, n, i, values[0]))
        return false;
    const qsizetype sepStart = i;
    qsizetype sepLength = 0;
    SeparatorRun(p, n, i, sepLength);
    if (!TwoDigits(p, n, i, values[1]))
        return false;
    if (i + sepLength > n)
        return false;
    for (qsizetype k = 0; k < sepLength; ++k) {
        if (p[i + k] != p[sepStart + k])
            return false;
    }
    i += sepLength;
    return TwoDigits(p, n, i, values[2]);
}

// The level: a whole number with an optional "-", or the exponent form the
// number text takes from 16 digits on ("1E16", "-1.23456789012346E17"), whose
// decimal separator is the regional one: "." or "," (the level being the last
// field, a "," there cannot be mistaken for a field separator).
template <typename Ch>
bool Level(const Ch* p, qsizetype from, qsizetype n, double& level)
{
    const qsizetype length = n - from;
    if (length <= 0 || length > kMaxLevelChars)
        return false;
    char text[kMaxLevelChars + 1];
    qsizetype i = from;
    bool negative = false;
    if (p[i] == Ch('-')) {
        negative = true;
        ++i;
    }
    const qsizetype digitsFrom = i;
    qint64 whole = 0;
    while (i < n && IsDigit(p[i])) {
        if (i - digitsFrom < 15)
            whole = whole * 10 + DigitValue(p[i]);
        ++i;
    }
    const qsizetype intDigits = i - digitsFrom;
    if (intDigits == 0)
        return false;
    if (i == n && intDigits <= 15) {
        level = negative ? -static_cast<double>(whole) : static_cast<double>(whole);
        return true;
    }
    // The longer forms: check the grammar here (from_chars would also take
    // "inf" and "nan"), then let the library do the rounding.
    qsizetype decimalAt = -1;
    if (i < n && (p[i] == Ch('.') || p[i] == Ch(','))) {
        decimalAt = i;
        ++i;
        const qsizetype fractionFrom = i;
        while (i < n && IsDigit(p[i]))
            ++i;
        if (i == fractionFrom)
            return false;
    }
    bool exponent = false;
    if (i < n && (p[i] == Ch('E') || p[i] == Ch('e'))) {
        exponent = true;
        ++i;
        if (i < n && (p[i] == Ch('+') || p[i] == Ch('-')))
            ++i;
        const qsizetype exponentFrom = i;
        while (i < n && IsDigit(p[i]))
            ++i;
        if (i == exponentFrom)
            return false;
    }
    // Levels are whole numbers: a fraction comes only with an exponent, so
    // "124,5" is a record with a field too many, not a level.
    if (i != n || (decimalAt >= 0 && !exponent))
        return false;
    for (qsizetype k = 0; k < length; ++k)
        text[k] = from + k == decimalAt ? '.' : static_cast<char>(p[from + k]);
    const auto result = std::from_chars(text, text + length, level);
    return result.ec == std::errc() && result.ptr == text + length;
}

template <typename Ch>
std::optional<ParsedLine> ParseRecord(const Ch* p, qsizetype n)
{
    qsizetype i = 0;
    int date[3];  // month, day, two-digit year
    if (!ThreeFields(p, n, i, date) || i >= n || p[i] != Ch(','))
        return std::nullopt;
    ++i;
    int time[3];  // hour, minutes, seconds
    if (!ThreeFields(p, n, i, time) || i >= n || p[i] != Ch(','))
        return std::nullopt;
    ++i;
    const QDate day(2000 + date[2], date[0], date[1]);
    if (!day.isValid() || time[0] > 23 || time[1] > 59 || time[2] > 59)
        return std::nullopt;
    ParsedLine parsed;
    parsed.readingFrom = i;
    while (i < n && IsDigit(p[i]))
        ++i;
    parsed.readingLength = i - parsed.readingFrom;
    if (i >= n || p[i] != Ch(','))
        return std::nullopt;
    ++i;
    if (!Level(p, i, n, parsed.level))
        return std::nullopt;
    parsed.wallSeconds
        = (day.toJulianDay() - kEpochJulianDay) * kSecondsPerDay + time[0] * 3600 + time[1] * 60 + time[2];
    return parsed;
}

qint64 LocalOffsetAt(qint64 instant)
{
    return QDateTime::fromSecsSinceEpoch(instant).offsetFromUtc();
}

qint64 FloorDiv(qint64 a, qint64 b)
{
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
}

QDate DateOfWall(qint64 wallSeconds)
{
    return QDate::fromJulianDay(FloorDiv(wallSeconds, kSecondsPerDay) + kEpochJulianDay);
}

// The local date and time as a moment with the offset the clock had then:
// the same date(), time() and instant as a local QDateTime, without asking
// the system's zone rules again for each of a week's records (that took
// most of the time of reading a file).
QDateTime LocalDateTime(qint64 wallSeconds, qint64 instant)
{
    return QDateTime::fromSecsSinceEpoch(instant, Qt::OffsetFromUTC, static_cast<int>(wallSeconds - instant));
}

QString FileName(const QString& path)
{
    return QFileInfo(path).fileName();
}

QString Megabytes(qint64 bytes)
{
    return QString::number((bytes + 512 * 1024) / (1024 * 1024));
}

}  // namespace

CaptureFileReader::CaptureFileReader(const QString& path) : m_path(path) {}

std::optional<qint64> CaptureFileReader::PlainDayStart(qint64 wallMidnight)
{
    const auto cached = m_dayStarts.constFind(wallMidnight);
    if (cached != m_dayStarts.constEnd()) {
        if (*cached == kNotPlain)
            return std::nullopt;
        return *cached;
    }
    // A day runs at one offset when its midnight and the next are each there
    // once and 24 hours apart; then every time of the day is there once.
    qint64 result = kNotPlain;
    const QDate date = DateOfWall(wallMidnight);
    const QDateTime start(date, QTime(0, 0), Qt::LocalTime);
    const QDateTime end(date.addDays(1), QTime(0, 0), Qt::LocalTime);
    if (start.isValid() && end.isValid()) {
        const qint64 t0 = start.toSecsSinceEpoch();
        const qint64 t1 = end.toSecsSinceEpoch();
        const qint64 offset = LocalOffsetAt(t0);
        if (t1 - t0 == kSecondsPerDay && t0 + offset == wallMidnight && LocalOffsetAt(t0 - 1) == offset
            && LocalOffsetAt(t1 - 1) == offset)
            result = t0;
    }
    m_dayStarts.insert(wallMidnight, result);
    if (result == kNotPlain)
        return std::nullopt;
    return result;
}

qint64 CaptureFileReader::Instant(qint64 wallSeconds, qint64 after)
{
    const qint64 wallMidnight = FloorDiv(wallSeconds, kSecondsPerDay) * kSecondsPerDay;
    if (const std::optional<qint64> start = PlainDayStart(wallMidnight))
        return *start + (wallSeconds - wallMidnight);
    // A day the clock changes: the offsets in force a couple of days before
    // and after (changes are months apart) give the candidate instants, and
    // a candidate holds when the clock really reads the wall time there.
    const qint64 offsetBefore = LocalOffsetAt(wallSeconds - 2 * kSecondsPerDay);
    const qint64 offsetAfter = LocalOffsetAt(wallSeconds + 2 * kSecondsPerDay);
    qint64 candidates[2] = {wallSeconds - offsetBefore, wallSeconds - offsetAfter};
    std::sort(std::begin(candidates), std::end(candidates));
    qint64 valid[2];
    int count = 0;
    for (qint64 candidate : candidates) {
        if (candidate + LocalOffsetAt(candidate) == wallSeconds && (count == 0 || valid[count - 1] != candidate))
            valid[count++] = candidate;
    }
    if (count == 0) {
        // The hour the clock skips: no record is written there by a running
        // clock; read it as the clock before the change would have.
        return wallSeconds - offsetBefore;
    }
    if (count == 1)
        return valid[0];
    // The hour the clock goes back: the earlier reading unless that would put
    // the record before the one ahead of it.
    if (valid[0] >= after)
        return valid[0];
    return valid[1];
}

std::optional<CaptureFileRecord> CaptureFileReader::parseLine(QStringView line)
{
    const std::optional<ParsedLine> parsed = ParseRecord(line.utf16(), line.size());
    if (!parsed)
        return std::nullopt;
    CaptureFileReader local{QString()};
    CaptureFileRecord record;
    record.at
        = LocalDateTime(parsed->wallSeconds, local.Instant(parsed->wallSeconds, std::numeric_limits<qint64>::min()));
    record.reading = line.mid(parsed->readingFrom, parsed->readingLength).toString();
    record.level = parsed->level;
    record.line = line.toString();
    return record;
}

QString CaptureFileReader::SkippedText(qsizetype lines)
{
    return lines == 1 ? QStringLiteral("1 line skipped") : QStringLiteral("%1 lines skipped").arg(lines);
}

CaptureFileChunk CaptureFileReader::readFrom(qint64 offset, qint64 maxBytes)
{
    CaptureFileChunk chunk;
    offset = std::max<qint64>(offset, 0);
    chunk.wholeEnd = offset;
    const QString name = FileName(m_path);
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly)) {
        chunk.status = CaptureFileChunk::Status::Unreadable;
        chunk.message = QStringLiteral("%1 cannot be read: %2").arg(name, file.errorString());
        return chunk;
    }
    const qint64 size = file.size();
    chunk.fileSize = size;
    if (offset == 0 && size > kMaxFileBytes) {
        chunk.status = CaptureFileChunk::Status::TooLarge;
        chunk.message = QStringLiteral("%1 is %2 MB; capture files are opened up to %3 MB.")
                            .arg(name, Megabytes(size), Megabytes(kMaxFileBytes));
        return chunk;
    }
    if (offset == 0 && size == 0) {
        chunk.status = CaptureFileChunk::Status::Empty;
        chunk.message = QStringLiteral("%1 is empty: it holds no records.").arg(name);
        return chunk;
    }
    if (offset >= size)
        return chunk;
    if (!file.seek(offset)) {
        chunk.status = CaptureFileChunk::Status::Unreadable;
        chunk.message = QStringLiteral("%1 cannot be read: %2").arg(name, file.errorString());
        return chunk;
    }
    // At least a line's worth, so a small maxBytes still makes progress.
    const qint64 want = std::min(size - offset, std::max(maxBytes, qint64{kMaxLineBytes}));
    QByteArray data = file.read(want);
    // A line longer than the first piece: read on to its end.
    while (data.lastIndexOf('\n') < 0 && !file.atEnd() && offset + data.size() < size) {
        const QByteArray more = file.read(std::min<qint64>(size - offset - data.size(), 1024 * 1024));
        if (more.isEmpty())
            break;
        data += more;
    }
    if (file.error() != QFileDevice::NoError) {
        chunk.status = CaptureFileChunk::Status::Unreadable;
        chunk.message = QStringLiteral("%1 cannot be read: %2").arg(name, file.errorString());
        return chunk;
    }

    const bool probing = offset == 0;
    qsizetype probed = 0;  // non-blank lines looked at while deciding
    const char* bytes = data.constData();
    qsizetype pos = 0;
    qsizetype nonBlank = 0;
    chunk.records.reserve(data.size() / 26 + 1);
    for (;;) {
        const char* newline = static_cast<const char*>(std::memchr(bytes + pos, '\n', data.size() - pos));
        if (!newline)
            break;
        const qsizetype end = newline - bytes;
        qsizetype lineEnd = end;
        if (lineEnd > pos && bytes[lineEnd - 1] == '\r')
            --lineEnd;
        const qsizetype length = lineEnd - pos;
        if (length > 0) {
            ++nonBlank;
            std::optional<ParsedLine> parsed;
            if (length <= kMaxLineBytes)
                parsed = ParseRecord(bytes + pos, length);
            if (parsed) {
                CaptureFileRecord record;
                const qint64 instant = Instant(parsed->wallSeconds, m_lastInstant);
                m_lastInstant = instant;
                record.at = LocalDateTime(parsed->wallSeconds, instant);
                record.reading = QString::fromLatin1(bytes + pos + parsed->readingFrom, parsed->readingLength);
                record.level = parsed->level;
                record.line = QString::fromLatin1(bytes + pos, length);
                chunk.records.append(std::move(record));
            } else {
                ++chunk.skippedLines;
            }
            if (probing && chunk.records.isEmpty() && ++probed >= kProbeLines)
                break;
        }
        pos = end + 1;
    }
    chunk.wholeEnd = offset + pos;
    if (probing && chunk.records.isEmpty()) {
        if (chunk.skippedLines > 0) {
            chunk.status = CaptureFileChunk::Status::NotCapture;
            chunk.message = QStringLiteral("%1 is not a capture file: none of its first lines is a record.").arg(name);
            chunk.skippedLines = 0;
            chunk.wholeEnd = 0;
        } else if (nonBlank == 0 && pos == data.size()) {
            chunk.status = CaptureFileChunk::Status::Empty;
            chunk.message = QStringLiteral("%1 is empty: it holds no records.").arg(name);
        } else if (data.size() - pos > kMaxLineBytes) {
            chunk.status = CaptureFileChunk::Status::NotCapture;
            chunk.message = QStringLiteral("%1 is not a capture file: it has no lines.").arg(name);
            chunk.wholeEnd = 0;
        }
    }
    return chunk;
}
