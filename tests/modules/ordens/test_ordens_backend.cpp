// The service-order save of the backend: one transaction, applied once per operation, with stock, instalments
// and rights checked in the database. Statements run as the API role of each login.
#include "company_factory.h"
#include "dies_after_first_call.h"
#include "qt_test_support.h"
#include "sql_value.h"
#include "test_env.h"

#include "backend/supabase_client.h"
#include "core/offline_service.h"
#include "ordens/core/ordens_offline.h"
#include "pg.h"
#include "platform/app_paths.h"
#include "platform/connectivity.h"
#include "platform/secure_store.h"

#include <QCoro/QCoroSignal>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using nlohmann::json;

namespace {

using vt::SqlResult;

// One statement in its own transaction, as the role the API uses for this login.
SqlResult as(const std::string& authUserId, const std::string& sql, const std::vector<std::string>& params = {})
{
    return vt::sqlAsUser(authUserId, sql, params);
}

// Ids come from the database, one new value per call, so cases that share a company do not meet on
// the same order or operation.
std::string uuid()
{
    return vt::sqlValue("select gen_random_uuid()::text");
}

// Instalments are whole cents that add up to the total. 100.01 in 3 is 10001 = 3 x 3333 + 2 cents,
// so the first two get 33.34 and the last 33.33. A total with a fraction of a cent is rounded
// first: 10.005 becomes 10.01, split into 5.01 and 5.00. With fewer cents than instalments the
// later ones are 0.00.
TEST(OrdensParcelas, SplitInCentsWithTheRemainderOnTheFirstInstalments)
{
    struct Case
    {
        const char* total;
        int parcelas;
        const char* valores;
    };
    const Case cases[] = {
        {"100.00", 3, "33.34,33.33,33.33"},
        {"100.01", 3, "33.34,33.34,33.33"},
        {"100", 1, "100.00"},
        {"0.05", 3, "0.02,0.02,0.01"},
        {"10.005", 2, "5.01,5.00"},
        {"0.01", 2, "0.01,0.00"},
        {"1200", 12, "100.00,100.00,100.00,100.00,100.00,100.00,100.00,100.00,100.00,100.00,100.00,100.00"},
    };
    // Totals travel as text, so 10.005 reaches the database as written and not as a binary
    // fraction; ordering by numero makes the place of the extra cents part of the check.
    for (const Case& c : cases)
        EXPECT_EQ(
            vt::sqlValue("select string_agg(valor::text, ',' order by numero) from public.os_valor_parcelas($1, $2)",
                         {c.total, std::to_string(c.parcelas)}),
            c.valores)
            << c.total << " in " << c.parcelas;
}

// Months are counted from the first date, not from the previous instalment: 2024-01-31 plus 1 is
// 2024-02-29, yet plus 2 is 2024-03-31 again. Stepping from February would have stuck at the 29th.
// Fourteen months from 2024-12-31 cross two year ends and land on 2026-02-28.
TEST(OrdensParcelas, MonthStepKeepsTheDayOrTakesTheMonthsLastDay)
{
    struct Case
    {
        const char* data;
        int meses;
        const char* esperado;
    };
    const Case cases[] = {
        {"2024-01-31", 0, "2024-01-31"}, {"2024-01-31", 1, "2024-02-29"},  {"2023-01-31", 1, "2023-02-28"},
        {"2024-01-31", 2, "2024-03-31"}, {"2024-11-15", 1, "2024-12-15"},  {"2024-11-15", 2, "2025-01-15"},
        {"2024-08-31", 1, "2024-09-30"}, {"2024-12-31", 14, "2026-02-28"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(
            vt::sqlValue("select public.os_adicionar_meses($1::date, $2)::text", {c.data, std::to_string(c.meses)}),
            c.esperado)
            << c.data << " + " << c.meses;
}

// A company with an administrator, employees holding `ordens_servico`, `agenda` and no key, and one row of
// each catalogue the orders point at.
class OrdensBackend : public testing::Test
{
protected:
    // Runs before each test, so each one starts with its own company and a full shelf. The
    // employees' order matters: tests pick them by position, and criarCatalogo gives the
    // appointment to the one at index 1.
    void SetUp() override
    {
        // Needed by the crash test at the end, where the offline service must know how to send a
        // queued "ORDEM_SERVICO".
        registerOrdensOfflineHandler();
        empresa = vt::createCompany(
            {.employees = {{.permissoes = {"ordens_servico"}}, {.permissoes = {"agenda"}}, {.permissoes = {}}}});
        admin = empresa.admin.authUserId;
        catalogo = criarCatalogo(empresa);
    }

    // Database ids as text, belonging to the one company they were created for.
    struct Catalogo
    {
        std::string cliente, servico, produto, conta, forma, agendamento;
    };

    // Static and given its company, so a test can build the same catalogue for a second company
    // and try its ids on the first. The customer is inserted before the appointment, which refers
    // to it.
    static Catalogo criarCatalogo(const vt::TestCompany& c)
    {
        Catalogo k;
        k.cliente = vt::sqlValue(
            "insert into public.clientes (empresa_id, nome) values ($1, 'CLIENTE OS') returning id::text", {c.id});
        k.servico =
            vt::sqlValue("insert into public.servicos (empresa_id, nome, valor_padrao) values ($1, 'INSTALACAO', 100) "
                         "returning id::text",
                         {c.id});
        // The 4 units in stock are the starting point of the figures in the stock tests; changing
        // them means recalculating those.
        k.produto = vt::sqlValue("insert into public.produtos (empresa_id, nome, estoque_atual, custo, preco_venda) "
                                 "values ($1, 'CABO', 4, 2, 10) returning id::text",
                                 {c.id});
        k.conta = vt::sqlValue("insert into public.contas (empresa_id, nome) values ($1, 'CAIXA') returning id::text",
                               {c.id});
        k.forma = vt::sqlValue(
            "insert into public.formas_pagamento (empresa_id, nome) values ($1, 'PIX') returning id::text", {c.id});
        // The appointment is the agenda employee's own (the administrator's elsewhere): an order is saved only on
        // an appointment its maker sees.
        k.agendamento = vt::sqlValue(
            "insert into public.agendamentos (empresa_id, cliente_id, tecnico_id, data_agendada) "
            "values ($1, $2, $3, '2024-05-10') returning id::text",
            {c.id, k.cliente, c.employees.size() > 1 ? c.employees[1].empresaUsuarioId : c.admin.empresaUsuarioId});
        return k;
    }

    // A complete open order of this company, with no appointment and no payment type. Keys in
    // extra replace the defaults one by one, so a case names just what it varies.
    json ordem(const std::string& id, const json& extra = json::object()) const
    {
        json o{{"empresa_id", empresa.id},
               {"cliente_id", catalogo.cliente},
               {"tecnico_id", empresa.admin.empresaUsuarioId},
               {"agendamento_id", nullptr},
               {"forma_pagamento_id", catalogo.forma},
               {"conta_id", catalogo.conta},
               {"status", "ABERTA"},
               {"tipo_recebimento", nullptr},
               {"data_abertura", "2024-05-10"},
               {"equipamento", "SPLIT 12000"},
               {"desconto_percentual", 0},
               {"desconto_valor", 0},
               {"ativo", true},
               {"id", id},
               {"_offline_pending", true}};
        // Must come after the defaults are in place: update overwrites existing keys, including
        // "empresa_id" when a test acts for the other company.
        o.update(extra);
        return o;
    }
    json servicos(double quantidade = 1, double valor = 100) const
    {
        // The line total of 999 matches no quantity and price used here, so a save that trusted
        // the device's figure would show up in the stored totals.
        return json::array({{{"servico_id", catalogo.servico},
                             {"descricao", "INSTALACAO"},
                             {"quantidade", quantidade},
                             {"valor_unitario", valor},
                             {"valor_total", 999}}});
    }
    // Sent without a line total. At price 10 and cost 2, two units add 20.00 to the order.
    json produtos(double quantidade) const
    {
        return json::array({{{"produto_id", catalogo.produto},
                             {"descricao", "CABO"},
                             {"quantidade", quantidade},
                             {"valor_unitario", 10},
                             {"custo_unitario", 2}}});
    }
    // The plan for the instalments. The order must also carry "tipo_recebimento" A_PRAZO, which
    // the tests set through ordem.
    static json aPrazo(int parcelas, const std::string& primeiro)
    {
        return {{"tipo", "A_PRAZO"}, {"parcelas", parcelas}, {"primeiro_vencimento", primeiro}};
    }

    // Tests fill this by position, so the order of the members is part of its use. A member left
    // out takes its default, an empty list or object, while an explicit {} for a json member gives
    // JSON null; the saves here use both forms.
    struct Envio
    {
        std::string op;
        json ordem;
        json servicos = json::array();
        json produtos = json::array();
        json financeiro = json::object();
        std::string base; // empty: none
        // sincronizar_os_offline, the queue's entry point, takes the same six arguments, so a test
        // can switch between the two by name.
        std::string funcao = "salvar_ordem_servico";
    };

    // Returns the raw result instead of asserting, so refusals can be examined. The function name
    // cannot be a bound parameter and is joined into the text; an empty base becomes SQL null
    // through nullif, which means no conflict check is asked for.
    static SqlResult enviar(const std::string& user, const Envio& e)
    {
        return as(user,
                  "select public." + e.funcao +
                      "($1::uuid, $2::jsonb, $3::jsonb, $4::jsonb, $5::jsonb, nullif($6, '')::timestamptz)::text as r",
                  {e.op, e.ordem.dump(), e.servicos.dump(), e.produtos.dump(), e.financeiro.dump(), e.base});
    }
    // For saves that are expected to work, sent as the administrator. A failure is recorded with
    // the database's message and yields JSON null, which avoids reading a row that is not there;
    // the test itself goes on.
    json salvar(const Envio& e) const
    {
        const SqlResult r = enviar(admin, e);
        EXPECT_TRUE(r.ok) << r.message;
        return r.ok ? json::parse(r.rows.at(0)["r"].get<std::string>()) : json();
    }

    // coluna is pasted into the statement, so an expression works as well as a column name. The
    // ::text cast binds to the last operand alone; in a chain of || the others become text by the
    // joining, and other operators need parentheses.
    std::string campo(const std::string& id, const std::string& coluna) const
    {
        return vt::sqlValue("select " + coluna + "::text from public.ordens_servico where id = $1", {id});
    }
    // Counts cancelled rows too unless filtro says otherwise, which is how tests tell an
    // instalment that was cancelled from one that was deleted.
    static std::string contar(const std::string& tabela, const std::string& id, const std::string& filtro = "true")
    {
        return vt::sqlValue(
            "select count(*)::text from public." + tabela + " where ordem_servico_id = $1 and " + filtro, {id});
    }
    // The text keeps the column's three decimals, so one unit reads "1.000".
    std::string estoque() const
    {
        return vt::sqlValue("select estoque_atual::text from public.produtos where id = $1", {catalogo.produto});
    }

    vt::TestCompany empresa;
    std::string admin;
    Catalogo catalogo;
};

TEST_F(OrdensBackend, SameOperationTwiceStoresOneOrderOneSetOfLinesAndInstalments)
{
    const std::string id = uuid(), op = uuid();
    // Services 100.01 and products 2 x 10 give 120.01 before the discounts, a total that does not
    // divide evenly by three.
    Envio e{op, ordem(id, {{"tipo_recebimento", "A_PRAZO"}, {"desconto_percentual", 10}, {"desconto_valor", 5}}),
            servicos(1, 100.01), produtos(2), aPrazo(3, "2024-01-31")};
    const json primeiro = salvar(e);
    e.funcao = "sincronizar_os_offline"; // the queued resend after a lost answer
    const json segundo = salvar(e);
    // The whole answers are compared, so the resend must return the first result, order number
    // included, and not merely avoid a second row.
    EXPECT_EQ(primeiro, segundo);
    EXPECT_EQ(primeiro["id"], id);
    EXPECT_FALSE(primeiro["numero_os"].is_null());

    EXPECT_EQ(vt::sqlValue("select count(*)::text from public.ordens_servico where id = $1", {id}), "1");
    EXPECT_EQ(contar("ordem_servico_servicos", id), "1");
    EXPECT_EQ(contar("ordem_servico_produtos", id), "1");
    EXPECT_EQ(contar("contas_receber", id), "3");
    // Totals come from the lines, whatever the device sent: 120.01 less 10 % less 5.00, to the cent.
    EXPECT_EQ(campo(id, "valor_servicos || ' ' || valor_produtos || ' ' || valor_final"), "100.01 20.00 103.01");
    // The line was sent with a total of 999; the stored one is 1 x 100.01.
    EXPECT_EQ(
        vt::sqlValue("select valor_total::text from public.ordem_servico_servicos where ordem_servico_id = $1", {id}),
        "100.01");
    // 103.01 is 10301 = 3 x 3433 + 2 cents, so two instalments carry the extra cent. The due dates
    // keep the 31st where the month has one.
    EXPECT_EQ(vt::sqlValue("select string_agg(vencimento || '=' || valor_total, ' ' order by vencimento) "
                           "from public.contas_receber where ordem_servico_id = $1",
                           {id}),
              "2024-01-31=34.34 2024-02-29=34.34 2024-03-31=34.33");
    // Sorted with the latest due date first, so the value read belongs to the last of the three
    // instalments.
    EXPECT_EQ(
        vt::sqlValue("select descricao from public.contas_receber where ordem_servico_id = $1 order by vencimento desc",
                     {id}),
        // The order's number, never its database id.
        "OS " + vt::sqlValue("select numero_os::text from public.ordens_servico where id = $1", {id}) +
            " - Parcela 3/3");

    // The same operation with changed content (edited on the device after a failed send) is saved again.
    e.ordem["equipamento"] = "SPLIT 18000";
    // The plan changes along with the content, from three instalments to two, so the resend has to
    // rebuild the receivables as well.
    e.financeiro = aPrazo(2, "2024-02-10");
    salvar(e);
    EXPECT_EQ(campo(id, "equipamento"), "SPLIT 18000");
    EXPECT_EQ(contar("ordem_servico_servicos", id), "1");
    // The two new instalments are active; the three earlier ones stay in the table as cancelled
    // rows instead of being deleted.
    EXPECT_EQ(contar("contas_receber", id, "ativo"), "2");
    EXPECT_EQ(contar("contas_receber", id, "not ativo and status = 'CANCELADO'"), "3");
}

TEST_F(OrdensBackend, CashPaymentWithoutDateStoresTheLocalToday)
{
    const std::string id = uuid();
    salvar({uuid(), ordem(id, {{"tipo_recebimento", "A_VISTA"}}), servicos()});
    // The expected day is asked of the same database function, so the test depends neither on this
    // machine's clock nor on its time zone.
    EXPECT_EQ(campo(id, "data_pagamento"), vt::sqlValue("select public.hoje_local()::text"));
}

TEST_F(OrdensBackend, StaleBaseIsRefusedButAResendOfTheSameOperationIsNot)
{
    const std::string id = uuid();
    const json criada = salvar({uuid(), ordem(id), servicos()});
    // updated_at serves as the version of the order: the device sends back the value it started
    // from, and a later change makes it stale.
    const std::string aberta = criada["updated_at"];
    // Another operation saves in between and moves updated_at on, so the value kept above no
    // longer matches.
    salvar({uuid(), ordem(id, {{"equipamento", "EDITADA ONLINE"}}), servicos()});

    const std::string op = uuid();
    Envio fila{
        op, ordem(id, {{"equipamento", "EDITADA NO APARELHO"}}), servicos(), {}, {}, aberta, "sincronizar_os_offline"};
    const SqlResult r = enviar(admin, fila);
    EXPECT_FALSE(r.ok);
    // PostgREST turns a PTnnn state into that HTTP status, so the caller sees a 409 conflict.
    EXPECT_EQ(r.sqlstate, "PT409");
    EXPECT_NE(r.message.find("alterada por outra pessoa"), std::string::npos) << r.message;
    EXPECT_EQ(campo(id, "equipamento"), "EDITADA ONLINE");

    // Takes the timestamp in its JSON text form, the form in which the save returned it. The
    // parentheses are needed because campo adds ::text, which would otherwise apply to '{}'.
    fila.base = campo(id, "(to_jsonb(updated_at) #>> '{}')");
    // The same operation id is accepted after its refusal: the failed attempt left nothing that
    // marks it as applied.
    salvar(fila);
    EXPECT_EQ(campo(id, "equipamento"), "EDITADA NO APARELHO");
    // Edited again on the device under the same operation and base: its own first application is no conflict.
    fila.ordem["equipamento"] = "EDITADA DE NOVO";
    salvar(fila);
    EXPECT_EQ(campo(id, "equipamento"), "EDITADA DE NOVO");
}

TEST_F(OrdensBackend, IdsOfAnotherCompanyAreRefused)
{
    // A second company with a full catalogue. Its ids are real rows, so a refusal below is about
    // ownership and not about an id that does not exist.
    const vt::TestCompany outra = vt::createCompany();
    const Catalogo deles = criarCatalogo(outra);
    const std::string ordemDeles = uuid();
    {
        Envio e{uuid(), ordem(ordemDeles, {{"empresa_id", outra.id},
                                           {"cliente_id", deles.cliente},
                                           {"tecnico_id", outra.admin.empresaUsuarioId},
                                           {"forma_pagamento_id", deles.forma},
                                           {"conta_id", deles.conta}})};
        const SqlResult r = enviar(outra.admin.authUserId, e);
        // The other company's own administrator must be able to save this order; otherwise the
        // case that copies from it would be refused for the wrong reason.
        ASSERT_TRUE(r.ok) << r.message;
    }
    struct Case
    {
        const char* nome;
        json ordem;
        json servicos;
        json produtos;
        const char* sqlstate;
    };
    // Gives each case a new order id, so the count of stored rows after a refusal belongs to that
    // case alone.
    const auto nova = [&](const json& extra) { return ordem(uuid(), extra); };
    json servicoDeles = servicos();
    servicoDeles[0]["servico_id"] = deles.servico;
    json produtoDeles = produtos(1);
    produtoDeles[0]["produto_id"] = deles.produto;
    // Each case swaps in a single foreign id and leaves the rest valid, so the refusal can be
    // traced to that field. 42501 is PostgreSQL's code for insufficient privilege.
    const Case cases[] = {
        {"cliente", nova({{"cliente_id", deles.cliente}}), servicos(), json::array(), "42501"},
        {"tecnico", nova({{"tecnico_id", outra.admin.empresaUsuarioId}}), servicos(), json::array(), "42501"},
        {"agendamento", nova({{"agendamento_id", deles.agendamento}}), servicos(), json::array(), "42501"},
        {"forma", nova({{"forma_pagamento_id", deles.forma}}), servicos(), json::array(), "42501"},
        {"conta", nova({{"conta_id", deles.conta}}), servicos(), json::array(), "42501"},
        {"copia", nova({{"duplicado_de_id", ordemDeles}}), servicos(), json::array(), "42501"},
        {"servico", nova(json::object()), servicoDeles, json::array(), "42501"},
        {"produto", nova(json::object()), servicos(), produtoDeles, "42501"},
        {"empresa", nova({{"empresa_id", outra.id}}), servicos(), json::array(), "42501"},
    };
    for (const Case& c : cases) {
        const SqlResult r = enviar(admin, {uuid(), c.ordem, c.servicos, c.produtos});
        EXPECT_FALSE(r.ok) << c.nome;
        EXPECT_EQ(r.sqlstate, c.sqlstate) << c.nome << ": " << r.message;
        // A refusal must also leave no order behind under this company.
        EXPECT_EQ(vt::sqlValue("select count(*)::text from public.ordens_servico where id = $1 and empresa_id = $2",
                               {c.ordem["id"].get<std::string>(), empresa.id}),
                  "0")
            << c.nome;
    }
    EXPECT_EQ(campo(ordemDeles, "equipamento"), "SPLIT 12000");

    // The other company's people neither see nor change this company's orders.
    const std::string nossa = uuid();
    salvar({uuid(), ordem(nossa), servicos()});
    const std::string intruso = outra.admin.authUserId;
    // Reads and updates across companies raise no error; they find no rows. The function call
    // answers PT404, as for an order that does not exist.
    EXPECT_EQ(as(intruso, "select id from public.ordens_servico where id = $1", {nossa}).rows.size(), 0u);
    EXPECT_EQ(as(intruso, "update public.ordens_servico set status = 'CANCELADA' where id = $1", {nossa}).affected, 0);
    EXPECT_EQ(as(intruso, "select public.sync_financeiro_ordem_servico($1)", {nossa}).sqlstate, "PT404");
    EXPECT_EQ(
        as(intruso, "select id from public.ordem_servico_servicos where ordem_servico_id = $1", {nossa}).rows.size(),
        0u);
    // Confirms from the row itself that the foreign update changed nothing.
    EXPECT_EQ(campo(nossa, "status"), "ABERTA");
}

// Whether an id names another company's order must not show: it is saved as a new order of the caller's own,
// as an unknown id is, and the other order stays as it was.
TEST_F(OrdensBackend, AnotherCompanysOrderIdIsAnsweredLikeAnUnknownOne)
{
    const vt::TestCompany outra = vt::createCompany();
    const Catalogo deles = criarCatalogo(outra);
    const std::string ordemDeles = uuid();
    // Saved with that company's own ids throughout, so this id is really taken when the caller
    // below sends it.
    ASSERT_TRUE(enviar(outra.admin.authUserId, {uuid(), ordem(ordemDeles, {{"empresa_id", outra.id},
                                                                           {"cliente_id", deles.cliente},
                                                                           {"tecnico_id", outra.admin.empresaUsuarioId},
                                                                           {"forma_pagamento_id", deles.forma},
                                                                           {"conta_id", deles.conta},
                                                                           {"agendamento_id", deles.agendamento}})})
                    .ok);
    const std::string agenda = empresa.employees[1].authUserId;
    struct Case
    {
        const char* nome;
        std::string user;
        json extra;
    };
    // Both ways into a save are tried. The agenda employee needs an appointment of their own on
    // the order, or the save would be refused before the id mattered.
    const Case cases[] = {
        {"administrador", admin, json::object()},
        {"chave agenda", agenda, {{"agendamento_id", catalogo.agendamento}}},
    };
    for (const Case& c : cases) {
        // The same checks run for the taken id and for an unknown one; a difference between the
        // two would tell the caller that the first exists.
        for (const std::string& id : {ordemDeles, uuid()}) {
            const std::string op = uuid();
            Envio e{op, ordem(id, c.extra), servicos()};
            const SqlResult r = enviar(c.user, e);
            ASSERT_TRUE(r.ok) << c.nome << ": " << r.message;
            const json salva = json::parse(r.rows.at(0)["r"].get<std::string>());
            EXPECT_EQ(salva["empresa_id"], empresa.id) << c.nome;
            // Looks the order up by the id in the answer, not by the one sent, since the sent one
            // may belong to the other company's order.
            EXPECT_EQ(campo(salva["id"], "equipamento"), "SPLIT 12000") << c.nome;
            // A resend of the operation, and an edit under it, stay on that order.
            EXPECT_EQ(enviar(c.user, e).rows.at(0)["r"], r.rows.at(0)["r"]) << c.nome;
            // The payload still carries the id first sent, so the edit has to find its order
            // through the operation.
            e.ordem["equipamento"] = "EDITADA";
            const SqlResult editada = enviar(c.user, e);
            ASSERT_TRUE(editada.ok) << c.nome << ": " << editada.message;
            EXPECT_EQ(json::parse(editada.rows.at(0)["r"].get<std::string>())["id"], salva["id"]) << c.nome;
        }
    }
    // Checked after both callers have saved and edited under this id: owner and content are still
    // those of the first save.
    EXPECT_EQ(
        vt::sqlValue("select empresa_id || ' ' || equipamento from public.ordens_servico where id = $1", {ordemDeles}),
        outra.id + " SPLIT 12000");
}

// Reopening a cancelled "A_PRAZO" order from the list: it owes its instalments again, whatever status it goes to.
TEST_F(OrdensBackend, ReopeningACancelledOrderOwesItsInstalmentsAgain)
{
    // Sums up the active instalments as count, total and earliest due date; "0 0 -" means that
    // nothing is owed.
    const auto parcelas = [&](const std::string& id) {
        return vt::sqlValue("select count(*) || ' ' || coalesce(sum(valor_total), 0) || ' ' || "
                            "coalesce(min(vencimento)::text, '-') from public.contas_receber "
                            "where ordem_servico_id = $1 and ativo",
                            {id});
    };
    for (const char* status : {"ABERTA", "EM_ANDAMENTO", "CONCLUIDA"}) {
        // Run with and without money received, because cancelling treats a received instalment
        // differently from an open one.
        for (const bool recebida : {false, true}) {
            const std::string nome = std::string(status) + (recebida ? " com parcela recebida" : "");
            const std::string id = uuid();
            // 100.00 in three gives 33.34, 33.33 and 33.33, due on the 5th of January, February
            // and March.
            salvar({uuid(), ordem(id, {{"tipo_recebimento", "A_PRAZO"}}), servicos(), {}, aPrazo(3, "2025-01-05")});
            if (recebida)
                vt::sqlAsSuperuser("update public.contas_receber set valor_recebido = 10, status = 'PARCIAL' "
                                   "where ordem_servico_id = $1 and vencimento = '2025-02-05'",
                                   {id});
            SqlResult r = as(admin, "update public.ordens_servico set status = 'CANCELADA' where id = $1", {id});
            ASSERT_EQ(r.affected, 1) << nome << ": " << r.message;
            // Cancelling drops the instalments nothing was paid on. The February one, with 10
            // received, stays active at its full 33.33.
            EXPECT_EQ(parcelas(id), recebida ? "1 33.33 2025-02-05" : "0 0 -") << nome;

            r = as(admin, "update public.ordens_servico set status = $2 where id = $1", {id, status});
            ASSERT_EQ(r.affected, 1) << nome << ": " << r.message;
            // The missing instalments are back at their old dates and the February one is not
            // doubled: three rows, 100.00, starting in January.
            EXPECT_EQ(parcelas(id), "3 100.00 2025-01-05") << nome;
            // Checks that the received instalment kept its status and its 10; a rebuild from the
            // plan would have lost the payment.
            EXPECT_EQ(contar("contas_receber", id, "ativo and status = 'PARCIAL' and valor_recebido = 10"),
                      recebida ? "1" : "0")
                << nome;
            // Cancelled and reopened once more: the same again.
            as(admin, "update public.ordens_servico set status = 'CANCELADA' where id = $1", {id});
            as(admin, "update public.ordens_servico set status = 'ABERTA' where id = $1", {id});
            // A second round must not pile up rows from the first, and this time it reopens to
            // ABERTA whichever status is being tried.
            EXPECT_EQ(parcelas(id), "3 100.00 2025-01-05") << nome;
        }
    }
    // Cancelled before it ever had instalments: one, due today.
    const std::string semParcelas = uuid();
    // Saved as cancelled from the start and without a plan, so there are no earlier instalments
    // for the reopening to bring back.
    salvar({uuid(), ordem(semParcelas, {{"tipo_recebimento", "A_PRAZO"}, {"status", "CANCELADA"}}), servicos()});
    EXPECT_EQ(parcelas(semParcelas), "0 0 -");
    as(admin, "update public.ordens_servico set status = 'ABERTA' where id = $1", {semParcelas});
    // With no plan to follow, the full 100.00 becomes a single instalment due on the local today.
    EXPECT_EQ(parcelas(semParcelas), "1 100.00 " + vt::sqlValue("select public.hoje_local()::text"));
    // Discounted to nothing, it owes nothing when reopened either.
    const std::string gratis = uuid();
    // A discount of 100 % brings the final amount to zero, so the fallback to one instalment must
    // not create a row of 0.00.
    salvar({uuid(),
            ordem(gratis, {{"tipo_recebimento", "A_PRAZO"}, {"status", "CANCELADA"}, {"desconto_percentual", 100}}),
            servicos()});
    as(admin, "update public.ordens_servico set status = 'ABERTA' where id = $1", {gratis});
    EXPECT_EQ(parcelas(gratis), "0 0 -");
}

TEST_F(OrdensBackend, RightsAreCheckedInTheDatabase)
{
    // Positions as in SetUp: 0 holds ordens_servico, 1 holds agenda, 2 holds no key.
    const std::string comChave = empresa.employees[0].authUserId;
    const std::string agenda = empresa.employees[1].authUserId;
    const std::string semChave = empresa.employees[2].authUserId;

    // Both entry points must refuse; a check in just one of them would leave the other open to an
    // employee without the key.
    SqlResult r = enviar(semChave, {uuid(), ordem(uuid()), servicos()});
    EXPECT_EQ(r.sqlstate, "42501") << r.message;
    r = enviar(semChave, {uuid(), ordem(uuid()), servicos(), {}, {}, {}, "sincronizar_os_offline"});
    EXPECT_EQ(r.sqlstate, "42501") << r.message;
    // The agenda key saves only an order made from an appointment.
    EXPECT_EQ(enviar(agenda, {uuid(), ordem(uuid()), servicos()}).sqlstate, "42501");
    // The same employee and the same content as the refusal above; the appointment is the one
    // difference. The saved order is then used for the direct writes.
    const std::string daAgenda = uuid();
    r = enviar(agenda, {uuid(), ordem(daAgenda, {{"agendamento_id", catalogo.agendamento}}), servicos()});
    EXPECT_TRUE(r.ok) << r.message;

    // Direct writes: status and active flag only, and only with the key.
    EXPECT_EQ(
        as(semChave, "update public.ordens_servico set status = 'EM_ANDAMENTO' where id = $1", {daAgenda}).affected, 0);
    // Both permitted columns are changed in one statement, by an employee who holds the key.
    r = as(comChave, "update public.ordens_servico set status = 'EM_ANDAMENTO', ativo = false where id = $1",
           {daAgenda});
    EXPECT_EQ(r.affected, 1) << r.message;
    // Tried as the administrator, so not even the highest role in the company may write totals,
    // the stock flag, order rows, lines, receivables or stock directly. An error is expected here,
    // not zero affected rows as for the employee without the key.
    for (const char* sql :
         {"update public.ordens_servico set valor_final = 1", "update public.ordens_servico set estoque_baixado = true",
          "insert into public.ordens_servico (empresa_id, numero_os) select empresa_id, 99 "
          "from public.empresa_usuarios limit 1",
          "delete from public.ordem_servico_servicos", "update public.contas_receber set status = 'RECEBIDO'",
          "insert into public.contas_receber (empresa_id, descricao, vencimento, valor_total) "
          "select empresa_id, 'X', '2024-01-01', 1 from public.empresa_usuarios limit 1",
          "update public.produtos set estoque_atual = 99", "delete from public.estoque_movimentos"})
        EXPECT_EQ(as(admin, sql).sqlstate, "42501") << sql;
}

TEST_F(OrdensBackend, StockLeavesOnceReturnsOnReopeningAndRefusesAShortage)
{
    const std::string id = uuid();
    // Stored as concluded in a single save, which takes 3 of the 4 units at once.
    Envio e{uuid(), ordem(id, {{"status", "CONCLUIDA"}}), servicos(), produtos(3)};
    salvar(e);
    EXPECT_EQ(estoque(), "1.000");
    EXPECT_EQ(campo(id, "estoque_baixado"), "true");
    // One movement of 3 tied to the order by origem_id; a second row here would mean that the
    // stock was taken twice.
    EXPECT_EQ(vt::sqlValue("select string_agg(tipo || ' ' || quantidade || ' ' || origem_tipo, ',') "
                           "from public.estoque_movimentos where origem_id = $1",
                           {id}),
              "SAIDA_OS 3.000 ORDEM_SERVICO");
    salvar(e); // a resend
    EXPECT_EQ(estoque(), "1.000");

    // Saved again while concluded: the stock stays as it is.
    e.op = uuid();
    e.ordem["equipamento"] = "SPLIT 9000";
    salvar(e);
    EXPECT_EQ(estoque(), "1.000");
    EXPECT_EQ(campo(id, "status"), "CONCLUIDA");

    // Reopened from the list: the products go back and are held for the order again.
    SqlResult r = as(admin, "update public.ordens_servico set status = 'ABERTA' where id = $1", {id});
    ASSERT_EQ(r.affected, 1) << r.message;
    EXPECT_EQ(estoque(), "4.000");
    EXPECT_EQ(campo(id, "estoque_baixado"), "false");
    // Returned is not the same as free: the shelf shows 4, the open order holds 3 of them, and 1
    // is left for others.
    r = as(admin, "select reservado::text, disponivel::text from public.estoque_saldos where produto_id = $1",
           {catalogo.produto});
    ASSERT_EQ(r.rows.size(), 1u);
    EXPECT_EQ(r.rows[0]["reservado"], "3.000");
    EXPECT_EQ(r.rows[0]["disponivel"], "1.000");

    // More than the shelf can still give (4 held, 3 of them by the open order): nothing is stored.
    const std::string falta = uuid();
    r = enviar(admin, {uuid(), ordem(falta, {{"status", "CONCLUIDA"}}), servicos(), produtos(5)});
    EXPECT_FALSE(r.ok);
    // The message names what is free, 1.0, not the 4 on the shelf.
    EXPECT_EQ(r.message, "O produto CABO nao possui estoque disponivel. Disponivel: 1.0, necessario: 5.0.");
    // The order itself is gone with the refused lines, which lets the same id be used again
    // further down.
    EXPECT_EQ(vt::sqlValue("select count(*)::text from public.ordens_servico where id = $1", {falta}), "0");
    EXPECT_EQ(estoque(), "4.000");
    // The quick status change is refused the same way: two orders held while a delivery stood on the shelf,
    // which then went back.
    vt::sqlAsSuperuser("update public.produtos set estoque_atual = estoque_atual + 10 where id = $1",
                       {catalogo.produto});
    // The shelf stands at 14 for a moment, so orders for 2.5 and 2 can be held next to the 3 of
    // the first. The stock is set as superuser because the API role may not update it.
    salvar({uuid(), ordem(falta), servicos(), produtos(2.5)});
    salvar({uuid(), ordem(uuid()), servicos(), produtos(2)});
    vt::sqlAsSuperuser("update public.produtos set estoque_atual = estoque_atual - 10 where id = $1",
                       {catalogo.produto});
    // Back at 4 on the shelf with 7.5 units held. The first order takes its 3 and leaves 1.
    r = as(admin, "update public.ordens_servico set status = 'CONCLUIDA' where id = $1", {id});
    EXPECT_TRUE(r.ok) << r.message;
    r = as(admin, "update public.ordens_servico set status = 'CONCLUIDA' where id = $1", {falta});
    // The second order needs 2.5 and finds 1. The update fails with the same message as the save,
    // and the shelf keeps its unit.
    EXPECT_EQ(r.message, "O produto CABO nao possui estoque disponivel. Disponivel: 1.0, necessario: 2.5.");
    EXPECT_EQ(estoque(), "1.000");
}

// A concluded order saved again stays concluded: a save that changes no line writes no movement, a changed
// line moves only its difference, and a shortage refuses the whole save.
TEST_F(OrdensBackend, ConcludedOrderSavedAgainMovesOnlyWhatItsLinesChanged)
{
    const std::string id = uuid();
    // Takes 3 of the 4 units; the cases below start from 1 on the shelf.
    salvar({uuid(), ordem(id, {{"status", "CONCLUIDA"}}), servicos(), produtos(3)});
    // Reads the order's movements oldest first, with the id settling equal times, so the text
    // grows at its end when a save adds one.
    const auto movimentos = [&] {
        return vt::sqlValue("select string_agg(tipo || ' ' || quantidade, ',' order by created_at, id) "
                            "from public.estoque_movimentos where origem_id = $1",
                            {id});
    };
    // The cases build on one another and cannot be reordered. Going from 3 to 2 returns 1 and
    // leaves 2 on the shelf; going from 2 to 4 takes 2 more and leaves 0. Repeating a quantity
    // adds no movement.
    const struct
    {
        const char* caso;
        double quantidade;
        const char* estoque;
        const char* movimentos;
    } casos[] = {
        {"sem mudanca", 3, "1.000", "SAIDA_OS 3.000"},
        {"menos", 2, "2.000", "SAIDA_OS 3.000,ENTRADA_ESTORNO_OS 1.000"},
        {"mais", 4, "0.000", "SAIDA_OS 3.000,ENTRADA_ESTORNO_OS 1.000,SAIDA_OS 2.000"},
        {"sem mudanca de novo", 4, "0.000", "SAIDA_OS 3.000,ENTRADA_ESTORNO_OS 1.000,SAIDA_OS 2.000"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        // Each save has a new operation id, so it is a real save and no resend. The case name goes
        // into equipamento, which later shows which save was the last one stored.
        salvar({uuid(), ordem(id, {{"status", "CONCLUIDA"}, {"equipamento", c.caso}}), servicos(),
                produtos(c.quantidade)});
        EXPECT_EQ(campo(id, "status"), "CONCLUIDA");
        EXPECT_EQ(estoque(), c.estoque);
        EXPECT_EQ(movimentos(), c.movimentos);
    }
    const SqlResult r = enviar(
        admin, {uuid(), ordem(id, {{"status", "CONCLUIDA"}, {"equipamento", "FALTA"}}), servicos(), produtos(5)});
    EXPECT_FALSE(r.ok);
    // What the order may have: none left in stock beyond the 4 it took.
    EXPECT_EQ(r.message, "O produto CABO nao possui estoque disponivel. Disponivel: 4.0, necessario: 5.0.");
    // The refused save also carried a new equipamento; the value of the last accepted case shows
    // that none of it was kept.
    EXPECT_EQ(campo(id, "equipamento"), "sem mudanca de novo");
    EXPECT_EQ(estoque(), "0.000");
}

TEST_F(OrdensBackend, ReceivedInstalmentRefusesAChangeAndRollsTheSaveBack)
{
    const std::string id = uuid();
    // Two instalments of 50.00, due on 10 March and 10 April 2025.
    Envio e{uuid(), ordem(id, {{"tipo_recebimento", "A_PRAZO"}}), servicos(1, 100), {}, aPrazo(2, "2025-03-10")};
    salvar(e);
    // The ids are kept to tell instalments left alone from ones cancelled and created again with
    // equal values.
    const std::string parcelas = vt::sqlValue(
        "select string_agg(id::text, ',' order by vencimento) from public.contas_receber where ordem_servico_id = $1",
        {id});
    // The payment is entered as superuser, since the API role may not change receivables directly.
    vt::sqlAsSuperuser("update public.contas_receber set valor_recebido = 20, status = 'PARCIAL' "
                       "where ordem_servico_id = $1 and vencimento = '2025-03-10'",
                       {id});

    // Two units instead of one raise the total from 100 to 200, which would change the
    // instalments; the new equipamento rides along to show whether the save is undone as a whole.
    Envio mudado = e;
    mudado.op = uuid();
    mudado.ordem["equipamento"] = "OUTRO";
    mudado.servicos = servicos(2, 100);
    const SqlResult r = enviar(admin, mudado);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message,
              "Esta OS ja possui parcela recebida. Cancele ou ajuste as parcelas manualmente em Contas a Receber.");
    // The text field would have been harmless by itself, but it goes back together with the total.
    EXPECT_EQ(campo(id, "equipamento || ' ' || valor_final"), "SPLIT 12000 100.00");
    // The lines are checked separately, because they live in another table than the order.
    EXPECT_EQ(
        vt::sqlValue("select quantidade::text from public.ordem_servico_servicos where ordem_servico_id = $1", {id}),
        "1.000");

    // Count, first due date, total, customer and account unchanged: the save goes through, instalments kept.
    Envio igual = e;
    // Differs from the first save in its operation and in equipamento, nothing that touches the
    // amounts owed.
    igual.op = uuid();
    igual.ordem["equipamento"] = "OUTRO";
    salvar(igual);
    EXPECT_EQ(campo(id, "equipamento"), "OUTRO");
    // The same ids in the same order: the instalments, the one with money on it included, were not
    // rebuilt.
    EXPECT_EQ(vt::sqlValue("select string_agg(id::text, ',' order by vencimento) from public.contas_receber "
                           "where ordem_servico_id = $1 and ativo",
                           {id}),
              parcelas);
}

// An "A_PRAZO" order with an instalment received is never made an order paid at once: the ledger would count
// the instalment received and the whole order both. Cancelling it stays possible, reopening it so does not.
TEST_F(OrdensBackend, AnOrderWithAReceivedInstalmentStaysInInstalments)
{
    const std::string recusa =
        "Esta OS ja possui parcela recebida. Cancele ou ajuste as parcelas manualmente em Contas a Receber.";
    // Money in of the order and of its receivables, as the financial summary reads it.
    const auto recebido = [](const std::string& id) {
        // An entry may point at the order or at one of its receivables, so both are added up. With
        // 50 received on an order of 100, counting both would read 150.00.
        return vt::sqlValue("select coalesce(sum(valor), 0.00)::text from public.lancamentos_financeiros "
                            "where tipo = 'ENTRADA' and status = 'RECEBIDO' and (origem_id = $1 or origem_id in "
                            "(select c.id from public.contas_receber c where c.ordem_servico_id = $1))",
                            {id});
    };
    // Covers paid at once and no payment type, concluded and still open; each would take the order
    // out of instalments.
    const struct
    {
        const char* nome;
        json mudanca;
    } casos[] = {
        {"a vista concluida", {{"tipo_recebimento", "A_VISTA"}, {"status", "CONCLUIDA"}}},
        {"nao informado concluida", {{"tipo_recebimento", nullptr}, {"status", "CONCLUIDA"}}},
        {"a vista aberta", {{"tipo_recebimento", "A_VISTA"}, {"status", "ABERTA"}}},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        const std::string id = uuid();
        Envio e{uuid(),
                ordem(id, {{"tipo_recebimento", "A_PRAZO"}, {"status", "CONCLUIDA"}}),
                servicos(1, 100),
                {},
                aPrazo(2, "2025-03-10")};
        salvar(e);
        // Settles the first of the two 50.00 instalments in full; the second stays open.
        vt::sqlAsSuperuser("update public.contas_receber set valor_recebido = 50, status = 'RECEBIDO' "
                           "where ordem_servico_id = $1 and vencimento = '2025-03-10'",
                           {id});
        // Makes sure the ledger shows the payment before the change is tried; without it, the same
        // check after the refusal would prove nothing.
        ASSERT_EQ(recebido(id), "50.00");
        e.op = uuid();
        e.ordem.update(c.mudanca);
        // An order no longer in instalments sends no plan, so the old one is cleared from the
        // payload.
        e.financeiro = json::object();
        const SqlResult r = enviar(admin, e);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.message, recusa);
        // Payment type and status were sent together, and neither may have changed.
        EXPECT_EQ(campo(id, "tipo_recebimento || ' ' || status"), "A_PRAZO CONCLUIDA");
        EXPECT_EQ(recebido(id), "50.00");
        EXPECT_EQ(contar("contas_receber", id, "ativo"), "2");
    }

    // Cancelled as paid at once, then reopened from the list: refused, nothing counted twice.
    const std::string id = uuid();
    Envio e{uuid(), ordem(id, {{"tipo_recebimento", "A_PRAZO"}}), servicos(1, 100), {}, aPrazo(2, "2025-03-10")};
    salvar(e);
    vt::sqlAsSuperuser("update public.contas_receber set valor_recebido = 50, status = 'RECEBIDO' "
                       "where ordem_servico_id = $1 and vencimento = '2025-03-10'",
                       {id});
    e.op = uuid();
    // Accepted, because a cancelled order brings in no amount of its own; the change of payment
    // type does get stored here.
    e.ordem.update({{"tipo_recebimento", "A_VISTA"}, {"status", "CANCELADA"}});
    e.financeiro = json::object();
    salvar(e);
    // Concluding it now would count the order's 100 next to the 50 already received, so the status
    // update must be refused as well.
    const SqlResult r = as(admin, "update public.ordens_servico set status = 'CONCLUIDA' where id = $1", {id});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message, recusa);
    EXPECT_EQ(campo(id, "status"), "CANCELADA");
    EXPECT_EQ(recebido(id), "50.00");
}

TEST_F(OrdensBackend, UnreceivedInstalmentsAreCancelledWhenTheOrderNoLongerOwesThem)
{
    // A case works through mudanca or through sql; the one not used is null.
    struct Case
    {
        const char* nome;
        json mudanca;    // saved again with these order fields
        const char* sql; // or a direct change from the list
    };
    const Case cases[] = {
        {"total zero", {{"desconto_percentual", 100}}, nullptr},
        {"a vista", {{"tipo_recebimento", "A_VISTA"}}, nullptr},
        {"cancelada no formulario", {{"status", "CANCELADA"}}, nullptr},
        {"cancelada na lista", nullptr, "update public.ordens_servico set status = 'CANCELADA' where id = $1"},
    };
    // Each case gets its own order with three open instalments, so no cancellation carries over to
    // the next.
    for (const Case& c : cases) {
        const std::string id = uuid();
        Envio e{uuid(), ordem(id, {{"tipo_recebimento", "A_PRAZO"}}), servicos(), {}, aPrazo(3, "2025-01-05")};
        salvar(e);
        ASSERT_EQ(contar("contas_receber", id, "ativo"), "3") << c.nome;
        // The direct change skips the save function altogether. The other branch needs an object
        // in mudanca, since json::update throws on null.
        if (c.sql) {
            const SqlResult r = as(admin, c.sql, {id});
            EXPECT_EQ(r.affected, 1) << c.nome << ": " << r.message;
        } else {
            e.op = uuid();
            e.ordem.update(c.mudanca);
            salvar(e);
        }
        EXPECT_EQ(contar("contas_receber", id, "ativo"), "0") << c.nome;
        // The rows are kept and marked as cancelled; together with the count of zero active ones
        // this rules out deletion.
        EXPECT_EQ(contar("contas_receber", id, "status = 'CANCELADO'"), "3") << c.nome;
    }
}

TEST_F(OrdensBackend, UnreadableOrOutOfRangeAmountsAreRefused)
{
    struct Case
    {
        const char* nome;
        json ordem;
        json servicos;
        json financeiro;
    };
    // Changes one key of an otherwise valid line, so the case fails for that key alone.
    const auto comServico = [&](const char* chave, const json& valor) {
        json s = servicos();
        s[0][chave] = valor;
        return s;
    };
    const json prazo = {{"tipo_recebimento", "A_PRAZO"}};
    // The limits are tried just outside their edge: 100.01 %, 0 and 121 instalments. "12,5" with a
    // comma is refused, not read as 12 or 12.5, and a missing price is refused, not taken as 0.
    const Case cases[] = {
        {"quantidade zero", ordem(uuid()), comServico("quantidade", 0), json::object()},
        {"quantidade ilegivel", ordem(uuid()), comServico("quantidade", "abc"), json::object()},
        {"preco ilegivel", ordem(uuid()), comServico("valor_unitario", "12,5"), json::object()},
        {"preco negativo", ordem(uuid()), comServico("valor_unitario", -1), json::object()},
        {"sem preco", ordem(uuid()), comServico("valor_unitario", nullptr), json::object()},
        {"desconto negativo", ordem(uuid(), {{"desconto_valor", -5}}), servicos(), json::object()},
        {"desconto acima de 100%", ordem(uuid(), {{"desconto_percentual", 100.01}}), servicos(), json::object()},
        {"desconto ilegivel", ordem(uuid(), {{"desconto_percentual", "dez"}}), servicos(), json::object()},
        {"status desconhecido", ordem(uuid(), {{"status", "PERDIDA"}}), servicos(), json::object()},
        {"data impossivel", ordem(uuid(), {{"data_abertura", "2024-02-31"}}), servicos(), json::object()},
        {"121 parcelas", ordem(uuid(), prazo), servicos(), aPrazo(121, "2025-01-01")},
        {"0 parcelas", ordem(uuid(), prazo), servicos(), aPrazo(0, "2025-01-01")},
        {"parcelas fracionadas",
         ordem(uuid(), prazo),
         servicos(),
         {{"tipo", "A_PRAZO"}, {"parcelas", 2.5}, {"primeiro_vencimento", "2025-01-01"}}},
        {"sem vencimento", ordem(uuid(), prazo), servicos(), {{"tipo", "A_PRAZO"}, {"parcelas", 2}}},
    };
    for (const Case& c : cases) {
        const SqlResult r = enviar(admin, {uuid(), c.ordem, c.servicos, json::array(), c.financeiro});
        EXPECT_FALSE(r.ok) << c.nome;
        // P0001 is what a plain RAISE EXCEPTION in PL/pgSQL gives. A bare cast error on "abc" or
        // on 31 February would carry another code, so the save has to check the values itself.
        EXPECT_EQ(r.sqlstate, "P0001") << c.nome << ": " << r.message;
        EXPECT_EQ(vt::sqlValue("select count(*)::text from public.ordens_servico where id = $1",
                               {c.ordem["id"].get<std::string>()}),
                  "0")
            << c.nome;
    }
    const std::string id = uuid();
    // The largest accepted count, next to the 121 refused above.
    salvar({uuid(), ordem(id, prazo), servicos(), {}, aPrazo(120, "2025-01-31")});
    EXPECT_EQ(contar("contas_receber", id), "120");
    // The last of 120 instalments lies 119 months after the first: from 2025-01-31 to 2034-12-31.
    EXPECT_EQ(vt::sqlValue("select max(vencimento)::text from public.contas_receber where ordem_servico_id = $1", {id}),
              "2034-12-31");
}

// An API caller's unit price with more decimals than the screen takes is stored in cents, and each line and the
// order's totals come from it; the cost keeps its four decimals.
TEST_F(OrdensBackend, UnitPricesAreStoredInCentsAndLinesRoundedFromThem)
{
    const std::string id = uuid();
    // The price is rounded before it is multiplied: 0.125 becomes 0.13, and 100 of them cost
    // 13.00, not 12.50.
    json servs = servicos(100, 0.125);
    // 3.335 becomes 3.34, and 2.5 x 3.34 = 8.35; from the unrounded price the line would be 8.34.
    servs.push_back({{"servico_id", catalogo.servico}, {"quantidade", 2.5}, {"valor_unitario", 3.335}});
    // Half a cent each: rounded up line by line, two of them make a cent the plain sum would lose.
    for (int i = 0; i < 2; ++i)
        servs.push_back({{"servico_id", catalogo.servico}, {"quantidade", 1.5}, {"valor_unitario", 0.33}});
    json prods = produtos(0.333);
    // Rounded to 10.01, then 0.333 x 10.01 = 3.333, stored as 3.33.
    prods[0]["valor_unitario"] = 10.005;
    // The cost goes to four decimals, 2.1235, and 0.333 of it gives 0.71. Rounding it to cents
    // like the price would change the stored unit cost.
    prods[0]["custo_unitario"] = 2.12345;
    prods.push_back(
        {{"produto_id", catalogo.produto}, {"quantidade", 1.5}, {"valor_unitario", 0.33}, {"custo_unitario", 0.3333}});
    salvar({uuid(), ordem(id), servs, prods});
    // Sorting by line total gives a fixed order, and the two lines that tie at 0.50 read the same.
    // trim_scale drops trailing zeros from quantity and price.
    EXPECT_EQ(vt::sqlValue("select string_agg(trim_scale(quantidade) || ' x ' || trim_scale(valor_unitario) || ' = ' "
                           "|| valor_total, '; ' order by valor_total desc) from public.ordem_servico_servicos "
                           "where ordem_servico_id = $1",
                           {id}),
              "100 x 0.13 = 13.00; 2.5 x 3.34 = 8.35; 1.5 x 0.33 = 0.50; 1.5 x 0.33 = 0.50");
    EXPECT_EQ(vt::sqlValue("select string_agg(trim_scale(valor_unitario) || ' = ' || valor_total || ', custo ' || "
                           "custo_unitario || ' = ' || custo_total, '; ' order by valor_total desc) "
                           "from public.ordem_servico_produtos where ordem_servico_id = $1",
                           {id}),
              "10.01 = 3.33, custo 2.1235 = 0.71; 0.33 = 0.50, custo 0.3333 = 0.50");
    // 13.00 + 8.35 + 0.50 + 0.50 = 22.35 and 3.33 + 0.50 = 3.83: the order adds the rounded lines,
    // so its totals agree with what the lines show.
    EXPECT_EQ(campo(id, "valor_servicos") + " " + campo(id, "valor_produtos") + " " + campo(id, "valor_final"),
              "22.35 3.83 26.18");
}

// The final amount takes the percentage off the lines, then the amount off, in cents; a discount above what
// the order is worth leaves nothing to pay, never a negative amount nor a refused save.
TEST_F(OrdensBackend, TheDiscountIsTakenInCentsAndNeverBelowZero)
{
    struct Case
    {
        json percentual, valor;
        const char* final;
    };
    // Taken from a single line of 100.00. 33.333 % leaves 66.667, stored as 66.67. With 50 % and
    // 60 the percentage leaves 50, and taking off 60 would fall below zero, so the result is 0.00.
    const Case cases[] = {
        {10, 5, "85.00"}, {33.333, 0, "66.67"}, {0, 10.005, "89.99"}, // the amount in cents first: 10.01
        {0, 150, "0.00"}, {100, 0, "0.00"},     {50, 60, "0.00"},
    };
    for (const Case& c : cases) {
        const std::string id = uuid();
        salvar({uuid(), ordem(id, {{"desconto_percentual", c.percentual}, {"desconto_valor", c.valor}}), servicos()});
        EXPECT_EQ(campo(id, "valor_final"), c.final) << c.percentual << "% + " << c.valor;
    }
}

// The server applies the order, but the device stops before removing it from its queue. After a
// restart the same operation is sent again and must change nothing. Unlike the other tests, this
// one goes through the app's own client and offline service.
TEST_F(OrdensBackend, CrashBetweenCallAndQueueRowDeleteIsAppliedOnce)
{
    // Both services below use this folder as the app's root, which lets the second find what the
    // first left queued.
    QTemporaryDir device;
    AppPaths::setRootForTests(device.path());
    SecureStore::setInstanceForTests(std::make_unique<MemorySecureStore>());
    const auto& env = vt::TestEnv::get();
    sb::ClientOptions o;
    o.url = QStringLiteral("https://localhost:%1").arg(env.port);
    o.anonKey = QString::fromStdString(env.anonKey);
    o.caFile = QString::fromStdString(env.caFile);
    o.timeoutMs = 20000;
    // The client must be set up before signing in. The sign-in then makes the queued calls run
    // with the administrator's rights.
    sb::SupabaseClient::initialize(o);
    vt::wait(sb::SupabaseClient::instance().auth().signInWithPassword(QString::fromStdString(empresa.admin.email),
                                                                      QString::fromStdString(empresa.admin.password)));

    // Starts offline so that the order stays queued until the test allows the send. Declared
    // before the services, which hold a pointer to it, so it outlives them.
    FakeConnectivity net({QStringLiteral("none")});
    auto* never = new QTimer; // never fires: the first process never gets past the call
    auto firstEnv = std::make_unique<DiesAfterFirstCall>(never);
    // The service takes ownership of the environment; this pointer is kept to watch its applied
    // flag.
    auto* first = firstEnv.get();
    auto dying = OfflineService::createForTests(std::move(firstEnv), &net);
    vt::wait(dying->initialize());
    const std::string id = uuid(), op = uuid();
    // The payload as the app queues it, with a null base. The operation id appears both beside the
    // order and inside it, and must be the one given to enqueue.
    const json payload{{"operacao_id", op},
                       {"documento", ordem(id, {{"tipo_recebimento", "A_PRAZO"}, {"_offline_operation_id", op}})},
                       {"servicos", servicos(2, 75.5)},
                       {"produtos", json::array()},
                       {"financeiro", aPrazo(2, "2025-06-30")},
                       {"base_updated_at", nullptr}};
    // The two JSON libraries share no type, so the value crosses over as text.
    const QJsonObject queued = QJsonDocument::fromJson(QByteArray::fromStdString(payload.dump())).object();
    const QString opId = QString::fromStdString(op);
    vt::wait(dying->enqueue(queued, QString::fromStdString(empresa.id), QStringLiteral("SALVAR"), opId,
                            QStringLiteral("ORDEM_SERVICO")));
    // Going online is what starts the sending.
    net.simulate({QStringLiteral("wifi")});
    // Waits for the server to have applied the call, not for the queue to empty; that is the
    // moment between the two steps this test is about.
    ASSERT_TRUE(QTest::qWaitFor([&] { return first->applied; }, 30000));
    (void)dying.release(); // the process ends here

    // A fresh service with the app's normal environment. The connection is still "wifi", so it can
    // send the leftover row without further help.
    auto restarted = OfflineService::createForTests(makeApplicationOfflineEnvironment(), &net);
    vt::wait(restarted->initialize());
    // An empty queue while a run is still going on is not enough, so both conditions are awaited;
    // on a timeout the last error is printed.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !restarted->isSynchronizing() && restarted->state().pendingCount == 0; }, 30000))
        << restarted->state().lastError.toStdString();
    EXPECT_EQ(vt::sqlValue("select count(*)::text from public.ordens_servico where id = $1", {id}), "1");
    EXPECT_EQ(contar("ordem_servico_servicos", id), "1");
    EXPECT_EQ(contar("contas_receber", id), "2");
    // 2 x 75.50 = 151.00, so the order was stored with its real content and not just as a row.
    EXPECT_EQ(campo(id, "valor_final"), "151.00");
    // The operation itself is on record once, although it was sent twice.
    EXPECT_EQ(
        vt::sqlValue("select count(*)::text from public.operacoes_offline_aplicadas where operacao_id = $1", {op}),
        "1");
}

} // namespace
