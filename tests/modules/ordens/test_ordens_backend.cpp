// The service-order save of the backend: one transaction, applied once per operation, with stock, instalments
// and rights checked in the database. Statements run as the API role of each login.
#include "company_factory.h"
#include "test_env.h"

#include "pg.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using nlohmann::json;

namespace {

struct SqlResult
{
    bool ok = false;
    std::string sqlstate;
    std::string message;
    json rows = json::array();
    int affected = 0;
};

// One statement in its own transaction, as the role the API uses for this login.
SqlResult as(const std::string& authUserId, const std::string& sql, const std::vector<std::string>& params = {})
{
    vb::PgConn db(vt::TestEnv::get().superuserConninfo);
    json claims{{"role", "authenticated"}, {"sub", authUserId}};
    SqlResult out;
    db.execScript("begin");
    try {
        db.exec("select set_config('role', 'authenticated', true), set_config('request.jwt.claims', $1, true)",
                {claims.dump()});
        auto r = db.exec(sql, vb::Params(params.begin(), params.end()));
        for (int i = 0; i < r.rows(); ++i) {
            json row = json::object();
            for (int c = 0; c < r.cols(); ++c)
                row[r.name(c)] = r.isNull(i, c) ? json(nullptr) : json(std::string(r.get(i, c)));
            out.rows.push_back(row);
        }
        const std::string n = r.cmdTuples();
        out.affected = n.empty() ? 0 : std::stoi(n);
        db.execScript("commit");
        out.ok = true;
    } catch (const vb::PgError& e) {
        if (db.ok())
            db.execScript("rollback");
        out.sqlstate = e.sqlstate;
        out.message = e.message;
    }
    return out;
}

std::string one(const std::string& sql, const std::vector<std::string>& params = {})
{
    const json rows = vt::sqlAsSuperuser(sql, params);
    if (rows.empty() || rows.at(0).begin() == rows.at(0).end() || rows.at(0).begin()->is_null())
        return {};
    return rows.at(0).begin()->get<std::string>();
}

std::string uuid()
{
    return one("select gen_random_uuid()::text");
}

TEST(OrdensParcelas, SplitInCentsWithTheRemainderOnTheFirstInstalments)
{
    struct Case
    {
        const char* total;
        int parcelas;
        const char* valores;
    };
    const Case cases[] = {
        {"100.00", 3, "33.34,33.33,33.33"}, {"100.01", 3, "33.34,33.34,33.33"}, {"100", 1, "100.00"},
        {"0.05", 3, "0.02,0.02,0.01"},      {"10.005", 2, "5.01,5.00"},         {"0.01", 2, "0.01,0.00"},
        {"1200", 12, "100.00,100.00,100.00,100.00,100.00,100.00,100.00,100.00,100.00,100.00,100.00,100.00"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(one("select string_agg(valor::text, ',' order by numero) from public.os_valor_parcelas($1, $2)",
                      {c.total, std::to_string(c.parcelas)}),
                  c.valores)
            << c.total << " in " << c.parcelas;
}

TEST(OrdensParcelas, MonthStepKeepsTheDayOrTakesTheMonthsLastDay)
{
    struct Case
    {
        const char* data;
        int meses;
        const char* esperado;
    };
    const Case cases[] = {
        {"2024-01-31", 0, "2024-01-31"}, {"2024-01-31", 1, "2024-02-29"}, {"2023-01-31", 1, "2023-02-28"},
        {"2024-01-31", 2, "2024-03-31"}, {"2024-11-15", 1, "2024-12-15"}, {"2024-11-15", 2, "2025-01-15"},
        {"2024-08-31", 1, "2024-09-30"}, {"2024-12-31", 14, "2026-02-28"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(one("select public.os_adicionar_meses($1::date, $2)::text", {c.data, std::to_string(c.meses)}),
                  c.esperado)
            << c.data << " + " << c.meses;
}

} // namespace
