#include "CaptureWriter.h"

#include "ProgramErrors.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <cerrno>

namespace {

// Installed on the user-interface thread, used on the capture's writer thread.
std::atomic<CaptureWriter::FileCalls*> g_installed{nullptr};

CaptureWriter::FileCalls& calls()
{
    return CaptureWriter::FileCalls::instance();
}

}  // namespace

CaptureWriter::FileCalls& CaptureWriter::FileCalls::instance()
{
    FileCalls* installed = g_installed.load();
    return installed ? *installed : system();
}

void CaptureWriter::FileCalls::install(FileCalls* installed)
{
    g_installed = installed;
}

CaptureWriter::CaptureWriter() : m_encoder(QStringConverter::System) {}

CaptureWriter::~CaptureWriter()
{
    if (m_fd >= 0) {
        calls().syncData(m_fd);
        calls().close(m_fd);
    }
}

void CaptureWriter::Assign(const QString& fileName)
{
    if (fileName.size() > kMaxPathLength)
        throw EInOutError(3);
    m_fileName = fileName;
}

void CaptureWriter::Append()
{
    if (m_fd >= 0) {
        calls().close(m_fd);
        m_fd = -1;
    }
    m_open = false;
    m_unsure = false;
    openFile();
    m_open = true;
}

void CaptureWriter::OpenOnNextWrite()
{
    if (m_fd >= 0) {
        calls().close(m_fd);
        m_fd = -1;
    }
    m_unsure = false;
    m_open = true;
}

void CaptureWriter::openFile()
{
    bool created = false;
    const int fd = calls().openForAppend(m_fileName, &created);
    if (fd < 0)
        throw EInOutError(WindowsErrorFromErrno(errno));
    if (created) {
        // A new file is only safe from a power cut once its name is on disk
        // too; a capture that cannot promise that does not begin.
        if (calls().syncData(fd) != 0 || calls().syncDirectory(QFileInfo(m_fileName).absolutePath()) != 0) {
            const int error = errno;
            calls().close(fd);
            calls().remove(m_fileName);
            throw EInOutError(WindowsErrorFromErrno(error));
        }
    }
    m_fd = fd;
}

void CaptureWriter::letGo(int error)
{
    if (m_fd >= 0) {
        calls().close(m_fd);
        m_fd = -1;
    }
    throw EInOutError(WindowsErrorFromErrno(error));
}

long long CaptureWriter::checkTail(long long& end, const QList<QByteArray>& lines, QList<bool>& found)
{
    if (end == m_knownEnd)
        return end;  // nothing past the good end: the undo held
    // Shorter, or longer than the failed write could make it: another file
    // under the name, or one someone else changed. Nothing of it is ours to cut.
    if (end < m_knownEnd || end - m_knownEnd > m_unsureBytes)
        return end;
    // From the line end before the good end, to see that it still is one.
    const long long start = m_knownEnd > 0 ? m_knownEnd - 1 : 0;
    QByteArray tail(qsizetype(end - start), '\0');
    qsizetype got = 0;
    while (got < tail.size()) {
        const long long n = calls().read(m_fd, start + got, tail.data() + got, std::size_t(tail.size() - got));
        if (n < 0)
            letGo(errno);
        if (n == 0)
            letGo(EIO);  // shorter than it said a moment ago: look again next time
        got += qsizetype(n);
    }
    if (m_knownEnd > 0) {
        if (tail.front() != '\n')
            return end;
        tail.remove(0, 1);
    }
    const qsizetype whole = tail.lastIndexOf('\n') + 1;
    if (whole < tail.size()) {
        // Half a line: cut, and only trusted once synced and seen cut.
        const long long cut = m_knownEnd + whole;
        if (calls().truncate(m_fd, cut) != 0 || calls().syncData(m_fd) != 0)
            letGo(errno);
        const long long now = calls().size(m_fd);
        if (now < 0)
            letGo(errno);
        if (now != cut)
            letGo(EIO);
        end = cut;
    }
    // The failed write put the lines in order, and the lines waiting now
    // are what is left of them (the oldest perhaps dropped since) followed
    // by newer ones: a whole line found there is the next line to find, or
    // one no longer waiting, which stays.
    qsizetype next = 0;
    for (qsizetype from = 0; from < whole;) {
        const qsizetype to = tail.indexOf('\n', from) + 1;
        const QByteArrayView line(tail.constData() + from, to - from);
        if (next < lines.size() && lines.at(next) == line)
            found[next++] = true;
        from = to;
    }
    return m_knownEnd;
}

void CaptureWriter::WriteLines(const QStringList& lines)
{
    if (!m_open)
        throw EInOutError(103);  // file not open
    // A file deleted or renamed away would swallow every later record, one
    // replaced under the name (an editor's save) would hide them: the records
    // go where the name points now.
    if (m_fd >= 0 && calls().sameFile(m_fd, m_fileName) == 0) {
        calls().close(m_fd);
        m_fd = -1;
    }
    if (m_fd < 0)
        openFile();
    QList<QByteArray> encoded;
    encoded.reserve(lines.size());
    for (const QString& line : lines)
        encoded.append(m_encoder.encode(line + QStringLiteral("\r\n")));
    // Without the size there is no end to take a failed write back to, nor
    // to check from: nothing is written.
    long long end = calls().size(m_fd);
    if (end < 0)
        letGo(errno);
    QList<bool> found(lines.size(), false);
    const long long from = m_unsure ? checkTail(end, encoded, found) : end;
    QByteArray bytes;
    for (qsizetype i = 0; i < encoded.size(); ++i) {
        if (!found.at(i))
            bytes += encoded.at(i);
    }
    // Until the sync below succeeds, what lies past `from` is not trusted.
    m_unsure = true;
    m_knownEnd = from;
    m_unsureBytes = end - from + bytes.size();
    const char* p = bytes.constData();
    size_t left = size_t(bytes.size());
    // Never leave half a line (or a line reported lost) behind: readers take
    // the file line by line, and the lines are written again on the next try.
    // Whether the undo worked is checked then.
    const auto fail = [&](int error) {
        if (end > from || p != bytes.constData())
            calls().truncate(m_fd, from);
        letGo(error);
    };
    // A regular file takes the whole text in one write; the loop only covers
    // a write cut short by a signal or a nearly full disk.
    while (left > 0) {
        const auto n = calls().write(m_fd, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            fail(n < 0 ? errno : ENOSPC);
        p += n;
        left -= size_t(n);
    }
    // The records count as written only once they are on stable storage
    // (with any of them found already in the file).
    if (calls().syncData(m_fd) != 0)
        fail(errno);
    m_unsure = false;
}

void CaptureWriter::Close()
{
    m_open = false;
    if (m_fd < 0) {
        cutAfterFailure();
        return;
    }
    const int fd = m_fd;
    m_fd = -1;
    const int syncError = calls().syncData(fd) != 0 ? errno : 0;
    if (calls().close(fd) != 0 && errno != EINTR)
        throw EInOutError(WindowsErrorFromErrno(errno));
    if (syncError != 0)
        throw EInOutError(WindowsErrorFromErrno(syncError));
}

void CaptureWriter::cutAfterFailure()
{
    if (!m_unsure)
        return;
    m_unsure = false;
    bool created = false;
    const int fd = calls().openForAppend(m_fileName, &created);
    if (fd < 0)
        return;
    if (created) {
        // The name is gone: nothing of the failed write is under it.
        calls().close(fd);
        calls().remove(m_fileName);
        return;
    }
    m_fd = fd;
    try {
        long long end = calls().size(m_fd);
        QList<bool> none;
        if (end >= 0)
            checkTail(end, {}, none);
    } catch (const EInOutError&) {
        // The write's own failure was reported; this was a last try.
    }
    if (m_fd >= 0) {
        calls().close(m_fd);
        m_fd = -1;
    }
}
