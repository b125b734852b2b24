#pragma once

#include "CaptureFileReader.h"
#include "CaptureSeries.h"

#include <QObject>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <memory>
#include <vector>

// The capture files a viewer shows, read with the capture file reader and
// followed while they grow: a capture still being written gets its new
// records as they land (the file is looked at once a second). A file that
// cannot be shown (empty, not a capture, unreadable, too large) is kept as a
// message, never an error; an empty file is followed too, since a capture
// just begun is empty until its first record.
class CaptureFileSet : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kFollowInterval{1000};
    // Bytes read at a time, so a big file never sits in memory twice over.
    static constexpr qint64 kReadPiece = qint64{4} * 1024 * 1024;

    explicit CaptureFileSet(QObject* parent = nullptr);
    ~CaptureFileSet() override;

    // Reads the files (in the order given) and starts following them.
    void Open(const QStringList& paths);

    // The files that are shown: those read as captures, and empty ones.
    QList<const CaptureSeries*> Series() const;
    CaptureSeries* SeriesAt(qsizetype i);
    // A line for each file that could not be read as a capture and for each
    // that had lines skipped: "name: 3 lines skipped".
    QStringList Messages() const;
    // True when at least one file was read as a capture, none failed.
    bool AllRead() const;

    // Reads what the followed files have gained now, without waiting for
    // the next look.
    void FollowNow();

signals:
    // New records arrived (or files were opened).
    void recordsAdded();
    void messagesChanged();

private:
    struct File {
        explicit File(const QString& path) : reader(path), series(path) {}
        CaptureFileReader reader;
        CaptureSeries series;
        CaptureFileChunk::Status status = CaptureFileChunk::Status::Ok;
        QString message;
        qsizetype skipped = 0;
        qint64 wholeEnd = 0;
        qint64 seenSize = -1;
    };

    // Reads from the file's end so far; true when records were added or its
    // message changed.
    bool ReadOn(File& file);
    static bool Shown(const File& file);

    std::vector<std::unique_ptr<File>> m_files;
    QTimer m_followTimer;
};
