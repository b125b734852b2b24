/*
 * Keeps one File per opened path, holding its reader, its series and how far it has been read, and
 * re-reads every file on each timer tick. ReadOn carries a file forward from wholeEnd in
 * kReadPiece chunks and starts it over when it has shrunk. FollowNow compares each file's record
 * count, message and skipped count before and after reading to decide which signals to emit. A
 * file whose first read fails drops out of Series, SeriesAt and ReadOn but still reports its
 * message.
 */
#include "CaptureFileSet.h"

#include <QFileInfo>

CaptureFileSet::CaptureFileSet(QObject* parent) : QObject(parent)
{
    m_followTimer.setInterval(kFollowInterval);
    connect(&m_followTimer, &QTimer::timeout, this, &CaptureFileSet::FollowNow);
}

CaptureFileSet::~CaptureFileSet() = default;

void CaptureFileSet::Open(const QStringList& paths)
{
    for (const QString& path : paths) {
        m_files.push_back(std::make_unique<File>(path));
        ReadOn(*m_files.back());
    }
    if (!m_followTimer.isActive())
        m_followTimer.start();
    emit recordsAdded();
    emit messagesChanged();
}

bool CaptureFileSet::Shown(const File& file)
{
    return file.status == CaptureFileChunk::Status::Ok || file.status == CaptureFileChunk::Status::Empty;
}

QList<const CaptureSeries*> CaptureFileSet::Series() const
{
    QList<const CaptureSeries*> out;
    for (const auto& file : m_files) {
        if (Shown(*file))
            out.append(&file->series);
    }
    return out;
}

CaptureSeries* CaptureFileSet::SeriesAt(qsizetype i)
{
    for (const auto& file : m_files) {
        // i counts down only over shown files, so index 0 is the first shown file, not the first
        // opened. With files [failed, ok, empty], SeriesAt(1) returns the empty file's series.
        if (Shown(*file) && i-- == 0)
            return &file->series;
    }
    return nullptr;
}

QStringList CaptureFileSet::Messages() const
{
    QStringList out;
    for (const auto& file : m_files) {
        if (!file->message.isEmpty())
            out.append(file->message);
        if (file->skipped > 0)
            out.append(file->series.name() + QStringLiteral(": ") + CaptureFileReader::SkippedText(file->skipped));
    }
    return out;
}

bool CaptureFileSet::AllRead() const
{
    bool any = false;
    for (const auto& file : m_files) {
        // A file that is not Ok, an empty one included, makes this false, and so does a set with
        // no files.
        if (file->status != CaptureFileChunk::Status::Ok)
            return false;
        any = true;
    }
    return any;
}

void CaptureFileSet::FollowNow()
{
    bool added = false;
    bool messages = false;
    for (const auto& file : m_files) {
        const qsizetype before = file->series.Count();
        const QString message = file->message;
        const qsizetype skipped = file->skipped;
        ReadOn(*file);
        added = added || file->series.Count() != before;
        messages = messages || file->message != message || file->skipped != skipped;
    }
    if (added)
        emit recordsAdded();
    if (messages)
        emit messagesChanged();
}

bool CaptureFileSet::ReadOn(File& file)
{
    if (!Shown(file))
        return false;
    const QFileInfo info(file.reader.path());
    const qint64 size = info.size();
    // An unchanged size with no message means there is nothing new. A pending message forces a
    // retry even at the same size, and seenSize -1, set after a failed read, makes the next look
    // read again.
    if (size == file.seenSize && file.message.isEmpty())
        return false;
    file.seenSize = size;
    // A file that is gone keeps the records shown so far (the read below
    // says it cannot be read); one there again, shorter, was cut or replaced.
    if (info.exists() && size < file.wholeEnd) {
        // Cut short or replaced under the same name: read it anew.
        const QString path = file.reader.path();
        file.reader = CaptureFileReader(path);
        file.series = CaptureSeries(path);
        file.wholeEnd = 0;
        file.skipped = 0;
    }
    const qsizetype before = file.series.Count();
    for (;;) {
        const CaptureFileChunk chunk = file.reader.readFrom(file.wholeEnd, kReadPiece);
        if (chunk.status != CaptureFileChunk::Status::Ok) {
            // Decided on the first read; a followed file that vanishes or
            // cannot be read for a moment keeps its records and is tried again.
            if (file.wholeEnd == 0 && file.series.Count() == 0)
                file.status = chunk.status;
            file.message = chunk.message;
            file.seenSize = -1;
            break;
        }
        file.status = CaptureFileChunk::Status::Ok;
        file.message.clear();
        file.series.Append(chunk.records);
        file.skipped += chunk.skippedLines;
        // A chunk that does not move wholeEnd ends the loop, so it cannot spin; reading also stops
        // once wholeEnd reaches the file size.
        const bool progressed = chunk.wholeEnd > file.wholeEnd;
        file.wholeEnd = chunk.wholeEnd;
        if (!progressed || file.wholeEnd >= chunk.fileSize)
            break;
    }
    return file.series.Count() != before;
}
