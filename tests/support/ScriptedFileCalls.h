#pragma once

#include "CaptureWriter.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <mutex>

// Stands in for the capture writer's file calls while it lives: every call
// goes to the real file system, is logged by name ("open", "write", "read",
// "sync", "syncdir", "truncate", "close", "remove"), and a call can be made
// to fail with a chosen errno instead, for a number of times, or be given a
// script of what its next calls do (a network share that drops does more
// than fail: a write cut short, a truncate that says it worked and did not).
// "size" can be failed and scripted too, but is not logged: it comes before
// every write. The calls may come from the capture's writer thread while the
// test reads the log.
class ScriptedFileCalls : public CaptureWriter::FileCalls {
public:
    ScriptedFileCalls() { install(this); }
    ~ScriptedFileCalls() override { install(nullptr); }
    ScriptedFileCalls(const ScriptedFileCalls&) = delete;
    ScriptedFileCalls& operator=(const ScriptedFileCalls&) = delete;

    QStringList log() const
    {
        const std::lock_guard lock(m_mutex);
        return m_log;
    }
    void clearLog()
    {
        const std::lock_guard lock(m_mutex);
        m_log.clear();
    }
    // Adds a marker of the test's own to the log.
    void note(const QString& what)
    {
        const std::lock_guard lock(m_mutex);
        m_log << what;
    }
    // Runs after each call is logged, before it is carried out, on the thread
    // that makes the call. Set it before the calls begin.
    std::function<void(const QString& call)> onCall;

    // What one call does in a script.
    struct Step {
        int error = 0;         // fails with this errno without reaching the file system
        long long limit = -1;  // a write: carries out only its first `limit` bytes
        bool pretend = false;  // reports success without reaching the file system
    };
    static Step real() { return {}; }
    static Step fail(int error) { return {error, -1, false}; }
    static Step shortWrite(long long bytes) { return {0, bytes, false}; }
    static Step pretend() { return {0, -1, true}; }

    // The next `times` calls named `call` fail with `error` without reaching
    // the file system.
    void failNext(const QString& call, int error, int times = 1)
    {
        const std::lock_guard lock(m_mutex);
        m_scripts[call] = QList<Step>(times, fail(error));
    }
    // The next calls named `call` do what `steps` says, one step each.
    void script(const QString& call, const QList<Step>& steps)
    {
        const std::lock_guard lock(m_mutex);
        m_scripts[call] = steps;
    }

    int openForAppend(const QString& name, bool* created) override
    {
        const Step s = step("open");
        return s.error == 0 ? system().openForAppend(name, created) : -1;
    }
    long long write(int fd, const char* data, std::size_t size) override
    {
        const Step s = step("write");
        if (s.error != 0)
            return -1;
        if (s.pretend)
            return static_cast<long long>(size);
        return system().write(fd, data, s.limit >= 0 ? std::min(size, std::size_t(s.limit)) : size);
    }
    long long read(int fd, long long offset, char* data, std::size_t size) override
    {
        return carry(step("read"), [&] { return system().read(fd, offset, data, size); });
    }
    int syncData(int fd) override
    {
        return int(carry(step("sync"), [&] { return system().syncData(fd); }));
    }
    int syncDirectory(const QString& directory) override
    {
        return int(carry(step("syncdir"), [&] { return system().syncDirectory(directory); }));
    }
    int truncate(int fd, long long size) override
    {
        return int(carry(step("truncate"), [&] { return system().truncate(fd, size); }));
    }
    long long size(int fd) override
    {
        const Step s = scripted(QStringLiteral("size"));
        return s.error == 0 ? system().size(fd) : -1;
    }
    int close(int fd) override
    {
        // A close that "fails" still releases the descriptor, as POSIX close does.
        if (step("close").error == 0)
            return system().close(fd);
        const int error = errno;
        system().close(fd);
        errno = error;
        return -1;
    }
    int remove(const QString& name) override
    {
        return int(carry(step("remove"), [&] { return system().remove(name); }));
    }
    // Not logged: it comes before every write.
    int sameFile(int fd, const QString& name) override { return system().sameFile(fd, name); }

private:
    // Logs the call and runs onCall; then what the script says it does
    // (errno set when it fails).
    Step step(const char* name)
    {
        const QString call = QString::fromLatin1(name);
        {
            const std::lock_guard lock(m_mutex);
            m_log << call;
        }
        if (onCall)
            onCall(call);
        return scripted(call);
    }
    Step scripted(const QString& call)
    {
        const std::lock_guard lock(m_mutex);
        auto it = m_scripts.find(call);
        if (it == m_scripts.end() || it->isEmpty())
            return real();
        const Step s = it->takeFirst();
        if (s.error != 0)
            errno = s.error;
        return s;
    }
    template <typename Call>
    static long long carry(const Step& s, Call call)
    {
        if (s.error != 0)
            return -1;
        return s.pretend ? 0 : call();
    }

    mutable std::mutex m_mutex;
    QStringList m_log;
    QMap<QString, QList<Step>> m_scripts;
};
