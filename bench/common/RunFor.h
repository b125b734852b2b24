#pragma once

#include <QEventLoop>
#include <QTimer>

// Runs the event loop for ms milliseconds (handlers' own waits nest inside it).
inline void RunFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}
