#pragma once

#include <QString>

// While a capture runs, the system is to start the program again by itself,
// with --resume, after whatever ended it: a crash, a restart for an update, a
// power cut, a log-off. The program enables this when a capture begins or is
// resumed and disables it when the operator ends the capture, so a finished
// capture never brings the program back.
//
// Linux: an XDG autostart entry for the next desktop sign-in. Windows: a
// restart registration with Windows Error Reporting and the Restart Manager
// (a crash or hang once the process has run 60 s, an update restart with
// "Restart apps" on) plus a value under the user's Run key for the next
// sign-in. Both name the running executable, so a QCoreApplication must exist.
namespace ResumeAtStart {

// Registers the restart; false with *error set (a text for a log line) when
// the system refused. Never throws. Asking twice does no harm.
bool enable(QString* error = nullptr);

// Withdraws it; false with *error set when the system refused. Never throws.
// Withdrawing what is not registered succeeds.
bool disable(QString* error = nullptr);

// Linux: the autostart entry's path ($XDG_CONFIG_HOME/autostart/...); empty on
// Windows.
QString autostartEntryPath();

}  // namespace ResumeAtStart
