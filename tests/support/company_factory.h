#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace vb {
class PgConn;
}

namespace vt {

// One login of the test backend with its known password.
struct TestUser
{
    std::string authUserId;       // auth.users id (the token's sub)
    std::string empresaUsuarioId; // empresa_usuarios.id; empty for a platform operator
    std::string email;
    std::string password;
    std::string nome;
    std::string perfil;

    // Password sign-in; the whole session body (access_token, refresh_token, user...). Throws when refused.
    nlohmann::json session() const;
    // Password sign-in; the access token. Throws when refused.
    std::string signIn() const;
};

struct EmployeeOptions
{
    std::string perfil = "TECNICO";
    std::vector<std::string> permissoes; // rows of empresa_usuario_permissoes
    std::string status = "ATIVO";
    bool ativo = true;
    bool deveAlterarSenha = false;
    std::string nome; // empty: "FUNCIONARIO <n>"
};

struct CompanyOptions
{
    std::string nome; // empty: a unique "EMPRESA TESTE ..."
    bool adminDeveAlterarSenha = false;
    bool onboardingConcluido = true; // false: no empresa_onboarding row, so the set-up wizard opens
    std::vector<EmployeeOptions> employees;
};

struct TestCompany
{
    std::string id; // empresas.id
    std::string nome;
    TestUser admin;                  // perfil "ADMIN"
    std::vector<TestUser> employees; // in the order of CompanyOptions::employees
};

// A fresh company with its administrator and employees: logins through the admin users API with the
// service key, rows straight in the database. E-mails are unique per call, so tests never share rows.
TestCompany createCompany(const CompanyOptions& options = {});

// A login marked as a platform operator (plataforma_usuarios), without a company.
TestUser createPlatformOperator();

// A bare login with no company-user or platform row.
TestUser createLogin(const std::string& nome = "SEM EMPRESA");

// This thread's database superuser connection, kept open: each new connection costs the database a process
// start, and the tests make thousands of these calls. Leave it outside any transaction; a caller that does not
// (an exception mid-transaction) gets it replaced on the next call.
vb::PgConn& superuserConnection();

// Runs SQL as the database superuser with bound parameters; for fixtures and checks a test cannot do
// through the API. Returns the rows as JSON objects keyed by column name (values as text or null).
nlohmann::json sqlAsSuperuser(const std::string& sql, const std::vector<std::string>& params = {});

// What one statement run as an API role gave: its rows (text values), or the error it raised.
struct SqlResult
{
    bool ok = false;
    std::string sqlstate;
    std::string message;
    nlohmann::json rows = nlohmann::json::array();
    int affected = 0;
};

// Runs one statement in its own transaction as the role the API would use for this login (anon when empty),
// so row-level security and grants decide as they would over REST.
SqlResult sqlAsUser(const std::string& authUserId, const std::string& sql, const std::vector<std::string>& params = {});

} // namespace vt
