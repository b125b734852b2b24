#include "CaptureWriter.h"

#include <QByteArray>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// The capture file's operating-system calls on POSIX systems.

namespace {

int openWith(const QString& name, int flags)
{
    const QByteArray native = QFile::encodeName(name);
    int fd;
    do {
        // Read access too: after a failed write the writer reads back what
        // the file really holds.
        fd = ::open(native.constData(), O_RDWR | O_APPEND | O_CLOEXEC | flags, 0666);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

class SystemFileCalls final : public CaptureWriter::FileCalls {
public:
    int openForAppend(const QString& name, bool* created) override
    {
        // O_EXCL tells a new file from an existing one without a race: only a
        // new one needs its directory entry synced.
        for (;;) {
            int fd = openWith(name, O_CREAT | O_EXCL);
            if (fd >= 0 || errno != EEXIST) {
                *created = fd >= 0;
                return fd;
            }
            fd = openWith(name, 0);
            if (fd >= 0 || errno != ENOENT) {
                *created = false;
                return fd;
            }
            // Removed between the two opens: try creating it again.
        }
    }
    long long write(int fd, const char* data, std::size_t size) override { return ::write(fd, data, size); }
    long long read(int fd, long long offset, char* data, std::size_t size) override
    {
        ssize_t n;
        do {
            n = ::pread(fd, data, size, off_t(offset));
        } while (n < 0 && errno == EINTR);
        return n;
    }
    int syncData(int fd) override
    {
        int r;
        do {
            r = ::fdatasync(fd);
        } while (r != 0 && errno == EINTR);
        return r;
    }
    int syncDirectory(const QString& directory) override
    {
        const QByteArray native = QFile::encodeName(directory);
        const int fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            return -1;
        int r;
        do {
            r = ::fsync(fd);
        } while (r != 0 && errno == EINTR);
        const int error = errno;
        ::close(fd);
        errno = error;
        // Some file systems cannot sync a directory at all; there is nothing
        // more to be had there, and the capture must not fail for it.
        return r != 0 && error == EINVAL ? 0 : r;
    }
    int truncate(int fd, long long size) override { return ::ftruncate(fd, off_t(size)); }
    long long size(int fd) override
    {
        struct stat st {};
        return ::fstat(fd, &st) == 0 ? static_cast<long long>(st.st_size) : -1;
    }
    int close(int fd) override { return ::close(fd); }
    int remove(const QString& name) override { return ::unlink(QFile::encodeName(name).constData()); }
    int sameFile(int fd, const QString& name) override
    {
        struct stat open {};
        struct stat now {};
        if (::fstat(fd, &open) != 0)
            return -1;
        if (::stat(QFile::encodeName(name).constData(), &now) != 0)
            return errno == ENOENT || errno == ENOTDIR ? 0 : -1;
        return open.st_dev == now.st_dev && open.st_ino == now.st_ino;
    }
};

}  // namespace

CaptureWriter::FileCalls& CaptureWriter::FileCalls::system()
{
    static SystemFileCalls real;
    return real;
}
