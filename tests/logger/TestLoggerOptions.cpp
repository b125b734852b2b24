/*
 * Checks how ParseLoggerCommand turns an argument list, and optionally a config file, into logger
 * settings or a refusal. Each data row is turned into a full argument list by ConfigFile, which
 * writes the row's config text to a scratch file and puts its path wherever "@config" appears.
 * Accepted rows must give the Run action with the expected host, port, period, suffix and folder.
 * Refused rows must throw LoggerOptionsError with the expected exit code and a single-line message
 * that contains the given text.
 */
#include "LoggerOptions.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// The logger's command line and config file: what a service's ExecStart line
// or an operator at a terminal gets for each way of saying it.
class TestLoggerOptions : public QObject {
    Q_OBJECT
private slots:
    void settings_data();
    void settings();
    void refused_data();
    void refused();
    void helpAndVersionWinOverEverything();
};

namespace {
// A config file of the given lines in a scratch folder; "@config" in an
// argument list stands for its path.
struct ConfigFile {
    QTemporaryDir dir;
    QString path;
    // The path is set before the file is opened, so expand still substitutes it when the write
    // fails. The file then may not exist, and the parser sees a missing config file.
    explicit ConfigFile(const QByteArray& text)
    {
        path = dir.filePath(QStringLiteral("radio.conf"));
        QFile f(path);
        if (f.open(QIODevice::WriteOnly))
            f.write(text);
    }
    QStringList expand(const QStringList& args) const
    {
        // The program name goes first, as in argv. The help and version checks below build their
        // lists the same way.
        QStringList out{QStringLiteral("quorvel-logger")};
        for (const QString& a : args)
            out << (a == QLatin1String("@config") ? path : a);
        return out;
    }
};
}  // namespace

void TestLoggerOptions::settings_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("config");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<int>("period");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QString>("dir");

    // With only a host given, the other settings take their defaults: port 9200, period 15, and an
    // empty suffix and folder.
    QTest::newRow("host alone: the window's defaults")
        << QStringList{"--host", "127.0.0.1"} << QByteArray() << "127.0.0.1" << 9200 << 15 << ""
        << "";
    QTest::newRow("every option, both spellings")
        << QStringList{"--host=127.0.0.1", "--port", "9300", "--period=2", "--suffix", "dipole", "--dir", "/tmp"}
        << QByteArray() << "127.0.0.1" << 9300 << 2 << "dipole"
        << "/tmp";
    // The file's lines must be trimmed around the key, the '=' and the value, and comment and
    // blank lines must be skipped. The value "my ant" keeps its inner space.
    QTest::newRow("config file with comments and blanks")
        << QStringList{"--config", "@config"}
        << QByteArray("# the shack radio\n\nhost = 127.0.0.2\n  port=9201\nperiod = 3600\nsuffix = my ant\n")
        << "127.0.0.2" << 9201 << 3600 << "my ant"
        << "";
    // The --period 60 given before --config and the --host given after it both override the file's
    // 30 and 127.0.0.2. The port stays at 9200 because neither the file nor the command line sets
    // it.
    QTest::newRow("command line wins over the file, before or after --config")
        << QStringList{"--period", "60", "--config", "@config", "--host", "127.0.0.9"}
        << QByteArray("host = 127.0.0.2\nperiod = 30\n") << "127.0.0.9" << 9200 << 60 << ""
        << "";
    // The trailing CR must not end up in the values, or the host would not compare equal.
    QTest::newRow("CR LF config file") << QStringList{"--config", "@config"}
                                       << QByteArray("host = 127.0.0.3\r\nperiod = 20\r\n") << "127.0.0.3" << 9200 << 20
                                       << ""
                                       << "";
}

void TestLoggerOptions::settings()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, config);
    // The file is built for every row, even when its config is empty, so "@config" always has a
    // path to stand for.
    const ConfigFile file(config);
    const LoggerCommand c = ParseLoggerCommand(file.expand(args));
    QCOMPARE(c.action, LoggerCommand::Action::Run);
    QTEST(c.settings.host, "host");
    // The port is converted to int because the column is declared as int and QTEST needs the types
    // to match.
    QTEST(int(c.settings.port), "port");
    QTEST(c.settings.period, "period");
    QTEST(c.settings.suffix, "suffix");
    QTEST(c.settings.dir, "dir");
}

void TestLoggerOptions::refused_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("config");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("says");

    // Every refusal here uses the usage exit code except the missing config file, which expects
    // kNoConfig.
    const int usage = LoggerExit::kUsage;
    QTest::newRow("no host") << QStringList{} << QByteArray() << usage << "no radio given";
    // The accepted periods run from 2 to 3600, so 1 and 3601 are the first values outside that
    // range.
    QTest::newRow("period below 2") << QStringList{"--host", "h", "--period", "1"} << QByteArray() << usage
                                    << "'1' is no integration period (2 to 3600 seconds)";
    QTest::newRow("period above 3600") << QStringList{"--host", "h", "--period", "3601"} << QByteArray() << usage
                                       << "--period: '3601'";
    QTest::newRow("period not a number") << QStringList{"--host", "h", "--period", "15s"} << QByteArray() << usage
                                         << "'15s'";
    QTest::newRow("port 0") << QStringList{"--host", "h", "--port", "0"} << QByteArray() << usage
                            << "'0' is no port number";
    QTest::newRow("port too large") << QStringList{"--host", "h", "--port", "65536"} << QByteArray() << usage
                                    << "'65536' is no port number";
    QTest::newRow("unknown option") << QStringList{"--host", "h", "--radio"} << QByteArray() << usage
                                    << "unknown option '--radio'";
    QTest::newRow("value missing") << QStringList{"--host"} << QByteArray() << usage << "needs a value";
    QTest::newRow("stray argument") << QStringList{"127.0.0.1"} << QByteArray() << usage
                                    << "unexpected argument '127.0.0.1'";
    QTest::newRow("config file missing") << QStringList{"--config", "/nonexistent/quorvel.conf"} << QByteArray()
                                         << int(LoggerExit::kNoConfig) << "cannot read the config file";
    QTest::newRow("config: unknown setting, with its line")
        << QStringList{"--config", "@config"} << QByteArray("host = h\n\nhots = h\n") << usage
        << "radio.conf:3: unknown setting 'hots'";
    QTest::newRow("config: line without '='")
        << QStringList{"--config", "@config"} << QByteArray("host h\n") << usage << "radio.conf:1: expected";
    QTest::newRow("config: bad period, with its line")
        << QStringList{"--config", "@config"} << QByteArray("host = h\nperiod = 0\n") << usage
        << "radio.conf:2: '0' is no integration period";
}

void TestLoggerOptions::refused()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, config);
    QFETCH(int, exitCode);
    QFETCH(QString, says);
    const ConfigFile file(config);
    try {
        ParseLoggerCommand(file.expand(args));
        // This is reached only when parsing returns normally. An exception of any other type is
        // not caught here and fails the test.
        QFAIL("accepted");
    } catch (const LoggerOptionsError& error) {
        QCOMPARE(error.exitCode, exitCode);
        QVERIFY2(error.text.contains(says), qPrintable(error.text));
        // Each refusal must fit on one line.
        QVERIFY2(!error.text.contains(u'\n'), "one line");
    }
}

void TestLoggerOptions::helpAndVersionWinOverEverything()
{
    // Even next to a mistake: someone asking for help gets it.
    QCOMPARE(ParseLoggerCommand({"quorvel-logger", "--period", "1", "--help"}).action, LoggerCommand::Action::Help);
    QCOMPARE(ParseLoggerCommand({"quorvel-logger", "--version"}).action, LoggerCommand::Action::Version);
    QVERIFY(LoggerHelpText().contains(QLatin1String("--config FILE")));
}

QTEST_GUILESS_MAIN(TestLoggerOptions)
#include "TestLoggerOptions.moc"
