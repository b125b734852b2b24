/*
 * Turns the logger's command line, and a config file it may name, into a LoggerCommand, or throws
 * LoggerOptionsError carrying a one-line text and an exit code. ParseLoggerCommand walks the
 * arguments in order and stops at once on --help or --version. It collects each --name value pair,
 * reads the config file into the settings, and only then applies the collected pairs, so the
 * command line overrides the file. Both sources go through apply, which checks and stores one
 * value, with wholeNumber bounding the port and the period. A host still empty after both sources
 * is refused.
 */
#include "LoggerOptions.h"

#include <QFile>
#include <QHash>
#include <QTextStream>

#include <optional>

namespace {

// The integration period's bounds in seconds, the same 2 to 3600 the help text names.
constexpr int kMinPeriod = 2;
constexpr int kMaxPeriod = 3600;

// The setting names shared by the config reader and the command line; "config" is not among them,
// so a config file cannot name another file.
const QStringList& settingNames()
{
    static const QStringList names{QStringLiteral("host"), QStringLiteral("port"), QStringLiteral("period"),
                                   QStringLiteral("suffix"), QStringLiteral("dir")};
    return names;
}

// Base 10 after trimming: " 80 " gives 80, while "0x50", "8o" and a value past int's range all
// fail, as does "70000" for a port.
std::optional<int> wholeNumber(const QString& text, int min, int max)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok, 10);
    if (!ok || value < min || value > max)
        return std::nullopt;
    return value;
}

// Applies one setting; `where` names its origin for the error text.
void apply(LoggerSettings& s, const QString& name, const QString& value, const QString& where)
{
    // Builds the error for the caller to throw, with where as its prefix, e.g. "logger.conf:3: the
    // host is empty".
    const auto bad = [&](const QString& what) {
        return LoggerOptionsError(QStringLiteral("%1: %2").arg(where, what), LoggerExit::kUsage);
    };
    // A name that matches no branch is ignored here, since both callers check names first. A
    // setting given twice keeps its last value.
    if (name == QLatin1String("host")) {
        s.host = value.trimmed();
        if (s.host.isEmpty())
            throw bad(QStringLiteral("the host is empty"));
    } else if (name == QLatin1String("port")) {
        const auto port = wholeNumber(value, 1, 65535);
        if (!port)
            throw bad(QStringLiteral("'%1' is no port number (1 to 65535)").arg(value));
        // The cast cannot lose bits: wholeNumber has already kept the value within 1 to 65535.
        s.port = quint16(*port);
    } else if (name == QLatin1String("period")) {
        const auto period = wholeNumber(value, kMinPeriod, kMaxPeriod);
        if (!period)
            throw bad(QStringLiteral("'%1' is no integration period (%2 to %3 seconds)")
                          .arg(value)
                          .arg(kMinPeriod)
                          .arg(kMaxPeriod));
        s.period = *period;
    } else if (name == QLatin1String("suffix")) {
        // The suffix is stored as given and may be empty.
        s.suffix = value;
    } else if (name == QLatin1String("dir")) {
        s.dir = value.trimmed();
        if (s.dir.isEmpty())
            throw bad(QStringLiteral("the folder is empty"));
    }
}

void readConfig(LoggerSettings& s, const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        throw LoggerOptionsError(QStringLiteral("cannot read the config file %1: %2").arg(path, file.errorString()),
                                 LoggerExit::kNoConfig);
    QTextStream in(&file);
    in.setEncoding(QStringConverter::Utf8);
    // Counts every line, blank and comment lines included, so the numbers in error texts match the
    // file's own lines.
    int number = 0;
    while (!in.atEnd()) {
        const QString line = in.readLine();
        ++number;
        const QString trimmed = line.trimmed();
        // A '#' starts a comment only at the start of a trimmed line; "suffix = a#b" keeps "a#b".
        if (trimmed.isEmpty() || trimmed.startsWith(u'#'))
            continue;
        const QString where = QStringLiteral("%1:%2").arg(path).arg(number);
        // Splits at the first '=', so "suffix = a=b" yields the value "a=b".
        const qsizetype eq = trimmed.indexOf(u'=');
        if (eq < 0)
            throw LoggerOptionsError(QStringLiteral("%1: expected \"name = value\"").arg(where), LoggerExit::kUsage);
        // Names in the file are matched after lowercasing ("Host = x" works); command-line names
        // are matched case-sensitively.
        const QString name = trimmed.left(eq).trimmed().toLower();
        if (!settingNames().contains(name))
            throw LoggerOptionsError(QStringLiteral("%1: unknown setting '%2'").arg(where, name), LoggerExit::kUsage);
        // The suffix keeps its inner spaces; only the blanks around the '=' go.
        apply(s, name, trimmed.mid(eq + 1).trimmed(), where);
    }
}

}  // namespace

// what() carries the message as a standard string; text keeps the QString for printing.
LoggerOptionsError::LoggerOptionsError(const QString& message, int code)
    : std::runtime_error(message.toStdString()), text(message), exitCode(code)
{
}

QString LoggerHelpText()
{
    return QStringLiteral(
        "Usage: quorvel-logger --host HOST [--port 9200] [--period 15] [--suffix TEXT] [--dir FOLDER]\n"
        "       quorvel-logger --config FILE [options]\n"
        "\n"
        "Polls a K4's S-meter once a second and appends one record per integration period\n"
        "to a capture file, as Quorvel's window does, with no window. Status changes and\n"
        "records go to standard output, errors to standard error. Ends on SIGTERM, SIGINT\n"
        "or SIGHUP (Ctrl-C, Ctrl-Break or closing the console on Windows) with the\n"
        "capture file closed whole.\n"
        "\n"
        "  --host HOST      the radio's address (or name)\n"
        "  --port PORT      its control port (default 9200)\n"
        "  --period SECS    the integration period, 2 to 3600 seconds (default 15)\n"
        "  --suffix TEXT    added to the capture file's name (at most 10 characters)\n"
        "  --dir FOLDER     where the capture files go (default: the working directory)\n"
        "  --config FILE    read the settings from FILE: \"name = value\" lines with the\n"
        "                   names host, port, period, suffix and dir; '#' starts a\n"
        "                   comment; options on the command line win\n"
        "  --help           show this text\n"
        "  --version        show the version\n"
        "\n"
        "Exit codes: 0 ended by a signal, 64 a bad option or setting, 66 the config file\n"
        "cannot be read, 70 an internal error, 73 the capture cannot be created.\n");
}

LoggerCommand ParseLoggerCommand(const QStringList& arguments)
{
    LoggerCommand command;
    // Options in the order given; --config is read first, so the command
    // line overrides the file whatever the order.
    QList<std::pair<QString, QString>> given;
    QString config;
    // Starts at 1 to skip the program name.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        QString arg = arguments[i];
        // Help and version win only over the arguments after them: an unknown option before them
        // has already thrown.
        if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            command.action = LoggerCommand::Action::Help;
            return command;
        }
        if (arg == QLatin1String("--version")) {
            command.action = LoggerCommand::Action::Version;
            return command;
        }
        if (!arg.startsWith(QLatin1String("--")))
            throw LoggerOptionsError(QStringLiteral("unexpected argument '%1' (see --help)").arg(arg),
                                     LoggerExit::kUsage);
        QString name = arg.mid(2);
        QString value;
        const qsizetype eq = name.indexOf(u'=');
        // In the --name=value form the value may be empty: "--port=" fails in apply, and
        // "--config=" names no file, so none is read.
        if (eq >= 0) {
            value = name.mid(eq + 1);
            name = name.left(eq);
        } else {
            // The name is checked before the next argument is taken, so an unknown option never
            // swallows the one after it.
            if (name != QLatin1String("config") && !settingNames().contains(name))
                throw LoggerOptionsError(QStringLiteral("unknown option '%1' (see --help)").arg(arg),
                                         LoggerExit::kUsage);
            if (i + 1 >= arguments.size())
                throw LoggerOptionsError(QStringLiteral("option '%1' needs a value").arg(arg), LoggerExit::kUsage);
            // The next argument is taken as the value even when it starts with "--": "--suffix
            // --x" sets the suffix "--x".
            value = arguments[++i];
        }
        // A repeated --config keeps only its last file.
        if (name == QLatin1String("config"))
            config = value;
        else if (settingNames().contains(name))
            given.append({name, value});
        else
            throw LoggerOptionsError(QStringLiteral("unknown option '--%1' (see --help)").arg(name),
                                     LoggerExit::kUsage);
    }
    if (!config.isEmpty())
        readConfig(command.settings, config);
    for (const auto& [name, value] : given)
        apply(command.settings, name, value, QStringLiteral("--") + name);
    // Checked after both sources, so the host may come from either.
    if (command.settings.host.isEmpty())
        throw LoggerOptionsError(QStringLiteral("no radio given: --host HOST or host = HOST in a config file"),
                                 LoggerExit::kUsage);
    return command;
}
