#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <QStringEncoder>

#include <cstddef>

// The capture file: a text file in the locale's character set, CR LF line
// ends, no byte-order mark. An existing file is appended to, never emptied.
// Records are handed to the operating system whole, in one write, and then
// synced to stable storage before WriteLines returns, so the file on disk
// always ends with a complete line and neither a crash nor a power cut loses
// a record that was reported written. A failed write is taken back out of the
// file, and since that undo can fail too (a network share that dropped), the
// next attempt reads back what the file really holds past the last end known
// good: a torn line is cut, and a record already there as a whole line is not
// written again. The writer follows its name: a file deleted, renamed away or
// replaced under it gets no more records, the name does. File errors throw
// EInOutError. Not thread-safe: one thread at a time (the capture's writer
// thread once the file is open).
class CaptureWriter {
public:
    // The operating-system calls the writer makes, one virtual each, so a test
    // can fail any of them (or watch their order) and a benchmark can time
    // them. Each returns what the POSIX call would: -1 with errno set on
    // failure. The writer maps errno to the program's error codes.
    class FileCalls {
    public:
        virtual ~FileCalls() = default;
        // Opens name for appending (and reading back), creating it when
        // missing; *created says whether this call created it.
        virtual int openForAppend(const QString& name, bool* created) = 0;
        virtual long long write(int fd, const char* data, std::size_t size) = 0;
        // Reads up to size bytes from offset without moving the append
        // position: the bytes read, 0 at the end of the file.
        virtual long long read(int fd, long long offset, char* data, std::size_t size) = 0;
        // Puts the file's data (and the size needed to read it back) on stable
        // storage: fdatasync, FlushFileBuffers on Windows.
        virtual int syncData(int fd) = 0;
        // Puts the directory's entries on stable storage, so a new name survives.
        virtual int syncDirectory(const QString& directory) = 0;
        virtual int truncate(int fd, long long size) = 0;
        virtual long long size(int fd) = 0;
        virtual int close(int fd) = 0;
        virtual int remove(const QString& name) = 0;
        // Whether name still refers to the file open as fd (the same device
        // and inode; the same volume and file index on Windows): 1 when it
        // does, 0 when the name is gone or names another file, -1 with errno
        // set when that cannot be told.
        virtual int sameFile(int fd, const QString& name) = 0;

        // The calls in use: the real ones unless a test or benchmark installed
        // its own (the caller keeps ownership; nullptr restores the real ones).
        static FileCalls& instance();
        static void install(FileCalls* calls);
        static FileCalls& system();
    };

    CaptureWriter();
    ~CaptureWriter();
    CaptureWriter(const CaptureWriter&) = delete;
    CaptureWriter& operator=(const CaptureWriter&) = delete;

    // Longest full path the writer accepts, in UTF-16 code units.
    static constexpr qsizetype kMaxPathLength = 259;

    // Binds the writer to a file name; over-long names fail with code 3.
    void Assign(const QString& fileName);
    // Opens the bound file for appending, creating it when missing. Others
    // may read it while it is open. A file it creates is synced together with
    // its directory entry; when that fails the new file is removed again.
    void Append();
    // Counts the writer as open without opening the file yet: the next
    // WriteLines opens the name, as after a failure. For a capture whose
    // first open has not answered, or failed after the caller stopped
    // waiting for it.
    void OpenOnNextWrite();
    // Writes each line followed by CR LF, all in one write, and syncs them to
    // stable storage. When the name no longer refers to the open file, the
    // name is opened again (created when missing) and the lines go there. On
    // failure the lines are taken back out of the file, and the file is let
    // go: the next call opens the name again, which a file system that failed
    // under it may need, and checks what the file holds past its last end
    // known good before it writes: half a line there is cut (and synced), and
    // a line already there whole is not written again. So the file holds
    // each line at most once, and only whole lines, whatever the undo did.
    void WriteLines(const QStringList& lines);
    void WriteLine(const QString& text) { WriteLines(QStringList{text}); }
    // Syncs and closes the file; closing a closed writer does nothing. The
    // file is closed even when the sync fails, and the failure is thrown.
    // After a failed write it tries once more to cut half a line the failure
    // may have left (its own failures are not thrown: the write's were).
    void Close();

    // Between Append and Close, also while a failure has let the file go.
    bool IsOpen() const { return m_open; }

private:
    // Opens the bound name for appending; a file it creates is synced with
    // its directory entry, or removed again.
    void openFile();
    // Closes the file and throws the error; the next call opens it again.
    [[noreturn]] void letGo(int error);
    // After a failed write: checks the file, whose size is end, past the end
    // known good. A trailing part line is cut, truncated, synced and checked;
    // each of lines found there whole is marked in found (in order). Returns
    // where the unchecked part began (the end known good), or end when the
    // file is not the one the failure left (another file under the name, or
    // changed by someone else), which is then appended to as it is. Throws
    // when the file cannot be read or cut.
    long long checkTail(long long& end, const QList<QByteArray>& lines, QList<bool>& found);
    // Close after a failed write: cuts half a line it may have left, once.
    void cutAfterFailure();

    QString m_fileName;
    int m_fd = -1;
    bool m_open = false;
    QStringEncoder m_encoder;
    // A failed write may have left up to m_unsureBytes bytes past m_knownEnd,
    // where the file ended with a whole line before it; the undo is not
    // trusted, the next write checks.
    bool m_unsure = false;
    long long m_knownEnd = 0;
    long long m_unsureBytes = 0;
};
