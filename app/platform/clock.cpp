#include "clock.h"

#include <QFileInfo>

namespace {
std::function<QDateTime()>& source()
{
    static std::function<QDateTime()> s;
    return s;
}
} // namespace

QDateTime Clock::now()
{
    return source() ? source()() : QDateTime::currentDateTime();
}

void Clock::setForTests(std::function<QDateTime()> s)
{
    source() = std::move(s);
}

void Clock::keepLocalZoneLoaded()
{
#ifdef Q_OS_LINUX
    // Without TZ, each conversion to or from local time stats /etc/localtime again (on a week of 2,000
    // appointments, a third of a redraw). Naming that same file makes the library read it once; Qt reads
    // ":/etc/localtime" as the system zone. A TZ set by the user stays.
    if (!qEnvironmentVariableIsSet("TZ") && QFileInfo::exists(QStringLiteral("/etc/localtime")))
        qputenv("TZ", ":/etc/localtime");
#endif
}
