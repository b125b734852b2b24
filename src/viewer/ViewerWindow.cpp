/*
 * Builds the viewer window around a chart that reads the window's own CaptureFileSet, a statistics
 * label and a message label hidden until needed, and a toolbar whose actions zoom about the middle
 * of the visible span, switch the chart's axis, export and print. Updates flow back through
 * signals: the chart's viewChanged rebuilds the statistics text, the file set's messagesChanged
 * refreshes the messages, title and statistics, and recordsAdded refreshes the title. Files
 * dropped on the window and files passed to Open both go through the file set's Open, after which
 * a time-of-day axis is applied again.
 */
#include "ViewerWindow.h"

#include "DateTimeText.h"
#include "NumberText.h"
#include "ViewerChart.h"

#include <QAction>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QPrintDialog>
#include <QPrinter>
#include <QToolBar>
#include <QUrl>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Timestamps in the statistics line use two-digit years and seconds, the same shape as the capture
// records.
QString Moment(const QDateTime& at)
{
    return FormatDateTime(QStringLiteral("MM/DD/YY HH:NN:SS"), at);
}

// Rounds to one decimal before formatting: 12.345 gives round(123.45) = 123, shown as 12.3, and
// -7.25 gives round(-72.5) = -73, shown as -7.3.
QString Level(double value)
{
    return FloatToStr(std::round(value * 10.0) / 10.0);
}

}  // namespace

ViewerWindow::ViewerWindow(QWidget* parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("viewerWindow"));
    setAcceptDrops(true);
    resize(1100, 620);

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(6, 6, 6, 6);
    // The chart is built on m_files, so it shows whatever the file set has read; the stretch
    // factor of 1 gives it all spare height, and both labels keep their natural height.
    m_chart = new ViewerChart(m_files, central);
    layout->addWidget(m_chart, 1);
    m_statistics = new QLabel(central);
    m_statistics->setObjectName(QStringLiteral("statistics"));
    // Selectable so the figures can be copied out of the window.
    m_statistics->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_statistics);
    m_messages = new QLabel(central);
    m_messages->setObjectName(QStringLiteral("messages"));
    m_messages->setWordWrap(true);
    m_messages->setStyleSheet(QStringLiteral("color: #800000"));
    m_messages->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Stays hidden until UpdateMessages finds at least one message.
    m_messages->hide();
    layout->addWidget(m_messages);
    setCentralWidget(central);

    QToolBar* tools = addToolBar(QStringLiteral("View"));
    tools->setObjectName(QStringLiteral("viewerTools"));
    tools->setMovable(false);
    QAction* all = tools->addAction(QStringLiteral("Show All"), m_chart, &ViewerChart::ShowAll);
    all->setToolTip(QStringLiteral("Show every record (double click, Home)"));
    // Zooms about the middle of the visible range rather than an edge: with 100 to 300 visible,
    // the point passed is 200.
    QAction* zoomIn = tools->addAction(QStringLiteral("Zoom In"), this, [this] {
        m_chart->ZoomAbout((m_chart->VisibleMin() + m_chart->VisibleMax()) / 2.0, 0.5);
    });
    zoomIn->setToolTip(QStringLiteral("Half the span (mouse wheel, +)"));
    QAction* zoomOut = tools->addAction(QStringLiteral("Zoom Out"), this, [this] {
        m_chart->ZoomAbout((m_chart->VisibleMin() + m_chart->VisibleMax()) / 2.0, 2.0);
    });
    zoomOut->setToolTip(QStringLiteral("Twice the span (mouse wheel, -)"));
    tools->addSeparator();
    m_dayAgainstDay = tools->addAction(QStringLiteral("Day Against Day"));
    m_dayAgainstDay->setObjectName(QStringLiteral("dayAgainstDay"));
    m_dayAgainstDay->setCheckable(true);
    m_dayAgainstDay->setToolTip(QStringLiteral("Lay the files over each other by the time of day"));
    // Checked lays the files over each other by time of day; unchecked puts them back on real
    // time.
    connect(m_dayAgainstDay, &QAction::toggled, this,
            [this](bool on) { m_chart->SetAxis(on ? CaptureSeries::Axis::TimeOfDay : CaptureSeries::Axis::RealTime); });
    tools->addSeparator();
    QAction* exportAction = tools->addAction(QStringLiteral("Export..."), this, &ViewerWindow::ExportChart);
    exportAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    exportAction->setToolTip(QStringLiteral("Save the chart as PNG or PDF (Ctrl+E)"));
    QAction* print = tools->addAction(QStringLiteral("Print..."), this, &ViewerWindow::PrintChart);
    print->setShortcut(QKeySequence::Print);

    connect(m_chart, &ViewerChart::viewChanged, this, &ViewerWindow::UpdateStatistics);
    connect(&m_files, &CaptureFileSet::messagesChanged, this, &ViewerWindow::UpdateMessages);
    connect(&m_files, &CaptureFileSet::recordsAdded, this, &ViewerWindow::UpdateTitle);
    // Run once by hand so the window has a title and an empty statistics area before any file or
    // signal arrives.
    UpdateTitle();
    UpdateStatistics();
    // The chart gets keyboard focus so keys such as Home, + and - reach it without a click.
    m_chart->setFocus();
}

ViewerWindow::~ViewerWindow() = default;

void ViewerWindow::Open(const QStringList& paths)
{
    m_files.Open(paths);
    // A file laid day against day starts at its own midnight.
    if (m_chart->axis() != CaptureSeries::Axis::RealTime)
        m_chart->SetAxis(m_chart->axis());
}

QString ViewerWindow::StatisticsText() const
{
    return m_statistics->text();
}

QString ViewerWindow::MessagesText() const
{
    return m_messages->text();
}

// Keeps only URLs that are local and name an existing regular file, so directories and remote URLs
// are dropped and an empty result means nothing can be opened.
QStringList ViewerWindow::LocalFiles(const QList<QUrl>& urls)
{
    QStringList files;
    for (const QUrl& url : urls) {
        if (url.isLocalFile() && QFileInfo(url.toLocalFile()).isFile())
            files.append(url.toLocalFile());
    }
    return files;
}

// A drag is accepted only if it carries at least one usable file; otherwise it is left unaccepted
// and the drop is refused.
void ViewerWindow::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasUrls() && !LocalFiles(event->mimeData()->urls()).isEmpty())
        event->acceptProposedAction();
}

void ViewerWindow::dropEvent(QDropEvent* event)
{
    // The URLs are filtered again at drop time, and nothing is accepted or opened if none remain.
    const QStringList files = LocalFiles(event->mimeData()->urls());
    if (files.isEmpty())
        return;
    event->acceptProposedAction();
    Open(files);
}

// Builds one HTML line per file from the chart's VisibleStatistics, each with a square in the
// file's colour; names are HTML-escaped because the label renders the text as rich text.
void ViewerWindow::UpdateStatistics()
{
    QStringList lines;
    for (const ViewerChart::FileStatistics& file : m_chart->VisibleStatistics()) {
        const CaptureSeries::Statistics& s = file.statistics;
        // A file with no records in the visible span gets a short line instead of times and levels
        // that would mean nothing.
        if (s.count == 0) {
            lines.append(QStringLiteral("<span style=\"color:%1\">&#9632;</span> %2: no records in view")
                             .arg(file.colour.name(), file.name.toHtmlEscaped()));
            continue;
        }
        // The arg calls are chained so each call fills the lowest remaining placeholders: the four
        // strings fill %1 to %4, the count fills %5, and the three levels fill %6 to %8.
        lines.append(QStringLiteral("<span style=\"color:%1\">&#9632;</span> %2: %3 to %4, %5 records, "
                                    "min %6, max %7, mean %8")
                         .arg(file.colour.name(), file.name.toHtmlEscaped(), Moment(s.first), Moment(s.last))
                         .arg(s.count)
                         .arg(Level(s.min), Level(s.max), Level(s.mean)));
    }
    // Lines are joined with <br> because the text is rich text, where a newline would not break
    // the line.
    m_statistics->setText(lines.join(QStringLiteral("<br>")));
}

void ViewerWindow::UpdateMessages()
{
    // Messages are plain lines joined by newlines; the label hides itself when the list is empty,
    // and the title and statistics are refreshed with it.
    const QStringList messages = m_files.Messages();
    m_messages->setText(messages.join(QLatin1Char('\n')));
    m_messages->setVisible(!messages.isEmpty());
    UpdateTitle();
    UpdateStatistics();
}

// For files named a and b, the title becomes "a, b - Quorvel viewer"; with no files it is the bare
// program title.
void ViewerWindow::UpdateTitle()
{
    QStringList names;
    for (const CaptureSeries* s : m_files.Series())
        names.append(s->name());
    setWindowTitle(names.isEmpty() ? QStringLiteral("Quorvel viewer")
                                   : QStringLiteral("%1 - Quorvel viewer").arg(names.join(QStringLiteral(", "))));
}

// An empty path means the dialog was cancelled; the chart is exported at its current on-screen
// size, and a non-empty return is an error to show.
void ViewerWindow::ExportChart()
{
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Export the chart"), QString(),
                                                      QStringLiteral("PNG image (*.png);;PDF document (*.pdf)"));
    if (path.isEmpty())
        return;
    const QString error = m_chart->ExportTo(path, m_chart->size());
    if (!error.isEmpty())
        QMessageBox::warning(this, QStringLiteral("Export"), error);
}

// Nothing is printed unless the dialog is accepted; PrintTo reports failure as text, and an empty
// text means success.
void ViewerWindow::PrintChart()
{
    QPrinter printer;
    QPrintDialog dialog(&printer, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const QString error = m_chart->PrintTo(printer);
    if (!error.isEmpty())
        QMessageBox::warning(this, QStringLiteral("Print"), error);
}
