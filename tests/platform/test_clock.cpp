// The local zone loaded once: the same local times before and after, and a zone the user named stays.
#include "platform/clock.h"

#include <QDateTime>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

qint64 meioDiaLocal()
{
    return QDateTime(QDate(2026, 3, 16), QTime(12, 0)).toMSecsSinceEpoch();
}

TEST(LocalZone, LoadedOnceGivesTheSameLocalTimes)
{
    ::unsetenv("TZ");
    const qint64 antes = meioDiaLocal();
    Clock::keepLocalZoneLoaded();
    if (QFileInfo::exists(QStringLiteral("/etc/localtime"))) {
        EXPECT_EQ(qgetenv("TZ"), ":/etc/localtime");
    }
    EXPECT_EQ(meioDiaLocal(), antes);
}

TEST(LocalZone, AZoneTheUserNamedStays)
{
    ::setenv("TZ", "America/Sao_Paulo", 1);
    Clock::keepLocalZoneLoaded();
    EXPECT_EQ(qgetenv("TZ"), "America/Sao_Paulo");
    EXPECT_EQ(QDateTime(QDate(2026, 3, 16), QTime(12, 0)).offsetFromUtc(), -3 * 3600);
}

} // namespace
