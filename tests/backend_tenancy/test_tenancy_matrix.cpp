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
#include <set>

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

// The optional columns a check of the table requires set or empty (one of two references, say): a row may need
// one of them filled.
std::vector<std::string> checkedOptionalColumns(const std::string& table)
{
    std::vector<std::string> out;
    for (const auto& r : vt::sqlAsSuperuser(
             "select a.attname from pg_attribute a where a.attrelid = ('public.' || quote_ident($1))::regclass"
             " and a.attnum > 0 and not a.attisdropped and not a.attnotnull and exists (select 1 from pg_constraint c"
             " where c.conrelid = a.attrelid and c.contype = 'c'"
             " and pg_get_constraintdef(c.oid) ~ ('\\m' || a.attname || ' IS (NOT )?NULL')) order by a.attnum",
             {table}))
        out.push_back(r["attname"]);
    return out;
}

// The columns of a table that name a person: the company user or the login, by foreign key or by name.
std::map<std::string, std::string> personColumns(const std::string& table)
{
    std::map<std::string, std::string> out; // column -> "empresa_usuarios" or "auth"
    for (const auto& r :
         vt::sqlAsSuperuser("select a.attname, nf.nspname || '.' || cf.relname as alvo from pg_constraint c"
                            " join pg_attribute a on a.attrelid = c.conrelid and a.attnum = c.conkey[1]"
                            " join pg_class cf on cf.oid = c.confrelid join pg_namespace nf on nf.oid = cf.relnamespace"
                            " where c.conrelid = ('public.' || quote_ident($1))::regclass and c.contype = 'f'"
                            " and cardinality(c.conkey) = 1",
                            {table})) {
        if (r["alvo"] == "public.empresa_usuarios")
            out[r["attname"]] = "empresa_usuarios";
        else if (r["alvo"] == "auth.users")
            out[r["attname"]] = "auth";
    }
    return out;
}

// A value for each column a row needs, from its type and, for text, from the table's checks: the first
// allowed literal, the given text, or a path whose segments the check ties to other columns
// ("<empresa>/<kind>/<id>/x"). With an owner the row is one the policies would show that user inside its own
// company: every flag set (shared, active) and every column naming a person naming the owner.
FixtureRow fixtureFor(const std::string& table, const std::string& empresaId, const std::string& text,
                      const vt::TestUser* owner = nullptr, const std::string& number = "1",
                      const std::string& alsoSet = {})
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

    const auto people = owner ? personColumns(table) : std::map<std::string, std::string>{};
    const auto isPerson = [&](const Column& c) {
        return c.type == "uuid" && (people.count(c.name) || c.name.ends_with("auth_user_id"));
    };
    std::map<std::string, std::string> values;
    for (const auto& c : all) {
        std::string v;
        bool shown = false; // set although not needed
        if (c.name == "empresa_id")
            v = empresaId;
        else if (owner && isPerson(c)) {
            const auto p = people.find(c.name);
            v = p != people.end() && p->second == "empresa_usuarios" ? owner->empresaUsuarioId : owner->authUserId;
            shown = true;
        } else if (owner && c.category == 'B') {
            v = "true";
            shown = true;
        } else if (c.type == "uuid")
            v = uuid();
        else if (c.type == "json" || c.type == "jsonb")
            v = "{}";
        else if (c.category == 'N')
            v = number;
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
        if (c.name != "empresa_id" && !c.needed && !shown && c.name != alsoSet)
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
              const vb::Params& params, bool withoutTriggers = false)
{
    vb::PgConn& db = vt::superuserConnection();
    const std::string t = "public." + vb::quoteIdent(table);
    const std::string countVictim = "select count(*) from " + t + " where empresa_id = $1";
    Outcome out;
    db.execScript("begin");
    const long long before = std::stoll(std::string(db.exec(countVictim, {victim}).get(0, 0)));
    if (withoutTriggers)
        db.execScript("set local session_replication_role = replica");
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
        s_visibleRows = new std::set<std::string>();
        vb::PgConn db(vt::TestEnv::get().superuserConninfo);
        // Foreign keys and triggers are off for the fixture rows only: they stand alone in their tables.
        db.execScript("set session_replication_role = replica");
        for (const auto& table : companyTables()) {
            FixtureRow row;
            // Free text that most checks accept: a short word, a longer one, an upper-case code, an e-mail; then
            // each optional column a check names filled as well.
            std::vector<std::string> alsoSet{""};
            for (const auto& c : checkedOptionalColumns(table))
                alsoSet.push_back(c);
            for (const auto& extra : alsoSet) {
                for (const char* text : {"x", "texto_x", "CODIGO_X", "x@exemplo.com.br"}) {
                    row = fixtureFor(table, s_victim->id, text, nullptr, "1", extra);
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
                if (row.error.empty())
                    break;
            }
            s_rows->push_back(std::move(row));
            // Rows the outsiders would see were they of the company: shared, active, their own. Only the
            // company check hides these. A table whose checks refuse such a row (or that keeps one row per
            // company) goes without.
            for (const vt::TestUser* owner : {&s_other->admin, &s_other->employees[0]}) {
                // Other numbers and texts than the first row's, for keys unique within the company.
                const std::string number = owner == &s_other->admin ? "2" : "3";
                for (const char* text : {"x", "texto_x", "CODIGO_X", "x@exemplo.com.br"}) {
                    const FixtureRow visible = fixtureFor(table, s_victim->id, text, owner, number);
                    try {
                        if (db.exec(insertSql(visible) + " on conflict do nothing",
                                    vb::Params(visible.values.begin(), visible.values.end()))
                                .cmdTuples() == std::string("1")) {
                            s_visibleRows->insert(table);
                            break;
                        }
                    } catch (const vb::PgError&) {
                    }
                }
            }
        }
    }

    static inline vt::TestCompany* s_victim = nullptr;
    static inline vt::TestCompany* s_other = nullptr;
    static inline std::vector<FixtureRow>* s_rows = nullptr;
    static inline std::set<std::string>* s_visibleRows = nullptr; // tables with such rows of the victim
};

TEST_F(TenancyMatrix, OutsidersNeitherSeeNorWriteAnotherCompanysRows)
{
    ASSERT_GE(s_rows->size(), 8u); // the catalogue query found the company tables
    // Shared and own rows were made where the policies look at them.
    for (const char* t : {"anotacoes", "agendamentos", "clientes", "notificacoes_usuarios", "ordens_servico"})
        EXPECT_TRUE(s_visibleRows->count(t)) << "no row visible inside the company for " << t;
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

            // The victim's rows that name the actor's own users must not make the delete of those users fail
            // on a foreign key before the policy is seen: without triggers only the policy decides.
            const auto del = probe(*actor, row.table, victim, "delete from " + t, {}, true);
            EXPECT_TRUE(del.refused ? del.sqlstate == "42501" : del.removed == 0)
                << "delete: " << del.sqlstate << " " << del.message;
        }
    }
}

} // namespace
