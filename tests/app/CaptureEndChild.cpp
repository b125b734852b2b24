// A program that ends with a capture writer the disk holds up: the first
// record's sync takes as many seconds as its second argument says. It ends
// the way the program's main does, with FinishCaptureWriters, and says on
// its standard output whether its static destructors ran.
#include "CaptureRecorder.h"
#include "ScriptedFileCalls.h"

#include <QCoreApplication>
#include <QFile>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <utility>

namespace {

struct SaysWhenDestroyed {
    ~SaysWhenDestroyed()
    {
        std::printf("static destructors ran\n");
        std::fflush(stdout);
    }
} saysWhenDestroyed;

}  // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 3)
        return 2;
    const QString path = QString::fromLocal8Bit(argv[1]);
    const int syncSeconds = std::atoi(argv[2]);
    {
        QFile existing(path);  // no sync of a new file's name
        if (!existing.open(QIODevice::WriteOnly))
            return 2;
    }
    ScriptedFileCalls calls;
    calls.onCall = [syncSeconds, first = true](const QString& call) mutable {
        if (call == QLatin1String("sync") && std::exchange(first, false))
            std::this_thread::sleep_for(std::chrono::seconds(syncSeconds));
    };
    {
        CaptureRecorder recorder;
        recorder.Assign(path);
        recorder.Append();
        recorder.WriteLine(QStringLiteral("one"));
        while (!calls.log().contains(QStringLiteral("sync")))
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        recorder.WriteLine(QStringLiteral("two"));
        recorder.Close();  // the disk has not answered: the writer goes on alone
    }
    return FinishCaptureWriters(3);
}
