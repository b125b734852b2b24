#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QString>

#include <functional>

// Capture files as the program writes them ("MM/DD/YY,HH:NN:SS,reading,level"
// with CR LF), for the viewer's tests.
namespace CaptureFixture {

// The level of the i-th record of a fixture: a slow swing of 20 dB.
inline int Level(qsizetype i)
{
    return -100 - static_cast<int>(i % 20);
}

// count records from start, period seconds apart, the i-th with level(i).
inline QByteArray Lines(const QDateTime& start, int count, int period,
                        const std::function<int(qsizetype)>& level = Level)
{
    QByteArray out;
    for (int i = 0; i < count; ++i) {
        out += start.addSecs(qint64{period} * i).toString(QStringLiteral("MM/dd/yy,HH:mm:ss")).toLatin1();
        out += ",151," + QByteArray::number(level(i)) + "\r\n";
    }
    return out;
}

inline bool Write(const QString& path, const QByteArray& bytes, QIODevice::OpenMode mode = QIODevice::WriteOnly)
{
    QFile f(path);
    if (!f.open(mode))
        return false;
    return f.write(bytes) == bytes.size();
}

// The night: 22:00 on 03/06/24 to 01:59:45 the next day every 15 s, then a
// day's break, then 10:00 to 11:59:45 on 03/08/24.
inline QDateTime NightStart()
{
    return QDateTime(QDate(2024, 3, 6), QTime(22, 0));
}
inline QDateTime MorningStart()
{
    return QDateTime(QDate(2024, 3, 8), QTime(10, 0));
}
constexpr int kNightRecords = 960;
constexpr int kMorningRecords = 480;
inline QByteArray NightAndMorning()
{
    return Lines(NightStart(), kNightRecords, 15)
           + Lines(MorningStart(), kMorningRecords, 15, [](qsizetype i) { return Level(i + kNightRecords); });
}

}  // namespace CaptureFixture
