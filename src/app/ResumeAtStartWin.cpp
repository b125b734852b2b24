#include "ResumeAtStart.h"

#include <windows.h>

#include <string>

namespace {

// The value under the user's Run key that starts the program at the next
// sign-in (after a power cut, nothing else brings it back).
constexpr wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr wchar_t kRunValue[] = L"Quorvel";
constexpr wchar_t kResumeArgument[] = L"--resume";

void setError(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

QString systemMessage(DWORD code)
{
    wchar_t* text = nullptr;
    const DWORD length
        = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                         nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    QString message = length ? QString::fromWCharArray(text, int(length)).trimmed() : QString();
    LocalFree(text);
    return QStringLiteral("%1 (error %2)").arg(message.isEmpty() ? QStringLiteral("failed") : message).arg(code);
}

// The running executable's full path, however long.
std::wstring runningExecutable()
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
        if (length == 0)
            return {};
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

}  // namespace

namespace ResumeAtStart {

QString autostartEntryPath()
{
    return {};
}

bool enable(QString* error)
{
    // Windows keeps this for the life of the process: a crash or hang after
    // the first 60 s, or a restart for an update, starts it again with the
    // argument.
    const HRESULT registered = RegisterApplicationRestart(kResumeArgument, 0);
    if (FAILED(registered)) {
        setError(error, QStringLiteral("cannot register the program for restart: %1")
                            .arg(systemMessage(DWORD(HRESULT_CODE(registered)))));
        return false;
    }

    const std::wstring exe = runningExecutable();
    if (exe.empty()) {
        setError(error, QStringLiteral("cannot find the program's own path: %1").arg(systemMessage(GetLastError())));
        return false;
    }
    const std::wstring command = L"\"" + exe + L"\" " + kResumeArgument;
    const LSTATUS written = RegSetKeyValueW(HKEY_CURRENT_USER, kRunKey, kRunValue, REG_SZ, command.c_str(),
                                            DWORD((command.size() + 1) * sizeof(wchar_t)));
    if (written != ERROR_SUCCESS) {
        setError(
            error,
            QStringLiteral("cannot write the sign-in start to the registry: %1").arg(systemMessage(DWORD(written))));
        return false;
    }
    return true;
}

bool disable(QString* error)
{
    bool ok = true;
    const HRESULT withdrawn = UnregisterApplicationRestart();
    if (FAILED(withdrawn)) {
        setError(error, QStringLiteral("cannot withdraw the restart registration: %1")
                            .arg(systemMessage(DWORD(HRESULT_CODE(withdrawn)))));
        ok = false;
    }
    // Gone already (or the key never made) is what was asked for.
    const LSTATUS deleted = RegDeleteKeyValueW(HKEY_CURRENT_USER, kRunKey, kRunValue);
    if (deleted != ERROR_SUCCESS && deleted != ERROR_FILE_NOT_FOUND && deleted != ERROR_PATH_NOT_FOUND) {
        setError(
            error,
            QStringLiteral("cannot remove the sign-in start from the registry: %1").arg(systemMessage(DWORD(deleted))));
        ok = false;
    }
    return ok;
}

}  // namespace ResumeAtStart
