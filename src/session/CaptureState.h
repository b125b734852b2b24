#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class QLockFile;

// A capture as far as a later start needs it to carry the capture on.
struct InterruptedCapture {
    QString host;
    QString port;
    int seconds = 15;  // the integration period
    QString suffix;
    QString filePath;  // the capture file, full path
    QDateTime began;   // when Begin Capture opened it
    // The date and time fields ("MM/DD/YY,HH:NN:SS") of the records that were
    // not plotted: the first of the capture and the first after each resume,
    // whose level has the other sign.
    QStringList unplotted;

    bool operator==(const InterruptedCapture&) const = default;
};

// The small file that lets a capture outlive the program: written whole
// (a temporary file renamed over the old one) at Begin Capture and at each
// change a resume needs, removed when the operator ends the capture, and left
// in place by every other end: a crash, a power cut, a signal, a log-off. A
// lock file beside it makes one process the capture's only writer; the lock
// of a process that died is taken over.
//
// The state is a JSON object with "format" "quorvel-capture-state" and
// "version" 1. One that cannot be read whole, or of another version, is set
// aside under a name of its own and never trusted half-way.
class CaptureState {
public:
    static constexpr int kVersion = 1;

    // The state lives in folder, which is created when needed.
    explicit CaptureState(const QString& folder);
    ~CaptureState();
    CaptureState(const CaptureState&) = delete;
    CaptureState& operator=(const CaptureState&) = delete;

    // The per-user application data folder (the window's).
    static QString defaultFolder();

    QString folder() const { return m_folder; }
    QString statePath() const;
    QString lockPath() const;

    // Makes this process the capture's one writer, at once or not at all:
    // false while another living process holds the lock (or the folder
    // cannot be used). Holding it already counts.
    bool lock();
    bool locked() const;
    void unlock();

    bool exists() const;
    // The interrupted capture, if the state holds one. A state that cannot be
    // used is renamed aside and *note (a line for the log) says so.
    std::optional<InterruptedCapture> load(QString* note = nullptr);
    // Writes the state whole; false with *error when it cannot.
    bool save(const InterruptedCapture& capture, QString* error = nullptr);
    // Removes the state (a missing one counts as removed).
    bool remove(QString* error = nullptr);

    // Adds a dated line to the program's log beside the state (quorvel.log,
    // started afresh, the old one kept as quorvel.log.old, past 1 MiB) and
    // to standard error.
    void log(const QString& text) const;

private:
    QString setAside(const QString& why);

    QString m_folder;
    std::unique_ptr<QLockFile> m_lock;
};
