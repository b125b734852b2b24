#pragma once

#include "PollSession.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QStringList>
#include <QTest>

// A fresh poll session for one test, with its starting state set as a view
// sets it, and everything it reports recorded: what a window would show.
struct SessionFixture {
    struct Period {
        QDateTime at;
        double level = 0;
        double recordedLevel = 0;
        QString line;
        bool plotted = false;
    };

    PollSession s;
    QMap<PollSession::Lamp, PollSession::LampColour> lamps;
    QStringList statusTexts;
    QStringList information;
    QStringList warnings;
    QStringList errors;
    QStringList written;
    QList<Period> periods;
    int returnedDataCleared = 0;

    SessionFixture()
    {
        QObject::connect(&s, &PollSession::lampChanged, &s,
                         [this](PollSession::Lamp lamp, PollSession::LampColour colour) { lamps[lamp] = colour; });
        QObject::connect(&s, &PollSession::linkStatusChanged, &s,
                         [this](PollSession::LinkState, const QString& text) { statusTexts << text; });
        QObject::connect(&s, &PollSession::information, &s, [this](const QString& text) { information << text; });
        QObject::connect(&s, &PollSession::warning, &s, [this](const QString& text) { warnings << text; });
        QObject::connect(&s, &PollSession::errorOccurred, &s, [this](const QString& text) { errors << text; });
        QObject::connect(&s, &PollSession::recordWritten, &s, [this](const QString& line) { written << line; });
        QObject::connect(&s, &PollSession::returnedDataCleared, &s, [this] { ++returnedDataCleared; });
        QObject::connect(
            &s, &PollSession::periodRecorded, &s,
            [this](const QDateTime& at, double level, double recordedLevel, const QString& line, bool plotted) {
                periods.append({at, level, recordedLevel, line, plotted});
            });
        s.FormActivate();
    }
    SessionFixture(const SessionFixture&) = delete;
    SessionFixture& operator=(const SessionFixture&) = delete;

    bool told() const { return !information.isEmpty() || !warnings.isEmpty() || !errors.isEmpty(); }
};

// Hands the session a reply as the link's reader thread does, waits until
// its receive step has run, then runs one poll tick: with a capture open and
// a high-resolution reply, the reading goes into the sums. False when the
// reply never reached the session.
inline bool PollOneReading(PollSession& s, const QByteArray& reply)
{
    s.link().telnet().OnDataAvailable(reply);
    if (!QTest::qWaitFor([&] { return !s.highResReply().isEmpty() && s.AllowStop(); }, 5000))
        return false;
    s.PollerTimer();
    return true;
}

// Integration ticks of periods that brought no reading: they count, and
// record nothing.
inline void PassEmptyPeriods(PollSession& s, int count)
{
    for (int i = 0; i < count; ++i)
        s.UserTimerTimer();
}
