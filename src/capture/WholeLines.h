#pragma once

#include <QString>

// Cuts a capture file back to its last complete line, so a line torn by a
// crash or a power cut does not run into the next record. A missing file is
// left missing. False when the file is there but cannot be read or cut.
bool KeepWholeLines(const QString& fileName);
