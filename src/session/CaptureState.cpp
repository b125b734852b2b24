/*
 * Keeps the state of an interrupted capture as a JSON file in one folder, beside a lock file and a
 * log. lock() takes the lock without waiting, so a second process that asks while the lock is held
 * gets false. load() reads the file and checks it. Any file that fails a check is renamed aside,
 * or removed, and the reason is returned in the note. save() writes the whole file through
 * QSaveFile and remove() deletes it. log() writes each line to stderr and appends it to
 * quorvel.log in the same folder.
 */
#include "CaptureState.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QSaveFile>
#include <QStandardPaths>

#include <cstdio>

namespace {

const QString kFormat = QStringLiteral("quorvel-capture-state");
// Far larger than any state; a file beyond it is not one.
constexpr qint64 kMaxStateBytes = 1 << 20;
// A resume adds one entry; a capture restarted every minute for a year
// would not reach this.
constexpr qsizetype kMaxUnplotted = 1 << 16;

// A missing or non-string field clears *ok but still yields a string, so load reads every field
// and judges them all at once. Nothing here sets *ok back to true, so one failure sticks.
QString text(const QJsonObject& o, const char* key, bool* ok)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isString())
        *ok = false;
    return v.toString();
}

}  // namespace

CaptureState::CaptureState(const QString& folder) : m_folder(folder) {}

CaptureState::~CaptureState() = default;

QString CaptureState::defaultFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

QString CaptureState::statePath() const
{
    return m_folder + QStringLiteral("/capture-state.json");
}

QString CaptureState::lockPath() const
{
    return m_folder + QStringLiteral("/capture-state.lock");
}

bool CaptureState::lock()
{
    // A lock already held counts as success, so calling lock() again is harmless.
    if (locked())
        return true;
    if (!QDir().mkpath(m_folder))
        return false;
    auto lockFile = std::make_unique<QLockFile>(lockPath());
    // Only a lock whose process is gone is stale, however old it is: a
    // capture runs for weeks.
    lockFile->setStaleLockTime(0);
    // A timeout of 0 returns at once: a lock held by a live process makes lock() fail instead of
    // waiting.
    if (!lockFile->tryLock(0))
        return false;
    m_lock = std::move(lockFile);
    return true;
}

bool CaptureState::locked() const
{
    return m_lock && m_lock->isLocked();
}

void CaptureState::unlock()
{
    m_lock.reset();
}

bool CaptureState::exists() const
{
    return QFileInfo::exists(statePath());
}

QString CaptureState::setAside(const QString& why)
{
    // The name is stamped to the second. A file of the same name is removed first, because
    // QFile::rename does not replace an existing file.
    const QString aside = statePath() + QStringLiteral(".unusable-")
                          + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QFile::remove(aside);
    if (!QFile::rename(statePath(), aside)) {
        // If the rename fails, the file is deleted, so the next load does not meet and refuse it
        // again.
        QFile::remove(statePath());
        return QStringLiteral("The capture state %1 was not used and was removed: %2.")
            .arg(QDir::toNativeSeparators(statePath()), why);
    }
    return QStringLiteral("The capture state %1 was not used and was set aside as %2: %3.")
        .arg(QDir::toNativeSeparators(statePath()), QDir::toNativeSeparators(aside), why);
}

std::optional<InterruptedCapture> CaptureState::load(QString* note)
{
    // Every rejection goes through here, so each one sets the file aside and fills the note the
    // same way.
    const auto refuse = [&](const QString& why) -> std::optional<InterruptedCapture> {
        const QString line = setAside(why);
        if (note)
            *note = line;
        return std::nullopt;
    };
    QFile file(statePath());
    if (!file.exists())
        return std::nullopt;
    if (!file.open(QIODevice::ReadOnly))
        return refuse(QStringLiteral("it cannot be read (%1)").arg(file.errorString()));
    // The size is checked before readAll(), so an oversized file is never read into memory.
    if (file.size() > kMaxStateBytes)
        return refuse(QStringLiteral("it is too large to be a capture state"));
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    file.close();
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return refuse(QStringLiteral("it is not a capture state"));
    const QJsonObject o = doc.object();
    if (o.value(QLatin1String("format")).toString() != kFormat)
        return refuse(QStringLiteral("it is not a capture state"));
    // A missing or non-integer version reads as -1.
    if (o.value(QLatin1String("version")).toInt(-1) != kVersion)
        return refuse(QStringLiteral("it was written by another version of the program"));

    bool ok = true;
    InterruptedCapture c;
    c.host = text(o, "host", &ok);
    c.port = text(o, "port", &ok);
    c.suffix = text(o, "suffix", &ok);
    c.filePath = text(o, "file", &ok);
    const QJsonValue seconds = o.value(QLatin1String("periodSeconds"));
    // A missing, non-numeric or fractional value reads as -1 and fails the range check below. A
    // string such as "15" also fails, on isDouble().
    c.seconds = seconds.toInt(-1);
    // Text that is not an ISO date gives an invalid QDateTime, which is caught below.
    c.began = QDateTime::fromString(text(o, "began", &ok), Qt::ISODateWithMs);
    const QJsonValue unplotted = o.value(QLatin1String("unplotted"));
    if (!unplotted.isArray())
        ok = false;
    for (const QJsonValue& v : unplotted.toArray()) {
        if (!v.isString())
            ok = false;
        c.unplotted.append(v.toString());
    }
    // A relative file path would depend on the working folder, which a start by the system
    // chooses.
    if (!ok || !seconds.isDouble() || c.seconds < 2 || c.seconds > 3600 || !c.began.isValid() || c.host.isEmpty()
        || c.filePath.isEmpty() || QFileInfo(c.filePath).isRelative())
        return refuse(QStringLiteral("it is incomplete or holds values no capture has"));
    return c;
}

bool CaptureState::save(const InterruptedCapture& capture, QString* error)
{
    const auto fail = [&](const QString& why) {
        if (error)
            *error = QStringLiteral("The capture state %1 cannot be written: %2.")
                         .arg(QDir::toNativeSeparators(statePath()), why);
        return false;
    };
    if (!QDir().mkpath(m_folder))
        return fail(QStringLiteral("its folder cannot be created"));
    QJsonArray unplotted;
    // Only the newest kMaxUnplotted entries are kept: with 70000 entries, copying starts at index
    // 70000 - 65536 = 4464.
    for (qsizetype i = std::max<qsizetype>(0, capture.unplotted.size() - kMaxUnplotted); i < capture.unplotted.size();
         ++i)
        unplotted.append(capture.unplotted.at(i));
    const QJsonObject o{
        {QStringLiteral("format"), kFormat},
        {QStringLiteral("version"), kVersion},
        {QStringLiteral("host"), capture.host},
        {QStringLiteral("port"), capture.port},
        {QStringLiteral("periodSeconds"), capture.seconds},
        {QStringLiteral("suffix"), capture.suffix},
        {QStringLiteral("file"), capture.filePath},
        {QStringLiteral("began"),
         capture.began.toOffsetFromUtc(capture.began.offsetFromUtc()).toString(Qt::ISODateWithMs)},
        {QStringLiteral("unplotted"), unplotted},
    };
    QSaveFile file(statePath());
    if (!file.open(QIODevice::WriteOnly))
        return fail(file.errorString());
    const QByteArray bytes = QJsonDocument(o).toJson(QJsonDocument::Indented);
    // A short write counts as a failure. Without commit(), QSaveFile discards its temporary file
    // and the earlier state stays as it was.
    if (file.write(bytes) != bytes.size())
        return fail(file.errorString());
    if (!file.commit())
        return fail(file.errorString());
    return true;
}

bool CaptureState::remove(QString* error)
{
    QFile file(statePath());
    // A file that is already gone counts as removed.
    if (!file.exists() || file.remove())
        return true;
    if (error)
        *error = QStringLiteral("The capture state %1 cannot be removed: %2.")
                     .arg(QDir::toNativeSeparators(statePath()), file.errorString());
    return false;
}

void CaptureState::log(const QString& text) const
{
    const QString line = QDateTime::currentDateTime().toString(Qt::ISODate) + u' ' + text + u'\n';
    // The line reaches stderr first, so it still appears when the folder cannot be made.
    std::fputs(qPrintable(line), stderr);
    if (!QDir().mkpath(m_folder))
        return;
    const QString path = m_folder + QStringLiteral("/quorvel.log");
    constexpr qint64 kMaxLogBytes = 1 << 20;
    // Past 1 MiB, the log replaces any earlier .old file and starts again. That keeps at most two
    // log files of about 1 MiB each.
    if (QFileInfo(path).size() > kMaxLogBytes) {
        QFile::remove(path + QStringLiteral(".old"));
        QFile::rename(path, path + QStringLiteral(".old"));
    }
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
        file.write(line.toUtf8());
}
