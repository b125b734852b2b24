/*
 * Scans argv, returning at once on -platform and noting --export. It sets QT_QPA_PLATFORM to
 * offscreen only for an export when that variable is unset and DISPLAY and WAYLAND_DISPLAY are
 * empty or unset.
 */
#include "HeadlessExport.h"

#include <QByteArray>
#include <QtGlobal>

#include <cstring>

void PrepareHeadlessExport(int argc, char** argv)
{
    bool exporting = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-platform") == 0)
            return;
        if (std::strcmp(argv[i], "--export") == 0 || std::strncmp(argv[i], "--export=", 9) == 0)
            exporting = true;
    }
    if (!exporting || qEnvironmentVariableIsSet("QT_QPA_PLATFORM") || !qEnvironmentVariableIsEmpty("DISPLAY")
        || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return;
    qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
}
