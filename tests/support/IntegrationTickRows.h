#pragma once

#include <QString>
#include <QTest>

// The rows of an integration tick's test, for the session and the window
// alike. The level rule itself is tested with the integration sums; these
// are the tick's steps: the level plotted exact, the record rounded, both
// signs, the first period included.
inline void AddIntegrationTickRows()
{
    QTest::addColumn<double>("mean");
    QTest::addColumn<bool>("first");
    QTest::addColumn<double>("point");
    QTest::addColumn<QString>("level");
    const struct {
        double mean;
        double point;
        const char* level;
    } rows[] = {{150.4, 123.6, "124"}, {152.5, 121.5, "122"}, {29.5, -12.5, "-12"}};
    for (const auto& r : rows) {
        QTest::addRow("%g later", r.mean) << r.mean << false << r.point << QString::fromLatin1(r.level);
        QTest::addRow("%g first", r.mean) << r.mean << true << r.point << QString::fromLatin1(r.level);
    }
}
