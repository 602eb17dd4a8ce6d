// Requests, acceptances and the deletion service against the test backend: who reads and answers which
// requests, acceptances of the versions in force, and account and company deletion from scheduling (with its
// e-mail caught by the fake relay) through cancelling to the hourly processing.
#include "company_factory.h"
#include "http_client.h"
#include "test_env.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

using nlohmann::json;

namespace {

vt::HttpResponse chamar(const std::string& funcao, const std::string& token, const json& corpo = json::object())
{
    vt::Http http;
    return http.post("/functions/v1/" + funcao, corpo, vt::userHeaders(token));
}

vt::HttpResponse processar()
{
    vt::Http http;
    return http.post("/functions/v1/processar-exclusoes", json::object(), vt::serviceHeaders());
}

json mensagensPara(const std::string& email)
{
    std::string to;
    for (unsigned char ch : email) {
        if (std::isalnum(ch) || ch == '.' || ch == '-' || ch == '_') {
            to += char(ch);
        } else {
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02X", ch);
            to += buf;
        }
    }
    httplib::Client fake(vt::fakeServicesUrl());
    auto r = fake.Get(("/email/mensagens?to=" + to).c_str());
    return r && r->status == 200 ? json::parse(r->body) : json::array();
}

json solicitacao(const std::string& id)
{
    return vt::sqlAsSuperuser("select status, exclusao_escopo, exclusao_cancelada_em::text as cancelada,"
                              " exclusao_processada_em::text as processada, solicitante_auth_user_id::text as autor"
                              " from solicitacoes_titulares where id = $1",
                              {id})[0];
}

void vencer(const std::string& id)
{
    vt::sqlAsSuperuser("update solicitacoes_titulares set exclusao_agendada_em = now() - interval '1 minute'"
                       " where id = $1",
                       {id});
}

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
    const auto r = vt::sqlAsUser(func.authUserId,
                                 "insert into solicitacoes_titulares (empresa_id, solicitante_auth_user_id,"
                                 " solicitante_empresa_usuario_id, tipo, descricao) values ($1, $2, $3, 'ACESSO',"
                                 " '  quero meus dados  ') returning id::text, protocolo, status, descricao",
                                 {c.id, func.authUserId, func.empresaUsuarioId});
    ASSERT_TRUE(r.ok) << r.message;
    const std::string id = r.rows[0]["id"];
    EXPECT_EQ(r.rows[0]["status"], "RECEBIDA");
    EXPECT_EQ(r.rows[0]["descricao"], "quero meus dados");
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
    for (const auto& x : recusas) {
        SCOPED_TRACE(x.caso);
        EXPECT_FALSE(vt::sqlAsUser(func.authUserId, x.sql, x.params).ok);
    }

    auto contar = [&](const vt::TestUser& u) {
        return vt::sqlAsUser(u.authUserId,
                             "select count(*)::text as n from solicitacoes_titulares where empresa_id = $1", {c.id})
            .rows[0]["n"]
            .get<std::string>();
    };
    EXPECT_EQ(contar(func), "1");
    EXPECT_EQ(contar(colega), "0");
    EXPECT_EQ(contar(c.admin), "1");
    EXPECT_EQ(contar(vt::createCompany().admin), "0");

    // The requester cannot answer; the administrator can, and who and when come from the session.
    EXPECT_EQ(
        vt::sqlAsUser(func.authUserId, "update solicitacoes_titulares set status = 'CONCLUIDA' where id = $1", {id})
            .affected,
        0);
    auto resp = vt::sqlAsUser(c.admin.authUserId,
                              "update solicitacoes_titulares set status = 'CONCLUIDA', resposta = '  ', "
                              "responsavel_auth_user_id = $2 where id = $1 returning resposta, "
                              "responsavel_auth_user_id::text as resp, (respondida_em is not null)::text as quando",
                              {id, func.authUserId});
    ASSERT_TRUE(resp.ok) << resp.message;
    EXPECT_TRUE(resp.rows[0]["resposta"].is_null());
    EXPECT_EQ(resp.rows[0]["resp"], c.admin.authUserId);
    EXPECT_EQ(resp.rows[0]["quando"], "true");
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
    EXPECT_EQ(repetido.sqlstate, "23505") << repetido.message;
    // Not on behalf of someone else, nor of a version out of force.
    EXPECT_EQ(vt::sqlAsUser(c.admin.authUserId, aceite, {termos, func.authUserId, c.id}).sqlstate, "42501");
    const std::string velho = vt::sqlAsSuperuser(
        "insert into documentos_legais (tipo, titulo, conteudo, versao, vigente) values ('TESTE_' ||"
        " upper(substr(md5(random()::text), 1, 8)), 'Velho', 'x', 1, false) returning id::text")[0]["id"];
    EXPECT_EQ(vt::sqlAsUser(c.admin.authUserId, aceite, {velho, c.admin.authUserId, c.id}).sqlstate, "42501");
    vt::sqlAsSuperuser("delete from documentos_legais where id = $1", {velho});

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
    ASSERT_EQ(emails.size(), 1u) << emails.dump();
    EXPECT_NE(emails[0]["text"].get<std::string>().find(r1.json["protocolo"].get<std::string>()), std::string::npos);

    // Asked again: the same row and date, no second e-mail.
    const auto r2 = chamar("solicitar-exclusao-conta", token);
    ASSERT_EQ(r2.status, 200) << r2.body;
    EXPECT_EQ(r2.json["solicitacao_id"], id);
    EXPECT_EQ(r2.json["exclusao_agendada_em"], r1.json["exclusao_agendada_em"]);
    EXPECT_EQ(mensagensPara(func.email).size(), 1u);

    // A colleague, even the administrator, cannot cancel someone's account deletion.
    for (const vt::TestUser* outro : {&estranho, &c.admin}) {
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
    EXPECT_EQ(chamar("cancelar-exclusao-conta", token, {{"solicitacao_id", id2}}).status, 409);
    p = processar();
    ASSERT_EQ(p.status, 200) << p.body;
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
    EXPECT_EQ(eu["email"].get<std::string>().find(func.email), std::string::npos);
    EXPECT_EQ(vt::sqlAsSuperuser("select string_agg(titulo, ',') as t from anotacoes where autor_id = $1",
                                 {func.empresaUsuarioId})[0]["t"],
              "DA EQUIPE");
    // Processing again changes nothing: it ran once.
    const std::string quando = s["processada"];
    p = processar();
    EXPECT_EQ(p.status, 200) << p.body;
    EXPECT_EQ(solicitacao(id2)["processada"], quando);
    EXPECT_EQ(vt::sqlAsSuperuser("select count(*)::text as n from empresas where id = $1", {c.id})[0]["n"], "1");
}

TEST(ExclusaoConta, CompanyClosureByTheAdministratorTakesTheCompanyItsFilesAndLogins)
{
    const auto c = vt::createCompany({.employees = {{.perfil = "TECNICO"}}});
    const std::string token = c.admin.signIn();
    // A file of the company in storage, straight in the catalogue as the storage API keeps it.
    vt::Http http;
    const auto up = http.send("POST", "/storage/v1/object/fotos-operacao/" + c.id + "/ORDEM_SERVICO/x/a.png",
                              std::string("\x89PNG\r\n\x1a\n0000", 12), "image/png", vt::serviceHeaders());
    ASSERT_TRUE(up.status == 200 || up.status == 201) << up.body;

    const auto r = chamar("solicitar-exclusao-conta", token);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.json["exclusao_escopo"], "EMPRESA");
    const std::string id = r.json["solicitacao_id"];
    // The employee sees no company closure of his own to cancel.
    EXPECT_EQ(chamar("cancelar-exclusao-conta", c.employees[0].signIn(), {{"solicitacao_id", id}}).status, 404);

    vencer(id);
    const auto p = processar();
    ASSERT_EQ(p.status, 200) << p.body;
    EXPECT_EQ(vt::sqlAsSuperuser("select count(*)::text as n from empresas where id = $1", {c.id})[0]["n"], "0");
    EXPECT_EQ(vt::sqlAsSuperuser("select count(*)::text as n from auth.users where id = any($1::uuid[])",
                                 {"{" + c.admin.authUserId + "," + c.employees[0].authUserId + "}"})[0]["n"],
              "0");
    EXPECT_EQ(vt::sqlAsSuperuser("select count(*)::text as n from storage.objects where starts_with(name, $1)",
                                 {c.id + "/"})[0]["n"],
              "0");
}

TEST(ExclusaoConta, RelayRefusalLeavesEmailUnsentAndOnlyTheServiceKeyProcesses)
{
    const auto c = vt::createCompany({.employees = {{.perfil = "TECNICO"}}});
    const std::string token = c.employees[0].signIn();
    const std::string recusa = "recusa-" + c.employees[0].email;
    vt::sqlAsSuperuser("update auth.users set email = $2 where id = $1", {c.employees[0].authUserId, recusa});
    const auto r = chamar("solicitar-exclusao-conta", token);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.json["email_enviado"], false);
    EXPECT_EQ(vt::sqlAsSuperuser("select (enviado_em is null and erro is not null)::text as pendente from emails_saida"
                                 " where solicitacao_id = $1",
                                 {r.json["solicitacao_id"].get<std::string>()})[0]["pendente"],
              "true");

    EXPECT_EQ(chamar("processar-exclusoes", c.admin.signIn()).status, 403);
    // The hourly job queues one call only when something is due.
    vt::sqlAsSuperuser("delete from jobs.http_queue where funcao = 'processar-exclusoes' and concluido_em is null");
    vencer(r.json["solicitacao_id"]);
    EXPECT_EQ(vt::sqlAsSuperuser("select jobs.processar_exclusoes()::text as n")[0]["n"], "1");
    EXPECT_EQ(vt::sqlAsSuperuser("select schedule from cron.job where jobname = 'processar-exclusoes'")[0]["schedule"],
              "7 * * * *");
}

} // namespace
