// Recurring contracts in the backend: the processing at fixed dates (charges, renewal, readjustment, overdue
// alerts), its lock and its job, the visit schedule, and who may do what. Statements run as the API role of
// each login; the inner functions, which take the day, are called as the database owner.
#include "company_factory.h"
#include "sql_value.h"
#include "test_env.h"

#include "pg.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

using nlohmann::json;

namespace {

using vt::SqlResult;

class ContratosBackend : public testing::Test
{
protected:
    void SetUp() override
    {
        empresa = vt::createCompany({.employees = {{.permissoes = {"contratos"}}, {.permissoes = {}}}});
        admin = empresa.admin.authUserId;
        cliente = vt::sqlValue(
            "insert into public.clientes (empresa_id, nome) values ($1, 'CLIENTE CONTRATO') returning id::text",
            {empresa.id});
    }

    struct Contrato
    {
        std::string periodicidade = "MENSAL";
        std::string inicio;
        int dia = 10;
        std::string fim; // empty: none
        bool renovacao = false;
        std::string valor = "100.00";
        std::string reajuste;        // percent, empty: none
        std::string proximoReajuste; // empty: none
        std::string status = "ATIVO";
    };

    std::string criar(const Contrato& c) const
    {
        return vt::sqlValue(
            "insert into public.contratos (empresa_id, cliente_id, titulo, status, periodicidade, data_inicio,"
            " data_fim, dia_vencimento, valor_recorrente, renovacao_automatica, percentual_reajuste, proximo_reajuste)"
            " values ($1, $2, 'MANUTENCAO MENSAL', $3, $4, $5::date, nullif($6, '')::date, $7::integer, $8::numeric,"
            " $9::boolean, nullif($10, '')::numeric, nullif($11, '')::date) returning id::text",
            {empresa.id, cliente, c.status, c.periodicidade, c.inicio, c.fim, std::to_string(c.dia), c.valor,
             c.renovacao ? "true" : "false", c.reajuste, c.proximoReajuste});
    }

    json processar(const std::string& hoje) const
    {
        return json::parse(vt::sqlValue("select public.contratos_processar($1, $2::date)::text", {empresa.id, hoje}));
    }

    json cobrancas(const std::string& contrato) const
    {
        return vt::sqlAsSuperuser("select competencia, vencimento::text, descricao, valor_total::text, status,"
                                  " valor_recebido::text, ativo::text, conta_id, cliente_id::text"
                                  " from public.contas_receber where contrato_id = $1 order by competencia",
                                  {contrato});
    }

    std::string numero(const std::string& contrato) const
    {
        return vt::sqlValue("select numero::text from public.contratos where id = $1", {contrato});
    }

    // A visit schedule saved as the screen does (an upsert on contrato_id) by the administrator.
    SqlResult programar(const std::string& contrato, const json& campos = json::object()) const
    {
        json row{{"empresa_id", empresa.id},
                 {"contrato_id", contrato},
                 {"tecnico_id", empresa.admin.empresaUsuarioId},
                 {"periodicidade", "SEMANAL"},
                 {"proxima_visita", vt::sqlValue("select public.hoje_local()::text")},
                 {"hora_inicio", "08:00"},
                 {"duracao_minutos", 60},
                 {"descricao", "VISITA PREVENTIVA"},
                 {"ativo", true}};
        row.update(campos);
        return vt::sqlAsUser(
            admin,
            "insert into public.contrato_agenda_config (empresa_id, contrato_id, tecnico_id, servico_id, periodicidade,"
            " proxima_visita, hora_inicio, duracao_minutos, descricao, ativo)"
            " select empresa_id, contrato_id, tecnico_id, servico_id, periodicidade, proxima_visita, hora_inicio,"
            " duracao_minutos, descricao, ativo from jsonb_populate_record(null::public.contrato_agenda_config, "
            "$1::jsonb)"
            " on conflict (contrato_id) do update set tecnico_id = excluded.tecnico_id,"
            " servico_id = excluded.servico_id, periodicidade = excluded.periodicidade,"
            " proxima_visita = excluded.proxima_visita, hora_inicio = excluded.hora_inicio,"
            " duracao_minutos = excluded.duracao_minutos, descricao = excluded.descricao, ativo = excluded.ativo",
            {row.dump()});
    }

    SqlResult gerar(const std::string& user, const std::string& contrato) const
    {
        return vt::sqlAsUser(user, "select public.gerar_visitas_contrato($1::uuid)::text as n", {contrato});
    }

    json visitas(const std::string& contrato, const std::string& status = "ABERTO") const
    {
        return vt::sqlAsSuperuser(
            "select data_agendada::text as dia, hora_inicio::text, hora_fim::text, duracao_minutos::text,"
            " titulo, tecnico_id::text, cliente_id::text from public.agendamentos"
            " where contrato_id = $1 and status = $2 order by data_agendada",
            {contrato, status});
    }

    // A contract's open visit of that day saved as the agenda's form saves it (the whole appointment, with the
    // changes), with its reminder when given.
    void salvarNaAgenda(const std::string& contrato, const std::string& dia, const json& mudancas,
                        const json& lembrete = nullptr) const
    {
        const json v = vt::sqlAsSuperuser(
            "select id::text, cliente_id::text, tecnico_id::text, servico_id::text, descricao, data_agendada::text,"
            " hora_inicio::text, hora_fim::text, status, endereco_atendimento, cidade_atendimento, observacao_interna"
            " from public.agendamentos where contrato_id = $1 and data_agendada = $2::date and status = 'ABERTO'",
            {contrato, dia});
        ASSERT_EQ(v.size(), 1u) << dia;
        json linha = v[0];
        linha.update(mudancas);
        const SqlResult r = vt::sqlAsUser(admin, "select public.salvar_agendamento($1::jsonb, $2::jsonb) is not null",
                                          {linha.dump(), lembrete.dump()});
        ASSERT_TRUE(r.ok) << r.message;
    }

    static std::string hoje() { return vt::sqlValue("select public.hoje_local()::text"); }
    static std::string hojeMais(int dias)
    {
        return vt::sqlValue("select (public.hoje_local() + $1::integer)::text", {std::to_string(dias)});
    }

    vt::TestCompany empresa;
    std::string admin;
    std::string cliente;
};

// The period holds today; its charge is due on the first billing day from its start; a period after the end
// makes none, unless the contract renews, which moves the end on by years.
TEST_F(ContratosBackend, ChargeOfTheCurrentPeriodAtFixedDates)
{
    struct Caso
    {
        Contrato contrato;
        std::string hoje;
        std::string competencia; // empty: no charge
        std::string vencimento;
        std::string fimDepois;
    };
    const Caso casos[] = {
        {{.periodicidade = "MENSAL", .inicio = "2027-03-10", .dia = 15}, "2027-03-12", "2027-03", "2027-03-15", ""},
        {{.periodicidade = "MENSAL", .inicio = "2027-03-20", .dia = 5}, "2027-05-02", "2027-04", "2027-05-05", ""},
        {{.periodicidade = "BIMESTRAL", .inicio = "2027-01-31", .dia = 10}, "2027-04-15", "2027-03", "2027-04-10", ""},
        {{.periodicidade = "ANUAL", .inicio = "2026-06-01", .dia = 10, .fim = "2026-12-31", .renovacao = true},
         "2027-06-05",
         "2027-06",
         "2027-06-10",
         "2027-12-31"},
        {{.periodicidade = "ANUAL", .inicio = "2026-06-01", .dia = 10, .fim = "2026-12-31", .renovacao = false},
         "2027-06-05",
         "",
         "",
         "2026-12-31"},
        {{.periodicidade = "TRIMESTRAL", .inicio = "2027-01-05", .dia = 1, .fim = "2027-04-04"},
         "2027-04-20",
         "",
         "",
         "2027-04-04"},
        {{.periodicidade = "SEMESTRAL", .inicio = "2027-01-05", .dia = 20}, "2027-07-04", "2027-01", "2027-01-20", ""},
        {{.periodicidade = "MENSAL", .inicio = "2027-03-10", .dia = 15}, "2027-03-09", "", "", ""},
        // The billing day on the period's first day is due that day; the last day in force still opens a period.
        {{.periodicidade = "MENSAL", .inicio = "2027-03-10", .dia = 10}, "2027-03-12", "2027-03", "2027-03-10", ""},
        {{.periodicidade = "MENSAL", .inicio = "2027-01-05", .dia = 5, .fim = "2027-04-05"},
         "2027-04-20",
         "2027-04",
         "2027-04-05",
         "2027-04-05"},
        // Renewed to an end that falls today: in force through today, not a year more.
        {{.periodicidade = "ANUAL", .inicio = "2026-06-01", .dia = 10, .fim = "2026-12-31", .renovacao = true},
         "2027-12-31",
         "2027-06",
         "2027-06-10",
         "2027-12-31"},
        // Only an active contract is charged.
        {{.periodicidade = "MENSAL", .inicio = "2027-03-10", .dia = 15, .status = "SUSPENSO"},
         "2027-03-12",
         "",
         "",
         ""},
        {{.periodicidade = "MENSAL", .inicio = "2027-03-10", .dia = 15, .status = "AGUARDANDO_ASSINATURA"},
         "2027-03-12",
         "",
         "",
         ""},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.contrato.periodicidade + " " + c.contrato.inicio + " hoje " + c.hoje);
        const std::string id = criar(c.contrato);
        processar(c.hoje);
        const json rows = cobrancas(id);
        if (c.competencia.empty()) {
            EXPECT_TRUE(rows.empty()) << rows.dump();
        } else {
            ASSERT_EQ(rows.size(), 1u) << rows.dump();
            EXPECT_EQ(rows[0]["competencia"], c.competencia);
            EXPECT_EQ(rows[0]["vencimento"], c.vencimento);
            const std::string mes = c.competencia.substr(5, 2) + "/" + c.competencia.substr(0, 4);
            EXPECT_EQ(rows[0]["descricao"], "Contrato " + numero(id) + " - " + mes);
            EXPECT_EQ(rows[0]["valor_total"], "100.00");
            EXPECT_EQ(rows[0]["valor_recebido"], "0.00");
            EXPECT_EQ(rows[0]["status"], "PENDENTE");
            EXPECT_EQ(rows[0]["ativo"], "true");
            EXPECT_TRUE(rows[0]["conta_id"].is_null());
            EXPECT_EQ(rows[0]["cliente_id"], cliente);
        }
        EXPECT_EQ(vt::sqlValue("select coalesce(data_fim::text, '') from public.contratos where id = $1", {id}),
                  c.fimDepois);
        // Processing again the same day changes nothing.
        processar(c.hoje);
        EXPECT_EQ(cobrancas(id), rows);
    }
}

// The yearly readjustment in cents, one calendar year on (29 February gives 28 February), charged in the
// period it falls in, once.
TEST_F(ContratosBackend, ReadjustmentAcrossTheLeapDay)
{
    const std::string id = criar({.periodicidade = "MENSAL",
                                  .inicio = "2027-02-28",
                                  .dia = 28,
                                  .valor = "33.33",
                                  .reajuste = "5",
                                  .proximoReajuste = "2028-02-29"});
    EXPECT_EQ(processar("2028-02-28")["reajustes"], 0);
    EXPECT_EQ(processar("2028-02-29")["reajustes"], 1);
    EXPECT_EQ(processar("2028-02-29")["reajustes"], 0);
    const json c = vt::sqlAsSuperuser(
        "select valor_recorrente::text, proximo_reajuste::text from public.contratos where id = $1", {id});
    EXPECT_EQ(c[0]["valor_recorrente"], "35.00"); // 34.9965
    EXPECT_EQ(c[0]["proximo_reajuste"], "2029-02-28");
    const json rows = cobrancas(id);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["valor_total"], "33.33"); // the February charge was made the day before
    processar("2028-03-28");
    EXPECT_EQ(cobrancas(id).back()["valor_total"], "35.00");
}

// One alert per overdue charge, kept when the charge turns "VENCIDO"; none for a paid one.
TEST_F(ContratosBackend, OverdueChargeAlertsOnce)
{
    const std::string id = criar({.inicio = "2027-03-01", .dia = 10});
    EXPECT_EQ(processar("2027-03-10"), json::parse(R"({"cobrancas":1,"visitas":0,"reajustes":0,"alertas":0})"));
    EXPECT_EQ(processar("2027-03-11")["alertas"], 1);
    vt::sqlAsSuperuser("update public.contas_receber set status = 'VENCIDO' where contrato_id = $1", {id});
    EXPECT_EQ(processar("2027-03-12")["alertas"], 0);
    const json alertas = vt::sqlAsSuperuser(
        "select tipo, mensagem, resolvido::text from public.contrato_alertas where contrato_id = $1", {id});
    ASSERT_EQ(alertas.size(), 1u);
    EXPECT_EQ(alertas[0]["tipo"], "COBRANCA_ATRASADA");
    EXPECT_NE(alertas[0]["mensagem"].get<std::string>().find("10/03/2027"), std::string::npos);
    // The next period's charge, paid, raises none.
    processar("2027-04-01");
    vt::sqlAsSuperuser("update public.contas_receber set status = 'RECEBIDO' where contrato_id = $1"
                       " and competencia = '2027-04'",
                       {id});
    EXPECT_EQ(processar("2027-04-20")["alertas"], 0);
    // Nor does one taken out of the receivables.
    processar("2027-05-01");
    vt::sqlAsSuperuser("update public.contas_receber set ativo = false where contrato_id = $1"
                       " and competencia = '2027-05'",
                       {id});
    EXPECT_EQ(processar("2027-05-20")["alertas"], 0);
    // The user resolves it; the API writes only that column.
    const std::string alerta =
        vt::sqlValue("select id::text from public.contrato_alertas where contrato_id = $1", {id});
    EXPECT_EQ(
        vt::sqlAsUser(admin, "update public.contrato_alertas set resolvido = true where id = $1", {alerta}).affected,
        1);
    EXPECT_EQ(
        vt::sqlAsUser(admin, "update public.contrato_alertas set mensagem = 'x' where id = $1", {alerta}).sqlstate,
        "42501");
}

// The RPC: today in the company's zone, the caller's company only, a busy company answered at once.
TEST_F(ContratosBackend, ProcessingRpcRightsLockAndAnswer)
{
    const std::string id = criar({.inicio = hoje(), .dia = 10});
    const std::string sql = "select public.processar_contratos_recorrentes($1::uuid) as r";
    const SqlResult primeira = vt::sqlAsUser(admin, sql, {empresa.id});
    ASSERT_TRUE(primeira.ok) << primeira.message;
    EXPECT_EQ(primeira.rows[0]["r"], "1 cobranca, 0 visitas, 0 reajustes, 0 alertas");
    EXPECT_EQ(vt::sqlAsUser(admin, sql, {empresa.id}).rows[0]["r"], "0 cobrancas, 0 visitas, 0 reajustes, 0 alertas");
    EXPECT_EQ(cobrancas(id).size(), 1u);
    EXPECT_TRUE(vt::sqlAsUser(empresa.employees[0].authUserId, sql, {empresa.id}).ok);

    const auto outra = vt::createCompany();
    for (const auto& [user, alvo] :
         {std::pair{empresa.employees[1].authUserId, empresa.id}, std::pair{outra.admin.authUserId, empresa.id},
          std::pair{std::string(), empresa.id}}) {
        const SqlResult r = vt::sqlAsUser(user, sql, {alvo});
        EXPECT_FALSE(r.ok);
        if (!user.empty()) {
            EXPECT_EQ(r.sqlstate, "42501");
            EXPECT_NE(r.message.find("Acesso negado"), std::string::npos) << r.message;
        }
    }

    // Another run holding the company's lock: the call answers at once and writes nothing.
    const std::string id2 = criar({.inicio = hoje(), .dia = 10});
    vb::PgConn dono(vt::TestEnv::get().superuserConninfo);
    dono.execScript("begin");
    dono.exec("select pg_advisory_xact_lock(hashtextextended('contratos_processar:' || $1, 0))", {empresa.id});
    const auto antes = std::chrono::steady_clock::now();
    const SqlResult ocupada = vt::sqlAsUser(admin, sql, {empresa.id});
    const auto espera = std::chrono::steady_clock::now() - antes;
    dono.execScript("rollback");
    ASSERT_TRUE(ocupada.ok) << ocupada.message;
    EXPECT_EQ(ocupada.rows[0]["r"], "Processamento ja em andamento.");
    EXPECT_LT(espera, std::chrono::seconds(10)); // it did not wait for the lock
    EXPECT_TRUE(cobrancas(id2).empty());
    EXPECT_EQ(vt::sqlAsUser(admin, sql, {empresa.id}).rows[0]["r"], "1 cobranca, 0 visitas, 0 reajustes, 0 alertas");
}

// A business day follows the company's zone: with a zone where the local date differs from the UTC one, the
// processing counts the local day.
TEST_F(ContratosBackend, TodayIsTheCompanysDay)
{
    const int horaUtc = std::stoi(vt::sqlValue("select extract(hour from now() at time zone 'UTC')::integer::text"));
    // Etc/GMT+N is N hours behind UTC: before noon UTC the local day is yesterday, after it tomorrow.
    const std::string zona = horaUtc < 12 ? "Etc/GMT+" + std::to_string(horaUtc + 1)
                                          : "Etc/GMT-" + std::to_string(std::min(24 - horaUtc, 14));
    const std::string diaLocal = vt::sqlValue("select (now() at time zone $1)::date::text", {zona});
    const std::string diaUtc = vt::sqlValue("select (now() at time zone 'UTC')::date::text");
    ASSERT_NE(diaLocal, diaUtc);
    // Starts on the later of the two days: made only when that day is today.
    const std::string inicio = std::max(diaLocal, diaUtc);
    const std::string id = criar({.inicio = inicio, .dia = 1});
    const SqlResult r = vt::sqlAsUser(
        admin, "select set_config('app.fuso_horario', $2, true), public.processar_contratos_recorrentes($1::uuid) as r",
        {empresa.id, zona});
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(cobrancas(id).size(), diaLocal == inicio ? 1u : 0u) << zona;
}

// The daily job: scheduled, and a direct call processes the company once that day.
TEST_F(ContratosBackend, DailyJob)
{
    const json job = vt::sqlAsSuperuser("select schedule, command from cron.job where jobname = 'processar-contratos'");
    ASSERT_EQ(job.size(), 1u);
    EXPECT_EQ(job[0]["command"], "select jobs.processar_contratos()");
    const std::string id = criar({.inicio = hoje(), .dia = 10});
    // Other tests' companies may come first in a batch: call until this one is done or nothing is left.
    for (int i = 0; i < 50 && cobrancas(id).empty(); ++i)
        if (vt::sqlValue("select jobs.processar_contratos()::text") == "0")
            break;
    EXPECT_EQ(cobrancas(id).size(), 1u);
    EXPECT_EQ(vt::sqlValue("select dia::text from jobs.contratos_processados where empresa_id = $1", {empresa.id}),
              hoje());
}

// The API inserts a contract and changes its status; nothing else of it. Another company cannot sign it.
TEST_F(ContratosBackend, ContractWritesAndSignatureOwner)
{
    const SqlResult novo = vt::sqlAsUser(
        empresa.employees[0].authUserId,
        "insert into public.contratos (empresa_id, cliente_id, titulo, status, periodicidade, data_inicio,"
        " dia_vencimento, valor_recorrente) values ($1, $2, 'T', 'RASCUNHO', 'MENSAL', '2027-01-01', 10, 50)"
        " returning id::text, numero::text",
        {empresa.id, cliente});
    ASSERT_TRUE(novo.ok) << novo.message;
    const std::string id = novo.rows[0]["id"];
    EXPECT_EQ(novo.rows[0]["numero"], "1");
    struct Caso
    {
        const char* sql;
        std::string user;
        const char* sqlstate; // empty: one row written
    };
    const Caso casos[] = {
        {"update public.contratos set status = 'ATIVO' where id = $1", admin, ""},
        {"update public.contratos set valor_recorrente = 1 where id = $1", admin, "42501"},
        {"update public.contratos set status = 'SUSPENSO' where id = $1", empresa.employees[1].authUserId, "0"},
        {"update public.contratos set status = 'NOVO' where id = $1", admin, "23514"},
        {"delete from public.contratos where id = $1", admin, "42501"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.sql);
        const SqlResult r = vt::sqlAsUser(c.user, c.sql, {id});
        if (std::string(c.sqlstate).empty()) {
            EXPECT_TRUE(r.ok) << r.message;
            EXPECT_EQ(r.affected, 1);
        } else if (std::string(c.sqlstate) == "0") {
            EXPECT_TRUE(r.ok) << r.message;
            EXPECT_EQ(r.affected, 0);
        } else {
            EXPECT_EQ(r.sqlstate, c.sqlstate) << r.message;
        }
    }
    const SqlResult ruim = vt::sqlAsUser(admin,
                                         "insert into public.contratos (empresa_id, cliente_id, titulo, data_inicio,"
                                         " data_fim, dia_vencimento, valor_recorrente) values ($1, $2, 'T',"
                                         " '2027-01-10', '2027-01-09', 10, 50)",
                                         {empresa.id, cliente});
    EXPECT_EQ(ruim.sqlstate, "23514");

    const auto outra = vt::createCompany();
    const std::string assina = "select public.assinatura_documento_da_empresa('CONTRATO', $1::uuid)::text as r";
    EXPECT_EQ(vt::sqlAsUser(admin, assina, {id}).rows[0]["r"], "true");
    EXPECT_EQ(vt::sqlAsUser(outra.admin.authUserId, assina, {id}).rows[0]["r"], "false");
}

// The schedule's visits: the refusals, 90 days ahead, nothing twice, switched off, a new time, the contract
// leaving "ATIVO".
TEST_F(ContratosBackend, VisitSchedule)
{
    const std::string id = criar({.inicio = hoje(), .dia = 10, .status = "AGUARDANDO_ASSINATURA"});
    ASSERT_TRUE(programar(id).ok);
    SqlResult r = gerar(admin, id);
    EXPECT_NE(r.message.find("Ative o contrato antes"), std::string::npos) << r.message;
    vt::sqlAsSuperuser("update public.contratos set status = 'ATIVO', data_fim = public.hoje_local() + 30"
                       " where id = $1",
                       {id});
    ASSERT_TRUE(programar(id, {{"proxima_visita", hojeMais(31)}}).ok);
    r = gerar(admin, id);
    EXPECT_NE(r.message.find("depois do fim do contrato"), std::string::npos) << r.message;
    for (const std::string& user : {empresa.employees[1].authUserId, vt::createCompany().admin.authUserId}) {
        r = gerar(user, id);
        EXPECT_NE(r.message.find("Acesso negado"), std::string::npos) << r.message;
    }
    // Until the end only; then 90 days ahead.
    ASSERT_TRUE(programar(id).ok);
    EXPECT_EQ(gerar(admin, id).rows[0]["n"], "5"); // days 0, 7, 14, 21, 28
    vt::sqlAsSuperuser("update public.contratos set data_fim = null where id = $1", {id});
    EXPECT_EQ(gerar(admin, id).rows[0]["n"], "8"); // to day 84
    EXPECT_EQ(gerar(admin, id).rows[0]["n"], "0");
    json v = visitas(id);
    ASSERT_EQ(v.size(), 13u);
    EXPECT_EQ(v.front()["dia"], hoje());
    EXPECT_EQ(v.back()["dia"], hojeMais(84));
    EXPECT_EQ(v[0]["hora_inicio"], "08:00:00");
    EXPECT_EQ(v[0]["hora_fim"], "09:00:00");
    EXPECT_EQ(v[0]["duracao_minutos"], "60");
    EXPECT_EQ(v[0]["titulo"], "VISITA PREVENTIVA");
    EXPECT_EQ(v[0]["cliente_id"], cliente);

    // The processing adds nothing either, and activating again makes no second visit a day.
    EXPECT_EQ(processar(hoje())["visitas"], 0);
    ASSERT_TRUE(vt::sqlAsUser(admin, "update public.contratos set status = 'ATIVO' where id = $1", {id}).ok);
    ASSERT_TRUE(vt::sqlAsUser(admin, "select public.processar_contratos_recorrentes($1::uuid)", {empresa.id}).ok);
    EXPECT_EQ(visitas(id).size(), 13u);
    EXPECT_EQ(cobrancas(id).size(), 1u);

    // A new time, one past midnight: the old visits are cancelled, the new ones end the next day.
    ASSERT_TRUE(programar(id, {{"hora_inicio", "23:30"}}).ok);
    EXPECT_EQ(gerar(admin, id).rows[0]["n"], "13");
    v = visitas(id);
    ASSERT_EQ(v.size(), 13u);
    EXPECT_EQ(v[0]["hora_fim"], "00:30:00");
    EXPECT_EQ(v[0]["duracao_minutos"], "60");
    EXPECT_EQ(visitas(id, "CANCELADO").size(), 13u);

    // Switched off: the future visits go, and the answer is 0.
    ASSERT_TRUE(programar(id, {{"hora_inicio", "23:30"}, {"ativo", false}}).ok);
    EXPECT_EQ(gerar(admin, id).rows[0]["n"], "0");
    EXPECT_TRUE(visitas(id).empty());
    ASSERT_TRUE(programar(id, {{"hora_inicio", "23:30"}}).ok);
    EXPECT_EQ(gerar(admin, id).rows[0]["n"], "13");
    // Leaving "ATIVO" cancels them too.
    ASSERT_TRUE(vt::sqlAsUser(admin, "update public.contratos set status = 'SUSPENSO' where id = $1", {id}).ok);
    EXPECT_TRUE(visitas(id).empty());
}

// A run with nothing due answers at once; what becomes due after it is still made: a schedule saved since, a
// next visit left behind, a visit's day gone.
TEST_F(ContratosBackend, RunAfterNothingWasDue)
{
    const std::string id = criar({.inicio = hoje()});
    EXPECT_EQ(processar(hoje())["cobrancas"], 1);
    const json nada{{"cobrancas", 0}, {"visitas", 0}, {"reajustes", 0}, {"alertas", 0}};
    EXPECT_EQ(processar(hoje()), nada);

    ASSERT_TRUE(programar(id).ok);
    EXPECT_EQ(processar(hoje())["visitas"], 13); // weekly, days 0 to 84
    EXPECT_EQ(processar(hoje()), nada);

    vt::sqlAsSuperuser("update public.contrato_agenda_config set proxima_visita = public.hoje_local() - 7"
                       " where contrato_id = $1",
                       {id});
    EXPECT_EQ(processar(hoje()), nada);
    EXPECT_EQ(
        vt::sqlValue("select proxima_visita::text from public.contrato_agenda_config where contrato_id = $1", {id}),
        hoje());

    vt::sqlAsSuperuser("delete from public.agendamentos where contrato_id = $1 and data_agendada = $2::date",
                       {id, hojeMais(42)});
    EXPECT_EQ(processar(hoje())["visitas"], 1);
    EXPECT_EQ(visitas(id).size(), 13u);
    EXPECT_EQ(processar(hoje()), nada);
}

// What the user does to a visit in the agenda stands: a visit cancelled there or moved to another day is not
// made again on its day by the processing, nor by the schedule saved again; what the system itself withdrew
// (the contract suspended) comes back when the contract is active again, but not the one the user cancelled.
TEST_F(ContratosBackend, VisitCancelledOrMovedInTheAgendaStays)
{
    const std::string id = criar({.inicio = hoje()});
    ASSERT_TRUE(programar(id).ok);
    ASSERT_EQ(processar(hoje())["visitas"], 13); // weekly, days 0 to 84

    // Saved as the agenda's form saves it, with the status or the day changed.
    salvarNaAgenda(id, hojeMais(7), {{"status", "CANCELADO"}});
    salvarNaAgenda(id, hojeMais(14), {{"data_agendada", hojeMais(15)}});
    // A visit moved onto the day of another of the contract's visits.
    salvarNaAgenda(id, hojeMais(21), {{"data_agendada", hojeMais(28)}});

    const auto dias = [&] {
        std::vector<std::string> r;
        for (const json& v : visitas(id))
            r.push_back(v["dia"]);
        return r;
    };
    std::vector<std::string> esperados;
    for (int d : {0, 15, 28, 28, 35, 42, 49, 56, 63, 70, 77, 84})
        esperados.push_back(hojeMais(d));
    EXPECT_EQ(dias(), esperados);

    const json nada{{"cobrancas", 0}, {"visitas", 0}, {"reajustes", 0}, {"alertas", 0}};
    EXPECT_EQ(processar(hoje()), nada);
    EXPECT_EQ(
        vt::sqlAsUser(admin, "select public.processar_contratos_recorrentes($1::uuid) as r", {empresa.id}).rows[0]["r"],
        "0 cobrancas, 0 visitas, 0 reajustes, 0 alertas");
    // The schedule saved again as it was keeps the moved visits where the user put them.
    ASSERT_TRUE(programar(id).ok);
    EXPECT_EQ(gerar(admin, id).rows[0]["n"], "0");
    EXPECT_EQ(dias(), esperados);
    EXPECT_EQ(visitas(id, "CANCELADO").size(), 1u);

    // Suspended and active again: every visit the suspension withdrew is made again on its planned day, the one
    // the user cancelled is not.
    ASSERT_TRUE(vt::sqlAsUser(admin, "update public.contratos set status = 'SUSPENSO' where id = $1", {id}).ok);
    EXPECT_TRUE(visitas(id).empty());
    ASSERT_TRUE(vt::sqlAsUser(admin, "update public.contratos set status = 'ATIVO' where id = $1", {id}).ok);
    EXPECT_EQ(processar(hoje())["visitas"], 12);
    esperados.clear();
    for (int d : {0, 14, 21, 28, 35, 42, 49, 56, 63, 70, 77, 84})
        esperados.push_back(hojeMais(d));
    EXPECT_EQ(dias(), esperados);
    EXPECT_EQ(processar(hoje()), nada);

    // A new time replaces the visits on their planned days; the one the user cancelled stays cancelled.
    ASSERT_TRUE(programar(id, {{"hora_inicio", "10:00"}}).ok);
    EXPECT_EQ(gerar(admin, id).rows[0]["n"], "12");
    EXPECT_EQ(dias(), esperados);
    EXPECT_EQ(visitas(id)[0]["hora_inicio"], "10:00:00");
    EXPECT_EQ(processar(hoje()), nada);
}

// A visit edited in place in the agenda (its text, note, reminder or technician) is the user's: the schedule
// saved again as it was leaves it as it is, and a changed schedule remakes only the system's own visits.
TEST_F(ContratosBackend, VisitEditedInPlaceInTheAgendaStays)
{
    const std::string id = criar({.inicio = hoje()});
    ASSERT_TRUE(programar(id).ok);
    ASSERT_EQ(processar(hoje())["visitas"], 13); // weekly, days 0 to 84
    const std::string outroTecnico = empresa.employees.at(0).empresaUsuarioId;
    const auto lembrete = [](const std::string& dia) {
        return json{{"antecedencia_minutos", 30}, {"lembrar_em", dia + "T07:30:00Z"}};
    };
    salvarNaAgenda(id, hojeMais(7), {{"descricao", "TROCAR FILTRO"}, {"observacao_interna", "LEVAR ESCADA"}},
                   lembrete(hojeMais(7)));
    salvarNaAgenda(id, hojeMais(14), {{"tecnico_id", outroTecnico}}, lembrete(hojeMais(14)));
    const auto editadas = [&] {
        return vt::sqlAsSuperuser(
            "select a.data_agendada::text as dia, a.status, coalesce(a.descricao, '') as descricao,"
            " coalesce(a.observacao_interna, '') as nota, a.tecnico_id::text as tecnico, a.hora_inicio::text as hora,"
            " (select count(*) from public.agendamento_lembretes l where l.agendamento_id = a.id)::text as lembretes"
            " from public.agendamentos a where a.contrato_id = $1 and a.data_agendada in ($2::date, $3::date)"
            " order by a.data_agendada",
            {id, hojeMais(7), hojeMais(14)});
    };
    const json antes = editadas();
    ASSERT_EQ(antes.size(), 2u);
    EXPECT_EQ(antes[0]["descricao"], "TROCAR FILTRO");
    EXPECT_EQ(antes[0]["nota"], "LEVAR ESCADA");
    EXPECT_EQ(antes[1]["tecnico"], outroTecnico);

    // "Programar visitas" saved with nothing changed: nothing cancelled, nothing made.
    ASSERT_TRUE(programar(id).ok);
    EXPECT_EQ(gerar(admin, id).rows[0]["n"], "0");
    EXPECT_EQ(editadas(), antes);
    EXPECT_EQ(visitas(id).size(), 13u);
    EXPECT_TRUE(visitas(id, "CANCELADO").empty());

    // The schedule's time changed: the system's visits are made again at the new time, the edited ones stay.
    ASSERT_TRUE(programar(id, {{"hora_inicio", "09:00"}}).ok);
    EXPECT_EQ(gerar(admin, id).rows[0]["n"], "11");
    const json depois = editadas();
    ASSERT_EQ(depois.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(depois[i]["status"], "ABERTO");
        EXPECT_EQ(depois[i]["hora"], "08:00:00");
        EXPECT_EQ(depois[i]["lembretes"], "1");
    }
    EXPECT_EQ(depois[0]["descricao"], "TROCAR FILTRO");
    EXPECT_EQ(visitas(id).size(), 13u);
    EXPECT_EQ(visitas(id, "CANCELADO").size(), 11u);
}

// A far next visit is still programmed (at least one); out-of-range durations and times, and a technician or
// contract of another company, are refused when the schedule is saved.
TEST_F(ContratosBackend, ScheduleRefusals)
{
    const std::string id = criar({.inicio = hoje(), .dia = 10});
    ASSERT_TRUE(programar(id, {{"periodicidade", "ANUAL"}, {"proxima_visita", hojeMais(200)}}).ok);
    EXPECT_EQ(gerar(admin, id).rows[0]["n"], "1");
    EXPECT_EQ(gerar(admin, id).rows[0]["n"], "0");
    EXPECT_EQ(visitas(id)[0]["dia"], hojeMais(200));

    const auto outra = vt::createCompany();
    const std::string clienteAlheio = vt::sqlValue(
        "insert into public.clientes (empresa_id, nome) values ($1, 'OUTRO') returning id::text", {outra.id});
    const std::string contratoAlheio =
        vt::sqlValue("insert into public.contratos (empresa_id, cliente_id, titulo, data_inicio, dia_vencimento,"
                     " valor_recorrente) values ($1, $2, 'T', '2027-01-01', 1, 1) returning id::text",
                     {outra.id, clienteAlheio});
    struct Caso
    {
        json campos;
        const char* sqlstate;
    };
    const Caso casos[] = {
        {{{"duracao_minutos", 1440}}, "23514"},
        {{{"duracao_minutos", 0}}, "23514"},
        {{{"hora_inicio", "24:00"}}, "23514"},
        {{{"hora_inicio", "8:00"}}, "23514"},
        {{{"tecnico_id", outra.admin.empresaUsuarioId}}, "23503"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.campos.dump());
        EXPECT_EQ(programar(id, c.campos).sqlstate, c.sqlstate);
    }
    EXPECT_TRUE(programar(id, {{"duracao_minutos", 1439}}).ok);
    EXPECT_EQ(programar(contratoAlheio).sqlstate, "23503");
}

} // namespace
