// Requests, acceptances and the deletion service against the test backend: who reads and answers which
// requests, acceptances of the versions in force, and account and company deletion from scheduling (with its
// e-mail caught by the fake relay) through cancelling to the hourly processing.
#include "company_factory.h"
#include "http_client.h"
#include "test_env.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>

using nlohmann::json;

namespace {

// Posts corpo to the function named funcao as the user who holds the token; without a corpo it
// sends an empty JSON object. The HTTP status comes back unchecked, so each test asserts the one
// it expects, a refusal such as 403, 404 or 409 included.
vt::HttpResponse chamar(const std::string& funcao, const std::string& token, const json& corpo = json::object())
{
    vt::Http http;
    return http.post("/functions/v1/" + funcao, corpo, vt::userHeaders(token));
}

// Runs the deletion service once, with the service headers instead of a user's token. One run
// takes a batch that other tests' due requests may share, so a test that must see its own request
// finished goes through processarAte.
vt::HttpResponse processar()
{
    vt::Http http;
    return http.post("/functions/v1/processar-exclusoes", json::object(), vt::serviceHeaders());
}

// Reads the messages the fake relay has caught for one address. A failed connection or a status
// other than 200 also gives an empty array, so a size of 0 does not prove that no mail was sent;
// the callers compare with 1.
json mensagensPara(const std::string& email)
{
    std::string to;
    // The address goes into a query string, so whatever is not a letter, a digit or one of . - _
    // is percent-encoded; a bare '+' could be read there as a space. The loop variable is unsigned
    // because std::isalnum is undefined for negative values and %02X would print a sign-extended
    // one.
    for (unsigned char ch : email) {
        if (std::isalnum(ch) || ch == '.' || ch == '-' || ch == '_') {
            to += char(ch);
        } else {
            // Four bytes hold the percent sign, two hexadecimal digits and the terminator: '@' is
            // 0x40 and becomes "%40".
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02X", ch);
            to += buf;
        }
    }
    httplib::Client fake(vt::fakeServicesUrl());
    auto r = fake.Get(("/email/mensagens?to=" + to).c_str());
    return r && r->status == 200 ? json::parse(r->body) : json::array();
}

// Reads a request as superuser, whoever owns it. It takes the first row, so the request must still
// exist, as it does after an account deletion. The timestamps are cast to text so that two
// readings can be compared as strings, and an unset one stays a JSON null.
json solicitacao(const std::string& id)
{
    return vt::sqlAsSuperuser("select status, exclusao_escopo, exclusao_cancelada_em::text as cancelada,"
                              " exclusao_processada_em::text as processada, solicitante_auth_user_id::text as autor"
                              " from solicitacoes_titulares where id = $1",
                              {id})[0];
}

// Makes a scheduled deletion due at once by moving its date one minute into the past, instead of
// waiting for it. It writes as superuser because users may not set that date themselves. Nothing
// else in the row changes, so a cancelled request stays cancelled.
void vencer(const std::string& id)
{
    vt::sqlAsSuperuser("update solicitacoes_titulares set exclusao_agendada_em = now() - interval '1 minute'"
                       " where id = $1",
                       {id});
}

// The text in sql is pasted after "from", so it holds the table and its where clause, while values
// go through params as $1, $2 and so on. The count is cast to text, hence the comparisons with "1"
// and "0" as strings.
std::string contar(const std::string& sql, const std::vector<std::string>& params = {})
{
    return vt::sqlAsSuperuser("select count(*)::text as n from " + sql, params)[0]["n"];
}

bool loginExiste(const vt::TestUser& u)
{
    return contar("auth.users where id = $1", {u.authUserId}) == "1";
}

// The administrator's answer as the answer dialog writes it (through the API, as that administrator).
vt::SqlResult responder(const vt::TestUser& admin, const std::string& id, const std::string& status)
{
    // The result is returned instead of asserted because some callers expect the database to
    // reject the status: they read ok and message. The returning clause gives one row when the
    // update reached the request.
    return vt::sqlAsUser(admin.authUserId,
                         "update solicitacoes_titulares set status = $2, resposta = 'Resposta do administrador.',"
                         " responsavel_auth_user_id = auth.uid() where id = $1 returning id",
                         {id, status});
}

// Runs the deletion service until `pronto` holds: other tests' deletions share its batches.
void processarAte(const std::function<bool()>& pronto, const char* oQue)
{
    // A steady clock keeps the 60-second limit independent of changes to the system time.
    const auto fim = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!pronto()) {
        // ASSERT macros return from the function they stand in, which is why this helper returns
        // void. On a timeout only the helper ends: the test that called it goes on to its own
        // checks.
        ASSERT_LT(std::chrono::steady_clock::now(), fim) << oQue;
        const auto p = processar();
        // A 500 does not end the wait, since the batch may hold other tests' requests and the loop
        // simply runs the service again. Any other status apart from 200 stops it at once.
        ASSERT_TRUE(p.status == 200 || p.status == 500) << p.body;
    }
}

// Schedules a deletion for the user and returns the request's id. It uses EXPECT because a fatal
// ASSERT cannot stand in a function that returns a value; an answer without an id gives an empty
// string, which callers check before going on.
std::string agendar(const vt::TestUser& u)
{
    const auto r = chamar("solicitar-exclusao-conta", u.signIn());
    EXPECT_EQ(r.status, 200) << r.body;
    return r.json.value("solicitacao_id", std::string());
}

// Rows of each company table that belong to the company, table by table.
std::map<std::string, std::string> linhasDaEmpresa(const std::string& empresaId)
{
    const json tabelas = vt::sqlAsSuperuser(
        "select format('%I.%I', c.table_schema, c.table_name) as t from information_schema.columns c"
        " join information_schema.tables t on t.table_schema = c.table_schema and t.table_name = c.table_name"
        " where c.table_schema = 'public' and c.column_name = 'empresa_id' and t.table_type = 'BASE TABLE'"
        " order by 1");
    std::string sql;
    // Builds one query with a select per table, joined by "union all" from the second on. Table
    // names cannot be bound as parameters, so they are pasted in as format already quoted them;
    // the company's id is bound once and shared by every branch as $1.
    for (const auto& t : tabelas) {
        const std::string nome = t["t"];
        sql += (sql.empty() ? "" : " union all ") + std::string("select '") + nome +
               "' as t, count(*)::text as n from " + nome + " where empresa_id = $1";
    }
    // A table without rows still yields an entry with "0", so comparing two of these maps shows
    // rows gained as well as rows lost. The map holds counts only: a changed value inside a row
    // does not show.
    std::map<std::string, std::string> r;
    for (const auto& l : vt::sqlAsSuperuser(sql, {empresaId}))
        r[l["t"]] = l["n"];
    return r;
}

// Reads in binary so that line endings reach the comparison unchanged. A file that cannot be
// opened gives an empty string, which then differs from the stored text and fails the test there.
std::string lerArquivo(const std::string& relativo)
{
    std::ifstream f(std::filesystem::path(VANTIRO_SOURCE_DIR) / relativo, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

TEST(SolicitacoesTitulares, EachUserFilesOwnRequestsAndOnlyTheAdministratorAnswers)
{
    const auto c = vt::createCompany({.employees = {{.perfil = "TECNICO"}, {.perfil = "TECNICO"}}});
    const auto& func = c.employees[0];
    const auto& colega = c.employees[1];
    // The insert names neither a status nor a protocol, so the values checked below come from the
    // database. The description is sent with two spaces on each side and is expected back without
    // them.
    const auto r = vt::sqlAsUser(func.authUserId,
                                 "insert into solicitacoes_titulares (empresa_id, solicitante_auth_user_id,"
                                 " solicitante_empresa_usuario_id, tipo, descricao) values ($1, $2, $3, 'ACESSO',"
                                 " '  quero meus dados  ') returning id::text, protocolo, status, descricao",
                                 {c.id, func.authUserId, func.empresaUsuarioId});
    ASSERT_TRUE(r.ok) << r.message;
    const std::string id = r.rows[0]["id"];
    EXPECT_EQ(r.rows[0]["status"], "RECEBIDA");
    EXPECT_EQ(r.rows[0]["descricao"], "quero meus dados");
    // rfind with position 0 can match only at the start, so this tests the prefix without fixing
    // the rest of the protocol.
    EXPECT_EQ(r.rows[0]["protocolo"].get<std::string>().rfind("LGPD-", 0), 0u);

    // Someone else's identity, a description of nine characters, or a deletion date are refused.
    const struct
    {
        const char* caso;
        std::string sql;
        std::vector<std::string> params;
    } recusas[] = {
        {"outro solicitante",
         "insert into solicitacoes_titulares (empresa_id, solicitante_auth_user_id, solicitante_empresa_usuario_id,"
         " tipo, descricao) values ($1, $2, $3, 'ACESSO', 'descricao longa')",
         {c.id, colega.authUserId, colega.empresaUsuarioId}},
        {"nove caracteres",
         "insert into solicitacoes_titulares (tipo, descricao) values ('ACESSO', '  123456789  ')",
         {}},
        {"data de exclusao",
         "insert into solicitacoes_titulares (tipo, descricao, exclusao_escopo, exclusao_agendada_em)"
         " values ('EXCLUSAO', 'descricao longa', 'CONTA', now())",
         {}},
    };
    // Each insert runs as the employee who could file the valid request above. The short
    // description is 13 characters long with its spaces and nine without them, so its refusal
    // depends on the length being taken after trimming. Only the failure is checked, not which
    // rule caused it.
    for (const auto& x : recusas) {
        SCOPED_TRACE(x.caso);
        EXPECT_FALSE(vt::sqlAsUser(func.authUserId, x.sql, x.params).ok);
    }

    // Hides the file-level contar inside this test. That one counts as superuser what exists; this
    // one counts as the given user, so the number is what he may read: the requester and his
    // administrator see the one request, his colleague sees none.
    auto contar = [&](const vt::TestUser& u) {
        return vt::sqlAsUser(u.authUserId,
                             "select count(*)::text as n from solicitacoes_titulares where empresa_id = $1", {c.id})
            .rows[0]["n"]
            .get<std::string>();
    };
    EXPECT_EQ(contar(func), "1");
    EXPECT_EQ(contar(colega), "0");
    EXPECT_EQ(contar(c.admin), "1");
    // The same query by the administrator of another, new company finds nothing: the role opens
    // only the requests of one's own company.
    EXPECT_EQ(contar(vt::createCompany().admin), "0");

    // The requester cannot answer; the administrator can, and who and when come from the session.
    EXPECT_EQ(
        vt::sqlAsUser(func.authUserId, "update solicitacoes_titulares set status = 'CONCLUIDA' where id = $1", {id})
            .affected,
        0);
    // The statement deliberately passes the employee's id as the one responsible and two spaces as
    // the answer. The returning clause reads the row as stored: the administrator's own id, a null
    // answer and a date the statement never gave.
    auto resp = vt::sqlAsUser(c.admin.authUserId,
                              "update solicitacoes_titulares set status = 'CONCLUIDA', resposta = '  ', "
                              "responsavel_auth_user_id = $2 where id = $1 returning resposta, "
                              "responsavel_auth_user_id::text as resp, (respondida_em is not null)::text as quando",
                              {id, func.authUserId});
    ASSERT_TRUE(resp.ok) << resp.message;
    EXPECT_TRUE(resp.rows[0]["resposta"].is_null());
    EXPECT_EQ(resp.rows[0]["resp"], c.admin.authUserId);
    EXPECT_EQ(resp.rows[0]["quando"], "true");
    // Going back to EM_ANALISE must clear the answer's date even though the same statement sets it
    // to now(), so the value from the client is overridden here too.
    resp = vt::sqlAsUser(c.admin.authUserId,
                         "update solicitacoes_titulares set status = 'EM_ANALISE', respondida_em = now() where id = $1"
                         " returning (respondida_em is null)::text as limpo",
                         {id});
    ASSERT_TRUE(resp.ok) << resp.message;
    EXPECT_EQ(resp.rows[0]["limpo"], "true");
    // Only status and answer are the administrator's to change.
    EXPECT_FALSE(vt::sqlAsUser(c.admin.authUserId,
                               "update solicitacoes_titulares set descricao = 'outra coisa qualquer'"
                               " where id = $1",
                               {id})
                     .ok);
}

TEST(DocumentosLegais, VersionOneIsTheShippedTextAndAcceptancesAreOwnAndOnce)
{
    // The order by tipo fixes which document stands at which index, the privacy policy first and
    // the terms second. The size is asserted before indexing, so a missing or an additional
    // version 1 stops the test here.
    const json docs = vt::sqlAsSuperuser("select tipo, conteudo from documentos_legais where versao = 1 order by tipo");
    ASSERT_EQ(docs.size(), 2u);
    EXPECT_EQ(docs[0]["conteudo"], lerArquivo("docs/legal/POLITICA_PRIVACIDADE.md"));
    EXPECT_EQ(docs[1]["conteudo"], lerArquivo("docs/legal/TERMOS_USO.md"));

    const auto c = vt::createCompany({.employees = {{.perfil = "TECNICO"}}});
    const auto& func = c.employees[0];
    const std::string termos =
        vt::sqlAsSuperuser("select id::text from documentos_legais where tipo = 'TERMOS_USO' and vigente")[0]["id"];
    const std::string aceite = "insert into aceites_documentos_legais (documento_id, auth_user_id, empresa_id, origem,"
                               " versao_app) values ($1, $2, $3, 'APP', '1.0.0')";
    EXPECT_TRUE(vt::sqlAsUser(func.authUserId, aceite, {termos, func.authUserId, c.id}).ok);
    const auto repetido = vt::sqlAsUser(func.authUserId, aceite, {termos, func.authUserId, c.id});
    // 23505 is PostgreSQL's code for a unique violation. Checking the code and not just the
    // failure shows that the repetition is what was refused, since the first, identical insert
    // went through.
    EXPECT_EQ(repetido.sqlstate, "23505") << repetido.message;
    // Not on behalf of someone else, nor of a version out of force.
    EXPECT_EQ(vt::sqlAsUser(c.admin.authUserId, aceite, {termos, func.authUserId, c.id}).sqlstate, "42501");
    // The document gets a random type so that it cannot clash with one from another run. The
    // administrator then tries to accept it in his own name, which leaves the version being out of
    // force as the reason for 42501, PostgreSQL's code for insufficient privilege.
    const std::string velho = vt::sqlAsSuperuser(
        "insert into documentos_legais (tipo, titulo, conteudo, versao, vigente) values ('TESTE_' ||"
        " upper(substr(md5(random()::text), 1, 8)), 'Velho', 'x', 1, false) returning id::text")[0]["id"];
    EXPECT_EQ(vt::sqlAsUser(c.admin.authUserId, aceite, {velho, c.admin.authUserId, c.id}).sqlstate, "42501");
    // The temporary document also has versao 1. If it stayed, the query at the start of this test
    // would find three rows on the next run instead of two.
    vt::sqlAsSuperuser("delete from documentos_legais where id = $1", {velho});

    // Counts the acceptances a user can read for this company. Unlike the requests in the test
    // above, these are hidden even from the administrator, who gets 0 where the employee gets 1.
    auto vistos = [&](const vt::TestUser& u) {
        return vt::sqlAsUser(u.authUserId,
                             "select count(*)::text as n from aceites_documentos_legais where empresa_id = $1", {c.id})
            .rows[0]["n"]
            .get<std::string>();
    };
    EXPECT_EQ(vistos(func), "1");
    EXPECT_EQ(vistos(c.admin), "0");
    // Users read documents but never write them.
    EXPECT_FALSE(vt::sqlAsUser(c.admin.authUserId, "update documentos_legais set titulo = 'x'").ok);
}

TEST(ExclusaoConta, ScheduledOnceCancelledOnlyByItsOwnerAndProcessedOnceDue)
{
    const auto c = vt::createCompany({.employees = {{.perfil = "TECNICO"}, {.perfil = "TECNICO"}}});
    const auto& func = c.employees[0];
    const auto& estranho = c.employees[1];
    const std::string token = func.signIn();
    // Both notes have the same author and company and differ only in title and in compartilhada,
    // so what survives the deletion depends on that flag alone.
    vt::sqlAsSuperuser("insert into anotacoes (empresa_id, autor_id, titulo, compartilhada) values"
                       " ($1, $2, 'PRIVADA', false), ($1, $2, 'DA EQUIPE', true)",
                       {c.id, func.empresaUsuarioId});

    const auto r1 = chamar("solicitar-exclusao-conta", token);
    ASSERT_EQ(r1.status, 200) << r1.body;
    EXPECT_EQ(r1.json["success"], true);
    EXPECT_EQ(r1.json["email_enviado"], true);
    EXPECT_EQ(r1.json["exclusao_escopo"], "CONTA");
    const std::string id = r1.json["solicitacao_id"];
    const json emails = mensagensPara(func.email);
    // The message count is asserted before emails[0] is read. The exact 1 also serves as the
    // baseline for the second call below, which must not raise it.
    ASSERT_EQ(emails.size(), 1u) << emails.dump();
    EXPECT_NE(emails[0]["text"].get<std::string>().find(r1.json["protocolo"].get<std::string>()), std::string::npos);

    // Asked again: the same row and date, no second e-mail.
    const auto r2 = chamar("solicitar-exclusao-conta", token);
    ASSERT_EQ(r2.status, 200) << r2.body;
    EXPECT_EQ(r2.json["solicitacao_id"], id);
    // An equal date means that asking again does not push the deletion further away while the
    // first request is still pending.
    EXPECT_EQ(r2.json["exclusao_agendada_em"], r1.json["exclusao_agendada_em"]);
    EXPECT_EQ(mensagensPara(func.email).size(), 1u);

    // A colleague, even the administrator, cannot cancel someone's account deletion.
    for (const vt::TestUser* outro : {&estranho, &c.admin}) {
        // The refusal comes as 404, not 403: for anyone but its owner the request counts as not
        // found. The check after the loop makes sure that neither attempt left a cancellation
        // behind.
        const auto r = chamar("cancelar-exclusao-conta", outro->signIn(), {{"solicitacao_id", id}});
        EXPECT_EQ(r.status, 404) << r.body;
    }
    EXPECT_TRUE(solicitacao(id)["cancelada"].is_null());

    // Cancelled by its owner (twice: the second answers as done), then scheduled anew.
    for (int i = 0; i < 2; ++i) {
        const auto r = chamar("cancelar-exclusao-conta", token, {{"solicitacao_id", id}});
        EXPECT_EQ(r.status, 200) << r.body;
    }
    EXPECT_FALSE(solicitacao(id)["cancelada"].is_null());
    // A pending request is reused, as r2 showed, but a cancelled one is not: the new call must
    // open another row, and from here on the test follows id2.
    const auto r3 = chamar("solicitar-exclusao-conta", token);
    ASSERT_EQ(r3.status, 200) << r3.body;
    const std::string id2 = r3.json["solicitacao_id"];
    EXPECT_NE(id2, id);

    // Not due yet: nothing happens.
    auto p = processar();
    EXPECT_EQ(p.status, 200) << p.body;
    EXPECT_TRUE(solicitacao(id2)["processada"].is_null());

    // Due: the login goes, the company user is anonymised and inactive, private notes go, shared ones stay.
    vencer(id2);
    // This call stands between the date passing and the job running on purpose. The request is
    // still unprocessed, yet its owner gets 409: the date closes the time for cancelling, not the
    // job.
    EXPECT_EQ(chamar("cancelar-exclusao-conta", token, {{"solicitacao_id", id2}}).status, 409);
    p = processar();
    ASSERT_EQ(p.status, 200) << p.body;
    // The row is read by its id because the link to its author is expected to be gone. The request
    // outlives the login it belonged to, marked as concluded.
    const json s = solicitacao(id2);
    EXPECT_FALSE(s["processada"].is_null());
    EXPECT_EQ(s["status"], "CONCLUIDA");
    EXPECT_TRUE(s["autor"].is_null());
    EXPECT_EQ(vt::sqlAsSuperuser("select count(*)::text as n from auth.users where id = $1", {func.authUserId})[0]["n"],
              "0");
    const json eu = vt::sqlAsSuperuser("select nome, email, ativo::text, status, auth_user_id::text as login"
                                       " from empresa_usuarios where id = $1",
                                       {func.empresaUsuarioId})[0];
    EXPECT_EQ(eu["nome"], "USUÁRIO EXCLUÍDO");
    EXPECT_EQ(eu["ativo"], "false");
    EXPECT_EQ(eu["status"], "INATIVO");
    EXPECT_TRUE(eu["login"].is_null());
    // Reading the column as a string needs a value that is not null, so the anonymised user must
    // keep some e-mail; it may not contain the old address anywhere, not even with text added
    // around it.
    EXPECT_EQ(eu["email"].get<std::string>().find(func.email), std::string::npos);
    // string_agg puts all remaining titles into one value, so one comparison proves both halves:
    // had the private note survived, the text would hold two titles separated by a comma.
    EXPECT_EQ(vt::sqlAsSuperuser("select string_agg(titulo, ',') as t from anotacoes where autor_id = $1",
                                 {func.empresaUsuarioId})[0]["t"],
              "DA EQUIPE");
    // Processing again changes nothing: it ran once.
    const std::string quando = s["processada"];
    p = processar();
    EXPECT_EQ(p.status, 200) << p.body;
    // The stored time is the evidence: a second processing would have written a later one. The
    // company is then checked as well, since an account deletion must leave it in place.
    EXPECT_EQ(solicitacao(id2)["processada"], quando);
    EXPECT_EQ(vt::sqlAsSuperuser("select count(*)::text as n from empresas where id = $1", {c.id})[0]["n"], "1");
}

TEST(ExclusaoConta, CompanyClosureByTheAdministratorTakesTheCompanyItsFilesAndLogins)
{
    const auto c = vt::createCompany({.employees = {{.perfil = "TECNICO"}}});
    const std::string token = c.admin.signIn();
    // A file of the company in storage, straight in the catalogue as the storage API keeps it.
    vt::Http http;
    // The object's path starts with the company's id, which is what the storage check at the end
    // searches by. The length 12 covers the eight bytes of the PNG signature and four filler
    // characters, so the body is only a token image.
    const auto up = http.send("POST", "/storage/v1/object/fotos-operacao/" + c.id + "/ORDEM_SERVICO/x/a.png",
                              std::string("\x89PNG\r\n\x1a\n0000", 12), "image/png", vt::serviceHeaders());
    ASSERT_TRUE(up.status == 200 || up.status == 201) << up.body;

    const auto r = chamar("solicitar-exclusao-conta", token);
    ASSERT_EQ(r.status, 200) << r.body;
    // The call is the same one the employee makes in the test above, and no scope is sent with it.
    // The service picks it from who asks: CONTA for the employee, EMPRESA for this administrator.
    EXPECT_EQ(r.json["exclusao_escopo"], "EMPRESA");
    const std::string id = r.json["solicitacao_id"];
    // The employee sees no company closure of his own to cancel.
    EXPECT_EQ(chamar("cancelar-exclusao-conta", c.employees[0].signIn(), {{"solicitacao_id", id}}).status, 404);

    vencer(id);
    const auto p = processar();
    ASSERT_EQ(p.status, 200) << p.body;
    EXPECT_EQ(vt::sqlAsSuperuser("select count(*)::text as n from empresas where id = $1", {c.id})[0]["n"], "0");
    // Both ids travel as one parameter, a PostgreSQL array literal of the form {id1,id2} that the
    // query casts to uuid[]. The count of 0 covers the employee's login too, though he never asked
    // for a deletion.
    EXPECT_EQ(vt::sqlAsSuperuser("select count(*)::text as n from auth.users where id = any($1::uuid[])",
                                 {"{" + c.admin.authUserId + "," + c.employees[0].authUserId + "}"})[0]["n"],
              "0");
    // The slash after the id limits the match to objects inside this company's folder.
    EXPECT_EQ(vt::sqlAsSuperuser("select count(*)::text as n from storage.objects where starts_with(name, $1)",
                                 {c.id + "/"})[0]["n"],
              "0");
}

TEST(ExclusaoConta, RelayRefusalLeavesEmailUnsentAndOnlyTheServiceKeyProcesses)
{
    const auto c = vt::createCompany({.employees = {{.perfil = "TECNICO"}}});
    const std::string token = c.employees[0].signIn();
    const std::string recusa = "recusa-" + c.employees[0].email;
    // The address changes only after signing in, so the token is obtained with the original one.
    // The fake relay is expected to turn down the address that starts with "recusa-".
    vt::sqlAsSuperuser("update auth.users set email = $2 where id = $1", {c.employees[0].authUserId, recusa});
    const auto r = chamar("solicitar-exclusao-conta", token);
    // A refused e-mail does not undo the schedule: the request is answered with 200 and an id. The
    // message stays in emails_saida with an error and no sending date.
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.json["email_enviado"], false);
    EXPECT_EQ(vt::sqlAsSuperuser("select (enviado_em is null and erro is not null)::text as pendente from emails_saida"
                                 " where solicitacao_id = $1",
                                 {r.json["solicitacao_id"].get<std::string>()})[0]["pendente"],
              "true");

    // Being a company's administrator is not enough here: his token gets 403, while the service
    // headers used by processar are accepted.
    EXPECT_EQ(chamar("processar-exclusoes", c.admin.signIn()).status, 403);
    // The hourly job queues one call only when something is due.
    vt::sqlAsSuperuser("delete from jobs.http_queue where funcao = 'processar-exclusoes' and concluido_em is null");
    vencer(r.json["solicitacao_id"]);
    EXPECT_EQ(vt::sqlAsSuperuser("select jobs.processar_exclusoes()::text as n")[0]["n"], "1");
    // In cron syntax this is minute 7 of every hour, every day.
    EXPECT_EQ(vt::sqlAsSuperuser("select schedule from cron.job where jobname = 'processar-exclusoes'")[0]["schedule"],
              "7 * * * *");
}

// The life of a scheduled deletion is its own columns: the administrator's answer (given before or after the
// date, by a second administrator) neither cancels, completes nor revives it; only refusing a company closure
// cancels it, for good. Each case reads what the job did and what the requester reads.
TEST(ExclusaoConta, TheAnswersStatusNeverDecidesADeletion)
{
    // One answer by the second administrator. aceita says whether the database takes the update or
    // rejects it with an error; a rejected answer leaves the status as it was for the next one in
    // the list.
    struct Resposta
    {
        const char* status;
        bool aceita;
    };
    // One row of the table of cases: the kind of deletion, the answers in the order given, when
    // they are given and how the deletion must end. feita says whether it is carried out.
    struct Caso
    {
        const char* escopo;
        std::vector<Resposta> respostas;
        bool aposVencer; // answered once the date passed, before the job ran
        bool feita;
        const char* lido; // the status the requester reads at the end ("" when nothing is left to read)
    };
    std::vector<Caso> casos;
    // Every combination runs twice, answered before the date and after it, which makes 20 cases
    // from ten rows. In the last row the closure is refused, which cancels it; the attempt to go
    // back to EM_ANALISE is then rejected, so the requester still reads RECUSADA.
    for (bool apos : {false, true}) {
        casos.insert(casos.end(), {
                                      {"CONTA", {}, apos, true, "CONCLUIDA"},
                                      {"CONTA", {{"EM_ANALISE", true}}, apos, true, "CONCLUIDA"},
                                      {"CONTA", {{"CONCLUIDA", false}}, apos, true, "CONCLUIDA"},
                                      {"CONTA", {{"RECUSADA", false}}, apos, true, "CONCLUIDA"},
                                      {"CONTA", {{"RECUSADA", false}, {"EM_ANALISE", true}}, apos, true, "CONCLUIDA"},
                                      {"EMPRESA", {}, apos, true, ""},
                                      {"EMPRESA", {{"EM_ANALISE", true}}, apos, true, ""},
                                      {"EMPRESA", {{"CONCLUIDA", false}}, apos, true, ""},
                                      {"EMPRESA", {{"RECUSADA", true}}, apos, false, "RECUSADA"},
                                      {"EMPRESA", {{"RECUSADA", true}, {"EM_ANALISE", false}}, apos, false, "RECUSADA"},
                                  });
    }
    // Keeps what one case created. titular points into c of the same object, so an Estado must not
    // be moved or copied once that pointer is set.
    struct Estado
    {
        vt::TestCompany c;
        const vt::TestUser* titular;
        std::string id;
    };
    std::vector<Estado> estados;
    // Room for all cases is reserved first because a growing vector would move its elements and
    // leave the titular pointers of the earlier ones dangling.
    estados.reserve(casos.size());
    for (const auto& caso : casos) {
        // titular starts as null and is set only through x, after the push_back, so that it points
        // into the element in the vector and not into the local e. The second employee is an
        // administrator because somebody other than the requester has to give the answers.
        Estado e{vt::createCompany({.employees = {{.perfil = "TECNICO"}, {.perfil = "ADMIN"}}}), nullptr, {}};
        estados.push_back(std::move(e));
        Estado& x = estados.back();
        // The requester decides the scope the service will choose: the technician's request is for
        // his account, the first administrator's is for the company.
        x.titular = std::string(caso.escopo) == "CONTA" ? &x.c.employees[0] : &x.c.admin;
        x.id = agendar(*x.titular);
        ASSERT_FALSE(x.id.empty());
    }
    // Called once before the dates pass and once after. Each case is answered in exactly one of
    // the two rounds, in the order of its list, which matters for rows such as RECUSADA followed
    // by EM_ANALISE.
    auto responderTodos = [&](bool apos) {
        for (size_t i = 0; i < casos.size(); ++i) {
            if (casos[i].aposVencer != apos)
                continue;
            for (const auto& r : casos[i].respostas) {
                SCOPED_TRACE(std::to_string(i) + " " + casos[i].escopo + " " + r.status);
                const auto res = responder(estados[i].c.employees[1], estados[i].id, r.status);
                EXPECT_EQ(res.ok, r.aceita) << res.message;
                // A rejection must carry a message, so the administrator's update may not fail
                // without a reason.
                if (!r.aceita) {
                    EXPECT_FALSE(res.message.empty());
                }
            }
        }
    };
    responderTodos(false);
    // Before the date the job touches none of them.
    ASSERT_EQ(processar().status, 200);
    for (size_t i = 0; i < casos.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(contar("solicitacoes_titulares where id = $1 and exclusao_processada_em is null", {estados[i].id}),
                  "1");
    }
    // The date passes for the closures already refused as well. Their requests are then overdue
    // but cancelled, and the checks below show that the job leaves them alone.
    for (const auto& e : estados)
        vencer(e.id);
    responderTodos(true);
    // A case is settled when no open request with its id is left: processed, cancelled or gone
    // with its company. Where the deletion must be carried out, the login has to be gone too,
    // because the request can be marked as processed before its login is removed.
    auto resolvida = [&](size_t i) {
        return contar("solicitacoes_titulares where id = $1 and exclusao_processada_em is null"
                      " and exclusao_cancelada_em is null",
                      {estados[i].id}) == "0" &&
               (!casos[i].feita || !loginExiste(*estados[i].titular));
    };
    processarAte(
        [&] {
            for (size_t i = 0; i < casos.size(); ++i)
                if (!resolvida(i))
                    return false;
            return true;
        },
        "exclusoes vencidas processadas");

    for (size_t i = 0; i < casos.size(); ++i) {
        const auto& caso = casos[i];
        const auto& e = estados[i];
        SCOPED_TRACE(std::to_string(i) + " " + caso.escopo + (caso.aposVencer ? " apos a data" : " antes da data"));
        const bool empresaExiste = contar("empresas where id = $1", {e.c.id}) == "1";
        // The login goes exactly when the deletion was carried out, in both scopes. The company
        // follows the same rule only for EMPRESA; after an account deletion it must still be
        // there.
        EXPECT_EQ(loginExiste(*e.titular), !caso.feita);
        if (std::string(caso.escopo) == "EMPRESA") {
            EXPECT_EQ(empresaExiste, !caso.feita);
        } else {
            EXPECT_TRUE(empresaExiste);
            EXPECT_EQ(contar("solicitacoes_titulares where id = $1 and exclusao_processada_em is not null", {e.id}),
                      caso.feita ? "1" : "0");
        }
        // The status is read in two ways. After an account deletion nobody can sign in as the
        // requester, so the superuser reads it; where the deletion was stopped, the requester
        // reads it himself. A closed company goes through neither branch, so its empty lido is
        // never compared.
        if (caso.feita && std::string(caso.escopo) == "CONTA") {
            // The login is gone; the request stays, carried out.
            EXPECT_EQ(
                vt::sqlAsSuperuser("select status from solicitacoes_titulares where id = $1", {e.id})[0]["status"],
                caso.lido);
        } else if (!caso.feita) {
            const auto lido = vt::sqlAsUser(e.titular->authUserId,
                                            "select status, (exclusao_cancelada_em is not null)::text as cancelada"
                                            " from solicitacoes_titulares where id = $1",
                                            {e.id});
            ASSERT_TRUE(lido.ok) << lido.message;
            ASSERT_EQ(lido.rows.size(), 1u);
            EXPECT_EQ(lido.rows[0]["status"], caso.lido);
            EXPECT_EQ(lido.rows[0]["cancelada"], "true");
        }
    }
    // A refused closure is not revived by a new answer, and a new request starts its own seven days.
    for (size_t i = 0; i < casos.size(); ++i) {
        // Only the first closure that was refused is tried, and the break below ends the loop. The
        // new request needs another id and a date more than six days away, a day less than the
        // full term so that the time between the two calls does not matter.
        if (casos[i].feita)
            continue;
        const auto r = chamar("solicitar-exclusao-conta", estados[i].titular->signIn());
        ASSERT_EQ(r.status, 200) << r.body;
        EXPECT_NE(r.json["solicitacao_id"], estados[i].id);
        EXPECT_EQ(contar("solicitacoes_titulares where id = $1 and exclusao_agendada_em > now() + interval '6 days'",
                         {r.json["solicitacao_id"].get<std::string>()}),
                  "1");
        break;
    }
}

// An employee schedules his account's deletion, is made administrator and deactivates the first one: at the
// date his account stays (the company keeps an administrator who can sign in) and he reads why. Another
// administrator with a banned login does not count; one who can sign in lets the deletion go ahead.
TEST(ExclusaoConta, AnAdministratorsAccountGoesOnlyWhileAnotherAdministratorCanAct)
{
    const struct
    {
        const char* outro; // "", "BANIDO" or "ATIVO"
        bool feita;
    } casos[] = {{"", false}, {"BANIDO", false}, {"ATIVO", true}};
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.outro);
        // The three cases differ only in the additional administrator: none, one whose login is
        // banned further down, or one who can sign in. The test on the first character of outro
        // tells the empty string from the other two.
        vt::CompanyOptions opcoes{.employees = {{.perfil = "TECNICO"}}};
        if (*caso.outro)
            opcoes.employees.push_back({.perfil = "ADMIN"});
        const auto c = vt::createCompany(opcoes);
        const auto& func = c.employees[0];
        // The scheduling has to come before the promotion: as a technician he gets an account
        // deletion, while an administrator making the same call would ask for the company's
        // closure.
        const std::string id = agendar(func);
        ASSERT_FALSE(id.empty());
        // The update sets cargo, and the assertion reads perfil from the returned row: the profile
        // must follow from the new position for the rest of the case to make sense.
        const auto promovido = vt::sqlAsUser(
            c.admin.authUserId, "update empresa_usuarios set cargo = 'Admin' where id = $1 returning perfil",
            {func.empresaUsuarioId});
        ASSERT_TRUE(promovido.ok) << promovido.message;
        ASSERT_EQ(promovido.rows[0]["perfil"], "ADMIN");
        // The newly promoted user makes this change himself, so it works only after the update
        // above. An update that reaches no row is not an error, hence the check that one row came
        // back in addition to ok.
        const auto desativado = vt::sqlAsUser(
            func.authUserId, "update empresa_usuarios set ativo = false, status = 'INATIVO' where id = $1 returning id",
            {c.admin.empresaUsuarioId});
        ASSERT_TRUE(desativado.ok) << desativado.message;
        ASSERT_EQ(desativado.rows.size(), 1u);
        // The ban touches only the login. This administrator's row in the company stays active, so
        // counting active administrators there would not be enough to stop the deletion.
        if (std::string(caso.outro) == "BANIDO")
            vt::sqlAsSuperuser("update auth.users set banned_until = now() + interval '1 day' where id = $1",
                               {c.employees[1].authUserId});

        vencer(id);
        // In the cases that must not be carried out, the wait ends when the job has marked the
        // request as cancelled; in the other one the login must have disappeared as well.
        processarAte(
            [&] {
                return contar("solicitacoes_titulares where id = $1 and exclusao_processada_em is null"
                              " and exclusao_cancelada_em is null",
                              {id}) == "0" &&
                       (!caso.feita || !loginExiste(func));
            },
            "exclusao resolvida");
        EXPECT_EQ(loginExiste(func), !caso.feita);
        if (caso.feita) {
            EXPECT_EQ(contar("solicitacoes_titulares where id = $1 and exclusao_processada_em is not null", {id}), "1");
            continue;
        }
        // Not carried out: still an active administrator, and the request says why where he reads it.
        EXPECT_EQ(
            contar("empresa_usuarios where id = $1 and ativo and upper(perfil) = 'ADMIN'", {func.empresaUsuarioId}),
            "1");
        const auto lido = vt::sqlAsUser(func.authUserId,
                                        "select status, resposta, (exclusao_processada_em is null)::text as nao_feita"
                                        " from solicitacoes_titulares where id = $1",
                                        {id});
        ASSERT_TRUE(lido.ok) << lido.message;
        ASSERT_EQ(lido.rows.size(), 1u);
        EXPECT_EQ(lido.rows[0]["status"], "RECUSADA");
        EXPECT_EQ(lido.rows[0]["nao_feita"], "true");
        EXPECT_NE(lido.rows[0]["resposta"].get<std::string>().find("sem outro administrador ativo"), std::string::npos)
            << lido.rows[0]["resposta"];
    }
}

// The database step commits first and queues what lies outside it. A run stopped right after it leaves
// the company (or the account's data) gone, the logins and files queued; the next run finishes them, and a
// second company with its own people, files and requests is untouched throughout.
TEST(ExclusaoConta, AJobStoppedAfterTheDatabaseStepIsFinishedByTheNextRun)
{
    // Three companies with separate parts: a is closed, b must stay as it is, and c loses only its
    // employee's account.
    const auto a = vt::createCompany({.employees = {{.perfil = "TECNICO"}}});
    const auto b = vt::createCompany({.employees = {{.perfil = "TECNICO"}}});
    const auto c = vt::createCompany({.employees = {{.perfil = "TECNICO"}}});
    vt::Http http;
    for (const auto* e : {&a, &b}) {
        const auto up = http.send("POST", "/storage/v1/object/fotos-operacao/" + e->id + "/ORDEM_SERVICO/x/a.png",
                                  std::string("\x89PNG\r\n\x1a\n0000", 12), "image/png", vt::serviceHeaders());
        ASSERT_TRUE(up.status == 200 || up.status == 201) << up.body;
    }
    // B is populated: notes, a request, a deletion of its own still weeks away (with its outbox message).
    vt::sqlAsSuperuser("insert into anotacoes (empresa_id, autor_id, titulo, compartilhada) values ($1, $2, 'B', true)",
                       {b.id, b.employees[0].empresaUsuarioId});
    ASSERT_FALSE(agendar(b.employees[0]).empty());
    // The counts are taken once B is complete and before anything is deleted. The two checks below
    // make sure the map is not trivially empty: at() throws when a table is not listed.
    const auto antes = linhasDaEmpresa(b.id);
    EXPECT_EQ(antes.at("public.anotacoes"), "1");
    EXPECT_EQ(antes.at("public.emails_saida"), "1");

    const std::string fechamento = agendar(a.admin);
    const std::string conta = agendar(c.employees[0]);
    vencer(fechamento);
    vencer(conta);

    // Only the database step, as a run that stops right after it.
    auto passo = [&](const std::string& rpc, const std::string& id) {
        // Calls the database function directly, so the removal of logins and files that the
        // service does afterwards does not happen here. The function returns true when it did the
        // work and false when the request was already done.
        return http.post("/rest/v1/rpc/" + rpc, {{"p_solicitacao_id", id}}, vt::serviceHeaders());
    };
    auto r = passo("concluir_exclusao_empresa", fechamento);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.json, true);
    r = passo("concluir_exclusao_conta", conta);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.json, true);
    // Run again, the step does nothing twice.
    EXPECT_EQ(passo("concluir_exclusao_empresa", fechamento).json, false);
    EXPECT_EQ(passo("concluir_exclusao_conta", conta).json, false);

    EXPECT_EQ(contar("empresas where id = $1", {a.id}), "0");
    // The account's row stays in company C, inactive and without its link to the login. That holds
    // right after the database step, before the login itself is removed.
    EXPECT_EQ(contar("empresa_usuarios where id = $1 and auth_user_id is null and not ativo",
                     {c.employees[0].empresaUsuarioId}),
              "1");
    // Whatever is still there outside the database is queued for the next run (the hourly job's own call may
    // already have taken some of it).
    auto fila = [&](const std::string& alvo) { return contar("exclusao_remocoes where alvo = $1", {alvo}) == "1"; };
    // Read this as an implication: a login that still exists must be in the queue. One that is
    // already gone passes whether or not an entry is left.
    for (const vt::TestUser* u : {&a.admin, &a.employees[0], &c.employees[0]})
        EXPECT_TRUE(!loginExiste(*u) || fila(u->authUserId)) << u->email;
    // Logins and files share the alvo column of the queue: a login is entered by its user id, a
    // company's files by the company's id.
    EXPECT_TRUE(contar("storage.objects where starts_with(name, $1)", {a.id + "/"}) == "0" || fila(a.id));
    // A queued login cannot reach any company in the meantime.
    EXPECT_EQ(vt::sqlAsUser(c.employees[0].authUserId, "select public.current_empresa_id()::text as e").rows[0]["e"],
              nullptr);

    processarAte([&] { return !loginExiste(a.admin) && !loginExiste(a.employees[0]) && !loginExiste(c.employees[0]); },
                 "logins removidos");
    processarAte([&] { return contar("storage.objects where starts_with(name, $1)", {a.id + "/"}) == "0"; },
                 "arquivos removidos");
    // Finished work must also leave the queue, so none of the four targets, one folder and three
    // logins, may still have its entry.
    for (const std::string& alvo : {a.id, a.admin.authUserId, a.employees[0].authUserId, c.employees[0].authUserId})
        EXPECT_FALSE(fila(alvo)) << alvo;

    // B: every row, both logins and its file as they were.
    EXPECT_EQ(linhasDaEmpresa(b.id), antes);
    EXPECT_TRUE(loginExiste(b.admin));
    EXPECT_TRUE(loginExiste(b.employees[0]));
    EXPECT_EQ(contar("storage.objects where starts_with(name, $1)", {b.id + "/"}), "1");
}

// After an account deletion no row in any table names the person: the test searches every text and JSON
// column of the database's schemas for the e-mail, the name and the phone.
TEST(ExclusaoConta, NoRowNamesThePersonAfterTheAccountDeletion)
{
    // The random tag makes the name, and the phone derived from it, particular to this run, so
    // that a match in the search below points to this person and not to rows of other tests.
    const std::string tag = vt::sqlAsSuperuser("select upper(substr(md5(random()::text), 1, 10)) as t")[0]["t"];
    const std::string nome = "TITULAR " + tag;
    const auto c = vt::createCompany({.employees = {{.perfil = "TECNICO", .nome = nome}}});
    const auto& func = c.employees[0];
    // The phone is built from a hash of the tag; the remainder of the division by 100000000 adds
    // at most eight digits to the fixed beginning.
    const std::string telefone = "(11) 9" + std::to_string(std::hash<std::string>{}(tag) % 100000000);
    vt::sqlAsSuperuser("update empresa_usuarios set telefone = $2 where id = $1", {func.empresaUsuarioId, telefone});
    vt::sqlAsSuperuser("update empresas set responsavel_nome = $2, responsavel_telefone = $3 where id = $1",
                       {c.id, nome, telefone});
    // Nothing in this row refers to the person by id: only his name, phone and e-mail tie it to
    // him, so the deletion has to find it by those values.
    vt::sqlAsSuperuser("insert into solicitacoes_acesso (nome, empresa, telefone, email, canal_senha, tipo_solicitacao)"
                       " values ($1, 'OUTRA', $2, $3, 'EMAIL', 'EMPRESA_EXISTENTE')",
                       {nome, telefone, func.email});
    // A password request (with the administrators' notice naming him) and a notice to him.
    vt::sqlAsSuperuser("select public.registrar_solicitacao_senha($1, $2)", {func.email, "teste-" + func.email});
    vt::sqlAsSuperuser("insert into notificacoes_usuarios (empresa_id, destinatario_id, titulo, mensagem)"
                       " values ($1, $2, 'Aviso', 'Para voce')",
                       {c.id, func.empresaUsuarioId});
    // The phone stands inside the private note, which is to be deleted. The shared note has to
    // survive the search below, so its text names nobody.
    vt::sqlAsSuperuser("insert into anotacoes (empresa_id, autor_id, titulo, conteudo, compartilhada) values"
                       " ($1, $2, 'PRIVADA', $3, false), ($1, $2, 'DA EQUIPE', 'trocar filtro', true)",
                       {c.id, func.empresaUsuarioId, "ligar " + telefone});
    // Name and phone stand in the middle of a sentence here, and the administrator's answer
    // repeats the name. Clearing only columns that equal the person's data would miss both, yet
    // the request itself must remain.
    const auto pedidoNovo = vt::sqlAsUser(func.authUserId,
                                          "insert into solicitacoes_titulares (tipo, descricao) values ('CORRECAO', $1)"
                                          " returning id::text",
                                          {"Sou " + nome + ", meu telefone e " + telefone});
    ASSERT_TRUE(pedidoNovo.ok) << pedidoNovo.message;
    const std::string pedido = pedidoNovo.rows[0]["id"];
    ASSERT_TRUE(vt::sqlAsUser(c.admin.authUserId,
                              "update solicitacoes_titulares set status = 'EM_ANALISE', resposta = $2 where id = $1",
                              {pedido, "Ola " + nome})
                    .ok);
    const std::string id = agendar(func);
    ASSERT_FALSE(id.empty());
    // Checks that the outbox really holds a message about him before the deletion; without it the
    // search would prove nothing about that table.
    EXPECT_EQ(contar("emails_saida where solicitacao_id = $1", {id}), "1");

    vencer(id);
    // The wait is for the login and not just the request, since auth.users is among the tables
    // searched and would still hold the e-mail.
    processarAte([&] { return !loginExiste(func); }, "conta excluida");

    // The columns searched: every text and JSON column of these schemas (the list grows with the schema).
    const json colunas = vt::sqlAsSuperuser(
        "select format('%I.%I', c.table_schema, c.table_name) as tabela, format('%I', c.column_name) as coluna"
        " from information_schema.columns c join information_schema.tables t"
        " on t.table_schema = c.table_schema and t.table_name = c.table_name and t.table_type = 'BASE TABLE'"
        " where c.table_schema in ('public', 'auth', 'storage', 'jobs')"
        " and c.data_type in ('text', 'character varying', 'character', 'json', 'jsonb')"
        " order by 1, 2");
    std::set<std::string> buscadas;
    std::string sql;
    for (const auto& linha : colunas) {
        const std::string t = linha["tabela"], col = linha["coluna"];
        buscadas.insert(t + "." + col);
        // Each branch returns its column's name once per matching row, so a failure prints where
        // the data was found. E-mail and name are compared in lower case, the phone as it is.
        // strpos takes its argument literally, whereas like would treat an underscore in an
        // address as a wildcard.
        sql += (sql.empty() ? "" : " union all ") + std::string("select '") + t + "." + col + "' as coluna from " + t +
               " where strpos(lower(" + col + "::text), lower($1)) > 0 or strpos(lower(" + col +
               "::text), lower($2)) > 0 or strpos(" + col + "::text, $3) > 0";
    }
    // An empty result would also come from a search that skipped the right columns. This list
    // names the ones that were filled above, or could hold the data, and fails if one of them is
    // not searched, for instance after being renamed.
    for (const char* esperada :
         {"public.emails_saida.destinatario", "public.emails_saida.texto", "public.solicitacoes_titulares.descricao",
          "public.solicitacoes_titulares.resposta", "public.notificacoes_usuarios.mensagem",
          "public.notificacoes_usuarios.dados", "public.solicitacoes_senha_funcionario.email",
          "public.solicitacoes_acesso.nome", "public.solicitacoes_acesso.email", "public.solicitacoes_acesso.telefone",
          "public.empresa_usuarios.nome", "public.empresa_usuarios.email", "public.empresa_usuarios.telefone",
          "public.empresas.responsavel_nome", "public.empresas.responsavel_telefone", "public.anotacoes.conteudo",
          "auth.users.email", "jobs.http_queue.corpo"})
        EXPECT_TRUE(buscadas.count(esperada)) << esperada;
    const json achadas = vt::sqlAsSuperuser(sql, {func.email, nome, telefone});
    EXPECT_TRUE(achadas.empty()) << achadas.dump();

    // What stays is the company's record, without him: his request (protocol and type), his shared note.
    EXPECT_EQ(contar("solicitacoes_titulares where id = $1", {pedido}), "1");
    // Of the two notes one is left, still linked to its author's row, which keeps its id and is
    // only anonymised.
    EXPECT_EQ(contar("anotacoes where autor_id = $1", {func.empresaUsuarioId}), "1");
    EXPECT_EQ(contar("empresa_usuarios where id = $1 and nome = 'USUÁRIO EXCLUÍDO'", {func.empresaUsuarioId}), "1");
}

// A temporary password alone schedules and cancels nothing: neither the administrator's (the company's
// closure) nor an employee's, until the first-access change is done.
TEST(ExclusaoConta, AUserWhoOwesTheFirstAccessChangeIsRefused)
{
    // The second employee is created with the defaults and owes no password change, so he can
    // schedule a deletion in the second half of the test.
    const auto c = vt::createCompany(
        {.adminDeveAlterarSenha = true, .employees = {{.perfil = "TECNICO", .deveAlterarSenha = true}, {}}});
    for (const vt::TestUser* u : {&c.admin, &c.employees[0]}) {
        SCOPED_TRACE(u->perfil);
        const auto r = chamar("solicitar-exclusao-conta", u->signIn());
        EXPECT_EQ(r.status, 409) << r.body;
        // The search text stops in the middle of the word, so the check does not depend on the
        // ending or the rest of the sentence.
        EXPECT_NE(r.json.value("error", std::string()).find("senha tempor"), std::string::npos) << r.body;
    }
    // Both refusals must come before anything is written: no request of the company exists, not
    // even a cancelled one.
    EXPECT_EQ(contar("solicitacoes_titulares where empresa_id = $1", {c.id}), "0");

    // A password reset after scheduling: the pending change blocks the cancellation too.
    const auto& outro = c.employees[1];
    // The deletion is scheduled while he owes nothing, and only then is the flag set. He can still
    // sign in to get a token for the cancellation, so the 409 comes from the function itself.
    const std::string id = agendar(outro);
    ASSERT_FALSE(id.empty());
    vt::sqlAsSuperuser("update empresa_usuarios set deve_alterar_senha = true where id = $1", {outro.empresaUsuarioId});
    const auto r = chamar("cancelar-exclusao-conta", outro.signIn(), {{"solicitacao_id", id}});
    EXPECT_EQ(r.status, 409) << r.body;
    EXPECT_TRUE(solicitacao(id)["cancelada"].is_null());
}

} // namespace
