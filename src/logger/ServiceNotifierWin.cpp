#include "ServiceNotifier.h"

// Windows starts the logger from the Task Scheduler, which listens for no
// messages: there is nothing to tell.
ServiceNotifier::ServiceNotifier() = default;

ServiceNotifier::~ServiceNotifier() = default;

void ServiceNotifier::send(const QByteArray&) {}
