/*
 * Simulates a device that can be started several times: each start builds a new service over the
 * same shared state, so folder, secrets and recorded calls carry over. A test drives the service,
 * then reads or alters its SQLite file through a separate connection. It can also pin the clock,
 * or turn a thrown error into text to compare.
 */
#pragma once

#include "document_offline_handlers.h"
#include "fake_offline_environment.h"
#include "qt_test_support.h"

#include "core/offline_service.h"
#include "platform/clock.h"
#include "platform/connectivity.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariant>

#include <memory>

// One simulated device: a support folder, a secure store and a connectivity reading that outlive each start.
struct Device
{
    std::shared_ptr<FakeDevice> state = std::make_shared<FakeDevice>();
    FakeConnectivity connectivity{{QStringLiteral("wifi")}};

    std::unique_ptr<OfflineService> start()
    {
        registerDocumentOfflineHandlers();
        // The service is handed the address of this device's connectivity, so the device must
        // outlive the services it starts.
        auto s = OfflineService::createForTests(std::make_unique<FakeOfflineEnvironment>(state), &connectivity);
        vt::wait(s->initialize());
        return s;
    }
    QString dbPath() const { return QDir(state->dir.path()).filePath(QStringLiteral("agenda_offline.db")); }

    // Direct reads and writes of the device's file, as another program (or an older version) would.
    QSqlDatabase db()
    {
        // Qt keeps connections by name; the path in it keeps two devices apart and lets later
        // calls reuse the open one.
        const QString name = QStringLiteral("offline:") + dbPath();
        if (QSqlDatabase::contains(name))
            return QSqlDatabase::database(name);
        QSqlDatabase d = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        d.setDatabaseName(dbPath());
        d.open();
        return d;
    }
    QVariant scalar(const QString& sql, const QVariantList& binds = {})
    {
        QSqlQuery q(db());
        q.prepare(sql);
        for (const auto& b : binds)
            q.addBindValue(b);
        // A failed statement and an empty result both give an invalid QVariant.
        if (!q.exec() || !q.next())
            return {};
        return q.value(0);
    }
    bool run(const QString& sql, const QVariantList& binds = {})
    {
        QSqlQuery q(db());
        q.prepare(sql);
        for (const auto& b : binds)
            q.addBindValue(b);
        return q.exec();
    }
};

// Fixes the clock for one test.
struct FixedClock
{
    QDateTime now = QDateTime(QDate(2026, 3, 10), QTime(10, 0), Qt::UTC);
    FixedClock()
    {
        // Reads the member at each call, so a test moves time by assigning now.
        Clock::setForTests([this] { return now; });
    }
    ~FixedClock() { Clock::setForTests({}); }
};

// A null string means that f threw nothing.
template <typename F> QString failureOf(F&& f)
{
    try {
        f();
    } catch (const OfflineException& e) {
        return e.message();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}
