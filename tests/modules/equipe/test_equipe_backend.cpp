// The team's rules in the backend, over REST and the two edge functions: who may change whom (the escalation
// matrix), the profile that follows the job title, the last administrator, the e-mail kept as created, the
// creation applied once per operation (and undone when its row fails) and the password reset.
#include "company_factory.h"
#include "http_client.h"
#include "sql_value.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <csignal>
#include <future>
#include <string>

using nlohmann::json;

namespace {

// Drives a running backend over HTTP as different signed-in users and checks the outcome in the
// database. Tests build their own companies through the factory, mostly by way of atores(), and
// hold one token per role. patchUsuario() and funcao() act with the rights of the token they are
// given, while coluna() and loginsCom() read by SQL, outside those rights, so a refusal is proved
// by unchanged data and not only by a status. Random ids keep e-mails and operations from
// colliding between tests and runs.
std::string uuid()
{
    return vt::sqlValue("select gen_random_uuid()::text");
}

// The column name is joined into the SQL because an identifier cannot be a bound parameter, so
// pass only fixed names; the id is bound. The cast to text makes booleans come back as "true" or
// "false".
std::string coluna(const std::string& empresaUsuarioId, const std::string& col)
{
    return vt::sqlValue("select " + col + "::text from public.empresa_usuarios where id = $1", {empresaUsuarioId});
}

// With the Prefer header PostgREST returns the rows it wrote, which patchUsuario() counts. Calls
// to database functions pass false, as only their status is looked at.
vt::Headers com(const std::string& token, bool representacao = true)
{
    vt::Headers h = vt::userHeaders(token);
    if (representacao)
        h.emplace_back("Prefer", "return=representation");
    return h;
}

// A PATCH of one company-user row; true when a row came back changed.
bool patchUsuario(const std::string& token, const std::string& id, const json& values)
{
    vt::Http http;
    const auto r = http.patch("/rest/v1/empresa_usuarios?id=eq." + id, values, com(token));
    // The row count is needed: a PATCH whose filter matches no row the caller may change still
    // answers 2xx, with an empty array.
    return r.status >= 200 && r.status < 300 && r.json.is_array() && r.json.size() == 1;
}

// Returns the whole response, since callers compare exact statuses and error texts. The client is
// local to the call, so two threads can call this at once without sharing one.
vt::HttpResponse funcao(const std::string& token, const std::string& nome, const json& body)
{
    vt::Http http;
    return http.post("/functions/v1/" + nome, body, vt::userHeaders(token));
}

// A body that is accepted as it stands; tests overwrite one field to provoke one refusal. The
// spaces around the password are deliberate: later sign-ins use "segredo1", so they also show that
// it is trimmed.
json corpoFuncionario(const std::string& email, const std::string& operacao, const std::string& nome = "NOVO")
{
    return {{"nome", nome},       {"email", email},    {"senha", "  segredo1 "},  {"telefone", ""},
            {"cargo", "Técnico"}, {"status", "ATIVO"}, {"cor_agenda", "#00897B"}, {"operacao_id", operacao}};
}

std::string emailNovo()
{
    return "novo-" + uuid().substr(0, 8) + "@teste.local";
}

// Counts logins, not employee rows, so a test can tell when a refused or failed creation left a
// login behind.
int loginsCom(const std::string& email)
{
    return std::stoi(vt::sqlValue("select count(*)::text from auth.users where email = $1", {email}));
}

// Administrator, holder of `funcionarios` (and `empresa`), plain employee, and a second employee as target.
vt::CompanyOptions equipe()
{
    vt::CompanyOptions o;
    vt::EmployeeOptions gestor;
    gestor.perfil = "FINANCEIRO";
    gestor.permissoes = {"funcionarios", "empresa"};
    vt::EmployeeOptions tecnico;
    vt::EmployeeOptions alvo;
    alvo.nome = "ALVO";
    // The order is relied on elsewhere: atores() signs in indexes 0 and 1 as gestor and tecnico,
    // and Atores::alvo() returns index 2.
    o.employees = {gestor, tecnico, alvo};
    return o;
}

// Two unrelated companies and four session tokens. Three belong to people of c; estranho is the
// administrator of outra, so fully entitled there and a stranger to c.
struct Atores
{
    vt::TestCompany c;
    vt::TestCompany outra;
    std::string admin, gestor, tecnico, estranho;
    // The reference points into c.employees, so it must not outlive this object.
    const vt::TestUser& alvo() const { return c.employees[2]; }
};

// Creates both companies anew on every call, so a test may block, rename or promote people without
// affecting another test.
Atores atores()
{
    Atores a;
    a.c = vt::createCompany(equipe());
    a.outra = vt::createCompany();
    a.admin = a.c.admin.signIn();
    a.gestor = a.c.employees[0].signIn();
    a.tecnico = a.c.employees[1].signIn();
    a.estranho = a.outra.admin.signIn();
    return a;
}

TEST(EquipeBackend, CargoDecidesThePerfilAndUnknownTitlesAreRefused)
{
    const Atores a = atores();
    const std::string alvo = a.alvo().empresaUsuarioId;
    struct Caso
    {
        const char* cargo;
        const char* perfil; // nullptr: refused
    };
    // The accepted titles come first and end with Técnico. The two refused ones must then leave
    // that title in place, which the check after the loop reads. Passing through Admin and back is
    // possible because the company keeps its original administrator.
    const Caso casos[] = {{"Financeiro", "FINANCEIRO"}, {"Vendedor", "COMERCIAL"}, {"Admin", "ADMIN"},
                          {"Técnico", "TECNICO"},       {"Gerente", nullptr},      {"", nullptr}};
    for (const Caso& c : casos) {
        // The profile sent alongside is ignored.
        const bool ok = patchUsuario(a.admin, alvo, {{"cargo", c.cargo}, {"perfil", "FINANCEIRO"}});
        // The body says FINANCEIRO each time, so the Vendedor case tells the rules apart:
        // COMERCIAL must be stored.
        EXPECT_EQ(ok, c.perfil != nullptr) << c.cargo;
        if (c.perfil) {
            EXPECT_EQ(coluna(alvo, "perfil"), c.perfil) << c.cargo;
        }
    }
    EXPECT_EQ(coluna(alvo, "cargo"), "Técnico");

    // A profile alone never changes; a legacy title keeps the profile it was stored with.
    EXPECT_TRUE(patchUsuario(a.admin, alvo, {{"perfil", "ADMIN"}}));
    // The request above succeeds and returns the row; the profile in it is dropped silently, not
    // refused.
    EXPECT_EQ(coluna(alvo, "perfil"), "TECNICO");
    // A title from before the list (new ones are refused even here, so the triggers are set aside).
    vt::sqlAsSuperuser("do $$ begin perform set_config('session_replication_role', 'replica', true); "
                       "update public.empresa_usuarios set cargo = 'Supervisor', perfil = 'FINANCEIRO' where id = '" +
                       alvo + "'; end $$");
    // The body leaves the title out, so the unlisted one is not refused here. The ADMIN sent along
    // is ignored too, and the stored FINANCEIRO stays even though no listed title stands behind
    // this row.
    EXPECT_TRUE(patchUsuario(a.admin, alvo, {{"nome", "ALVO LEGADO"}, {"perfil", "ADMIN"}}));
    EXPECT_EQ(coluna(alvo, "perfil"), "FINANCEIRO");
    EXPECT_EQ(coluna(alvo, "cargo"), "Supervisor");
}

TEST(EquipeBackend, OnlyTheAdministratorChangesTheTeamAndNobodyTheirOwnStanding)
{
    const Atores a = atores();
    const std::string alvo = a.alvo().empresaUsuarioId;
    struct Ator
    {
        const char* quem;
        std::string token;
        std::string proprioId;
        // True only for the administrator of the target's company; the other company's
        // administrator is false here and is recognised by token further down.
        bool admin;
    };
    const Ator lista[] = {{"admin", a.admin, a.c.admin.empresaUsuarioId, true},
                          {"gestor", a.gestor, a.c.employees[0].empresaUsuarioId, false},
                          {"tecnico", a.tecnico, a.c.employees[1].empresaUsuarioId, false},
                          {"outra empresa", a.estranho, a.outra.admin.empresaUsuarioId, false}};
    // The actors share one target, and the administrator's turn really changes it, so each turn
    // reads the current title first instead of assuming a starting value.
    for (const Ator& at : lista) {
        SCOPED_TRACE(at.quem);
        // Another's title.
        const std::string antes = coluna(alvo, "cargo");
        // Picks a title that differs from the stored one: Financeiro when it is Vendedor,
        // otherwise Vendedor. Asking for the stored title would let the unchanged check below pass
        // even if the update had gone through.
        const std::string novo = antes == "Vendedor" ? "Financeiro" : "Vendedor";
        EXPECT_EQ(patchUsuario(at.token, alvo, {{"cargo", novo}}), at.admin);
        EXPECT_EQ(coluna(alvo, "cargo"), at.admin ? novo : antes);
        // One's own title, status or active flag.
        EXPECT_FALSE(patchUsuario(at.token, at.proprioId, {{"cargo", "Vendedor"}}));
        // These hold for administrators as well: no actor in the list may change their own
        // standing, whatever they may do to others.
        EXPECT_FALSE(patchUsuario(at.token, at.proprioId, {{"ativo", false}}));
        EXPECT_FALSE(patchUsuario(at.token, at.proprioId, {{"status", "BLOQUEADO"}}));
        // The company's only administrator.
        EXPECT_FALSE(patchUsuario(at.token, a.c.admin.empresaUsuarioId, {{"ativo", false}}));
        EXPECT_EQ(coluna(a.c.admin.empresaUsuarioId, "ativo"), "true");
        // Creating through the function: an administrator creates in the own company only.
        const std::string email = emailNovo();
        const auto criar = funcao(at.token, "criar-funcionario", corpoFuncionario(email, uuid()));
        // The stranger may create employees too, only not in this company, so both administrators
        // expect 200 and the other two 403.
        const bool administra = at.admin || at.token == a.estranho;
        EXPECT_EQ(criar.status, administra ? 200 : 403) << criar.body;
        // A refused caller must not leave a login without an employee row.
        EXPECT_EQ(loginsCom(email), administra ? 1 : 0);
        if (administra) {
            // The body names no company, so the new row must take the caller's.
            EXPECT_EQ(criar.json["funcionario"]["empresa_id"], at.admin ? a.c.id : a.outra.id);
        }
        // Creating a row straight through REST.
        vt::Http http;
        // Here the body does name the company, the same one for all four actors, so the stranger
        // is trying to write into a company not their own.
        const auto ins = http.post("/rest/v1/empresa_usuarios",
                                   {{"empresa_id", a.c.id},
                                    {"nome", "DIRETO"},
                                    {"email", emailNovo()},
                                    {"cargo", "Técnico"},
                                    {"perfil", "TECNICO"}},
                                   com(at.token));
        EXPECT_EQ(ins.status == 201, at.admin) << ins.body;
        // Resetting a password.
        const auto reset =
            funcao(at.token, "resetar-senha-funcionario", {{"funcionario_id", alvo}, {"nova_senha", "outra123"}});
        // The stranger is entitled to reset passwords, but this target is outside their company
        // and is answered as not found. The gestor and the tecnico lack the right itself, hence
        // 403.
        EXPECT_EQ(reset.status, at.admin ? 200 : (at.token == a.estranho ? 404 : 403)) << reset.body;
        // Granting keys, to another and to oneself.
        const auto chaves = http.post("/rest/v1/rpc/substituir_permissoes_usuario",
                                      {{"p_usuario_id", alvo}, {"p_chaves", {"agenda"}}}, com(at.token, false));
        EXPECT_EQ(chaves.status == 200, at.admin) << chaves.body;
        const auto proprias = http.post("/rest/v1/rpc/substituir_permissoes_usuario",
                                        {{"p_usuario_id", at.proprioId}, {"p_chaves", {"funcionarios", "empresa"}}},
                                        com(at.token, false));
        // The gestor asks for exactly the two keys already held and is still refused, as is the
        // administrator: nobody sets their own keys, even to the same value.
        EXPECT_NE(proprias.status, 200) << proprias.body;
    }
}

TEST(EquipeBackend, TheLastActiveAdministratorStays)
{
    vt::CompanyOptions o;
    vt::EmployeeOptions segundo;
    segundo.perfil = "ADMIN";
    // Together with the administrator the factory creates, this makes two, the smallest team in
    // which one can be blocked.
    o.employees = {segundo};
    const vt::TestCompany c = vt::createCompany(o);
    const std::string token = c.admin.signIn();
    const std::string outro = c.employees[0].empresaUsuarioId;

    // With two, one may block the other; the one left cannot then be turned off, even by the platform.
    EXPECT_TRUE(patchUsuario(token, outro, {{"status", "BLOQUEADO"}}));
    // The platform operator makes the attempts because an administrator may not change their own
    // standing anyway; a refusal to them would not show that the last-administrator rule is at
    // work.
    const vt::TestUser plataforma = vt::createPlatformOperator();
    const std::string tp = plataforma.signIn();
    // Four ways to lose the last administrator: the active flag, two statuses, and a title that
    // brings another profile. The other one still has the ADMIN profile but is blocked, so a
    // blocked administrator does not count as remaining.
    for (const json& mudanca : {json{{"ativo", false}}, json{{"status", "INATIVO"}}, json{{"status", "BLOQUEADO"}},
                                json{{"cargo", "Técnico"}}}) {
        EXPECT_FALSE(patchUsuario(tp, c.admin.empresaUsuarioId, mudanca)) << mudanca.dump();
    }
    vt::Http http;
    // The representation header matters here: with it a successful delete answers 200, without it
    // 204, which would slip past this comparison.
    EXPECT_NE(http.del("/rest/v1/empresa_usuarios?id=eq." + c.admin.empresaUsuarioId, com(tp)).status, 200);
    EXPECT_EQ(coluna(c.admin.empresaUsuarioId, "perfil"), "ADMIN");
    EXPECT_EQ(coluna(c.admin.empresaUsuarioId, "ativo"), "true");
    // Once the other is back, the platform may demote the first.
    EXPECT_TRUE(patchUsuario(tp, outro, {{"status", "ATIVO"}}));
    // Works only after the line above: the same change was refused in the loop while the other
    // administrator was blocked.
    EXPECT_TRUE(patchUsuario(tp, c.admin.empresaUsuarioId, {{"cargo", "Técnico"}}));
}

// A company whose administrator has just created one employee: that creation's e-mail, operation and row.
struct Criacao
{
    Atores a;
    std::string email, operacao;
    json row;
};

// Returns the inputs with the result so that callers can repeat the very same request. A failed
// creation leaves row as an empty object, which is why callers first assert that it has an id.
Criacao criacao()
{
    Criacao c{atores(), emailNovo(), uuid(), json::object()};
    const auto r = funcao(c.a.admin, "criar-funcionario", corpoFuncionario(c.email, c.operacao));
    // An ASSERT cannot be used in a function that returns a value, so the failure is recorded and
    // the run goes on.
    EXPECT_EQ(r.status, 200) << r.body;
    c.row = r.json.value("funcionario", json::object());
    return c;
}

TEST(EquipeBackend, TheEmailStaysAsCreated)
{
    const Atores a = atores();
    const std::string alvo = a.alvo().empresaUsuarioId;
    EXPECT_FALSE(patchUsuario(a.admin, alvo, {{"email", "trocado@teste.local"}}));
    // Compared with the address the factory used, so a refusal that still wrote the new one would
    // show.
    EXPECT_EQ(coluna(alvo, "email"), a.alvo().email);
    // Sending the same e-mail back with an edit is fine.
    EXPECT_TRUE(patchUsuario(a.admin, alvo, {{"email", a.alvo().email}, {"nome", "ALVO EDITADO"}}));
}

TEST(EquipeBackend, CreationAppliesOncePerOperation)
{
    const auto [a, email, operacao, row] = criacao();
    ASSERT_TRUE(row.contains("id")) << row;
    EXPECT_EQ(row["perfil"], "TECNICO");
    // The request never asked for this; a password chosen by someone else is marked for change
    // from the start.
    EXPECT_EQ(row["deve_alterar_senha"], true);
    EXPECT_EQ(row["empresa_id"], a.c.id);
    EXPECT_EQ(row["cor_agenda"], "#00897B");

    // Repeated, in sequence and two at once: the same row, one login.
    const auto segunda = funcao(a.admin, "criar-funcionario", corpoFuncionario(email, operacao));
    ASSERT_EQ(segunda.status, 200) << segunda.body;
    EXPECT_EQ(segunda.json["funcionario"]["id"], row["id"]);
    // A fresh e-mail and operation, so the two calls below race to create the row and neither just
    // finds one already finished.
    const std::string email2 = emailNovo();
    const std::string op2 = uuid();
    // The async policy forces a thread for each call. With the default policy both could be
    // deferred and run one after the other at get(), and nothing would overlap.
    auto f1 = std::async(std::launch::async,
                         [&] { return funcao(a.admin, "criar-funcionario", corpoFuncionario(email2, op2)); });
    auto f2 = std::async(std::launch::async,
                         [&] { return funcao(a.admin, "criar-funcionario", corpoFuncionario(email2, op2)); });
    const auto r1 = f1.get();
    const auto r2 = f2.get();
    ASSERT_EQ(r1.status, 200) << r1.body;
    ASSERT_EQ(r2.status, 200) << r2.body;
    // Whichever call comes second gets the first one's row with a 200, not a duplicate or a
    // conflict error.
    EXPECT_EQ(r1.json["funcionario"]["id"], r2.json["funcionario"]["id"]);
    EXPECT_EQ(loginsCom(email), 1);
    EXPECT_EQ(loginsCom(email2), 1);

    // Another company's administrator reusing the operation gets nothing of it, nor a hint that it exists: the
    // id is theirs too, and makes their own employee.
    const auto alheia = funcao(a.estranho, "criar-funcionario", corpoFuncionario(emailNovo(), operacao));
    ASSERT_EQ(alheia.status, 200) << alheia.body;
    EXPECT_EQ(alheia.json["funcionario"]["empresa_id"], a.outra.id);
    // An operation id is unique within a company, not overall: the same value yields a second,
    // separate employee here, and the first row stays where it was.
    EXPECT_NE(alheia.json["funcionario"]["id"], row["id"]);
    EXPECT_EQ(coluna(row["id"], "empresa_id"), a.c.id);

    // The new login signs in and must change its password.
    vt::TestUser novo{row["auth_user_id"], row["id"], email, "segredo1", "NOVO", "TECNICO"};
    // Signs in with "segredo1" although the request carried spaces around it, so the trimmed
    // password is the one stored.
    EXPECT_NO_THROW(novo.signIn());
}

// The same operation sent again with other data never gets the first row as if it were saved: other details
// are refused and change nothing; another password (which cannot be read back) is the one that signs in.
TEST(EquipeBackend, CreationRepeatedWithOtherDataIsRefusedOrApplied)
{
    const auto [a, email, operacao, row] = criacao();
    ASSERT_TRUE(row.contains("id")) << row;
    const std::string outroEmail = emailNovo();
    // Each entry changes one field of the original body. The colour differs only in its last
    // digit, B to C, so near matches must be caught as well.
    const std::pair<const char*, json> mudancas[] = {{"nome", "OUTRO NOME"},   {"email", outroEmail},
                                                     {"telefone", "11 99999"}, {"cargo", "Financeiro"},
                                                     {"status", "PENDENTE"},   {"cor_agenda", "#00897C"}};
    for (const auto& [campo, valor] : mudancas) {
        json body = corpoFuncionario(email, operacao);
        body[campo] = valor;
        const auto r = funcao(a.admin, "criar-funcionario", body);
        EXPECT_EQ(r.status, 409) << campo << ": " << r.body;
        EXPECT_EQ(r.json.value("error", std::string()),
                  "Este funcionário já foi cadastrado com outros dados. Feche o formulário e confira a lista.");
        EXPECT_FALSE(r.json.contains("funcionario")) << campo;
    }
    // The changed e-mail must be refused before any login is made for it.
    EXPECT_EQ(loginsCom(outroEmail), 0);
    EXPECT_EQ(vt::sqlValue("select nome || '|' || cargo || '|' || status || '|' || cor_agenda from"
                           " public.empresa_usuarios where id = $1",
                           {row["id"].get<std::string>()}),
              "NOVO|Técnico|ATIVO|#00897B");

    // Only the password differs from the first request, so this repeat is accepted, unlike the six
    // above.
    json novaSenha = corpoFuncionario(email, operacao);
    novaSenha["senha"] = "outrasenha2";
    const auto r = funcao(a.admin, "criar-funcionario", novaSenha);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.json["funcionario"]["id"], row["id"]);
    vt::TestUser novo{row["auth_user_id"], row["id"], email, "segredo1", "NOVO", "TECNICO"};
    // The old password has to fail, otherwise the next sign-in could not show that the new one
    // replaced it.
    EXPECT_ANY_THROW(novo.signIn());
    novo.password = "outrasenha2";
    EXPECT_NO_THROW(novo.signIn());
    EXPECT_EQ(coluna(row["id"], "deve_alterar_senha"), "true");
    EXPECT_EQ(loginsCom(email), 1);

    // Once the employee has chosen a password, a late repeat does not take it away.
    const auto troca = vt::Http().put("/auth/v1/user", {{"password", "minhasenha3"}}, vt::userHeaders(novo.signIn()));
    ASSERT_EQ(troca.status, 200) << troca.body;
    // The repeat answers 200 as before but its "outrasenha2" is not applied: the sign-in below
    // uses the employee's own password. The change above needed a session, opened with
    // "outrasenha2" while that was still valid.
    EXPECT_EQ(funcao(a.admin, "criar-funcionario", novaSenha).status, 200);
    novo.password = "minhasenha3";
    EXPECT_NO_THROW(novo.signIn());
}

TEST(EquipeBackend, CreationRefusesBadInputAndAFailedRowLeavesNoLogin)
{
    const Atores a = atores();
    struct Caso
    {
        const char* campo;
        json valor;
        const char* erro;
    };
    // " 12345 " has seven characters but five once trimmed, under the minimum of six; the blank
    // name likewise counts as empty.
    const Caso casos[] = {{"cargo", "", "Selecione o cargo."},
                          {"cargo", "Gerente", "Selecione o cargo."},
                          {"senha", " 12345 ", "A senha deve ter pelo menos 6 caracteres"},
                          {"cor_agenda", "#d93025", "Escolha outra cor"},
                          {"nome", "  ", "Informe o nome."},
                          {"operacao_id", "x", "Pedido inválido."}};
    for (const Caso& c : casos) {
        const std::string email = emailNovo();
        json body = corpoFuncionario(email, uuid());
        body[c.campo] = c.valor;
        const auto r = funcao(a.admin, "criar-funcionario", body);
        EXPECT_EQ(r.status, 400) << c.campo;
        // Looks for the expected text inside the message, so an entry may give just a part of it.
        EXPECT_NE(r.json.value("error", std::string()).find(c.erro), std::string::npos) << r.body;
        EXPECT_EQ(loginsCom(email), 0) << c.campo;
    }

    // A row the database refuses after the login was made: the login goes too.
    const std::string marca = "FALHA " + uuid().substr(0, 8);
    // The first eight characters of a uuid come before its first hyphen and are lower-case hex, so
    // the name is a valid SQL identifier without quotes.
    const std::string gatilho = "teste_falha_" + uuid().substr(0, 8);
    vt::sqlAsSuperuser("create function public." + gatilho +
                       "() returns trigger language plpgsql as $$ begin if new.nome = '" + marca +
                       "' then raise exception 'falha de teste'; end if; return new; end $$");
    vt::sqlAsSuperuser("create trigger " + gatilho +
                       " before insert on public.empresa_usuarios for each row execute "
                       "function public." +
                       gatilho + "()");
    const std::string email = emailNovo();
    const auto r = funcao(a.admin, "criar-funcionario", corpoFuncionario(email, uuid(), marca));
    // The trigger goes first, since PostgreSQL will not drop a function that a trigger still uses.
    // Both go before the checks, so a wrong result leaves nothing on the shared table.
    vt::sqlAsSuperuser("drop trigger " + gatilho + " on public.empresa_usuarios");
    vt::sqlAsSuperuser("drop function public." + gatilho + "()");
    EXPECT_EQ(r.status, 500) << r.body;
    EXPECT_EQ(loginsCom(email), 0);
}

TEST(EquipeBackend, PasswordResetChecksItsTargetAndAsksForAChange)
{
    const Atores a = atores();
    const vt::TestUser& alvo = a.alvo();
    struct Caso
    {
        std::string id;
        const char* senha;
        int status;
    };
    // In order: five characters once trimmed, the caller's own row, another company's
    // administrator, and text that is no id. The last two get the same 404, so the answer does not
    // reveal that the third id exists.
    const Caso casos[] = {{alvo.empresaUsuarioId, " 12345 ", 400},
                          {a.c.admin.empresaUsuarioId, "nova-senha", 400},
                          {a.outra.admin.empresaUsuarioId, "nova-senha", 404},
                          {"nao-e-id", "nova-senha", 404}};
    for (const Caso& c : casos) {
        const auto r =
            funcao(a.admin, "resetar-senha-funcionario", {{"funcionario_id", c.id}, {"nova_senha", c.senha}});
        EXPECT_EQ(r.status, c.status) << c.id << " " << r.body;
    }
    // The refused reset must not have touched the other administrator: the original password still
    // works.
    EXPECT_NO_THROW(a.outra.admin.signIn());

    const auto ok = funcao(a.admin, "resetar-senha-funcionario",
                           {{"funcionario_id", alvo.empresaUsuarioId}, {"nova_senha", " nova-123 "}});
    ASSERT_EQ(ok.status, 200) << ok.body;
    EXPECT_EQ(coluna(alvo.empresaUsuarioId, "deve_alterar_senha"), "true");
    // A copy, because the target is reached through a const reference and its password has to be
    // replaced by "nova-123", the trimmed form of what was sent.
    vt::TestUser novo = alvo;
    novo.password = "nova-123";
    const std::string token = novo.signIn();
    // The flag cannot be cleared without changing the password first.
    vt::Http http;
    // The session is fresh and valid, so the refusal comes from the password not having been
    // changed since the reset.
    EXPECT_GE(http.post("/rest/v1/rpc/concluir_troca_senha_inicial", json::object(), com(token, false)).status, 400);
}

TEST(EquipeBackend, CompanyRecordIsEditedByHoldersOfItsKeyWithinItsColumns)
{
    const Atores a = atores();
    vt::Http http;
    // Counts the returned row for the same reason as patchUsuario(), here for the company's own
    // record.
    auto patch = [&](const std::string& token, const json& v) {
        const auto r = http.patch("/rest/v1/empresas?id=eq." + a.c.id, v, com(token));
        return r.status >= 200 && r.status < 300 && r.json.is_array() && r.json.size() == 1;
    };
    EXPECT_TRUE(patch(a.gestor, {{"razao_social", "NOVA RAZAO"}, {"uf", "SP"}, {"modo_os", "AMBOS"}}));
    EXPECT_EQ(vt::sqlValue("select razao_social from public.empresas where id = $1", {a.c.id}), "NOVA RAZAO");
    // The same gestor who could edit the record above is refused here, so the key opens certain
    // columns and not the whole row.
    EXPECT_FALSE(patch(a.gestor, {{"ativo", false}}));
    EXPECT_FALSE(patch(a.gestor, {{"whatsapp", "11999999999"}}));
    EXPECT_FALSE(patch(a.tecnico, {{"razao_social", "TECNICO"}}));
    EXPECT_FALSE(patch(a.estranho, {{"razao_social", "ESTRANHO"}}));
    EXPECT_FALSE(patch(a.admin, {{"razao_social", "   "}}));
    // The logo address can only name the company's own object in the logo bucket.
    EXPECT_FALSE(patch(a.admin, {{"logo_url", "https://exemplo.com/logo.png"}}));
    // The host and bucket are right and only the company id is another's, so the path itself has
    // to be compared.
    EXPECT_FALSE(patch(a.admin, {{"logo_url", vt::TestEnv::get().url + "/storage/v1/object/public/logos-empresas/" +
                                                  a.outra.id + "/logo.png"}}));
    EXPECT_TRUE(patch(a.gestor, {{"logo_url", vt::TestEnv::get().url + "/storage/v1/object/public/logos-empresas/" +
                                                  a.c.id + "/logo.png"}}));
    // Null is accepted and clears the logo, which is how it can be removed.
    EXPECT_TRUE(patch(a.admin, {{"logo_url", nullptr}}));
    // Shows that the refused updates in between, the blank name included, left the first accepted
    // value alone.
    EXPECT_EQ(vt::sqlValue("select razao_social from public.empresas where id = $1", {a.c.id}), "NOVA RAZAO");
}

TEST(EquipeBackend, LogoBucketIsWrittenOnlyUnderTheOwnCompanyAndReadByAnyone)
{
    const Atores a = atores();
    const std::string png("\x89PNG\r\n\x1a\n0000", 12);
    vt::Http http;
    // Empty bytes stand for the PNG sample, so this helper cannot send an empty file. The x-upsert
    // header lets a POST replace an existing object, which the second upload depends on.
    auto enviar = [&](const std::string& token, const std::string& caminho, const std::string& bytes = std::string(),
                      const std::string& tipo = "image/png") {
        vt::Headers h = vt::userHeaders(token);
        h.emplace_back("x-upsert", "true");
        return http.send("POST", "/storage/v1/object/logos-empresas/" + caminho, bytes.empty() ? png : bytes, tipo, h)
            .status;
    };
    EXPECT_EQ(enviar(a.admin, a.c.id + "/logo.png"), 200);
    EXPECT_EQ(enviar(a.admin, a.c.id + "/logo.png"), 200); // replaced
    EXPECT_EQ(enviar(a.gestor, a.c.id + "/logo.webp", png, "image/webp"), 200);
    // Path and type are both acceptable, so what is refused is the user, who does not hold the
    // company key.
    EXPECT_NE(enviar(a.tecnico, a.c.id + "/logo.jpg", png, "image/jpeg"), 200);
    EXPECT_NE(enviar(a.estranho, a.c.id + "/logo.png"), 200);
    EXPECT_NE(enviar(a.admin, a.outra.id + "/logo.png"), 200);
    EXPECT_NE(enviar(a.admin, a.c.id + "/pagina.html", "<html></html>", "text/html"), 200);
    // The name is the one accepted before; the declared type alone must be enough for a refusal.
    EXPECT_NE(enviar(a.admin, a.c.id + "/logo.png", "<html></html>", "text/html"), 200);
    // Too large: the server answers before the body is sent, and may close the connection under it.
    std::signal(SIGPIPE, SIG_IGN);
    // 5,242,881 bytes, one over 5 MB. Without the ignored signal, writing to a connection the
    // server has closed would end the whole test process.
    EXPECT_NE(enviar(a.admin, a.c.id + "/logo.png", std::string(5 * 1024 * 1024 + 1, 'x')), 200);

    // Read through the public address without a session; removed only by the own company.
    const auto publica = http.get("/storage/v1/object/public/logos-empresas/" + a.c.id + "/logo.png");
    EXPECT_EQ(publica.status, 200);
    // Equal bytes also prove that none of the refused uploads to this same path replaced the
    // image.
    EXPECT_EQ(publica.body, png);
    const json caminho = {{"prefixes", {a.c.id + "/logo.png"}}};
    // The status of the delete is not looked at; what counts is whether the object can still be
    // read afterwards. The stranger's attempt must come first, while there is still something to
    // remove.
    http.send("DELETE", "/storage/v1/object/logos-empresas", caminho.dump(), "application/json",
              vt::userHeaders(a.estranho));
    EXPECT_EQ(http.get("/storage/v1/object/public/logos-empresas/" + a.c.id + "/logo.png").status, 200);
    http.send("DELETE", "/storage/v1/object/logos-empresas", caminho.dump(), "application/json",
              vt::userHeaders(a.admin));
    EXPECT_NE(http.get("/storage/v1/object/public/logos-empresas/" + a.c.id + "/logo.png").status, 200);
}

} // namespace
