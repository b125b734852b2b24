#include "ResumeAtStart.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace {

const QString kEntryName = QStringLiteral("org.quorvel.Quorvel-resume.desktop");
const QString kProgramName = QStringLiteral("quorvel");

void setError(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

// One argument of an Exec line. A desktop entry's Exec value is read twice:
// first as a string value (\\ stands for one backslash, \n for a newline),
// then split into arguments, where an argument holding a reserved character
// must be double-quoted and, inside the quotes, ", `, $ and \ take a
// backslash. A literal % is %% in either case, or it would be a field code.
QString execArgument(const QString& argument)
{
    static const QString kReserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    bool needsQuotes = argument.isEmpty();
    for (QChar c : argument)
        needsQuotes = needsQuotes || kReserved.contains(c);

    QString quoted;
    if (needsQuotes) {
        quoted += u'"';
        for (QChar c : argument) {
            if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
                quoted += u'\\';
            quoted += c;
        }
        quoted += u'"';
    } else {
        quoted = argument;
    }
    quoted.replace(u'%', QStringLiteral("%%"));

    // The string-value level: backslashes (the quoting's ones included) and
    // the control characters a path may hold.
    QString value;
    for (QChar c : quoted) {
        switch (c.unicode()) {
        case '\\': value += QStringLiteral("\\\\"); break;
        case '\n': value += QStringLiteral("\\n"); break;
        case '\t': value += QStringLiteral("\\t"); break;
        case '\r': value += QStringLiteral("\\r"); break;
        default: value += c;
        }
    }
    return value;
}

// The program as the desktop should start it: by name when the running
// executable is the one the search path finds (so an upgrade that moves it
// keeps working), else by its absolute path.
QString programCommand()
{
    const QString running = QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
    const QString onPath = QStandardPaths::findExecutable(kProgramName);
    if (!onPath.isEmpty() && !running.isEmpty() && QFileInfo(onPath).canonicalFilePath() == running)
        return kProgramName;
    return execArgument(QCoreApplication::applicationFilePath());
}

QByteArray entryText()
{
    const QString text = QStringLiteral(
                             "[Desktop Entry]\n"
                             "Type=Application\n"
                             "Name=Quorvel\n"
                             "Comment=Carries an interrupted capture on after the computer starts again\n"
                             "Exec=%1 --resume\n"
                             "Icon=quorvel\n"
                             "Terminal=false\n"
                             "NoDisplay=true\n"
                             "X-GNOME-Autostart-enabled=true\n")
                             .arg(programCommand());
    return text.toUtf8();
}

}  // namespace

namespace ResumeAtStart {

QString autostartEntryPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/autostart/")
           + kEntryName;
}

bool enable(QString* error)
{
    // The entry names the running executable, which only the application
    // object knows.
    if (!QCoreApplication::instance()) {
        setError(error, QStringLiteral("cannot name the program for the autostart entry: no application object"));
        return false;
    }
    const QString path = autostartEntryPath();
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder)) {
        setError(error, QStringLiteral("cannot create the autostart folder %1").arg(folder));
        return false;
    }
    // Written whole or not at all: a half-written entry left by a crash would
    // start nothing, or something else.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        setError(error, QStringLiteral("cannot write the autostart entry %1: %2").arg(path, file.errorString()));
        return false;
    }
    file.write(entryText());
    if (!file.commit()) {
        setError(error, QStringLiteral("cannot write the autostart entry %1: %2").arg(path, file.errorString()));
        return false;
    }
    return true;
}

bool disable(QString* error)
{
    const QString path = autostartEntryPath();
    QFile file(path);
    if (file.remove() || !QFileInfo::exists(path))
        return true;
    setError(error, QStringLiteral("cannot remove the autostart entry %1: %2").arg(path, file.errorString()));
    return false;
}

}  // namespace ResumeAtStart
