#include "ConsoleCtrlWatcher.h"

// POSIX systems end a console program with signals, which SessionEndWatcher
// watches: nothing to do here.
ConsoleCtrlWatcher::ConsoleCtrlWatcher(QObject* parent) : QObject(parent) {}

ConsoleCtrlWatcher::~ConsoleCtrlWatcher() = default;

void ConsoleCtrlWatcher::finished() {}
