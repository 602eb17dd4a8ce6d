// Every public table with an empresa_id, read from the catalogue, against the outsiders of a company: another
// company's administrator and an employee of it without keys. Each command runs alone (no upsert, no WHERE
// that would bring the select policy in), so each policy is checked on its own. A table that lands later
// is covered without new test code.
#include "company_factory.h"
#include "test_env.h"

#include "config.h"
#include "pg.h"

#include <gtest/gtest.h>

#include <optional>
#include <regex>

using nlohmann::json;

namespace {

struct Column
{
    std::string name;
    std::string type;
    char category = 'S';
    bool needed = false; // not null and without a default
    bool updatable = false;
};

struct FixtureRow
{
    std::string table;
    std::vector<Column> columns; // those the row sets
    std::vector<std::string> values;
    std::optional<std::pair<Column, std::string>> updatable; // a column the API role may update, with a value
    std::string error;                                       // why no row could be made
};

std::string uuid()
{
    const std::string h = vb::randomHex(16);
    return h.substr(0, 8) + "-" + h.substr(8, 4) + "-4" + h.substr(13, 3) + "-8" + h.substr(17, 3) + "-" +
           h.substr(20, 12);
}

std::vector<std::string> companyTables()
{
    std::vector<std::string> out;
    for (const auto& r : vt::sqlAsSuperuser(
             "select c.relname from pg_class c join pg_namespace n on n.oid = c.relnamespace"
             " join pg_attribute a on a.attrelid = c.oid and a.attname = 'empresa_id' and not a.attisdropped"
             " where n.nspname = 'public' and c.relkind in ('r', 'p') order by 1"))
        out.push_back(r["relname"]);
    return out;
}

// A value for each column a row needs, from its type and, for text, from the table's checks: the first
// allowed literal, the given text, or a path whose segments the check ties to other columns
// ("<empresa>/<kind>/<id>/x").
FixtureRow fixtureFor(const std::string& table, const std::string& empresaId, const std::string& text)
{
    FixtureRow row{table, {}, {}, {}};
    std::vector<Column> all;
    for (const auto& r : vt::sqlAsSuperuser(
             "select a.attname, format_type(a.atttypid, a.atttypmod) as type, t.typcategory,"
             " (a.attnotnull and not a.atthasdef and a.attidentity = '' and a.attgenerated = '')::text as needed,"
             " has_column_privilege('authenticated', a.attrelid, a.attname, 'UPDATE')::text as updatable"
             " from pg_attribute a join pg_type t on t.oid = a.atttypid"
             " where a.attrelid = ('public.' || quote_ident($1))::regclass and a.attnum > 0 and not a.attisdropped"
             " order by a.attnum",
             {table}))
        all.push_back({r["attname"], r["type"], r["typcategory"].get<std::string>()[0], r["needed"] == "true",
                       r["updatable"] == "true"});
    std::string checks;
    for (const auto& r :
         vt::sqlAsSuperuser("select pg_get_constraintdef(oid) as def from pg_constraint"
                            " where conrelid = ('public.' || quote_ident($1))::regclass and contype = 'c'",
                            {table}))
        checks += r["def"].get<std::string>() + "\n";

    std::map<std::string, std::string> values;
    for (const auto& c : all) {
        std::string v;
        if (c.name == "empresa_id")
            v = empresaId;
        else if (c.type == "uuid")
            v = uuid();
        else if (c.type == "json" || c.type == "jsonb")
            v = "{}";
        else if (c.category == 'N')
            v = "1";
        else if (c.category == 'B')
            v = "false";
        else if (c.category == 'A')
            v = "{}";
        else if (c.category == 'D')
            v = c.type.rfind("time ", 0) == 0 || c.type == "time" ? "12:00" : "2026-01-05 12:00";
        else {
            std::smatch m;
            const std::regex allowed("\\b" + c.name + "\\b[^\\n]*?ARRAY\\['([^']*)'");
            const std::regex among("\\(" + c.name + " = ANY \\(ARRAY\\['([^']*)'");
            v = std::regex_search(checks, m, among) || std::regex_search(checks, m, allowed) ? m[1].str() : text;
        }
        if (c.updatable && (!row.updatable || c.name == "empresa_id"))
            row.updatable = {c, c.name == "empresa_id" ? std::string() : v};
        if (c.name != "empresa_id" && !c.needed)
            continue;
        values[c.name] = v;
        row.columns.push_back(c);
    }
    // Paths: split_part(col, '/', n) = <other column>, segment by segment.
    for (const auto& c : row.columns) {
        if (c.category != 'S' || checks.find("split_part(" + c.name + ",") == std::string::npos)
            continue;
        std::string path;
        for (int n = 1; n < 10; ++n) {
            const std::string call = "split_part(" + c.name + ", '/'::text, " + std::to_string(n) + ")";
            if (checks.find(call + " = ''") != std::string::npos)
                break; // the path ends here
            std::smatch m;
            const std::regex seg("split_part\\(" + c.name + ", '/'::text, " + std::to_string(n) +
                                 "\\) = (lower\\()?\\(?(\\w+)\\)?");
            std::string part = "x";
            if (std::regex_search(checks, m, seg)) {
                if (!values.count(m[2].str()))
                    break;
                part = values[m[2].str()];
                if (m[1].matched)
                    std::transform(part.begin(), part.end(), part.begin(), ::tolower);
            } else if (checks.find(call) == std::string::npos) {
                break;
            }
            path += (path.empty() ? "" : "/") + part;
        }
        values[c.name] = path;
    }
    for (const auto& c : row.columns)
        row.values.push_back(values[c.name]);
    return row;
}

std::string insertSql(const FixtureRow& row)
{
    std::string cols, vals;
    for (size_t i = 0; i < row.columns.size(); ++i) {
        cols += (i ? ", " : "") + vb::quoteIdent(row.columns[i].name);
        vals += (i ? ", " : "") + std::string("$") + std::to_string(i + 1) + "::" + row.columns[i].type;
    }
    return "insert into public." + vb::quoteIdent(row.table) + " (" + cols + ") values (" + vals + ")";
}

struct Outcome
{
    bool refused = false;
    std::string sqlstate;
    std::string message;
    long long visible = 0; // select: rows of the victim the actor saw
    long long touched = 0; // insert/update: victim rows written in this transaction
    long long removed = 0; // delete: victim rows gone
};

// Runs one command as the actor inside a transaction that is always rolled back; what happened to the
// victim's rows is read as the superuser in the same transaction.
Outcome probe(const vt::TestUser& actor, const std::string& table, const std::string& victim, const std::string& sql,
              const vb::Params& params)
{
    vb::PgConn db(vt::TestEnv::get().superuserConninfo);
    const std::string t = "public." + vb::quoteIdent(table);
    const std::string countVictim = "select count(*) from " + t + " where empresa_id = $1";
    Outcome out;
    db.execScript("begin");
    const long long before = std::stoll(std::string(db.exec(countVictim, {victim}).get(0, 0)));
    db.exec("select set_config('role', 'authenticated', true), set_config('request.jwt.claims', $1, true)",
            {json{{"role", "authenticated"}, {"sub", actor.authUserId}}.dump()});
    try {
        auto r = db.exec(sql, params);
        if (r.rows() == 1 && r.cols() == 1 && r.name(0) == "visible")
            out.visible = std::stoll(std::string(r.get(0, 0)));
        db.execScript("reset role");
        out.touched = std::stoll(std::string(
            db.exec("select count(*) from " + t + " where empresa_id = $1 and xmin = pg_current_xact_id()::xid",
                    {victim})
                .get(0, 0)));
        out.removed = before - std::stoll(std::string(db.exec(countVictim, {victim}).get(0, 0)));
    } catch (const vb::PgError& e) {
        out.refused = true;
        out.sqlstate = e.sqlstate;
        out.message = e.message;
    }
    db.execScript("rollback");
    return out;
}

class TenancyMatrix : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_victim = new vt::TestCompany(vt::createCompany());
        s_other = new vt::TestCompany(vt::createCompany({.employees = {{.perfil = "TECNICO"}}}));
        s_rows = new std::vector<FixtureRow>();
        vb::PgConn db(vt::TestEnv::get().superuserConninfo);
        // Foreign keys and triggers are off for the fixture rows only: they stand alone in their tables.
        db.execScript("set session_replication_role = replica");
        for (const auto& table : companyTables()) {
            FixtureRow row;
            // Free text that most checks accept: a short word, a longer one, an upper-case code, an e-mail.
            for (const char* text : {"x", "texto_x", "CODIGO_X", "x@exemplo.com.br"}) {
                row = fixtureFor(table, s_victim->id, text);
                try {
                    // A row the company already has (its one set-up row, say) serves as well.
                    db.exec(insertSql(row) + " on conflict do nothing",
                            vb::Params(row.values.begin(), row.values.end()));
                    row.error.clear();
                    break;
                } catch (const vb::PgError& e) {
                    row.error = e.message;
                }
            }
            s_rows->push_back(std::move(row));
        }
    }

    static inline vt::TestCompany* s_victim = nullptr;
    static inline vt::TestCompany* s_other = nullptr;
    static inline std::vector<FixtureRow>* s_rows = nullptr;
};

TEST_F(TenancyMatrix, OutsidersNeitherSeeNorWriteAnotherCompanysRows)
{
    ASSERT_GE(s_rows->size(), 8u); // the catalogue query found the company tables
    const std::vector<std::pair<const char*, const vt::TestUser*>> actors = {
        {"other_company_admin", &s_other->admin}, {"employee_without_keys", &s_other->employees[0]}};
    const std::string victim = s_victim->id;
    for (const auto& row : *s_rows) {
        SCOPED_TRACE(row.table);
        ASSERT_TRUE(row.error.empty()) << "no fixture row could be made: " << row.error;
        const std::string t = "public." + vb::quoteIdent(row.table);
        // Update one column the role may update (empresa_id, moved to the actor's company, when it may) to a
        // constant: no column is read, so only the update policy decides which rows it reaches.
        std::string setColumn = "empresa_id", setType = "uuid", setValue = s_other->id;
        if (row.updatable && row.updatable->first.name != "empresa_id") {
            setColumn = row.updatable->first.name;
            setType = row.updatable->first.type;
            setValue = row.updatable->second;
        }
        for (const auto& [name, actor] : actors) {
            SCOPED_TRACE(name);
            const auto sel = probe(*actor, row.table, victim,
                                   "select count(*) as visible from " + t + " where empresa_id = $1", {victim});
            EXPECT_TRUE(sel.refused ? sel.sqlstate == "42501" : sel.visible == 0) << "select: " << sel.message;

            const auto ins =
                probe(*actor, row.table, victim, insertSql(row), vb::Params(row.values.begin(), row.values.end()));
            EXPECT_TRUE(ins.refused && ins.sqlstate == "42501") << "insert: " << ins.sqlstate << " " << ins.message;
            EXPECT_EQ(ins.touched, 0);

            const auto upd =
                probe(*actor, row.table, victim,
                      "update " + t + " set " + vb::quoteIdent(setColumn) + " = $1::" + setType, {setValue});
            EXPECT_TRUE(upd.refused ? upd.sqlstate == "42501" : upd.touched == 0 && upd.removed == 0)
                << "update: " << upd.sqlstate << " " << upd.message;

            const auto del = probe(*actor, row.table, victim, "delete from " + t, {});
            EXPECT_TRUE(del.refused ? del.sqlstate == "42501" : del.removed == 0)
                << "delete: " << del.sqlstate << " " << del.message;
        }
    }
}

} // namespace
