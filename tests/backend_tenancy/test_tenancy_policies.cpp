// Row-level security of the company tables, checked in the database as the API roles see it.
#include "company_factory.h"
#include "test_env.h"

#include "pg.h"

#include <gtest/gtest.h>

using nlohmann::json;

namespace {

using vt::SqlResult;

// One statement in its own transaction, as the role the API uses for this login.
SqlResult as(const std::string& authUserId, const std::string& sql, const std::vector<std::string>& params = {})
{
    return vt::sqlAsUser(authUserId, sql, params);
}

std::vector<std::string> column(const SqlResult& r, const std::string& name)
{
    std::vector<std::string> v;
    for (const auto& row : r.rows)
        v.push_back(row[name].is_null() ? "" : row[name].get<std::string>());
    std::sort(v.begin(), v.end());
    return v;
}

std::vector<std::string> keysOf(const std::string& empresaUsuarioId)
{
    std::vector<std::string> v;
    for (const auto& row : vt::sqlAsSuperuser("select permissao from public.empresa_usuario_permissoes"
                                              " where empresa_usuario_id = $1 order by permissao",
                                              {empresaUsuarioId}))
        v.push_back(row["permissao"]);
    return v;
}

using Keys = std::vector<std::string>;

class Tenancy : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        vt::CompanyOptions a;
        a.employees = {
            {.perfil = "TECNICO", .permissoes = {"agenda"}}, {.perfil = "FINANCEIRO", .status = "BLOQUEADO"},
            {.perfil = "TECNICO", .status = "INATIVO"},      {.perfil = "COMERCIAL", .ativo = false},
            {.perfil = "TECNICO", .deveAlterarSenha = true},
        };
        s_a = new vt::TestCompany(vt::createCompany(a));
        vt::CompanyOptions b;
        b.employees = {{.perfil = "TECNICO", .permissoes = {"clientes"}}};
        s_b = new vt::TestCompany(vt::createCompany(b));
    }

    static const vt::TestCompany& A() { return *s_a; }
    static const vt::TestCompany& B() { return *s_b; }

    static inline vt::TestCompany* s_a = nullptr;
    static inline vt::TestCompany* s_b = nullptr;
};

TEST_F(Tenancy, AdministratorReadsOnlyTheOwnCompany)
{
    const auto& bAdmin = B().admin.authUserId;
    EXPECT_EQ(column(as(bAdmin, "select id::text from public.empresas"), "id"), Keys{B().id});
    auto users = as(bAdmin, "select distinct empresa_id::text from public.empresa_usuarios");
    EXPECT_EQ(column(users, "empresa_id"), Keys{B().id});
    auto aKeys = as(bAdmin, "select p.id from public.empresa_usuario_permissoes p where p.empresa_usuario_id = $1",
                    {A().employees[0].empresaUsuarioId});
    EXPECT_TRUE(aKeys.ok);
    EXPECT_TRUE(aKeys.rows.empty());
    EXPECT_TRUE(as(bAdmin, "select * from public.empresa_onboarding where empresa_id = $1", {A().id}).rows.empty());
}

TEST_F(Tenancy, AdministratorCannotChangeAnotherCompanysRows)
{
    const auto& bAdmin = B().admin.authUserId;
    const auto& aTec = A().employees[0].empresaUsuarioId;
    EXPECT_EQ(as(bAdmin, "update public.empresas set razao_social = 'TOMADA' where id = $1", {A().id}).affected, 0);
    EXPECT_EQ(as(bAdmin, "update public.empresa_usuarios set perfil = 'ADMIN' where id = $1", {aTec}).affected, 0);
    EXPECT_EQ(as(bAdmin, "delete from public.empresa_usuarios where empresa_id = $1", {A().id}).affected, 0);
    EXPECT_EQ(
        as(bAdmin, "delete from public.empresa_usuario_permissoes where empresa_usuario_id = $1", {aTec}).affected, 0);
    EXPECT_EQ(
        as(bAdmin, "update public.empresa_onboarding set etapa_atual = 1 where empresa_id = $1", {A().id}).affected, 0);
    const std::vector<std::pair<const char*, std::vector<std::string>>> inserts = {
        {"insert into public.empresa_usuario_permissoes (empresa_usuario_id, permissao) values ($1, 'despesas')",
         {aTec}},
        {"insert into public.empresa_usuarios (empresa_id, nome, email, perfil) values ($1, 'X', 'x@x', 'ADMIN')",
         {A().id}},
        // Moving an own row into the other company is refused as well.
        {"update public.empresa_usuarios set empresa_id = $1 where id = $2",
         {A().id, B().employees[0].empresaUsuarioId}},
    };
    for (const auto& [sql, params] : inserts) {
        SCOPED_TRACE(sql);
        auto r = as(bAdmin, sql, params);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.sqlstate, "42501");
    }
    auto rpc = as(bAdmin, "select * from public.substituir_permissoes_usuario($1, array['despesas'])", {aTec});
    EXPECT_FALSE(rpc.ok);

    EXPECT_EQ(keysOf(aTec), Keys{"agenda"});
    auto row = vt::sqlAsSuperuser("select razao_social from public.empresas where id = $1", {A().id});
    EXPECT_EQ(row[0]["razao_social"], A().nome);
    EXPECT_EQ(vt::sqlAsSuperuser("select perfil from public.empresa_usuarios where id = $1", {aTec})[0]["perfil"],
              "TECNICO");
}

struct LockedOut
{
    const char* name;
    size_t employee; // index in company A's employees
};

class LockedOutUser : public Tenancy, public testing::WithParamInterface<LockedOut>
{
};

TEST_P(LockedOutUser, SeesOnlyTheOwnRowAndNoCompanyData)
{
    const auto& u = A().employees[GetParam().employee];
    auto users = as(u.authUserId, "select id::text from public.empresa_usuarios");
    EXPECT_EQ(column(users, "id"), Keys{u.empresaUsuarioId});
    EXPECT_TRUE(as(u.authUserId, "select id from public.empresas").rows.empty());
    EXPECT_TRUE(as(u.authUserId, "select * from public.empresa_onboarding").rows.empty());
    auto helpers =
        as(u.authUserId, "select public.current_empresa_id()::text as e, public.has_permissao('agenda')::text as p");
    EXPECT_TRUE(helpers.rows[0]["e"].is_null());
    EXPECT_EQ(helpers.rows[0]["p"], "false");
    EXPECT_EQ(
        as(u.authUserId, "update public.empresa_usuarios set nome = 'X' where id = $1", {u.empresaUsuarioId}).affected,
        0);
}

INSTANTIATE_TEST_SUITE_P(Users, LockedOutUser,
                         testing::Values(LockedOut{"bloqueado", 1}, LockedOut{"inativo", 2},
                                         LockedOut{"ativo_false", 3}, LockedOut{"deve_alterar_senha", 4}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Tenancy, AnonymousSeesNothing)
{
    for (const char* table :
         {"empresas", "empresa_usuarios", "plataforma_usuarios", "empresa_usuario_permissoes", "empresa_onboarding"}) {
        SCOPED_TRACE(table);
        auto r = as("", std::string("select * from public.") + table);
        EXPECT_TRUE(r.rows.empty());
    }
    EXPECT_FALSE(as("", "select public.concluir_troca_senha_inicial()").ok);
}

TEST_F(Tenancy, PlatformOperatorSeesEveryCompany)
{
    const auto op = vt::createPlatformOperator();
    auto r = as(op.authUserId, "select id::text from public.empresas where id in ($1, $2)", {A().id, B().id});
    EXPECT_EQ(r.rows.size(), 2u);
    // Other tests add operators to the shared backend at the same time: count only this one's row.
    auto own =
        as(op.authUserId, "select nome from public.plataforma_usuarios where auth_user_id = $1", {op.authUserId});
    EXPECT_EQ(own.rows.size(), 1u);
    // Operators do not edit the operators' table through the API.
    EXPECT_FALSE(as(op.authUserId, "update public.plataforma_usuarios set ativo = true").ok);
    // A plain user sees no operator rows.
    EXPECT_TRUE(as(A().admin.authUserId, "select * from public.plataforma_usuarios").rows.empty());
}

TEST(FirstAccess, PasswordChangeFlagHidesTheCompanyUntilConcluded)
{
    vt::CompanyOptions o;
    o.employees = {{.perfil = "TECNICO", .deveAlterarSenha = true}, {.perfil = "TECNICO", .deveAlterarSenha = true}};
    const auto c = vt::createCompany(o);
    const auto& u = c.employees[0];
    EXPECT_EQ(as(u.authUserId, "select id from public.empresa_usuarios").rows.size(), 1u);

    // The change cannot be skipped: concluding without a new password is refused.
    auto skipped = as(u.authUserId, "select public.concluir_troca_senha_inicial()");
    EXPECT_FALSE(skipped.ok);
    EXPECT_EQ(skipped.sqlstate, "42501");
    EXPECT_EQ(as(u.authUserId, "select id from public.empresa_usuarios").rows.size(), 1u);
    // Nor by writing the bookkeeping columns (the database keeps them itself).
    as(u.authUserId, "update public.empresa_usuarios set senha_alterada_em = now() + interval '1 day'"
                     " where auth_user_id = auth.uid()");
    EXPECT_FALSE(as(u.authUserId, "select public.concluir_troca_senha_inicial()").ok);

    vt::sqlAsSuperuser(
        "update auth.users set encrypted_password = extensions.crypt('pessoal123', extensions.gen_salt('bf'))"
        " where id = $1",
        {u.authUserId});
    ASSERT_TRUE(as(u.authUserId, "select public.concluir_troca_senha_inicial()").ok);
    EXPECT_EQ(as(u.authUserId, "select id from public.empresa_usuarios").rows.size(), 3u);
    EXPECT_EQ(column(as(u.authUserId, "select id::text from public.empresas"), "id"), Keys{c.id});
    // Only the caller's own flag was cleared.
    auto flags = vt::sqlAsSuperuser("select id::text, deve_alterar_senha::text as f from public.empresa_usuarios"
                                    " where empresa_id = $1 and id <> $2 and perfil <> 'ADMIN'",
                                    {c.id, u.empresaUsuarioId});
    ASSERT_EQ(flags.size(), 1u);
    EXPECT_EQ(flags[0]["f"], "true");
}

TEST(FirstAccess, AdministratorWithPendingChangeCannotManage)
{
    vt::CompanyOptions o;
    o.adminDeveAlterarSenha = true;
    o.employees = {{.perfil = "TECNICO"}};
    const auto c = vt::createCompany(o);
    auto r = as(c.admin.authUserId, "select * from public.substituir_permissoes_usuario($1, array['agenda'])",
                {c.employees[0].empresaUsuarioId});
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(keysOf(c.employees[0].empresaUsuarioId).empty());
}

class PermissionReplacement : public testing::Test
{
protected:
    void SetUp() override
    {
        vt::CompanyOptions o;
        o.employees = {{.perfil = "TECNICO", .permissoes = {"agenda"}},
                       {.perfil = "FINANCEIRO", .permissoes = {"funcionarios", "despesas"}},
                       {.perfil = "ADMIN"}};
        c = vt::createCompany(o);
    }

    SqlResult replace(const vt::TestUser& caller, const std::string& target, const std::string& keysLiteral)
    {
        return as(caller.authUserId, "select * from public.substituir_permissoes_usuario($1, $2::text[])",
                  {target, keysLiteral});
    }

    vt::TestCompany c;
};

TEST_F(PermissionReplacement, AdministratorReplacesTheWholeSet)
{
    const auto& tec = c.employees[0].empresaUsuarioId;
    auto r = replace(c.admin, tec, "{clientes,ordens_servico,clientes,\" agenda_todos \"}");
    ASSERT_TRUE(r.ok) << r.message;
    const Keys expected{"agenda_todos", "clientes", "ordens_servico"};
    EXPECT_EQ(column(r, "substituir_permissoes_usuario"), expected);
    EXPECT_EQ(keysOf(tec), expected);
    ASSERT_TRUE(replace(c.admin, tec, "{}").ok);
    EXPECT_TRUE(keysOf(tec).empty());
    // Another administrator of the same company may do it too.
    ASSERT_TRUE(replace(c.employees[2], tec, "{painel}").ok);
    EXPECT_EQ(keysOf(tec), Keys{"painel"});
}

TEST_F(PermissionReplacement, RefusesEmployeesOwnKeysOtherCompaniesAndIsAtomic)
{
    const auto& tec = c.employees[0];
    const auto& fin = c.employees[1];
    const auto other = vt::createCompany({.employees = {{.perfil = "TECNICO", .permissoes = {"agenda"}}}});
    struct Case
    {
        const char* name;
        const vt::TestUser* caller;
        std::string target;
        std::string keys;
    };
    const std::vector<Case> cases = {
        {"employee_even_with_funcionarios_key", &fin, tec.empresaUsuarioId, "{despesas}"},
        {"own_keys_employee", &fin, fin.empresaUsuarioId, "{funcionarios,despesas,contas}"},
        {"own_keys_admin", &c.admin, c.admin.empresaUsuarioId, "{contas}"},
        {"other_company", &c.admin, other.employees[0].empresaUsuarioId, "{despesas}"},
        {"missing_user", &c.admin, "00000000-0000-4000-8000-00000000abcd", "{despesas}"},
        {"invalid_key_after_valid_ones", &c.admin, tec.empresaUsuarioId, "{clientes,\"Nao Vale\"}"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_FALSE(replace(*k.caller, k.target, k.keys).ok);
    }
    EXPECT_EQ(keysOf(tec.empresaUsuarioId), Keys{"agenda"});
    EXPECT_EQ(keysOf(fin.empresaUsuarioId), (Keys{"despesas", "funcionarios"}));
    EXPECT_TRUE(keysOf(c.admin.empresaUsuarioId).empty());
    EXPECT_EQ(keysOf(other.employees[0].empresaUsuarioId), Keys{"agenda"});
}

TEST_F(PermissionReplacement, NobodyEditsTheOwnKeysDirectly)
{
    const auto& fin = c.employees[1];
    EXPECT_EQ(as(fin.authUserId, "delete from public.empresa_usuario_permissoes where empresa_usuario_id = $1",
                 {fin.empresaUsuarioId})
                  .affected,
              0);
    EXPECT_FALSE(
        as(fin.authUserId,
           "insert into public.empresa_usuario_permissoes (empresa_usuario_id, permissao) values ($1, 'contas')",
           {fin.empresaUsuarioId})
            .ok);
    EXPECT_FALSE(
        as(c.admin.authUserId,
           "insert into public.empresa_usuario_permissoes (empresa_usuario_id, permissao) values ($1, 'contas')",
           {c.admin.empresaUsuarioId})
            .ok);
    // Nor promotes oneself.
    EXPECT_EQ(
        as(fin.authUserId, "update public.empresa_usuarios set perfil = 'ADMIN' where id = $1", {fin.empresaUsuarioId})
            .affected,
        0);
    EXPECT_EQ(keysOf(fin.empresaUsuarioId), (Keys{"despesas", "funcionarios"}));
    // The own keys stay readable, and an employee with the employees key reads colleagues' keys.
    EXPECT_EQ(as(fin.authUserId,
                 "select permissao from public.empresa_usuario_permissoes where empresa_usuario_id = $1",
                 {c.employees[0].empresaUsuarioId})
                  .rows.size(),
              1u);
    EXPECT_TRUE(as(c.employees[0].authUserId,
                   "select permissao from public.empresa_usuario_permissoes where empresa_usuario_id = $1",
                   {fin.empresaUsuarioId})
                    .rows.empty());
}

TEST_F(PermissionReplacement, AdministratorCannotRelinkLogins)
{
    const auto stranger = vt::createLogin();
    auto relink = as(c.admin.authUserId, "update public.empresa_usuarios set auth_user_id = $1 where id = $2",
                     {stranger.authUserId, c.employees[0].empresaUsuarioId});
    EXPECT_FALSE(relink.ok);
    EXPECT_EQ(relink.sqlstate, "42501");
    auto capture = as(c.admin.authUserId,
                      "insert into public.empresa_usuarios (empresa_id, auth_user_id, nome, email, perfil)"
                      " values ($1, $2, 'X', 'x@x', 'TECNICO')",
                      {c.id, stranger.authUserId});
    EXPECT_FALSE(capture.ok);
    // Ordinary edits of a colleague's row are the administrator's to make.
    EXPECT_EQ(as(c.admin.authUserId, "update public.empresa_usuarios set cor_agenda = '#7B1FA2' where id = $1",
                 {c.employees[0].empresaUsuarioId})
                  .affected,
              1);
}

} // namespace
