#pragma once

#include "backend/supabase_client.h"
#include "qt_test_support.h"

#include <QCoro/QCoroTask>
#include <QEventLoop>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <exception>
#include <optional>

#include <memory>
#include <string>
#include <vector>

namespace ct {

using vt::wait;

// Runs SQL as the database superuser (fixtures the API cannot make: tables, policies, logins).
class Db
{
public:
    Db();
    ~Db();
    // Statement with $1.. parameters; the first column of every row.
    std::vector<std::string> exec(const std::string& sql, const std::vector<std::string>& params = {});
    void reloadSchema(); // the backend's schema cache must see new tables

private:
    struct Conn;
    std::unique_ptr<Conn> m_conn;
};

// A name no other test (or earlier run) uses.
std::string uniqueName(const std::string& prefix);

struct Login
{
    QString id;
    QString email;
    QString password;
};
Login createLogin(Db& db);

// Client options for the test backend; host "localhost" unless another is given.
sb::ClientOptions options(const QString& host = QStringLiteral("localhost"));
// A fresh process-wide client over an in-memory secure store and a temporary support folder.
sb::SupabaseClient& freshClient(const sb::ClientOptions& opts = options());

} // namespace ct
