#pragma once

#include <QDateTime>
#include <functional>

// The one source of "now", so tests can move time instead of waiting.
class Clock final
{
public:
    static QDateTime now();
    static QDateTime nowUtc() { return now().toUTC(); }
    static void setForTests(std::function<QDateTime()> source); // empty: back to the system clock
    // Has the C library read the local time zone once, not on every local-time conversion.
    static void keepLocalZoneLoaded();
};
