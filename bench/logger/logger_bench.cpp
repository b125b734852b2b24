// Runs quorvel-logger against the bundled radio simulator on loopback with a
// 2 s period, as a service would run it, and prints what it costs: CPU time,
// memory and wakeups read from /proc, and the records it wrote.
//
//   logger_bench                  60 s of logging
//   logger_bench --seconds N      N s instead; 1800 gives the 30-minute figure
//   logger_bench --logger PATH    the logger to run (default: the one built with it)
//   logger_bench --k4sim PATH     the simulator to run (default: the one built with it)
//   logger_bench --dir PATH       capture into PATH (default: a temporary folder)
//
// The logger is sampled after a second of settling, once a minute and at the
// end: CPU time (user + system, every thread, /proc/PID/stat), RSS (VmRSS)
// and context switches (voluntary + involuntary, summed over the threads in
// /proc/PID/task, each a wakeup of the process). RSS is judged flat by the
// least-squares slope of the samples from the first minute on, in MiB per
// day, once they span 4 minutes (--seconds 300 or more). Then the logger is
// ended with SIGTERM, as systemd stops it, and its capture file is compared
// with the records it printed.

#include "LeastSquares.h"
#include "ProcStatus.h"
#include "RunFor.h"

#include "K4SimLauncher.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <csignal>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <optional>
#include <vector>

namespace {

constexpr int kPeriodSeconds = 2;
constexpr double kCpuLimitPercent = 0.5;
constexpr double kRssLimitMiB = 15.0;
constexpr double kRssSlopeLimitMiBPerDay = 1.0;
constexpr double kMiB = 1024.0 * 1024.0;
constexpr double kWarmupSeconds = 60;
constexpr double kShortestFitSeconds = 240;

// User plus system CPU seconds of a process, every thread; -1 when unreadable.
double cpuSecondsOf(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray stat = f.readAll();
    // The fields after the command name, which is in parentheses and may hold blanks.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    // utime and stime are fields 14 and 15 of the whole line, 12 and 13 here.
    return double(fields[11].toLongLong() + fields[12].toLongLong()) / double(sysconf(_SC_CLK_TCK));
}

// Context switches of every thread of a process.
long contextSwitchesOf(qint64 pid)
{
    long total = 0;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString status = tasks.filePath(task + QStringLiteral("/status"));
        const long voluntary = ProcStatusField(status, "voluntary_ctxt_switches");
        const long involuntary = ProcStatusField(status, "nonvoluntary_ctxt_switches");
        if (voluntary >= 0 && involuntary >= 0)
            total += voluntary + involuntary;
    }
    return total;
}

struct Sample {
    double seconds = 0;  // since the measured stretch began
    double cpu = 0;
    long rssKib = 0;
    long switches = 0;
    int records = 0;  // printed so far
};

Sample sampleOf(qint64 pid, const QElapsedTimer& since, int records)
{
    return {double(since.nsecsElapsed()) / 1e9, cpuSecondsOf(pid),
            ProcStatusField(QStringLiteral("/proc/%1/status").arg(pid), "VmRSS"), contextSwitchesOf(pid), records};
}

bool waitUntil(const std::function<bool()>& done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) {
        QEventLoop loop;
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return done();
}

// The lines of the capture file; complete tells whether it ends with CR LF.
QStringList captureLines(const QString& path, bool* complete)
{
    QFile f(path);
    *complete = false;
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray all = f.readAll();
    *complete = all.isEmpty() || all.endsWith("\r\n");
    QStringList lines = QString::fromLatin1(all).split(QStringLiteral("\r\n"));
    lines.removeLast();
    return lines;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);

    int seconds = 60;
    QString loggerPath = QStringLiteral(QUORVEL_LOGGER_PATH);
    QString simPath = K4SimLauncher::builtProgram();
    QString captureDir;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--seconds") && i + 1 < args.size()) {
            seconds = std::max(10, args[++i].toInt());
        } else if (args[i] == QLatin1String("--logger") && i + 1 < args.size()) {
            loggerPath = args[++i];
        } else if (args[i] == QLatin1String("--k4sim") && i + 1 < args.size()) {
            simPath = args[++i];
        } else if (args[i] == QLatin1String("--dir") && i + 1 < args.size()) {
            captureDir = args[++i];
        } else {
            std::fprintf(stderr, "usage: logger_bench [--seconds N] [--logger PATH] [--k4sim PATH] [--dir PATH]\n");
            return 2;
        }
    }

    QTemporaryDir dir((captureDir.isEmpty() ? QDir::tempPath() : captureDir) + QStringLiteral("/logger_bench-XXXXXX"));
    if (!dir.isValid()) {
        std::fprintf(stderr, "logger_bench: no temporary folder\n");
        return 1;
    }

    K4SimLauncher sim;
    sim.setProgram(simPath);
    sim.setDiscardOutput(true);
    if (!sim.start({QStringLiteral("--fixed-smh"), QStringLiteral("151")})) {
        std::fprintf(stderr, "logger_bench: %s\n", qPrintable(sim.error()));
        return 1;
    }

    // The logger's lines: the records counted as they come, the rest kept.
    QProcess logger;
    QByteArray pending;
    QStringList records, other;
    QString capturePath;
    QObject::connect(&logger, &QProcess::readyReadStandardOutput, &logger, [&] {
        pending += logger.readAllStandardOutput();
        qsizetype eol;
        while ((eol = pending.indexOf('\n')) >= 0) {
            const QString line = QString::fromLocal8Bit(pending.left(eol));
            pending.remove(0, eol + 1);
            if (line.startsWith(QStringLiteral("record: ")))
                records << line.mid(8);
            else if (line.startsWith(QStringLiteral("capture: ")))
                capturePath = line.mid(9);
            else
                other << line;
        }
    });
    QByteArray errors;
    QObject::connect(&logger, &QProcess::readyReadStandardError, &logger,
                     [&] { errors += logger.readAllStandardError(); });
    logger.start(loggerPath,
                 {QStringLiteral("--host"), QStringLiteral("127.0.0.1"), QStringLiteral("--port"), sim.portText(),
                  QStringLiteral("--period"), QString::number(kPeriodSeconds), QStringLiteral("--suffix"),
                  QStringLiteral("bench"), QStringLiteral("--dir"), dir.path()});
    if (!waitUntil([&] { return !capturePath.isEmpty() || logger.state() == QProcess::NotRunning; }, 20000)
        || capturePath.isEmpty()) {
        std::fprintf(stderr, "logger_bench: %s did not begin a capture: %s\n", qPrintable(loggerPath),
                     errors.constData());
        return 1;
    }
    const qint64 pid = logger.processId();

    // A second of settling, then the measured stretch.
    RunFor(1000);
    QElapsedTimer wall;
    wall.start();
    std::vector<Sample> samples{sampleOf(pid, wall, int(records.size()))};
    QTimer minute;
    minute.setInterval(60 * 1000);
    QObject::connect(&minute, &QTimer::timeout, &minute,
                     [&] { samples.push_back(sampleOf(pid, wall, int(records.size()))); });
    minute.start();
    RunFor(seconds * 1000);
    minute.stop();
    // The end, unless the last minute's sample was just taken.
    if (double(wall.nsecsElapsed()) / 1e9 - samples.back().seconds > 1.0)
        samples.push_back(sampleOf(pid, wall, int(records.size())));
    const long hwmKib = ProcStatusField(QStringLiteral("/proc/%1/status").arg(pid), "VmHWM");
    const bool aliveAtEnd = logger.state() == QProcess::Running;

    // Ended as systemd stops it.
    ::kill(pid_t(pid), SIGTERM);
    const bool ended = waitUntil([&] { return logger.state() == QProcess::NotRunning; }, 15000);
    if (!ended) {
        logger.kill();
        logger.waitForFinished(5000);
    }
    const bool endedWell = ended && logger.exitStatus() == QProcess::NormalExit && logger.exitCode() == 0;
    sim.stop();

    // ---- the figures
    const Sample& first = samples.front();
    const Sample& last = samples.back();
    const double span = last.seconds - first.seconds;
    const double cpuPercent = 100.0 * (last.cpu - first.cpu) / span;
    const double wakeups = double(last.switches - first.switches) / span;
    long rssMax = 0;
    std::vector<double> x, rss;
    for (const Sample& s : samples) {
        rssMax = std::max(rssMax, s.rssKib);
        // The first minute is warm-up: the first records' buffers, the
        // allocator's arenas.
        if (s.seconds < kWarmupSeconds - 1.0)
            continue;
        x.push_back(s.seconds / 86400.0);
        rss.push_back(double(s.rssKib) * 1024.0 / kMiB);
    }
    const double rssSlope = LeastSquaresSlope(x, rss);  // MiB per day
    const double fitSpan = x.empty() ? 0.0 : (x.back() - x.front()) * 86400.0;
    // RSS moves in pages: over a short fit one page more is a steep slope.
    const bool fitLongEnough = x.size() >= 3 && fitSpan >= kShortestFitSeconds;
    const int recordsInSpan = last.records - first.records;
    const double periods = span / kPeriodSeconds;
    const double recordsPerPeriod = recordsInSpan / periods;
    bool complete = false;
    const QStringList lines = captureLines(capturePath, &complete);
    static const QRegularExpression recordLine(
        QStringLiteral("^\\d\\d\\D\\d\\d\\D\\d\\d,\\d\\d\\D\\d\\d\\D\\d\\d,151,123$"));
    const bool wellFormed
        = std::all_of(lines.begin(), lines.end(), [](const QString& l) { return recordLine.match(l).hasMatch(); });

    std::printf("quorvel-logger: %d s of logging against k4sim on 127.0.0.1:%u, period %d s, pid %lld\n\n", seconds,
                unsigned(sim.port()), kPeriodSeconds, static_cast<long long>(pid));
    std::printf("  %-10s %-12s %-12s %-16s %s\n", "second", "CPU (s)", "RSS (KiB)", "context switches", "records");
    for (const Sample& s : samples)
        std::printf("  %-10.0f %-12.2f %-12ld %-16ld %d\n", s.seconds, s.cpu, s.rssKib, s.switches, s.records);
    std::printf("\n%-44s %-34s %-18s %s\n", "figure", "measured", "target", "");
    // Every target printed counts towards the overall verdict.
    bool all = true;
    auto row = [&all](const char* name, const QString& value, const char* target, std::optional<bool> met) {
        std::printf("%-44s %-34s %-18s %s\n", name, qPrintable(value), target, met ? (*met ? "met" : "NOT MET") : "");
        if (met)
            all = all && *met;
    };
    row("CPU time / wall time (% of one core)",
        QString::asprintf("%.3f %% (%.2f s / %.0f s)", cpuPercent, last.cpu - first.cpu, span), "< 0.5 %",
        cpuPercent < kCpuLimitPercent);
    row("RSS: largest sample / peak (VmHWM)",
        QString::asprintf("%.1f / %.1f MiB", double(rssMax) / 1024.0, double(hwmKib) / 1024.0), "< 15 MiB",
        double(std::max(rssMax, hwmKib)) / 1024.0 < kRssLimitMiB);
    row("RSS: first / last sample", QString::asprintf("%ld / %ld KiB", first.rssKib, last.rssKib), "", std::nullopt);
    const QString fit = QString::asprintf("%+.3f MiB/day (%zu samples, %.0f s on)", rssSlope, x.size(),
                                          x.empty() ? 0.0 : x.front() * 86400.0);
    if (fitLongEnough)
        row("RSS: growth after warm-up (fit)", fit, "< 1 MiB/day", rssSlope < kRssSlopeLimitMiBPerDay);
    else
        row("RSS: growth after warm-up (fit)", fit + QStringLiteral(", too short to judge"), "(--seconds 300+)",
            std::nullopt);
    row("wakeups (context switches, all threads)", QString::asprintf("%.2f /s", wakeups), "", std::nullopt);
    row("records / periods", QString::asprintf("%d / %.1f = %.3f per period", recordsInSpan, periods, recordsPerPeriod),
        "1 per period", std::abs(recordsInSpan - periods) <= 1.0);
    row("logger running to the end, no errors",
        QString::asprintf("%s, %lld bytes on stderr", aliveAtEnd ? "running" : "ENDED",
                          static_cast<long long>(errors.size())),
        "running, none", aliveAtEnd && errors.isEmpty());
    row("SIGTERM: exit code", endedWell ? QStringLiteral("0") : QStringLiteral("did not end with 0"), "0", endedWell);
    row("capture file: lines = records printed",
        QString::asprintf("%lld / %lld, %s, %s", static_cast<long long>(lines.size()),
                          static_cast<long long>(records.size()), complete ? "whole" : "LAST LINE CUT",
                          wellFormed ? "well formed" : "BAD LINES"),
        "equal, whole", lines == records && complete && wellFormed);
    std::printf("capture file: %s\n", qPrintable(capturePath));
    if (!errors.isEmpty())
        std::printf("stderr:\n%s", errors.constData());
    std::printf("Overall: %s\n", all ? "targets met" : "targets NOT met");
    return 0;
}
