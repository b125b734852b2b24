/*
 * Finds the last line end by reading backwards in blocks of 4096 bytes, then shortens the file to
 * just after it; a file without any line end is cut to empty.
 */
#include "WholeLines.h"

#include <QFile>

bool KeepWholeLines(const QString& fileName)
{
    QFile file(fileName);
    if (!file.exists())
        return true;
    if (!file.open(QIODevice::ReadWrite))
        return false;
    const qint64 size = file.size();
    if (size == 0)
        return true;
    // Back from the end, a block at a time, to the last line end.
    constexpr qint64 kBlock = 4096;
    qint64 end = size;
    while (end > 0) {
        const qint64 from = std::max<qint64>(0, end - kBlock);
        if (!file.seek(from))
            return false;
        const QByteArray block = file.read(end - from);
        if (block.size() != end - from)
            return false;
        const qsizetype newline = block.lastIndexOf('\n');
        if (newline >= 0) {
            // For a 10000-byte file whose last line end is at offset 9000, the first block starts
            // at 5904, and end becomes 5904 + 3096 + 1 = 9001.
            end = from + newline + 1;
            break;
        }
        end = from;
    }
    if (end == size)
        return true;
    return file.resize(end) && file.flush();
}
