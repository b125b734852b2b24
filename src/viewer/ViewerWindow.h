#pragma once

#include "CaptureFileSet.h"

#include <QMainWindow>
#include <QStringList>

class QAction;
class QLabel;
class ViewerChart;

// A window that looks back over capture files: the chart of their records
// on a time axis, the statistics of the visible span for each file, and a
// line for each file that could not be shown or had lines skipped. Files
// dropped on it are added. Its toolbar shows everything, zooms, lays the
// files day against day, exports the chart (PNG or PDF) and prints it.
// Separate from the main window: it polls nothing and records nothing.
class ViewerWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit ViewerWindow(QWidget* parent = nullptr);
    ~ViewerWindow() override;

    // Reads the files and follows those still being written.
    void Open(const QStringList& paths);

    ViewerChart* chart() const { return m_chart; }
    CaptureFileSet& files() { return m_files; }
    // The texts the window shows under the chart.
    QString StatisticsText() const;
    QString MessagesText() const;

    QAction* dayAgainstDayAction() const { return m_dayAgainstDay; }

    // The capture files among dropped URLs: local files only.
    static QStringList LocalFiles(const QList<QUrl>& urls);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void UpdateStatistics();
    void UpdateMessages();
    void UpdateTitle();
    void ExportChart();
    void PrintChart();

    CaptureFileSet m_files;
    ViewerChart* m_chart = nullptr;
    QLabel* m_statistics = nullptr;
    QLabel* m_messages = nullptr;
    QAction* m_dayAgainstDay = nullptr;
};
