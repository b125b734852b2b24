#pragma once

#include <QString>
#include <QStringList>

#include <optional>

class QApplication;

// The viewer's part of the program's command line:
//   quorvel FILE.csv [FILE.csv ...]                  a viewer window for the files, no main window
//   quorvel --export OUT.png|OUT.pdf FILE.csv ...    the chart of the files written, no window
// Options that are not the viewer's (--resume) are left to their owners.
struct ViewerCommandLine {
    QStringList files;
    QString exportPath;
    QString error;  // a command line the viewer cannot follow

    // The viewer's reading of the arguments (without the program name), or
    // nothing when they name no capture file and ask for no export.
    static std::optional<ViewerCommandLine> Parse(const QStringList& arguments);
};

// Runs the viewer when the command line names capture files: the exit code
// once it is done, nothing when the program is to start as usual. With
// --export it writes the chart and returns 0, or prints why not on stderr
// and returns non-zero, without showing a window.
std::optional<int> RunViewerFromCommandLine(QApplication& app);
// The same for the given arguments (without the program name).
std::optional<int> RunViewer(QApplication& app, const QStringList& arguments);
