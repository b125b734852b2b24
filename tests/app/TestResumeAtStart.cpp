/*
 * Checks that enabling the resume-at-start registration makes the system start this very program
 * with --resume, and that disabling removes it, each call succeeding twice in a row. On Windows it
 * reads back the current process's restart command and the per-user Run value. Elsewhere it reads
 * the autostart desktop entry under a scratch XDG_CONFIG_HOME, splits its Exec line the way a
 * desktop does, and hands the file to desktop-file-validate. A copy of this test binary placed in
 * awkwardly named folders runs its enableInChild slot as a child, so the entry must name that
 * copy. A folder that cannot be created must come back as an error text.
 */
#include "ResumeAtStart.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#endif

// While a capture runs, the system must start the program again with
// --resume; once it is ended, nothing may bring it back.
class TestResumeAtStart : public QObject {
    Q_OBJECT
private slots:
#ifdef Q_OS_WIN
    void cleanupTestCase();
    void restartAfterCrashOrUpdate();
    void startAtNextSignIn();
#else
    void init();
    void entryStartsThisProgramAndGoesWithDisable_data();
    void entryStartsThisProgramAndGoesWithDisable();
    void entryNamesAProgramInAnyFolder_data();
    void entryNamesAProgramInAnyFolder();
    void enableInChild();
    void unwritableFolderIsReported_data();
    void unwritableFolderIsReported();

private:
    QTemporaryDir m_config;
#endif
};

#ifdef Q_OS_WIN

namespace {

// Relative to HKEY_CURRENT_USER: runValue reads the Quorvel value under it, and cleanupTestCase
// deletes that same value.
constexpr wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// The restart command line Windows keeps for this process, or the HRESULT
// that says why there is none.
HRESULT restartCommand(QString* command)
{
    // Zero-filled so the buffer always ends in a terminator for fromWCharArray; the size is passed
    // as a count of characters, the unit this API uses.
    wchar_t buffer[RESTART_MAX_CMD_LINE] = {};
    DWORD size = RESTART_MAX_CMD_LINE;
    DWORD flags = 0;
    const HRESULT result = GetApplicationRestartSettings(GetCurrentProcess(), buffer, &size, &flags);
    // Only on S_OK is the command written, so callers must look at the returned HRESULT, not at
    // the string.
    if (result == S_OK)
        *command = QString::fromWCharArray(buffer);
    return result;
}

// The Run value, or a null string when there is none.
QString runValue()
{
    wchar_t buffer[4096] = {};
    // RegGetValueW takes its size in bytes, hence sizeof rather than the element count;
    // RRF_RT_REG_SZ makes a value of any other type fail, and that reads as none.
    DWORD size = sizeof buffer;
    if (RegGetValueW(HKEY_CURRENT_USER, kRunKey, L"Quorvel", RRF_RT_REG_SZ, nullptr, buffer, &size) != ERROR_SUCCESS)
        return {};
    return QString::fromWCharArray(buffer);
}

}  // namespace

void TestResumeAtStart::cleanupTestCase()
{
    // The test prefix's Run key must not start anything at a later sign-in.
    RegDeleteKeyValueW(HKEY_CURRENT_USER, kRunKey, L"Quorvel");
}

void TestResumeAtStart::restartAfterCrashOrUpdate()
{
    // Probed before any enable, so an E_NOTIMPL here describes the system, not a missing
    // registration.
    QString command;
    // Wine accepts the registration but keeps nothing: its
    // GetApplicationRestartSettings answers E_NOTIMPL for every process.
    if (restartCommand(&command) == E_NOTIMPL)
        QSKIP("this system does not report restart registrations (GetApplicationRestartSettings: E_NOTIMPL)");

    QString error;
    QVERIFY2(ResumeAtStart::enable(&error), qPrintable(error));
    // The second enable must also succeed and still leave one registration whose command line is
    // just --resume, with no program path in it.
    QVERIFY2(ResumeAtStart::enable(&error), qPrintable(error));
    QCOMPARE(restartCommand(&command), S_OK);
    QCOMPARE(command, QStringLiteral("--resume"));

    QVERIFY2(ResumeAtStart::disable(&error), qPrintable(error));
    // Once disabled, the process has no restart command; the second disable, with nothing left to
    // remove, must still report success.
    QVERIFY(restartCommand(&command) != S_OK);
    QVERIFY2(ResumeAtStart::disable(&error), qPrintable(error));
}

void TestResumeAtStart::startAtNextSignIn()
{
    QString error;
    QVERIFY2(ResumeAtStart::enable(&error), qPrintable(error));
    QVERIFY2(ResumeAtStart::enable(&error), qPrintable(error));
    const QString exe = QDir::toNativeSeparators(QCoreApplication::applicationFilePath());
    // The native path is quoted so a folder with spaces stays one argument ahead of --resume.
    QCOMPARE(runValue(), QStringLiteral("\"%1\" --resume").arg(exe));
    // An empty entry path is how callers know they must look at the Run value instead.
    QVERIFY(ResumeAtStart::autostartEntryPath().isEmpty());

    QVERIFY2(ResumeAtStart::disable(&error), qPrintable(error));
    // runValue gives a null string only when the read fails, so this proves the value is gone.
    QVERIFY(runValue().isNull());
    QVERIFY2(ResumeAtStart::disable(&error), qPrintable(error));
}

#else

namespace {

// The arguments of an Exec value as a desktop reads them: string escapes
// first, then the quoting, then %% for a literal %.
QStringList execArguments(const QString& value)
{
    // First pass: a backslash before s, n or t becomes a space, newline or tab, and before any
    // other character gives that character, so a doubled backslash becomes one; a lone backslash
    // at the end is kept.
    QString unescaped;
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] == u'\\' && i + 1 < value.size()) {
            const QChar next = value[++i];
            unescaped += next == u's' ? u' ' : next == u'n' ? u'\n' : next == u't' ? u'\t' : next;
        } else {
            unescaped += value[i];
        }
    }
    QStringList arguments;
    QString current;
    bool inQuotes = false;
    // started records that a word has begun, so a pair of quotes with nothing between still yields
    // an empty argument while runs of spaces yield none; for x "b c" --resume the result is x, b c
    // and --resume.
    bool started = false;
    for (qsizetype i = 0; i < unescaped.size(); ++i) {
        const QChar c = unescaped[i];
        // Inside quotes a backslash keeps the next character as it is, which is how a quoted ",
        // backslash, ` or $ survives.
        if (inQuotes && c == u'\\' && i + 1 < unescaped.size()) {
            current += unescaped[++i];
        } else if (c == u'"') {
            inQuotes = !inQuotes;
            started = true;
        } else if (c == u' ' && !inQuotes) {
            if (started)
                arguments << current;
            current.clear();
            started = false;
        } else {
            current += c;
            started = true;
        }
    }
    // The last word has no space after it to flush it.
    if (started)
        arguments << current;
    // Field codes are not expanded; only %% turns into %, which the percent folder row relies on.
    for (QString& argument : arguments)
        argument.replace(QStringLiteral("%%"), QStringLiteral("%"));
    return arguments;
}

// Returns the text after the first line starting key=, whatever group it is in; a file that cannot
// be opened or a missing key gives a null string. Lines are split on LF only.
QString entryValue(const QString& path, const QString& key)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    for (const QString& line : QString::fromUtf8(file.readAll()).split(u'\n')) {
        if (line.startsWith(key + u'='))
            return line.mid(key.size() + 1);
    }
    return {};
}

// desktop-file-validate's verdict, with its complaints.
void verifyValid(const QString& path)
{
    const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    if (validator.isEmpty())
        QSKIP("desktop-file-validate is not installed (package desktop-file-utils)");
    QProcess validate;
    // Both channels are merged so a failed validation carries every complaint in its message.
    validate.setProcessChannelMode(QProcess::MergedChannels);
    validate.start(validator, {path});
    QVERIFY(validate.waitForFinished(30000));
    QVERIFY2(validate.exitStatus() == QProcess::NormalExit && validate.exitCode() == 0, validate.readAll().constData());
}

}  // namespace

// Runs before every test function, so autostartEntryPath resolves beneath this temporary folder
// again after unwritableFolderIsReported has pointed it elsewhere.
void TestResumeAtStart::init()
{
    QVERIFY(m_config.isValid());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path()));
}

// The installed program is started by name, so moving it to another folder
// on the search path keeps the entry working; any other copy by its path.
void TestResumeAtStart::entryStartsThisProgramAndGoesWithDisable_data()
{
    QTest::addColumn<bool>("onSearchPath");
    QTest::addColumn<QString>("program");
    // Without a link on PATH, the Exec line must carry this binary's absolute path; with a link
    // named quorvel first on PATH, just that bare name.
    QTest::newRow("not the quorvel on PATH") << false << QCoreApplication::applicationFilePath();
    QTest::newRow("the quorvel on PATH") << true << QStringLiteral("quorvel");
}

void TestResumeAtStart::entryStartsThisProgramAndGoesWithDisable()
{
    QFETCH(bool, onSearchPath);
    QFETCH(QString, program);
    QTemporaryDir bin;
    QVERIFY(bin.isValid());
    const QByteArray path = qgetenv("PATH");
    // The guard puts PATH back even when a check fails midway, so later tests keep the original
    // search path.
    const auto restorePath = qScopeGuard([&] { qputenv("PATH", path); });
    if (onSearchPath) {
        QVERIFY(QFile::link(QCoreApplication::applicationFilePath(), bin.filePath(QStringLiteral("quorvel"))));
        qputenv("PATH", QFile::encodeName(bin.path()) + ':' + path);
    }

    const QString entry = ResumeAtStart::autostartEntryPath();
    // The entry has a fixed file name inside autostart under the config home that init set.
    QCOMPARE(entry, m_config.path() + QStringLiteral("/autostart/org.quorvel.Quorvel-resume.desktop"));

    QString error;
    QVERIFY2(ResumeAtStart::enable(&error), qPrintable(error));
    QVERIFY2(ResumeAtStart::enable(&error), qPrintable(error));
    QVERIFY(QFileInfo::exists(entry));
    const QString exec = entryValue(entry, QStringLiteral("Exec"));
    // Checked on the raw text too, so --resume is a separate, unquoted word at the very end.
    QVERIFY2(exec.endsWith(QStringLiteral(" --resume")), qPrintable(exec));
    QCOMPARE(execArguments(exec), QStringList({program, QStringLiteral("--resume")}));
    verifyValid(entry);

    QVERIFY2(ResumeAtStart::disable(&error), qPrintable(error));
    QVERIFY(!QFileInfo::exists(entry));
    QVERIFY2(ResumeAtStart::disable(&error), qPrintable(error));
}

// The program may live in a folder whose name the Exec line has to quote.
void TestResumeAtStart::entryNamesAProgramInAnyFolder_data()
{
    QTest::addColumn<QString>("folder");
    QTest::newRow("space") << QStringLiteral("Radio tools");
    // Each name must come back unchanged through execArguments: spaces, shell characters, quotes,
    // backslashes and percent each need their own escaping in the Exec value.
    QTest::newRow("shell characters") << QStringLiteral("a$HOME`b`;c&d'e'(f)");
    QTest::newRow("quote and backslash") << QStringLiteral("q\"uote back\\slash");
    QTest::newRow("percent") << QStringLiteral("100%f");
}

void TestResumeAtStart::entryNamesAProgramInAnyFolder()
{
    QFETCH(QString, folder);
    QTemporaryDir programs;
    QVERIFY(programs.isValid());
    QVERIFY(QDir(programs.path()).mkdir(folder));
    const QString copy = programs.path() + u'/' + folder + QStringLiteral("/quorvel");
    QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), copy));

    // The copy enables the restart for itself, in this config home.
    QProcess child;
    // Merged output lets a failing child's messages appear in the verdict below.
    child.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Carries the config home for the child to use; enableInChild skips without it, so in an
    // ordinary run of the suite that slot does nothing.
    environment.insert(QStringLiteral("QUORVEL_RESUME_CHILD"), m_config.path());
    child.setProcessEnvironment(environment);
    child.start(copy, {QStringLiteral("enableInChild")});
    QVERIFY(child.waitForFinished(60000));
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, child.readAll().constData());

    // Read through the same config home the child wrote to, so this is the copy's own entry.
    const QString entry = ResumeAtStart::autostartEntryPath();
    verifyValid(entry);
    QCOMPARE(execArguments(entryValue(entry, QStringLiteral("Exec"))), QStringList({copy, QStringLiteral("--resume")}));
    QVERIFY(ResumeAtStart::disable());
}

// The other half of entryNamesAProgramInAnyFolder, run in the copied program.
void TestResumeAtStart::enableInChild()
{
    // Set only by entryNamesAProgramInAnyFolder when it starts the copied binary.
    const QByteArray configHome = qgetenv("QUORVEL_RESUME_CHILD");
    if (configHome.isEmpty())
        QSKIP("runs only as entryNamesAProgramInAnyFolder's child");
    qputenv("XDG_CONFIG_HOME", configHome);
    QString error;
    QVERIFY2(ResumeAtStart::enable(&error), qPrintable(error));
}

void TestResumeAtStart::unwritableFolderIsReported_data()
{
    QTest::addColumn<QString>("regularFile");
    QTest::addColumn<QString>("configHome");
    // Either way a regular file stands where a folder has to be created: above the config home, or
    // at autostart itself.
    QTest::newRow("config home under a file") << QStringLiteral("file") << QStringLiteral("file/config");
    QTest::newRow("autostart is a file") << QStringLiteral("config/autostart") << QStringLiteral("config");
}

void TestResumeAtStart::unwritableFolderIsReported()
{
    QFETCH(QString, regularFile);
    QFETCH(QString, configHome);
    QTemporaryDir scratch;
    QVERIFY(scratch.isValid());
    // The file's parent folder is made first, then an empty regular file at the row's path.
    QVERIFY(QDir(scratch.path()).mkpath(QFileInfo(regularFile).path()));
    QFile file(scratch.filePath(regularFile));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(scratch.filePath(configHome)));

    QString error;
    QVERIFY(!ResumeAtStart::enable(&error));
    // Failing is not enough: the error must be non-empty and name the autostart folder.
    QVERIFY(!error.isEmpty());
    QVERIFY(error.contains(QStringLiteral("autostart")));
}

#endif

QTEST_GUILESS_MAIN(TestResumeAtStart)
#include "TestResumeAtStart.moc"
