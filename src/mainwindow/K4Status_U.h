#pragma once

#include "BoxQueue.h"
#include "PollSession.h"

#include <QString>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class Led;
class LevelChart;

namespace Ui {
class Tfrm_framework;
}

// The main window, a view of the poll session it owns: it shows what the
// session reports, forwards its buttons to the session's handlers, asks the
// close question, shows the boxes one at a time and prints the chart.
// Handlers keep the names of the controls and events they serve.
class Tfrm_framework : public QWidget {
    Q_OBJECT
public:
    explicit Tfrm_framework(QWidget* parent = nullptr);
    ~Tfrm_framework() override;

    // Components, reachable for tests and the program entry.
    PollSession& session() { return *m_session; }
    Ui::Tfrm_framework& form() { return *ui; }
    LevelChart* chart() const;
    bool activated() const { return m_activated; }

    // Carries an interrupted capture on, with no box: once the window has
    // been activated (at once when it has), it fills Host, Port, the period
    // and the suffix, shows the file's earlier records on the chart again,
    // and the session polls and appends to the same file. A window that no
    // activation reaches (a desktop that keeps new windows from taking the
    // focus) is given its starting state itself after kActivationWait, so
    // an unattended computer does not lose the night.
    void resumeCapture(const InterruptedCapture& capture);
    static constexpr std::chrono::milliseconds kActivationWait{5000};
    // What the status label says after a resume.
    static QString ResumedText(const QDateTime& resumed, const QDateTime& began);

    // Handlers
    void FormActivate();
    // Asks for confirmation; decided(CanClose) runs once the box is answered.
    void FormCloseQuery(std::function<void(bool)> decided);
    // The session's one finish path.
    void FormClose();
    void bStartPollerClick();
    void bStopPollerClick();
    void bBeginCaptureClick();
    void bEndCaptureClick();
    void Button1Click();
    // The link control with the host and port the window shows.
    void ConnectToRadio();
    void DisconnectFromRadio();
    void SendToRadio(const QString& sCommand);

    // Runs a handler and reports whatever escapes it in the standard error box.
    void guarded(const std::function<void()>& handler);
    // The standard error box, one at a time; the same text is not queued twice.
    void showStandardError(const QString& text);

signals:
    // The shutdown sequence asks the application to end (the program entry
    // ends the event loop on it once the current event has been handled).
    void terminateRequested();

protected:
    bool event(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void changeEvent(QEvent* e) override;
    // Capture files dropped on the window open in a viewer window of their own.
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dropEvent(QDropEvent* e) override;

private:
    void setCaption(class QLabel* label, const QString& text);
    void showInformation(const QString& text, std::function<void()> after = {});
    Led* lamp(PollSession::Lamp which) const;
    void showSession();
    void activateOnce();
    void resumeNow(const InterruptedCapture& capture);
    void showEarlierRecords(const InterruptedCapture& capture);
    void wireButtons();

    std::unique_ptr<Ui::Tfrm_framework> ui;
    std::unique_ptr<PollSession> m_session;
    bool m_activated = false;
    std::optional<InterruptedCapture> m_pendingResume;
    BoxQueue m_boxes;
    QStringList m_errorTexts;  // error boxes open or waiting, at most kMaxErrorTexts
    static constexpr qsizetype kMaxErrorTexts = 16;
    bool m_confirmOpen = false;
    bool m_closeConfirmed = false;
};
