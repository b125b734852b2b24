#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

// The first number of a "VmRSS:"-style field of a /proc status file (the
// kernel gives memory in KiB); -1 when unreadable.
inline long ProcStatusField(const QString& statusFile, const char* field)
{
    QFile f(statusFile);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toLong();
    return -1;
}

// A "VmRSS:"-style field of /proc/self/status, in KiB; -1 when unreadable.
inline long ProcStatusKib(const char* field)
{
    return ProcStatusField(QStringLiteral("/proc/self/status"), field);
}
