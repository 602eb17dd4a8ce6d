// The company tables' access rules as a signed-in user meets them through /rest/v1.
#include "company_factory.h"
#include "http_client.h"

#include <gtest/gtest.h>

using nlohmann::json;

namespace {

// Sorted, so that a comparison does not depend on the order in which the server returns rows. A
// body that is not an array, such as an error object, gives an empty list and so looks like "no
// rows": check the status first where that matters. The request must select the key asked for,
// since the lookup on a const row does not check that it is there.
std::vector<std::string> ids(const vt::HttpResponse& r, const char* key = "id")
{
    std::vector<std::string> v;
    if (r.json.is_array())
        for (const auto& row : r.json)
            v.push_back(row[key].get<std::string>());
    std::sort(v.begin(), v.end());
    return v;
}

// Takes the headers by value, so the caller's own set stays without the preference. With it
// PostgREST answers a write with the rows it touched, and an empty array then shows that the
// filter matched nothing the caller may change.
vt::Headers withRepresentation(vt::Headers h)
{
    h.emplace_back("Prefer", "return=representation");
    return h;
}

class TenancyRest : public testing::Test
{
protected:
    // Both companies are made once and shared by the suite, so a write in one test is seen by the
    // next ones. Tests address employees by position: in the first company 0 holds "agenda" and 1
    // is blocked.
    static void SetUpTestSuite()
    {
        s_a = new vt::TestCompany(vt::createCompany({.employees = {{.perfil = "TECNICO", .permissoes = {"agenda"}},
                                                                   {.perfil = "TECNICO", .status = "BLOQUEADO"}}}));
        s_b = new vt::TestCompany(vt::createCompany({.employees = {{.perfil = "TECNICO"}}}));
    }

    static inline vt::TestCompany* s_a = nullptr;
    static inline vt::TestCompany* s_b = nullptr;
    vt::Http http;
};

TEST_F(TenancyRest, OtherCompanysAdministratorNeitherReadsNorChanges)
{
    const auto& a = *s_a;
    const auto& b = *s_b;
    const auto h = vt::userHeaders(b.admin.signIn());
    const std::string keysSql =
        "select permissao from public.empresa_usuario_permissoes where empresa_usuario_id = $1 order by 1";
    // Read from the database rather than written as a literal, because another test of the suite
    // replaces this employee's keys.
    const auto keysBefore = vt::sqlAsSuperuser(keysSql, {a.employees[0].empresaUsuarioId});

    auto companies = http.get("/rest/v1/empresas?select=id", h);
    ASSERT_EQ(companies.status, 200) << companies.body;
    EXPECT_EQ(ids(companies), std::vector<std::string>{b.id});
    // Hidden rows are filtered out rather than refused: the answer is 200 with an empty array, so
    // the status alone would prove nothing.
    auto users = http.get("/rest/v1/empresa_usuarios?select=id&empresa_id=eq." + a.id, h);
    ASSERT_EQ(users.status, 200) << users.body;
    EXPECT_TRUE(users.json.empty());
    auto keys = http.get(
        "/rest/v1/empresa_usuario_permissoes?select=id&empresa_usuario_id=eq." + a.employees[0].empresaUsuarioId, h);
    ASSERT_EQ(keys.status, 200) << keys.body;
    EXPECT_TRUE(keys.json.empty());

    auto patch = http.patch("/rest/v1/empresas?id=eq." + a.id, {{"razao_social", "TOMADA"}}, withRepresentation(h));
    EXPECT_TRUE(patch.status == 200 || patch.status == 404) << patch.body;
    if (patch.status == 200) {
        EXPECT_TRUE(patch.json.empty());
    }
    // No status is demanded here, nor of the delete below; the superuser reads at the end decide
    // whether anything changed.
    auto patchUser = http.patch("/rest/v1/empresa_usuarios?id=eq." + a.employees[0].empresaUsuarioId,
                                {{"perfil", "ADMIN"}}, withRepresentation(h));
    if (patchUser.status == 200) {
        EXPECT_TRUE(patchUser.json.empty());
    }
    http.del("/rest/v1/empresa_usuario_permissoes?empresa_usuario_id=eq." + a.employees[0].empresaUsuarioId, h);
    // An insert has no existing row for a filter to skip, so it is refused with 403 instead of
    // quietly touching nothing.
    auto insert = http.post("/rest/v1/empresa_usuario_permissoes",
                            {{"empresa_usuario_id", a.employees[0].empresaUsuarioId}, {"permissao", "despesas"}}, h);
    EXPECT_EQ(insert.status, 403) << insert.body;
    auto rpc = http.post("/rest/v1/rpc/substituir_permissoes_usuario",
                         {{"p_usuario_id", a.employees[0].empresaUsuarioId}, {"p_chaves", {"despesas"}}}, h);
    EXPECT_EQ(rpc.status, 404) << rpc.body;

    EXPECT_EQ(vt::sqlAsSuperuser("select razao_social from public.empresas where id = $1", {a.id})[0]["razao_social"],
              a.nome);
    EXPECT_EQ(vt::sqlAsSuperuser(keysSql, {a.employees[0].empresaUsuarioId}), keysBefore);
    // Without a key at the start, the comparison above would hold even if the delete had gone
    // through.
    EXPECT_FALSE(keysBefore.empty());
    EXPECT_EQ(vt::sqlAsSuperuser("select perfil from public.empresa_usuarios where id = $1",
                                 {a.employees[0].empresaUsuarioId})[0]["perfil"],
              "TECNICO");
}

TEST_F(TenancyRest, AdministratorReplacesAnEmployeesKeysButNotTheOwn)
{
    const auto& a = *s_a;
    const auto h = vt::userHeaders(a.admin.signIn());
    auto ok = http.post("/rest/v1/rpc/substituir_permissoes_usuario",
                        {{"p_usuario_id", a.employees[0].empresaUsuarioId}, {"p_chaves", {"agenda", "clientes"}}}, h);
    ASSERT_EQ(ok.status, 200) << ok.body;
    EXPECT_EQ(ok.json, json({"agenda", "clientes"}));
    // The caller's own row is refused with 403 although it belongs to the same company, whereas a
    // user of another company gave 404 above.
    auto own = http.post("/rest/v1/rpc/substituir_permissoes_usuario",
                         {{"p_usuario_id", a.admin.empresaUsuarioId}, {"p_chaves", {"agenda"}}}, h);
    EXPECT_EQ(own.status, 403) << own.body;
    auto byEmployee = http.post("/rest/v1/rpc/substituir_permissoes_usuario",
                                {{"p_usuario_id", a.employees[0].empresaUsuarioId}, {"p_chaves", json::array()}},
                                vt::userHeaders(a.employees[0].signIn()));
    EXPECT_EQ(byEmployee.status, 403) << byEmployee.body;
}

TEST_F(TenancyRest, BlockedUserReadsOnlyTheOwnRow)
{
    const auto& u = s_a->employees[1];
    const auto h = vt::userHeaders(u.signIn());
    // No id filter, so a colleague's row would show up in the answer if it were visible.
    auto users = http.get("/rest/v1/empresa_usuarios?select=id,deve_alterar_senha,status", h);
    ASSERT_EQ(users.status, 200) << users.body;
    EXPECT_EQ(ids(users), std::vector<std::string>{u.empresaUsuarioId});
    auto companies = http.get("/rest/v1/empresas?select=id", h);
    ASSERT_EQ(companies.status, 200);
    EXPECT_TRUE(companies.json.empty());
}

TEST(FirstAccessRest, OwnRowOnlyUntilThePasswordChangeIsConcluded)
{
    const auto c = vt::createCompany({.employees = {{.perfil = "TECNICO", .deveAlterarSenha = true}}});
    const auto& u = c.employees[0];
    vt::Http http;
    // One token serves the whole test, so the change in what it reads comes from concluding the
    // password change and not from a new sign-in.
    const std::string token = u.signIn();
    const auto h = vt::userHeaders(token);

    auto before = http.get("/rest/v1/empresa_usuarios?select=id,deve_alterar_senha&auth_user_id=eq." + u.authUserId, h);
    ASSERT_EQ(before.status, 200) << before.body;
    ASSERT_EQ(before.json.size(), 1u);
    EXPECT_EQ(before.json[0]["deve_alterar_senha"], true);
    EXPECT_EQ(http.get("/rest/v1/empresa_usuarios?select=id", h).json.size(), 1u);
    EXPECT_TRUE(http.get("/rest/v1/empresas?select=id", h).json.empty());

    // Skipping the new password is refused and changes nothing.
    auto skipped = http.post("/rest/v1/rpc/concluir_troca_senha_inicial", json::object(), h);
    EXPECT_EQ(skipped.status, 403) << skipped.body;
    EXPECT_TRUE(http.get("/rest/v1/empresas?select=id", h).json.empty());

    // What the first-access screen does: new password, then the RPC.
    ASSERT_EQ(http.put("/auth/v1/user", {{"password", "pessoal123"}}, h).status, 200);
    auto done = http.post("/rest/v1/rpc/concluir_troca_senha_inicial", json::object(), h);
    EXPECT_TRUE(done.status == 200 || done.status == 204) << done.body;

    auto after = http.get("/rest/v1/empresa_usuarios?select=id,deve_alterar_senha&auth_user_id=eq." + u.authUserId, h);
    ASSERT_EQ(after.json.size(), 1u);
    EXPECT_EQ(after.json[0]["deve_alterar_senha"], false);
    // Two rows now: the administrator and this employee. The administrator's row was hidden while
    // the password change was pending.
    EXPECT_EQ(http.get("/rest/v1/empresa_usuarios?select=id", h).json.size(), 2u);
    EXPECT_EQ(ids(http.get("/rest/v1/empresas?select=id", h)), std::vector<std::string>{c.id});
}

} // namespace
