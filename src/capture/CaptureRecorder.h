#pragma once

#include <QObject>
#include <QString>

#include <chrono>
#include <memory>

// The capture file as the window uses it. Records are handed over at once and
// written and synced on a writer thread of the capture's own, one after the
// other, so a slow or failing disk never holds up the caller's thread. A
// record that cannot reach the disk waits in memory, in order, with any others
// (up to kMaxWaitingRecords; beyond that the oldest are dropped, never the
// newest), and the writer tries again with each new record, the waiting ones
// first, opening the file again where the failure needs it. The caller hears
// of each record that reached the disk and of each failure through queued
// signals. The caller never waits for the disk longer than kCloseWait: not to
// begin a capture, not to end one.
class CaptureRecorder : public QObject {
    Q_OBJECT
public:
    // A week of records at the shortest period, 2 s.
    static constexpr qsizetype kMaxWaitingRecords = 7 * 24 * 3600 / 2;
    // How long Append and Close wait for the writer before letting it go on
    // alone.
    static constexpr std::chrono::milliseconds kCloseWait{3000};

    explicit CaptureRecorder(QObject* parent = nullptr);
    // With another bound on the waiting records (at least 1).
    explicit CaptureRecorder(qsizetype maxWaitingRecords, QObject* parent = nullptr);
    // Closes an open capture as Close does, without reporting anything.
    ~CaptureRecorder() override;
    CaptureRecorder(const CaptureRecorder&) = delete;
    CaptureRecorder& operator=(const CaptureRecorder&) = delete;

    // Binds the recorder to a file name; over-long names fail with code 3.
    void Assign(const QString& fileName);
    // Opens the bound file for appending, creating it (with its directory
    // entry synced) when missing. The writer thread opens it; the caller
    // waits kCloseWait at most. An open that fails by then throws EInOutError
    // here, so a capture that cannot begin is refused at once. One that has
    // not answered by then goes on alone: the capture counts as open, its
    // records wait as for a failing disk and are written once the open
    // succeeds, writeFailed says so (OpenPendingText), and a failure of that
    // open comes through writeFailed like any write failure (the next
    // attempt opens again). An open capture is closed first.
    void Append();
    // Hands one record line (without its line end) to the writer. Throws
    // EInOutError 103 when no capture is open.
    void WriteLine(const QString& line);
    // Has the writer try the waiting records again, as a new record would:
    // for a period that brings no record of its own.
    void Retry();
    // Ends the capture: the writer writes the waiting records, then closes
    // the file. Waits for that at most kCloseWait; a writer still held up by
    // the disk then finishes on its own, and writeFailed says so. Records
    // that could not be written are reported through writeFailed; a failure
    // of the final sync or close is thrown as EInOutError. Closing a closed
    // recorder does nothing.
    void Close();

    bool IsOpen() const { return m_job != nullptr; }

    // The writers that Close (or a destroyed recorder) left to finish alone,
    // at the program's end.
    struct LeftWriters {
        qsizetype stillRunning = 0;  // their threads still held up by the disk
        qint64 recordsLost = 0;      // the records those had not written
    };
    // Waits for the writers left to finish alone, each for what is left of
    // kCloseWait since it was left, and joins those that finished. For the
    // program's end, once no recorder is left: no writer thread may run on
    // beside the program's static destructors.
    static LeftWriters FinishLeftWriters();

    // The texts writeFailed gives beyond the file errors themselves.
    static QString DroppedRecordsText(qint64 count);
    static QString StillWritingText();
    static QString OpenPendingText();
    // The line the program leaves on its standard error when it ends while
    // the disk still holds a writer up.
    static QString LostAtEndText(qint64 count);

signals:
    // The last of the records that have just reached stable storage.
    void recordWritten(const QString& line);
    // A text for the user: a file error (once per text until a record
    // reaches the disk again), records dropped, a close that did not finish,
    // an open that has not answered.
    void writeFailed(const QString& text);

private:
    struct Job;
    struct Left;
    static void run(std::shared_ptr<Job> job);
    // The writers left to finish alone; never destroyed, since a writer the
    // disk holds up at the very end still refers to it.
    static Left& left();
    static void leaveAlone(std::shared_ptr<Job> job);
    // Joins the left writers that have finished.
    static void joinFinished();

    QString m_fileName;
    qsizetype m_maxWaiting = kMaxWaitingRecords;
    std::shared_ptr<Job> m_job;
};

// The last step of a program that captured, once its sessions are gone:
// waits for capture writers that were left to finish alone (each for what is
// left of the 3 s it was given) and joins them, then returns exitCode. When
// the disk still holds one up, it says on standard error how many records
// were lost and ends the process at once with exitCode, so no static
// destructor runs beside the writer's thread.
int FinishCaptureWriters(int exitCode);
