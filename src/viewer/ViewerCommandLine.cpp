/*
 * Turns the program's arguments into capture files to open and an optional export path, then runs
 * the viewer for them. Parse reports no request when there are neither files nor an export,
 * leaving the arguments to the rest of the program, and RunViewer then returns no exit code. With
 * an export, the chart is drawn at a fixed size and written without showing a window; otherwise
 * the viewer window opens and the event loop runs until it closes.
 */
#include "ViewerCommandLine.h"

#include "ViewerChart.h"
#include "ViewerWindow.h"

#include <QApplication>
#include <QFileInfo>

#include <cstdio>

namespace {

// The size of an exported chart when no window gives one, in logical pixels.
const QSize kExportSize(1200, 600);

const QString kExport = QStringLiteral("--export");

void PrintError(const QString& text)
{
    // Each message goes to standard error on its own line, in the local encoding, flushed at once.
    std::fprintf(stderr, "quorvel: %s\n", text.toLocal8Bit().constData());
    std::fflush(stderr);
}

}  // namespace

std::optional<ViewerCommandLine> ViewerCommandLine::Parse(const QStringList& arguments)
{
    ViewerCommandLine line;
    bool exportAsked = false;
    bool optionsEnded = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        // After a bare -- every argument is a file name, even one starting with a dash; a lone -
        // is always a file.
        if (!optionsEnded && argument == QLatin1String("--")) {
            optionsEnded = true;
        } else if (!optionsEnded && argument == kExport) {
            exportAsked = true;
            // --export as the last argument leaves the path empty, which is reported below.
            if (i + 1 < arguments.size())
                line.exportPath = arguments[++i];
        } else if (!optionsEnded && argument.startsWith(kExport + QLatin1Char('='))) {
            exportAsked = true;
            line.exportPath = argument.mid(kExport.size() + 1);
        } else if (!optionsEnded && argument.startsWith(QLatin1Char('-')) && argument.size() > 1) {
            // Someone else's option (--resume): not the viewer's business.
        } else {
            line.files.append(argument);
        }
    }
    if (line.files.isEmpty() && !exportAsked)
        return std::nullopt;
    // The checks run in this order, so only the first failing one is reported.
    if (exportAsked && line.exportPath.isEmpty())
        line.error = QStringLiteral("--export needs a file name: OUT.png or OUT.pdf.");
    else if (exportAsked && line.files.isEmpty())
        line.error = QStringLiteral("--export needs capture files to draw.");
    else if (exportAsked) {
        const QString suffix = QFileInfo(line.exportPath).suffix().toLower();
        if (suffix != QLatin1String("png") && suffix != QLatin1String("pdf"))
            line.error = QStringLiteral("--export writes .png or .pdf, not %1.").arg(line.exportPath);
    }
    return line;
}

std::optional<int> RunViewerFromCommandLine(QApplication& app)
{
    QStringList arguments = QCoreApplication::arguments();
    // Drops the program's own name.
    if (!arguments.isEmpty())
        arguments.removeFirst();
    return RunViewer(app, arguments);
}

std::optional<int> RunViewer(QApplication& app, const QStringList& arguments)
{
    const std::optional<ViewerCommandLine> line = ViewerCommandLine::Parse(arguments);
    if (!line)
        return std::nullopt;
    if (!line->error.isEmpty()) {
        PrintError(line->error);
        // Exit 2 for a malformed command line, 1 for unreadable files or a failed export.
        return 2;
    }
    if (!line->exportPath.isEmpty()) {
        ViewerWindow viewer;
        viewer.Open(line->files);
        for (const QString& message : viewer.files().Messages())
            PrintError(message);
        if (!viewer.files().AllRead())
            return 1;
        const QString error = viewer.chart()->ExportTo(line->exportPath, kExportSize);
        if (!error.isEmpty()) {
            PrintError(error);
            return 1;
        }
        return 0;
    }
    // The viewer alone: the program ends with its window.
    auto* viewer = new ViewerWindow;
    viewer->setAttribute(Qt::WA_DeleteOnClose);
    viewer->Open(line->files);
    viewer->show();
    QApplication::setQuitOnLastWindowClosed(true);
    return app.exec();
}
