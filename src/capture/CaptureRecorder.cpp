#include "CaptureRecorder.h"

#include "CaptureWriter.h"
#include "ErrorText.h"
#include "ProgramErrors.h"

#include <QSet>
#include <QSignalBlocker>
#include <QStringList>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

// What the caller's thread and the writer thread share; the writer thread
// holds it too, so a writer left to finish alone outlives the recorder.
struct CaptureRecorder::Job {
    std::mutex mutex;
    std::condition_variable wake;    // the writer: a record came in, or closing
    std::condition_variable opened;  // Append: the first open answered
    std::condition_variable ended;   // Close: the writer is done
    std::deque<QString> waiting;     // not yet on stable storage, oldest first
    qsizetype inFlight = 0;          // the first waiting ones, being written now
    qint64 droppedInFlight = 0;      // taken out of waiting while being written
    bool retryDue = false;           // a record came in since the last attempt
    bool openAnswered = false;
    std::optional<int> openError;  // the first open's, while Append waits for it
    bool openLate = false;         // Append stopped waiting for the first open
    bool closing = false;
    bool done = false;
    qint64 dropped = 0;  // not yet reported
    std::optional<int> closeError;
    std::chrono::steady_clock::time_point leftAt;  // when Close stopped waiting
    CaptureRecorder* listener = nullptr;           // nobody once the writer goes on alone
    CaptureWriter writer;                          // the writer thread's alone once it runs
    std::thread thread;

    // Queues a text for the listener's thread; called with the mutex held, so
    // the listener cannot go away meanwhile.
    void tell(void (CaptureRecorder::*signal)(const QString&), const QString& text)
    {
        if (!listener)
            return;
        CaptureRecorder* to = listener;
        QMetaObject::invokeMethod(
            to, [to, signal, text] { emit(to->*signal)(text); }, Qt::QueuedConnection);
    }
};

struct CaptureRecorder::Left {
    std::mutex mutex;
    std::vector<std::shared_ptr<Job>> jobs;  // each with its thread, never detached
};

CaptureRecorder::CaptureRecorder(QObject* parent) : QObject(parent) {}

CaptureRecorder::CaptureRecorder(qsizetype maxWaitingRecords, QObject* parent)
    : QObject(parent), m_maxWaiting(std::max<qsizetype>(1, maxWaitingRecords))
{
}

CaptureRecorder::~CaptureRecorder()
{
    // The owner is going away: nothing more is reported to it.
    const QSignalBlocker quiet(this);
    try {
        Close();
    } catch (const std::exception&) {
        // Every record that reached the file is whole; nothing more to do here.
    }
}

QString CaptureRecorder::DroppedRecordsText(qint64 count)
{
    return QStringLiteral("%1 capture records could not be written to the disk and were dropped.").arg(count);
}

QString CaptureRecorder::StillWritingText()
{
    return QStringLiteral("The disk has not answered for %1 s: the capture's last records are written when it does.")
        .arg(std::chrono::duration_cast<std::chrono::seconds>(kCloseWait).count());
}

QString CaptureRecorder::OpenPendingText()
{
    return QStringLiteral("The disk has not answered for %1 s: the capture begins when it does.")
        .arg(std::chrono::duration_cast<std::chrono::seconds>(kCloseWait).count());
}

QString CaptureRecorder::LostAtEndText(qint64 count)
{
    return QStringLiteral("The disk has not answered: %1 capture records could not be written and were lost.")
        .arg(count);
}

void CaptureRecorder::Assign(const QString& fileName)
{
    if (fileName.size() > CaptureWriter::kMaxPathLength)
        throw EInOutError(3);
    m_fileName = fileName;
}

void CaptureRecorder::Append()
{
    Close();
    joinFinished();
    auto job = std::make_shared<Job>();
    job->writer.Assign(m_fileName);
    job->listener = this;
    job->thread = std::thread(&CaptureRecorder::run, job);
    std::unique_lock lock(job->mutex);
    if (!job->opened.wait_for(lock, kCloseWait, [&] { return job->openAnswered; })) {
        // A disk that hangs must not freeze the caller: the capture begins
        // when the open answers, its records waiting meanwhile.
        job->openLate = true;
        lock.unlock();
        m_job = std::move(job);
        emit writeFailed(OpenPendingText());
        return;
    }
    const std::optional<int> openError = job->openError;
    lock.unlock();
    if (openError) {
        job->thread.join();
        throw EInOutError(*openError);
    }
    m_job = std::move(job);
}

void CaptureRecorder::WriteLine(const QString& line)
{
    if (!m_job)
        throw EInOutError(103);  // file not open
    Job& job = *m_job;
    {
        const std::lock_guard lock(job.mutex);
        if (qsizetype(job.waiting.size()) >= m_maxWaiting) {
            if (job.inFlight > 0 && (job.droppedInFlight > 0 || qsizetype(job.waiting.size()) == job.inFlight)) {
                // Every waiting record is on its way (the writer takes them
                // all into each attempt): the oldest of them makes room, and
                // goes on doing so while the attempt lasts, never the new one.
                // Should that attempt succeed, the records reached the disk
                // after all and are not counted.
                job.waiting.pop_front();
                --job.inFlight;
                ++job.droppedInFlight;
            } else {
                // The oldest record not on its way to the disk makes room.
                job.waiting.erase(job.waiting.begin() + job.inFlight);
                ++job.dropped;
            }
        }
        job.waiting.push_back(line);
        job.retryDue = true;
    }
    job.wake.notify_one();
}

void CaptureRecorder::Retry()
{
    if (!m_job)
        return;
    {
        const std::lock_guard lock(m_job->mutex);
        if (m_job->waiting.empty())
            return;
        m_job->retryDue = true;
    }
    m_job->wake.notify_one();
}

void CaptureRecorder::Close()
{
    if (!m_job)
        return;
    const std::shared_ptr<Job> job = std::move(m_job);
    std::unique_lock lock(job->mutex);
    job->closing = true;
    job->wake.notify_one();
    if (!job->ended.wait_for(lock, kCloseWait, [&] { return job->done; })) {
        // A disk that hangs must not freeze the caller: the writer finishes
        // on its own, keeping the job alive, and reports to nobody. The
        // program's end waits for it once more, and joins it.
        job->listener = nullptr;
        job->leftAt = std::chrono::steady_clock::now();
        lock.unlock();
        leaveAlone(job);
        emit writeFailed(StillWritingText());
        return;
    }
    const qint64 dropped = job->dropped;
    const std::optional<int> closeError = job->closeError;
    lock.unlock();
    job->thread.join();
    if (dropped > 0)
        emit writeFailed(DroppedRecordsText(dropped));
    if (closeError)
        throw EInOutError(*closeError);
}

CaptureRecorder::Left& CaptureRecorder::left()
{
    static Left* const writers = new Left;
    return *writers;
}

void CaptureRecorder::leaveAlone(std::shared_ptr<Job> job)
{
    Left& l = left();
    const std::lock_guard lock(l.mutex);
    l.jobs.push_back(std::move(job));
}

void CaptureRecorder::joinFinished()
{
    Left& l = left();
    std::vector<std::shared_ptr<Job>> finished;
    {
        const std::lock_guard lock(l.mutex);
        const auto stillRunning = std::stable_partition(l.jobs.begin(), l.jobs.end(), [](const auto& job) {
            const std::lock_guard jobLock(job->mutex);
            return !job->done;
        });
        finished.assign(std::make_move_iterator(stillRunning), std::make_move_iterator(l.jobs.end()));
        l.jobs.erase(stillRunning, l.jobs.end());
    }
    for (const auto& job : finished)
        job->thread.join();  // done: it is leaving its last lines
}

CaptureRecorder::LeftWriters CaptureRecorder::FinishLeftWriters()
{
    Left& l = left();
    std::vector<std::shared_ptr<Job>> jobs;
    {
        const std::lock_guard lock(l.mutex);
        jobs = l.jobs;
    }
    for (const auto& job : jobs) {
        std::unique_lock lock(job->mutex);
        job->ended.wait_until(lock, job->leftAt + kCloseWait, [&] { return job->done; });
    }
    joinFinished();
    LeftWriters out;
    const std::lock_guard lock(l.mutex);
    for (const auto& job : l.jobs) {
        const std::lock_guard jobLock(job->mutex);
        ++out.stillRunning;
        out.recordsLost += qint64(job->waiting.size()) + job->dropped;
    }
    return out;
}

void CaptureRecorder::run(std::shared_ptr<Job> job)
{
    // The failures already reported since a record last reached the disk: a
    // fault that lasts is told once, not at every period.
    QSet<QString> reported;
    std::optional<EInOutError> openFailure;
    try {
        job->writer.Append();
    } catch (const EInOutError& error) {
        openFailure = error;
    }
    std::unique_lock lock(job->mutex);
    if (!job->openLate) {
        // Append is still waiting: it throws the failure itself.
        job->openAnswered = true;
        if (openFailure)
            job->openError = openFailure->ErrorCode;
        job->opened.notify_all();
        if (openFailure)
            return;
    } else if (openFailure) {
        // Nobody waits for this open any more: the capture stays open, its
        // records wait, and the next attempt opens the file again.
        job->writer.OpenOnNextWrite();
        const QString text = StandardErrorText(*openFailure);
        reported.insert(text);
        job->tell(&CaptureRecorder::writeFailed, text);
    }
    for (;;) {
        job->wake.wait(lock, [&] { return job->closing || (job->retryDue && !job->waiting.empty()); });
        if (job->waiting.empty())
            break;  // closing, and everything is on disk
        // Every waiting record, oldest first, in one write.
        QStringList lines;
        lines.reserve(qsizetype(job->waiting.size()));
        for (const QString& line : job->waiting)
            lines.append(line);
        job->inFlight = lines.size();
        job->retryDue = false;
        const bool finalTry = job->closing;
        lock.unlock();
        std::optional<QString> failure;
        try {
            job->writer.WriteLines(lines);
        } catch (const std::exception& error) {
            failure = StandardErrorText(error);
        }
        lock.lock();
        // Only the attempt's records still waiting are taken out: any that
        // made room for newer ones meanwhile are gone already.
        const qsizetype sent = std::exchange(job->inFlight, 0);
        const qint64 droppedOnTheWay = std::exchange(job->droppedInFlight, 0);
        if (!failure) {
            job->waiting.erase(job->waiting.begin(), job->waiting.begin() + sent);
            reported.clear();
            job->tell(&CaptureRecorder::recordWritten, lines.last());
            if (job->dropped > 0) {
                job->tell(&CaptureRecorder::writeFailed, DroppedRecordsText(job->dropped));
                job->dropped = 0;
            }
            continue;
        }
        job->dropped += droppedOnTheWay;
        if (!reported.contains(*failure)) {
            reported.insert(*failure);
            job->tell(&CaptureRecorder::writeFailed, *failure);
        }
        if (finalTry)
            break;
    }
    // What is still waiting now could not be written before the close.
    job->dropped += qint64(job->waiting.size());
    job->waiting.clear();
    lock.unlock();
    std::optional<int> closeError;
    try {
        job->writer.Close();
    } catch (const EInOutError& error) {
        closeError = error.ErrorCode;
    }
    lock.lock();
    job->closeError = closeError;
    job->done = true;
    job->ended.notify_all();
}

int FinishCaptureWriters(int exitCode)
{
    const CaptureRecorder::LeftWriters left = CaptureRecorder::FinishLeftWriters();
    if (left.stillRunning == 0)
        return exitCode;
    const QByteArray line = CaptureRecorder::LostAtEndText(left.recordsLost).toLocal8Bit();
    std::fprintf(stderr, "%s\n", line.constData());
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(exitCode);
}
