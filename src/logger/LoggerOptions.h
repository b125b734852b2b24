#pragma once

#include <QString>
#include <QStringList>

#include <stdexcept>

// The exit codes of quorvel-logger, after sysexits.h, so a service manager
// (and a script) can tell a mistake in the settings, which no restart
// mends, from a radio or a disk that may come back.
namespace LoggerExit {
inline constexpr int kOk = 0;
inline constexpr int kUsage = 64;       // a bad option or value on the command line or in the config file
inline constexpr int kNoConfig = 66;    // the config file cannot be read
inline constexpr int kSoftware = 70;    // an error of the program itself
inline constexpr int kCantCreate = 73;  // the capture folder or file cannot be used
}  // namespace LoggerExit

// What the logger runs with: the radio and the capture, as the window's
// Host box, integration period and suffix box give them.
struct LoggerSettings {
    QString host;
    quint16 port = 9200;
    int period = 15;  // seconds, 2 to 3600
    QString suffix;
    QString dir;  // where captures land; empty: the working directory
};

// A setting that cannot be used, with its one-line text and exit code.
class LoggerOptionsError : public std::runtime_error {
public:
    LoggerOptionsError(const QString& text, int exitCode);
    QString text;
    int exitCode;
};

struct LoggerCommand {
    enum class Action { Run, Help, Version };
    Action action = Action::Run;
    LoggerSettings settings;
};

// Reads the command line (arguments[0] is the program): --host, --port,
// --period, --suffix, --dir, --config FILE, --help, --version. A config file
// holds the same settings as "key = value" lines ('#' starts a comment); an
// option on the command line wins over the file. Throws LoggerOptionsError.
LoggerCommand ParseLoggerCommand(const QStringList& arguments);

// The --help text.
QString LoggerHelpText();
