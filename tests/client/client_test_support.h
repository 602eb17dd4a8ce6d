#pragma once

#include "backend/supabase_client.h"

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

// Runs a task to the end in a local event loop and rethrows its exception (QCoro::waitFor would hang).
template <typename T> T wait(QCoro::Task<T>&& task)
{
    QEventLoop loop;
    std::exception_ptr error;
    bool done = false;
    std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> result{};
    auto runner = [&]() -> QCoro::Task<void> {
        try {
            if constexpr (std::is_void_v<T>)
                co_await std::move(task);
            else
                result = co_await std::move(task);
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
        loop.quit();
    };
    auto running = runner();
    if (!done)
        loop.exec();
    if (error)
        std::rethrow_exception(error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*result);
}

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
