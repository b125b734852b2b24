#include "K4Status_U.h"

#include "ui_K4Status_U.h"

#include "AppVersion.h"
#include "CaptureFileReader.h"
#include "DateTimeText.h"
#include "ErrorText.h"
#include "FormatSettings.h"
#include "LevelChart.h"
#include "LocalClock.h"
#include "MessageBoxes.h"
#include "NumberText.h"
#include "ViewerWindow.h"
#include "WindowAccessibility.h"

#include <QCloseEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QFile>
#include <QFontDatabase>
#include <QLabel>
#include <QPrinter>
#include <QScreen>
#include <QTimer>

#include <memory>
#include <optional>

namespace {

const QColor kPointRed(255, 0, 0);

// The design's font is Tahoma. Linux desktops rarely have it, but Wine's
// metric-compatible Tahoma is often installed outside fontconfig's folders;
// without either, fontconfig picks its usual fallback.
void addTahomaIfAvailable()
{
    static const bool once = [] {
        if (QFontDatabase::hasFamily(QStringLiteral("Tahoma")))
            return true;
        // Only the regular face: fontconfig passes over Wine's bold face for
        // bold requests, while Qt emboldens the regular one well.
        const QString regular = QStringLiteral("/usr/share/wine/fonts/tahoma.ttf");
        if (QFile::exists(regular))
            QFontDatabase::addApplicationFont(regular);
        return true;
    }();
    Q_UNUSED(once);
}

}  // namespace

Tfrm_framework::Tfrm_framework(QWidget* parent)
    : QWidget(parent), ui(std::make_unique<Ui::Tfrm_framework>()), m_session(std::make_unique<PollSession>())
{
    addTahomaIfAvailable();
    ui->setupUi(this);
    QFont tahoma(QStringLiteral("Tahoma"));
    tahoma.setPixelSize(11);
    setFont(tahoma);
    for (QLabel* bold : {ui->Label1, ui->Label14, ui->Label21}) {
        QFont f = tahoma;
        f.setBold(true);
        bold->setFont(f);
    }
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                   | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(1013, 485);
    if (const QScreen* screen = QWidget::screen()) {
        const QRect area = screen->availableGeometry();
        move(area.center() - rect().center());
    }
    // Labels that size themselves to their text.
    for (QLabel* label : findChildren<QLabel*>()) {
        if (label->property("autoSize").toBool())
            label->adjustSize();
    }
    SetUpAccessibility(*ui);

    showSession();
    wireButtons();
    ui->bStartPoller->setFocus();
    setAcceptDrops(true);
}

Tfrm_framework::~Tfrm_framework()
{
    // The session goes first: its link's threads must have ended before the
    // window it reports to goes away.
    m_session.reset();
}

Led* Tfrm_framework::lamp(PollSession::Lamp which) const
{
    switch (which) {
    case PollSession::Lamp::OnLine: return ui->OnLineLED;
    case PollSession::Lamp::Data: return ui->DataLED;
    case PollSession::Lamp::Poller: break;
    }
    return ui->PollerLED;
}

void Tfrm_framework::showSession()
{
    // Every signal of the session comes on this thread, inside the step that
    // raises it, so each change shows at the moment the step makes it.
    PollSession* s = m_session.get();
    connect(s, &PollSession::lampChanged, this, [this](PollSession::Lamp which, PollSession::LampColour colour) {
        switch (colour) {
        case PollSession::LampColour::Red: lamp(which)->setColour(Led::LedColour::Red); return;
        case PollSession::LampColour::Lime: lamp(which)->setColour(Led::LedColour::Lime); return;
        case PollSession::LampColour::Blue: lamp(which)->setColour(Led::LedColour::Blue); return;
        }
    });
    connect(s, &PollSession::linkStatusChanged, this,
            [this](PollSession::LinkState, const QString& text, const QString& host, const QString& port) {
                setCaption(ui->LastNetRequestLabel, text);
                setCaption(ui->LastPortlabel, port);
                setCaption(ui->LastIP, host);
            });
    connect(s, &PollSession::pollTickStarted, this, [this](const QString& time) { setCaption(ui->Label6, time); });
    connect(s, &PollSession::reading, this,
            [this](qint32 bar, const QString& barText, std::optional<double> highRes, const QString& reply) {
                ui->SMeterBar->setPosition(bar);
                setCaption(ui->SMeterBarCount, barText);
                if (highRes)
                    ui->lReturnedData->setText(reply);
            });
    connect(s, &PollSession::returnedDataCleared, ui->lReturnedData, &QLineEdit::clear);
    connect(s, &PollSession::sumsChanged, this, [this](double count, double total, double average) {
        setCaption(ui->lAverageCount, FloatToStr(count));
        setCaption(ui->lAccumulatorTotal, FloatToStr(double(RoundHalfEven(total))));
        setCaption(ui->lRunningAverage, FloatToStr(double(RoundHalfEven(average))));
        setCaption(ui->lNextReset, FloatToStr(ui->seHowLong->value() - count));
    });
    connect(s, &PollSession::periodRecorded, this,
            [this](const QDateTime& at, double level, double recordedLevel, const QString&, bool plotted) {
                if (plotted)
                    chart()->Add(level, FormatDateTime(QStringLiteral("hh:nn:ss"), at), kPointRed);
                setCaption(ui->lAverage, FloatToStr(recordedLevel));
            });
    connect(s, &PollSession::recordWritten, this, [this](const QString& line) { setCaption(ui->lWrittenData, line); });
    connect(s, &PollSession::captureFileNamed, this, [this](const QString& name) { setCaption(ui->lFileName, name); });
    connect(s, &PollSession::captureSuffixChanged, ui->Additionaldata, &QLineEdit::setText);
    connect(s, &PollSession::beginCaptureEnabled, ui->bBeginCapture, &QWidget::setEnabled);
    connect(s, &PollSession::endCaptureEnabled, ui->bEndCapture, &QWidget::setEnabled);
    connect(s, &PollSession::information, this, [this](const QString& text, bool aboutHost) {
        if (aboutHost)
            showInformation(text, [this] { ui->HostAddress->setFocus(); });
        else
            showInformation(text);
    });
    connect(s, &PollSession::warning, this, [this](const QString& text) {
        m_boxes.post(
            [this, text](std::function<void()> answered) { MessageBoxes::instance().warning(this, text, answered); });
    });
    connect(s, &PollSession::errorOccurred, this, &Tfrm_framework::showStandardError);
    connect(s, &PollSession::terminateRequested, this, &Tfrm_framework::terminateRequested);
}

void Tfrm_framework::wireButtons()
{
    connect(ui->bStartPoller, &QPushButton::clicked, this, [this] { guarded([this] { bStartPollerClick(); }); });
    connect(ui->bStopPoller, &QPushButton::clicked, this, [this] { guarded([this] { bStopPollerClick(); }); });
    connect(ui->bBeginCapture, &QPushButton::clicked, this, [this] { guarded([this] { bBeginCaptureClick(); }); });
    connect(ui->bEndCapture, &QPushButton::clicked, this, [this] { guarded([this] { bEndCaptureClick(); }); });
    connect(ui->Button1, &QPushButton::clicked, this, [this] { guarded([this] { Button1Click(); }); });
}

LevelChart* Tfrm_framework::chart() const
{
    return ui->chtFastLine1;
}

void Tfrm_framework::guarded(const std::function<void()>& handler)
{
    try {
        handler();
    } catch (const std::exception& error) {
        showStandardError(StandardErrorText(error));
    } catch (...) {
        showStandardError(QStringLiteral("Unknown error."));
    }
}

void Tfrm_framework::showStandardError(const QString& text)
{
    // Timers keep ticking behind an open box: a fault that repeats every second
    // must not stack a new box each time. The same text is dropped while it is
    // on screen or waiting; other texts wait their turn, as many as the user
    // can read through: a radio that sends ever new bad replies must not
    // grow the queue without end.
    if (m_errorTexts.contains(text) || m_errorTexts.size() >= kMaxErrorTexts)
        return;
    m_errorTexts.append(text);
    m_boxes.post([this, text](std::function<void()> answered) {
        MessageBoxes::instance().standardError(this, text, [this, text, answered] {
            m_errorTexts.removeOne(text);
            answered();
        });
    });
}

void Tfrm_framework::showInformation(const QString& text, std::function<void()> after)
{
    m_boxes.post([this, text, after](std::function<void()> answered) {
        MessageBoxes::instance().information(this, text, [after, answered] {
            answered();
            if (after)
                after();
        });
    });
}

void Tfrm_framework::setCaption(QLabel* label, const QString& text)
{
    label->setText(text);
    if (label->property("autoSize").toBool())
        label->adjustSize();
}

bool Tfrm_framework::event(QEvent* e)
{
    // Qt reports every re-activation; the starting state is set only once.
    if (e->type() == QEvent::WindowActivate && !m_activated)
        activateOnce();
    return QWidget::event(e);
}

void Tfrm_framework::activateOnce()
{
    m_activated = true;
    guarded([this] { FormActivate(); });
    if (m_pendingResume) {
        // After the activation's own event has been handled, as a click
        // right after it would be.
        QTimer::singleShot(0, this, [this] {
            if (const std::optional<InterruptedCapture> capture = std::exchange(m_pendingResume, std::nullopt))
                resumeNow(*capture);
        });
    }
}

void Tfrm_framework::resumeCapture(const InterruptedCapture& capture)
{
    m_pendingResume = capture;
    if (m_activated) {
        QTimer::singleShot(0, this, [this] {
            if (const std::optional<InterruptedCapture> pending = std::exchange(m_pendingResume, std::nullopt))
                resumeNow(*pending);
        });
        return;
    }
    QTimer::singleShot(kActivationWait, this, [this] {
        if (!m_activated && m_pendingResume)
            activateOnce();
    });
}

QString Tfrm_framework::ResumedText(const QDateTime& resumed, const QDateTime& began)
{
    return QStringLiteral("Capture resumed at %1, begun %2")
        .arg(FormatDateTime(QStringLiteral("hh:nn:ss MM/DD/YY"), resumed),
             FormatDateTime(QStringLiteral("hh:nn:ss MM/DD/YY"), began));
}

void Tfrm_framework::resumeNow(const InterruptedCapture& capture)
{
    ui->HostAddress->setText(capture.host);
    if (!capture.port.isEmpty())
        ui->PortAddress->setText(capture.port);
    ui->seHowLong->setValue(capture.seconds);
    ui->Additionaldata->setText(capture.suffix);
    showEarlierRecords(capture);
    // Started by the system, the program's working folder is the system's
    // choice (System32 from the Run key): the next capture goes beside this
    // one, as if the program had been started there.
    const QString folder = QFileInfo(capture.filePath).absolutePath();
    if (QFileInfo(folder).isDir())
        QDir::setCurrent(folder);
    guarded([&] { m_session->resumeCapture(capture); });
    if (m_session->capturing())
        setCaption(ui->LastNetRequestLabel, ResumedText(LocalClock::now(), capture.began.toLocalTime()));
}

void Tfrm_framework::showEarlierRecords(const InterruptedCapture& capture)
{
    CaptureFileReader reader(capture.filePath);
    const CaptureFileChunk chunk = reader.readFrom(0);
    for (const CaptureFileRecord& record : chunk.records) {
        if (capture.unplotted.contains(record.line.section(u',', 0, 1)))
            continue;
        chart()->Add(record.level, FormatDateTime(QStringLiteral("hh:nn:ss"), record.at), kPointRed);
    }
    if (!chunk.records.isEmpty())
        setCaption(ui->lWrittenData, chunk.records.constLast().line);
}

void Tfrm_framework::changeEvent(QEvent* e)
{
    if (e->type() == QEvent::LocaleChange)
        FormatSettings::reloadFromSystem();
    QWidget::changeEvent(e);
}

void Tfrm_framework::dragEnterEvent(QDragEnterEvent* e)
{
    if (e->mimeData()->hasUrls() && !ViewerWindow::LocalFiles(e->mimeData()->urls()).isEmpty())
        e->acceptProposedAction();
}

void Tfrm_framework::dropEvent(QDropEvent* e)
{
    const QStringList files = ViewerWindow::LocalFiles(e->mimeData()->urls());
    if (files.isEmpty())
        return;
    e->acceptProposedAction();
    // A window of its own, gone with the main window at the latest; the
    // capture and the live chart go on as they were.
    auto* viewer = new ViewerWindow(this);
    viewer->setWindowFlag(Qt::Window);
    viewer->setAttribute(Qt::WA_DeleteOnClose);
    viewer->Open(files);
    viewer->show();
}

void Tfrm_framework::closeEvent(QCloseEvent* e)
{
    // The confirmation box runs no event loop of its own: the request is
    // refused for now and, once the box allows the close, made again. An
    // answer that comes at once decides this very request.
    if (!m_closeConfirmed) {
        e->ignore();
        if (m_confirmOpen)
            return;  // the box is already asking
        // Shared with the answer, which may come after this request is over.
        struct Asking {
            bool inEvent = true;
            std::optional<bool> canClose;
        };
        auto asking = std::make_shared<Asking>();
        m_confirmOpen = true;
        try {
            FormCloseQuery([this, asking](bool canClose) {
                m_confirmOpen = false;
                asking->canClose = canClose;
                if (!asking->inEvent && canClose) {
                    m_closeConfirmed = true;
                    close();
                }
            });
        } catch (...) {
            // A box that cannot be shown counts as permission.
            m_confirmOpen = false;
            asking->canClose = true;
        }
        asking->inEvent = false;
        if (!asking->canClose.value_or(false))
            return;
    }
    m_closeConfirmed = false;
    try {
        FormClose();
    } catch (const std::exception& error) {
        showStandardError(StandardErrorText(error));
        e->ignore();
        return;
    }
    e->accept();
}

// ---------------------------------------------------------------------------
// Activation and close

void Tfrm_framework::FormActivate()
{
    setWindowTitle(QStringLiteral("Quorvel, version ") + FileVersion() + QStringLiteral(", by Orvane"));
    m_session->FormActivate();
    for (QLabel* label : {ui->lAverage, ui->lFileName, ui->lWrittenData, ui->lRunningAverage, ui->lAverageCount,
                          ui->lAccumulatorTotal, ui->lNextReset})
        setCaption(label, QString());
    ui->HostAddress->setFocus();
    chart()->ConfigureAtActivation();
}

void Tfrm_framework::FormCloseQuery(std::function<void(bool)> decided)
{
    m_boxes.post([this, decided](std::function<void()> answered) {
        MessageBoxes::instance().confirmation(this, QStringLiteral("Are you sure you want to exit?"),
                                              [decided, answered](BoxResult result) {
                                                  answered();
                                                  decided(result != BoxResult::No);
                                              });
    });
}

void Tfrm_framework::FormClose()
{
    // The operator confirmed the close: an open capture ends here for good.
    m_session->finish(PollSession::Ending::ByOperator);
}

// ---------------------------------------------------------------------------
// Buttons: the session's handlers with what the window holds

void Tfrm_framework::bStartPollerClick()
{
    m_session->bStartPollerClick(ui->HostAddress->text(), ui->PortAddress->text());
}

void Tfrm_framework::bStopPollerClick()
{
    m_session->bStopPollerClick();
}

void Tfrm_framework::bBeginCaptureClick()
{
    m_session->bBeginCaptureClick(ui->HostAddress->text(), ui->Additionaldata->text(), ui->seHowLong->value(),
                                  ui->PortAddress->text());
}

void Tfrm_framework::bEndCaptureClick()
{
    m_session->bEndCaptureClick();
}

void Tfrm_framework::ConnectToRadio()
{
    m_session->ConnectToRadio(ui->HostAddress->text(), ui->PortAddress->text());
}

void Tfrm_framework::DisconnectFromRadio()
{
    m_session->DisconnectFromRadio();
}

void Tfrm_framework::SendToRadio(const QString& sCommand)
{
    m_session->SendToRadio(sCommand);
}

// ---------------------------------------------------------------------------
// Printing

void Tfrm_framework::Button1Click()
{
    // The dialog stays open without holding up the timers; the chart is printed
    // when the user confirms it.
    auto printer = std::make_shared<QPrinter>();
    m_boxes.post([this, printer](std::function<void()> answered) {
        MessageBoxes::instance().printDialog(this, *printer, [this, printer, answered](bool accepted) {
            answered();
            if (accepted)
                guarded([&] { chart()->PrintTo(*printer); });
        });
    });
}
