/*
 * Creates logins, companies and platform operators for the tests, and runs SQL for fixtures and
 * checks. A login is made over HTTP first, because the auth id it returns goes into the database
 * rows that tie it to a company or to the platform. The SQL helpers share one superuser connection
 * per thread. Since that connection is replaced when it is found inside a transaction, code
 * between begin and commit must keep using the reference it already holds and call none of the
 * other SQL helpers.
 */
#include "company_factory.h"
#include "http_client.h"
#include "test_env.h"

#include "config.h"
#include "pg.h"

#include <atomic>
#include <memory>
#include <stdexcept>
#include <unistd.h>

namespace vt {
namespace {

// The process id separates test processes running at once, the atomic counter separates calls and
// threads within one, and the random tail covers a process id that comes round again in a later
// run. The third call in process 4711 gives "4711-3-" plus the tail.
std::string uniqueTag()
{
    static std::atomic<int> counter{0};
    return std::to_string(getpid()) + "-" + std::to_string(++counter) + "-" + vb::randomHex(3);
}

// Creates the login through the admin endpoint and throws unless it gets an id back. perfil is
// only kept in the returned struct, not sent; empresaUsuarioId stays empty until createCompany
// inserts the row.
TestUser makeLogin(const std::string& nome, const std::string& perfil)
{
    TestUser u;
    u.email = "t" + uniqueTag() + "@vantiro.test";
    u.password = "Senha-" + vb::randomHex(6);
    u.nome = nome;
    u.perfil = perfil;
    Http http;
    // email_confirm marks the address as confirmed, so the password sign-in works without a mail
    // round trip.
    auto r = http.post(
        "/auth/v1/admin/users",
        {{"email", u.email}, {"password", u.password}, {"email_confirm", true}, {"user_metadata", {{"nome", nome}}}},
        serviceHeaders());
    if (r.status != 200 || !r.json.is_object() || !r.json.contains("id"))
        throw std::runtime_error("cannot create the login " + u.email + ": " + std::to_string(r.status) + " " + r.body);
    u.authUserId = r.json["id"].get<std::string>();
    return u;
}

vb::Params toParams(const std::vector<std::string>& params)
{
    return vb::Params(params.begin(), params.end());
}

} // namespace

// The reference belongs to the calling thread and dies when a later call replaces the connection,
// so fetch it anew for each piece of work instead of storing it.
vb::PgConn& superuserConnection()
{
    thread_local std::unique_ptr<vb::PgConn> conn;
    // A connection left broken or inside a transaction by a failed caller is dropped (which rolls it back).
    if (!conn || !conn->reusable())
        conn = std::make_unique<vb::PgConn>(TestEnv::get().superuserConninfo);
    return *conn;
}

nlohmann::json TestUser::session() const
{
    Http http;
    auto r = http.post("/auth/v1/token?grant_type=password", {{"email", email}, {"password", password}},
                       {{"apikey", TestEnv::get().anonKey}});
    if (r.status != 200)
        throw std::runtime_error("sign-in of " + email + " refused: " + std::to_string(r.status) + " " + r.body);
    return r.json;
}

std::string TestUser::signIn() const
{
    return session()["access_token"].get<std::string>();
}

// With no begin here, each statement commits by itself. Values arrive as text: a count of 3 is the
// string "3".
nlohmann::json sqlAsSuperuser(const std::string& sql, const std::vector<std::string>& params)
{
    vb::PgConn& db = superuserConnection();
    auto r = db.exec(sql, toParams(params));
    auto rows = nlohmann::json::array();
    for (int i = 0; i < r.rows(); ++i) {
        // Columns are keyed by name, so give same-named columns of a join different aliases;
        // otherwise the last one overwrites the others.
        nlohmann::json row = nlohmann::json::object();
        for (int c = 0; c < r.cols(); ++c)
            row[r.name(c)] = r.isNull(i, c) ? nlohmann::json(nullptr) : nlohmann::json(std::string(r.get(i, c)));
        rows.push_back(row);
    }
    return rows;
}

TestCompany createCompany(const CompanyOptions& options)
{
    TestCompany c;
    c.nome = options.nome.empty() ? "EMPRESA TESTE " + uniqueTag() : options.nome;
    // The logins are made over HTTP, outside the transaction below. If an insert fails later, the
    // rows roll back but the logins remain; their unique e-mails keep them from clashing with
    // later ones.
    c.admin = makeLogin("ADMIN " + c.nome, "ADMIN");
    for (size_t i = 0; i < options.employees.size(); ++i) {
        const auto& e = options.employees[i];
        c.employees.push_back(makeLogin(e.nome.empty() ? "FUNCIONARIO " + std::to_string(i + 1) : e.nome, e.perfil));
    }

    vb::PgConn& db = superuserConnection();
    // An exception before the commit leaves this transaction open; the next superuserConnection
    // call on this thread then drops the connection and the partial company with it.
    db.execScript("begin");
    c.id = std::string(
        db.exec("insert into public.empresas (razao_social, nome_fantasia) values ($1, $1) returning id", {c.nome})
            .get(0, 0));
    // Writes the generated row id back into the TestUser, which the permission inserts below
    // depend on.
    auto addUser = [&](TestUser& u, const std::string& status, bool ativo, bool deveAlterar) {
        // Any perfil not named here, including the default "TECNICO", gets the last label.
        const std::string cargo = u.perfil == "ADMIN"        ? "Admin"
                                  : u.perfil == "FINANCEIRO" ? "Financeiro"
                                  : u.perfil == "COMERCIAL"  ? "Vendedor"
                                                             : "Técnico";
        u.empresaUsuarioId = std::string(
            db.exec("insert into public.empresa_usuarios (empresa_id, auth_user_id, nome, email, cargo, perfil, status,"
                    " ativo, deve_alterar_senha) values ($1, $2, $3, $4, $5, $6, $7, $8, $9) returning id",
                    {c.id, u.authUserId, u.nome, u.email, cargo, u.perfil, status, ativo ? "true" : "false",
                     deveAlterar ? "true" : "false"})
                .get(0, 0));
    };
    addUser(c.admin, "ATIVO", true, options.adminDeveAlterarSenha);
    // Index i pairs options with logins, because the first loop pushed one login per option in the
    // same order.
    for (size_t i = 0; i < options.employees.size(); ++i) {
        const auto& e = options.employees[i];
        addUser(c.employees[i], e.status, e.ativo, e.deveAlterarSenha);
        for (const auto& key : e.permissoes)
            db.exec("insert into public.empresa_usuario_permissoes (empresa_usuario_id, permissao) values ($1, $2)",
                    {c.employees[i].empresaUsuarioId, key});
    }
    if (options.onboardingConcluido)
        db.exec("insert into public.empresa_onboarding (empresa_id, etapa_atual, concluido, concluido_em)"
                " values ($1, 4, true, now())",
                {c.id});
    // Until this commit no other connection, such as one serving the API, can see the company.
    db.execScript("commit");
    return c;
}

TestUser createPlatformOperator()
{
    TestUser u = makeLogin("OPERADOR PLATAFORMA", "");
    sqlAsSuperuser(
        "insert into public.plataforma_usuarios (auth_user_id, nome, email, tipo) values ($1, $2, $3, 'SUPORTE')",
        {u.authUserId, u.nome, u.email});
    return u;
}

TestUser createLogin(const std::string& nome)
{
    return makeLogin(nome, "");
}

// Database errors come back in the result as sqlstate and message instead of being thrown, so a
// test can assert on a refusal.
SqlResult sqlAsUser(const std::string& authUserId, const std::string& sql, const std::vector<std::string>& params)
{
    vb::PgConn& db = superuserConnection();
    const std::string role = authUserId.empty() ? "anon" : "authenticated";
    nlohmann::json claims{{"role", role}};
    if (!authUserId.empty())
        claims["sub"] = authUserId;
    SqlResult out;
    db.execScript("begin");
    try {
        // The third argument, true, limits both settings to this transaction, so commit or
        // rollback returns the shared connection to the superuser role. It therefore has to run
        // after begin.
        db.exec("select set_config('role', $1, true), set_config('request.jwt.claims', $2, true)",
                {role, claims.dump()});
        auto r = db.exec(sql, vb::Params(params.begin(), params.end()));
        for (int i = 0; i < r.rows(); ++i) {
            nlohmann::json row = nlohmann::json::object();
            for (int c = 0; c < r.cols(); ++c)
                row[r.name(c)] = r.isNull(i, c) ? nlohmann::json(nullptr) : nlohmann::json(std::string(r.get(i, c)));
            out.rows.push_back(row);
        }
        // Statements that report no row count give an empty string, which std::stoi would reject
        // with an exception.
        const std::string n = r.cmdTuples();
        out.affected = n.empty() ? 0 : std::stoi(n);
        // Committing inside the try means that an error raised only at commit, such as a deferred
        // constraint, is reported too; ok is set only once it has succeeded.
        db.execScript("commit");
        out.ok = true;
    } catch (const vb::PgError& e) {
        // A broken connection cannot take a rollback; it is left for superuserConnection to
        // replace.
        if (db.ok())
            db.execScript("rollback");
        out.sqlstate = e.sqlstate;
        out.message = e.message;
    }
    return out;
}

} // namespace vt
