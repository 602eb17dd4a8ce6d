// Commissions in the backend: the calculation over an employee's concluded orders and quick sales, the booking
// as one expense per operation, and who may do either. Statements run as the API role of each login.
#include "company_factory.h"
#include "sql_value.h"

#include <gtest/gtest.h>

#include <string>

using nlohmann::json;

namespace {

using vt::SqlResult;

// Each call gives a new id, so passing uuid() straight to gerar means a new operation, while a
// retry has to keep the id in a variable.
std::string uuid()
{
    return vt::sqlValue("select gen_random_uuid()::text");
}

// A booking of what the screen showed (`comissao`), May by default.
struct Lancamento
{
    // The right amount for the fixture's May under TOTAL, net of the card fee, at 10 %. The
    // database recomputes the commission and refuses another figure, so a change to the rows in
    // SetUp or to the defaults here must change this value too.
    std::string comissao = "34.03";
    bool pago = false;
    std::string base = "TOTAL";
    bool liquido = true;
    bool confirmar = false;
    // Both ends belong to the period. Tests override single fields with designated initializers,
    // which C++ requires in the order of declaration.
    std::string inicio = "2026-05-01", fim = "2026-05-31";
    // The blanks at both ends are deliberate: the stored description is expected without them.
    std::string descricao = "  Comissão TECNICO UM — 01/05/2026 a 31/05/2026 ";
    std::string percentual = "10";
};

// One technician's May: two concluded orders (one dated by its opening), a quick sale at 22:30 local on the
// 31st (already June in UTC), and what must be left out: an open order, one in June, another technician's,
// a deleted (inactive) concluded order, a cancelled sale and one of 30 April at 22:30 local.
class ComissoesBackend : public testing::Test
{
protected:
    // Runs before each test and creates a new company, so the counts of expenses start at zero and
    // no test sees the bookings of another.
    void SetUp() override
    {
        // Tests refer to these employees by position: 0 is the technician whose commission is
        // calculated, 1 holds the comissoes permission, 2 has no permission and 3 is the other
        // technician.
        empresa = vt::createCompany(
            {.employees = {
                 {.nome = "TECNICO UM"}, {.permissoes = {"comissoes"}}, {.permissoes = {}}, {.nome = "TECNICO DOIS"}}});
        admin = empresa.admin.authUserId;
        // Two kinds of id are in play. The auth user id says who runs a statement, while this one
        // identifies the employee within the company and is what orders, sales and the commission
        // functions refer to.
        tecnico = empresa.employees[0].empresaUsuarioId;
        const std::string e = empresa.id;
        cliente =
            vt::sqlValue("insert into public.clientes (empresa_id, nome) values ($1, 'CLIENTE A') returning id", {e});
        // The fee has a percentage and a fixed part, so the tests can tell the TOTAL basis, which
        // charges both, from SERVICOS, which charges the percentage alone.
        cartao = vt::sqlValue("insert into public.formas_pagamento (empresa_id, nome, taxa_percentual, taxa_fixa) "
                              "values ($1, 'CARTAO', 3.5, 0.50) returning id",
                              {e});
        servico = vt::sqlValue(
            "insert into public.servicos (empresa_id, nome, valor_padrao) values ($1, 'INSTALACAO', 100) returning id",
            {e});
        produto = vt::sqlValue("insert into public.produtos (empresa_id, nome, estoque_atual, custo, preco_venda) "
                               "values ($1, 'CABO', 100, 2, 10) returning id",
                               {e});
        const std::string outro = empresa.employees[3].empresaUsuarioId;
        // Opened on the 2nd and executed on the 10th, so the date in the result shows which of the
        // two was used. Services are 120 of the 200.
        ordem(tecnico, "CONCLUIDA", "2026-05-02", "2026-05-10", "200", cartao, "120");
        // An empty execution date and an empty payment method are stored as null: the order is
        // dated by its opening and carries no fee.
        ordem(tecnico, "CONCLUIDA", "2026-05-20", "", "100", "", "100");
        ordem(tecnico, "ABERTA", "2026-05-03", "2026-05-04", "500", "", "500");
        // Opened in May but executed on 1 June, so it belongs to June. Later tests count on its 70
        // there.
        ordem(tecnico, "CONCLUIDA", "2026-05-30", "2026-06-01", "70", "", "70");
        ordem(outro, "CONCLUIDA", "2026-05-05", "2026-05-05", "90", "", "90");
        // The order is first created like the others and then switched off, so being inactive is
        // the one thing that keeps its 300 out of May.
        vt::sqlAsSuperuser("update public.ordens_servico set ativo = false where id = $1",
                           {ordem(tecnico, "CONCLUIDA", "2026-05-12", "2026-05-12", "300", cartao, "300")});
        // The late hour tells local days from UTC days apart. If the period were cut in UTC, this
        // sale would move to June and the one of 30 April would move into May.
        venda(tecnico, "2026-05-31 22:30", "50", true, "30");
        venda(tecnico, "2026-05-15 10:00", "1000", false, "1000");
        venda(tecnico, "2026-04-30 22:30", "40", true, "40");
    }

    // Inserts an order with a single service line and returns its id. The final value and the
    // services are separate arguments, so an order can be worth more than its services, as the two
    // bases need.
    std::string ordem(const std::string& tec, const std::string& status, const std::string& abertura,
                      const std::string& execucao, const std::string& valorFinal, const std::string& forma,
                      const std::string& servicos)
    {
        // The arguments travel as text. nullif turns an empty one into null before the cast,
        // because an empty text is neither a valid date nor a valid uuid.
        const std::string id = vt::sqlValue(
            "insert into public.ordens_servico (empresa_id, cliente_id, tecnico_id, status, data_abertura, "
            "data_execucao, valor_final, forma_pagamento_id) values ($1, $2, $3, $4, $5::date, nullif($6, '')::date, "
            "$7::numeric, nullif($8, '')::uuid) returning id",
            {empresa.id, cliente, tec, status, abertura, execucao, valorFinal, forma});
        vt::sqlAsSuperuser("insert into public.ordem_servico_servicos (empresa_id, ordem_servico_id, servico_id, "
                           "descricao, quantidade, valor_unitario, valor_total) values ($1, $2, $3, 'INSTALACAO', 1, "
                           "$4::numeric, $4::numeric)",
                           {empresa.id, id, servico, servicos});
        return id;
    }

    // A sale at the given local time; its products make up the rest of the total.
    void venda(const std::string& vendedor, const std::string& local, const std::string& total, bool ativa,
               const std::string& servicos)
    {
        // Reads the text as a wall-clock time in the database's own local zone and stores the
        // instant, so the result does not depend on the zone of the session. Sales made here are
        // paid by card, so they carry a fee when the net basis is asked for.
        const std::string id = vt::sqlValue(
            "insert into public.vendas_balcao (empresa_id, cliente_id, vendedor_id, forma_pagamento_id, valor_total, "
            "data_venda, ativo) values ($1, $2, $3, $4, $5::numeric, ($6::timestamp at time zone "
            "public.fuso_horario_local()), $7::boolean) returning id",
            {empresa.id, cliente, vendedor, cartao, total, local, ativa ? "true" : "false"});
        vt::sqlAsSuperuser(
            "insert into public.venda_balcao_itens (venda_id, tipo, servico_id, quantidade, valor_unitario, "
            "valor_total) values ($1, 'SERVICO', $2, 1, $3::numeric, $3::numeric)",
            {id, servico, servicos});
        // The product line takes what the services leave: 50 with 30 of services gives a product
        // of 20. When the services are the whole total, the where clause inserts no line.
        vt::sqlAsSuperuser("insert into public.venda_balcao_itens (venda_id, tipo, produto_id, quantidade, "
                           "valor_unitario, valor_total, ordem) select $1, 'PRODUTO', $2, 1, v, v, 1 from "
                           "(select $3::numeric - $4::numeric as v) x where v > 0",
                           {id, produto, total, servicos});
    }

    // Runs the calculation under the given login and hands back the raw result, so tests of
    // refusals can read the sqlstate. The company and the employee are separate arguments, which
    // lets a test pair ids that do not belong together.
    static SqlResult calcular(const std::string& user, const std::string& empresaId, const std::string& funcionario,
                              const std::string& base, bool liquido, const std::string& inicio = "2026-05-01",
                              const std::string& fim = "2026-05-31", const std::string& percentual = "10")
    {
        return vt::sqlAsUser(user,
                             "select public.calcular_comissao_funcionario($1::uuid, $2::uuid, $3::date, $4::date, $5, "
                             "$6::boolean, $7::numeric)::text as r",
                             {empresaId, funcionario, inicio, fim, base, liquido ? "true" : "false", percentual});
    }
    // The admin's calculation for the technician's May at 10 %. GoogleTest's ASSERT macros cannot
    // be used in a function that returns a value, so a failure is recorded with EXPECT and null
    // JSON is returned.
    json calculo(const std::string& base, bool liquido) const
    {
        const SqlResult r = calcular(admin, empresa.id, tecnico, base, liquido);
        EXPECT_TRUE(r.ok) << r.message;
        return r.ok ? json::parse(r.rows.at(0)["r"].get<std::string>()) : json();
    }
    // Books the expense under the operation id op, which identifies the booking across retries. No
    // company is passed, unlike in calcular.
    static SqlResult gerar(const std::string& user, const std::string& op, const std::string& funcionario,
                           const Lancamento& l = {})
    {
        // The arguments are named, and the placeholders do not follow their order in the call: $3
        // is the basis and $6 the start. The list of values must follow the placeholder numbers.
        // The due date is fixed, so it never differs between a booking and its retry.
        return vt::sqlAsUser(
            user,
            "select public.gerar_despesa_comissao(p_operacao_id => $1::uuid, p_funcionario_id => "
            "$2::uuid, p_inicio => $6::date, p_fim => $7::date, p_base => $3, p_liquido_taxa => "
            "$4::boolean, p_percentual => $11::numeric, p_descricao => $10, p_vencimento => '2026-06-10', "
            "p_pago => $5::boolean, p_comissao => $8::numeric, p_confirmar_sobreposicao => "
            "$9::boolean)::text as r",
            {op, funcionario, l.base, l.liquido ? "true" : "false", l.pago ? "true" : "false", l.inicio, l.fim,
             l.comissao, l.confirmar ? "true" : "false", l.descricao, l.percentual});
    }
    // Counts the company's expenses whatever their status, cancelled ones included, and returns
    // the count as text.
    std::string despesas() const
    {
        return vt::sqlValue("select count(*)::text from public.despesas where empresa_id = $1", {empresa.id});
    }

    vt::TestCompany empresa;
    // admin is a login for sqlAsUser. The others are ids of rows that SetUp creates or looks up,
    // and all of them belong to this company.
    std::string admin, tecnico, cliente, cartao, servico, produto;
};

// The same rows are calculated under the four combinations of basis and fee, so a difference
// between cases comes from those two choices alone.
TEST_F(ComissoesBackend, BasisAndFeeFollowTheChosenBasisToTheCent)
{
    struct Caso
    {
        std::string base;
        bool liquido;
        double baseTotal, taxaTotal, comissao;
    };
    // Order 1: 200 (services 120) by card; order 2: 100 (services 100) without a method; sale: 50 (services 30)
    // by card. Card fee 3.5 % + 0.50 under TOTAL, 3.5 % of the services under SERVICOS.
    const Caso casos[] = {{"TOTAL", false, 350, 0, 35},
                          {"TOTAL", true, 340.25, 9.75, 34.03},
                          {"SERVICOS", false, 250, 0, 25},
                          {"SERVICOS", true, 244.75, 5.25, 24.48}};
    // Under TOTAL the fees are 200 x 3.5 % + 0.50 = 7.50 and 50 x 3.5 % + 0.50 = 2.25, together
    // 9.75. That leaves 340.25, and 10 % of it is 34.025, rounded to 34.03. Under SERVICOS they
    // are 4.20 and 1.05, which leaves 244.75 and a commission of 24.48. Both net cases end on half
    // a cent, so they pin the rounding upwards as well.
    for (const auto& c : casos) {
        SCOPED_TRACE(c.base + (c.liquido ? " liquido" : " bruto"));
        const json r = calculo(c.base, c.liquido);
        const json& t = r["totais"];
        EXPECT_DOUBLE_EQ(t["base_total"].get<double>(), c.baseTotal);
        EXPECT_DOUBLE_EQ(t["taxa_total"].get<double>(), c.taxaTotal);
        EXPECT_DOUBLE_EQ(t["comissao"].get<double>(), c.comissao);
        // Two orders and one sale, whatever the basis: the rows that must be left out are missing
        // from the counts and not merely from the sums.
        EXPECT_EQ(t["quantidade_ordens"], 2);
        EXPECT_EQ(t["quantidade_vendas"], 1);
        // Compares the whole object, so a parameter added to or dropped from the answer fails
        // here. The percentage was sent as text and must come back as a number.
        EXPECT_EQ(r["parametros"], (json{{"inicio", "2026-05-01"},
                                         {"fim", "2026-05-31"},
                                         {"base", c.base},
                                         {"liquido_taxa", c.liquido},
                                         {"percentual", 10}}));
    }
    const json r = calculo("TOTAL", true);
    EXPECT_EQ(r["funcionario"]["nome"], "TECNICO UM");
    // Stops the test if the size is wrong, because the lines below index into the array.
    ASSERT_EQ(r["ordens"].size(), 2u);
    EXPECT_EQ(r["ordens"][0]["data"], "2026-05-10");
    EXPECT_EQ(r["ordens"][0]["cliente"], "CLIENTE A");
    EXPECT_EQ(r["ordens"][0]["forma_pagamento"], "CARTAO");
    // 200 x 3.5 % + 0.50. The fee is given for each order, not just in the totals.
    EXPECT_DOUBLE_EQ(r["ordens"][0]["taxa"].get<double>(), 7.5);
    EXPECT_EQ(r["ordens"][1]["data"], "2026-05-20"); // no execution date: the opening date
    EXPECT_TRUE(r["ordens"][1]["forma_pagamento"].is_null());
    EXPECT_EQ(r["ordens"][1]["taxa"], 0);
    ASSERT_EQ(r["vendas"].size(), 1u);
    EXPECT_EQ(r["vendas"][0]["data"], "2026-05-31"); // 22:30 local counts on its local day
    // 50 x 3.5 % + 0.50 = 2.25, which with the 7.50 of the first order makes the 9.75 of the
    // totals.
    EXPECT_DOUBLE_EQ(r["vendas"][0]["taxa"].get<double>(), 2.25);
}

TEST_F(ComissoesBackend, AFeeAboveTheBasisTakesTheWholeBasisAndNothingIsCountedOutsideThePeriod)
{
    // The card fee on 0.30 would be 0.0105 + 0.50, about 0.51, which is more than the sale itself.
    // The fee is cut to 0.30, so the basis ends at zero and never goes negative.
    venda(tecnico, "2026-07-02 09:00", "0.30", true, "0.30");
    const SqlResult r = calcular(admin, empresa.id, tecnico, "TOTAL", true, "2026-07-01", "2026-07-31");
    ASSERT_TRUE(r.ok) << r.message;
    const json t = json::parse(r.rows.at(0)["r"].get<std::string>());
    EXPECT_EQ(t["totais"]["base_total"], 0);
    EXPECT_DOUBLE_EQ(t["totais"]["taxa_total"].get<double>(), 0.3);
    EXPECT_EQ(t["totais"]["comissao"], 0);
    // With no order in July the list is an empty array and not null, so a reader can loop over it
    // without a special case.
    EXPECT_EQ(t["ordens"], json::array());
}

// A seller's sale counts in the period of its local day, also in the first and last minutes of the period.
TEST_F(ComissoesBackend, ASaleCountsInThePeriodOfItsLocalDay)
{
    // Two pairs of sales, each one minute apart, on either side of the first and the last midnight
    // of July. The inner two belong to the period and the outer two do not.
    for (const char* local : {"2026-06-30 23:59", "2026-07-01 00:00", "2026-07-31 23:59", "2026-08-01 00:00"})
        venda(tecnico, local, "10", true, "10");
    const SqlResult r = calcular(admin, empresa.id, tecnico, "TOTAL", false, "2026-07-01", "2026-07-31");
    ASSERT_TRUE(r.ok) << r.message;
    const json t = json::parse(r.rows.at(0)["r"].get<std::string>());
    // The count is checked before the days, which then show that the two found are the first and
    // the last of July.
    EXPECT_EQ(t["totais"]["quantidade_vendas"], 2);
    ASSERT_EQ(t["vendas"].size(), 2u);
    EXPECT_EQ(t["vendas"][0]["data"], "2026-07-01");
    EXPECT_EQ(t["vendas"][1]["data"], "2026-07-31");
}

// Follows one booking through a retry, a conflicting reuse of its id and the stored result, then
// makes a second booking that is already paid.
TEST_F(ComissoesBackend, OneOperationBooksOneExpenseWithTheAmountComputedHere)
{
    const std::string op = uuid();
    const SqlResult a = gerar(admin, op, tecnico);
    ASSERT_TRUE(a.ok) << a.message;
    const SqlResult b = gerar(admin, op, tecnico); // a retry answers the first
    ASSERT_TRUE(b.ok) << b.message;
    const json d = json::parse(a.rows.at(0)["r"].get<std::string>());
    // The retry succeeds and returns the id of the first expense, so a client that lost the answer
    // can send the same request again.
    EXPECT_EQ(json::parse(b.rows.at(0)["r"].get<std::string>())["id"], d["id"]);
    // The same operation with other content: the booking is done, so it is refused, never answered as the first.
    const SqlResult outra =
        gerar(admin, op, tecnico, {.comissao = "25", .pago = true, .base = "SERVICOS", .liquido = false});
    // 25 is the right commission for the services without the fee, 10 % of 250. The refusal
    // therefore comes from the operation already being used and not from a wrong amount.
    EXPECT_FALSE(outra.ok);
    EXPECT_EQ(outra.message, "Esta comissão já foi lançada com outros dados; calcule novamente para lançar outra.");
    // Three calls have been made under this operation and one expense exists.
    EXPECT_EQ(despesas(), "1");
    EXPECT_EQ(d["descricao"], "Comissão TECNICO UM — 01/05/2026 a 31/05/2026");
    EXPECT_EQ(d["categoria"], "Comissão");
    EXPECT_DOUBLE_EQ(d["valor_total"].get<double>(), 34.03);
    // An unpaid booking starts as pending, with nothing paid and no payment date. The paid booking
    // further down sets all three.
    EXPECT_EQ(d["valor_pago"], 0);
    EXPECT_EQ(d["status"], "PENDENTE");
    EXPECT_TRUE(d["data_pagamento"].is_null());
    EXPECT_EQ(d["vencimento"], "2026-06-10");
    // The note is written by the database from the parameters, so the basis, the fee and the
    // period can still be read from the expense itself.
    EXPECT_EQ(d["observacao"], "Comissão de 10% sobre total das vendas, líquido da taxa de cartão. "
                               "Período 01/05/2026 a 31/05/2026.");
    // The booking is also kept in a table of its own, which ties the operation to its expense and
    // amount.
    EXPECT_EQ(vt::sqlValue("select count(*)::text from public.comissoes_lancadas where operacao_id = $1 "
                           "and despesa_id = $2 and comissao = 34.03",
                           {op, d["id"].get<std::string>()}),
              "1");

    // Already paid: paid today in full; a new operation over the same period is a new expense once confirmed. Its
    // note writes the percentage as the screens do.
    const SqlResult pago = gerar(empresa.employees[1].authUserId, uuid(), tecnico,
                                 {.comissao = "18.75",
                                  .pago = true,
                                  .base = "SERVICOS",
                                  .liquido = false,
                                  .confirmar = true,
                                  .percentual = "7.5"});
    // Made by the employee who holds the permission, not by the admin. The amount is 7.5 % of the
    // 250 of services, 18.75. It needs the confirmation because the first booking already covers
    // the same May.
    ASSERT_TRUE(pago.ok) << pago.message;
    const json p = json::parse(pago.rows.at(0)["r"].get<std::string>());
    EXPECT_EQ(p["status"], "PAGO");
    EXPECT_EQ(p["valor_pago"], p["valor_total"]);
    EXPECT_EQ(p["valor_total"], 18.75);
    // Compared with the database's own local day, since the clock or the zone of the test machine
    // may give another date.
    EXPECT_EQ(p["data_pagamento"], vt::sqlValue("select public.hoje_local()::text"));
    // Without the net basis the note does not mention the card fee, and the percentage is written
    // with a decimal comma.
    EXPECT_EQ(p["observacao"], "Comissão de 7,5% sobre somente serviços. Período 01/05/2026 a 31/05/2026.");
    EXPECT_EQ(despesas(), "2");
}

// A retry under the booked operation with any one field of the booking changed is refused and books nothing;
// what the booking does not keep (the description's outer blanks, the overlap confirmation) answers the first.
TEST_F(ComissoesBackend, ARetryWithOneFieldChangedIsRefusedUnderItsOperation)
{
    // One id is shared by the first booking and all the retries below, which is what makes them
    // retries.
    const std::string op = uuid();
    const SqlResult primeiro = gerar(admin, op, tecnico);
    ASSERT_TRUE(primeiro.ok) << primeiro.message;
    const json d = json::parse(primeiro.rows.at(0)["r"].get<std::string>());
    struct Caso
    {
        const char* campo;
        Lancamento l;
        bool recusado;
    };
    // Each case changes one field of the default booking. Several of them, such as 34.04 or the
    // SERVICOS basis with 34.03, no longer match the computed commission either. They are still
    // answered with the message about the operation, so the stored booking is compared before the
    // amount.
    const Caso casos[] = {
        {"pago", {.pago = true}, true},
        {"comissao", {.comissao = "34.04"}, true},
        {"base", {.base = "SERVICOS"}, true},
        {"liquido da taxa", {.liquido = false}, true},
        {"inicio", {.inicio = "2026-05-02"}, true},
        {"fim", {.fim = "2026-05-30"}, true},
        {"descricao", {.descricao = "Comissão de maio"}, true},
        {"espacos da descricao", {.descricao = "Comissão TECNICO UM — 01/05/2026 a 31/05/2026"}, false},
        {"confirmacao", {.confirmar = true}, false},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.campo);
        const SqlResult r = gerar(admin, op, tecnico, c.l);
        if (c.recusado) {
            EXPECT_FALSE(r.ok);
            EXPECT_EQ(r.message, "Esta comissão já foi lançada com outros dados; calcule novamente para lançar outra.");
        } else {
            ASSERT_TRUE(r.ok) << r.message;
            // An accepted retry has to return the existing expense. Success alone would not show
            // that nothing new was booked.
            EXPECT_EQ(json::parse(r.rows.at(0)["r"].get<std::string>())["id"], d["id"]);
        }
    }
    EXPECT_EQ(despesas(), "1");
    // The retry that said "already paid" must not have paid the expense: it is still pending, with
    // nothing paid.
    EXPECT_EQ(vt::sqlValue("select status || ' ' || valor_pago::text from public.despesas where id = $1",
                           {d["id"].get<std::string>()}),
              "PENDENTE 0.00");
}

// Booked once for May: another booking of the employee over a period that overlaps it is refused naming the
// expense, unless confirmed; a period apart, a cancelled expense or another employee is no overlap.
TEST_F(ComissoesBackend, AnOverlappingPeriodIsRefusedNamingTheBookedExpenseUnlessConfirmed)
{
    // Books the default May, the booking that the cases below run into.
    ASSERT_TRUE(gerar(admin, uuid(), tecnico).ok);
    // The full text is compared: the booked expense's trimmed description, its amount as money and
    // its period, so the user can find it.
    const std::string aviso = "Já existe comissão lançada para este funcionário em período que se sobrepõe: "
                              "\"Comissão TECNICO UM — 01/05/2026 a 31/05/2026\" (R$ 34,03, período 01/05/2026 a "
                              "31/05/2026).";
    const struct
    {
        const char* caso;
        // Each amount is correct for its own basis and period, so nothing but the overlap can
        // cause the refusal. For 31 May to 15 June it is the sale of 50 less its fee of 2.25 plus
        // the June order of 70: 117.75, of which 10 % is 11.78. That period shares a single day
        // with May, which is enough.
        Lancamento l;
    } recusados[] = {
        {"o mesmo periodo", {}},
        {"so servicos", {.comissao = "25", .base = "SERVICOS", .liquido = false}},
        {"fim de maio a junho", {.comissao = "11.78", .inicio = "2026-05-31", .fim = "2026-06-15"}},
    };
    for (const auto& c : recusados) {
        SCOPED_TRACE(c.caso);
        const SqlResult r = gerar(admin, uuid(), tecnico, c.l);
        EXPECT_FALSE(r.ok);
        // The overlap has its own sqlstate, apart from the 42501 and P0001 of the other refusals,
        // so a caller can recognise it without reading the message.
        EXPECT_EQ(r.sqlstate, "PT409");
        EXPECT_EQ(r.message, aviso);
    }
    EXPECT_EQ(despesas(), "1");

    // June starts the day after the booked period ends, so the two do not overlap. Its commission
    // is 10 % of the order of 70 executed on the 1st, which has no payment method and so no fee.
    const SqlResult junho =
        gerar(admin, uuid(), tecnico, {.comissao = "7.00", .inicio = "2026-06-01", .fim = "2026-06-30"});
    EXPECT_TRUE(junho.ok) << junho.message;
    // The same May as the first booking, under a new operation. With the confirmation it becomes a
    // second expense and not an answer with the first.
    const SqlResult confirmado = gerar(admin, uuid(), tecnico, {.confirmar = true});
    EXPECT_TRUE(confirmado.ok) << confirmado.message;
    EXPECT_EQ(despesas(), "3");

    // Once both May expenses are cancelled, May is free again.
    vt::sqlAsSuperuser("update public.despesas set status = 'CANCELADO' where empresa_id = $1 and valor_total = 34.03",
                       {empresa.id});
    // Goes through without the confirmation. The update picked the May expenses by their amount,
    // so the June one of 7.00 is still active and is no obstacle.
    const SqlResult denovo = gerar(admin, uuid(), tecnico);
    EXPECT_TRUE(denovo.ok) << denovo.message;
    // Four, because cancelled expenses stay in the table and are counted too.
    EXPECT_EQ(despesas(), "4");
}

// What was shown is what is booked: a sale counted after the calculation changes the amount, and the booking of
// the amount shown is refused without writing anything.
TEST_F(ComissoesBackend, ABookingOfAnAmountThatChangedSinceTheCalculationIsRefused)
{
    EXPECT_DOUBLE_EQ(calculo("TOTAL", true)["totais"]["comissao"].get<double>(), 34.03);
    // A sale of 300 with no services, made after the calculation. Its fee is 300 x 3.5 % + 0.50 =
    // 11.00, so the net basis grows by 289 to 629.25 and the commission from 34.03 to 62.93.
    venda(tecnico, "2026-05-20 15:00", "300", true, "0");
    // "NaN" is a valid PostgreSQL numeric, so the cast lets it through and the comparison with the
    // computed amount has to refuse it.
    for (const char* mostrado : {"34.03", "NaN"}) {
        SCOPED_TRACE(mostrado);
        const SqlResult r = gerar(admin, uuid(), tecnico, {.comissao = mostrado});
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.message, "A comissão mudou desde o cálculo; calcule novamente.");
    }
    EXPECT_EQ(despesas(), "0");
    // Takes the new amount from a new calculation, as the message tells the user to, and sends it
    // back exactly as the JSON wrote it.
    const std::string agora = to_string(calculo("TOTAL", true)["totais"]["comissao"]);
    const SqlResult r = gerar(admin, uuid(), tecnico, {.comissao = agora});
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(json::parse(r.rows.at(0)["r"].get<std::string>())["valor_total"], json::parse(agora));
}

// Each call below breaks one condition of an otherwise valid request, and the sqlstate shows which
// kind of rule refused it.
TEST_F(ComissoesBackend, ForeignIdsMissingRightsAndBadInputAreRefused)
{
    const vt::TestCompany outra = vt::createCompany({.employees = {{}}});
    const std::string semChave = empresa.employees[2].authUserId;
    struct Caso
    {
        const char* nome;
        // Holds the result and not the call: all the statements run while the table is being
        // built, before the loop checks the first one.
        SqlResult r;
        std::string sqlstate;
    };
    // 42501, PostgreSQL's code for insufficient privilege, answers for rights and for ids of
    // another company. P0001, the code of a plain raised exception, answers for input that makes
    // no sense. Employee 1 has no orders or sales, so the commission is zero and there is nothing
    // to book, whether the request says 34.03 or 0.
    const Caso casos[] = {
        {"outra empresa", calcular(admin, outra.id, tecnico, "TOTAL", false), "42501"},
        {"funcionario de outra empresa",
         calcular(admin, empresa.id, outra.employees[0].empresaUsuarioId, "TOTAL", false), "42501"},
        {"sem a chave", calcular(semChave, empresa.id, tecnico, "TOTAL", false), "42501"},
        {"inicio depois do fim", calcular(admin, empresa.id, tecnico, "TOTAL", false, "2026-06-01", "2026-05-01"),
         "P0001"},
        {"base desconhecida", calcular(admin, empresa.id, tecnico, "BRUTO", false), "P0001"},
        {"percentual zero", calcular(admin, empresa.id, tecnico, "TOTAL", false, "2026-05-01", "2026-05-31", "0"),
         "P0001"},
        {"gerar sem a chave", gerar(semChave, uuid(), tecnico), "42501"},
        {"gerar para outra empresa", gerar(outra.admin.authUserId, uuid(), tecnico), "42501"},
        {"gerar sem comissao", gerar(admin, uuid(), empresa.employees[1].empresaUsuarioId), "P0001"},
        {"gerar comissao zero", gerar(admin, uuid(), empresa.employees[1].empresaUsuarioId, {.comissao = "0"}),
         "P0001"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        EXPECT_FALSE(c.r.ok);
        EXPECT_EQ(c.r.sqlstate, c.sqlstate) << c.r.message;
    }
    // The counterpart of the refusals: an employee with the permission, not just the admin, can
    // calculate a colleague's commission.
    EXPECT_TRUE(calcular(empresa.employees[1].authUserId, empresa.id, tecnico, "TOTAL", false).ok);

    // An operation id booked by one company tells another nothing: it answers there as a new id does.
    const std::string op = uuid();
    // The operation must really be booked here, or the comparison below would be between two
    // unknown ids.
    ASSERT_TRUE(gerar(admin, op, tecnico).ok);
    // Both calls are made by the other company for its own employee, who has nothing to be paid
    // for. They fail alike, and equal codes and messages show that the used id is not given away.
    const SqlResult alheia = gerar(outra.admin.authUserId, op, outra.employees[0].empresaUsuarioId);
    const SqlResult nova = gerar(outra.admin.authUserId, uuid(), outra.employees[0].empresaUsuarioId);
    EXPECT_FALSE(alheia.ok);
    EXPECT_EQ(alheia.sqlstate, nova.sqlstate);
    EXPECT_EQ(alheia.message, nova.message);
    // The other company's attempts under the same id added no expense to this one.
    EXPECT_EQ(despesas(), "1");
}

TEST_F(ComissoesBackend, EachUserReadsAndWritesOnlyTheirOwnDashboardRow)
{
    // An employee of the same company, so what is tested is the separation between users and not
    // just between companies.
    const std::string outro = empresa.employees[2].authUserId;
    // Inserts without saying whose row it is. The returned auth_user_id must be that of the login,
    // so the database fills it in.
    const SqlResult meu = vt::sqlAsUser(admin,
                                        "insert into public.dashboard_configuracoes (empresa_id, widgets) values ($1, "
                                        "'[\"os\"]') returning auth_user_id::text",
                                        {empresa.id});
    ASSERT_TRUE(meu.ok) << meu.message;
    EXPECT_EQ(meu.rows.at(0)["auth_user_id"], admin);

    // The row of another user is simply not visible. The update that follows has no where clause
    // and succeeds, but touches zero rows.
    EXPECT_EQ(vt::sqlAsUser(outro, "select * from public.dashboard_configuracoes").rows.size(), 0u);
    EXPECT_EQ(vt::sqlAsUser(outro, "update public.dashboard_configuracoes set widgets = '[]'").affected, 0);
    // Naming another user as the owner must fail even within the same company.
    const SqlResult comoOutro = vt::sqlAsUser(
        outro, "insert into public.dashboard_configuracoes (empresa_id, auth_user_id, widgets) values ($1, $2, '[]')",
        {empresa.id, admin});
    EXPECT_FALSE(comoOutro.ok);
    const vt::TestCompany outra = vt::createCompany();
    // The admin of another company may not write here either: being an admin counts in one's own
    // company.
    EXPECT_FALSE(vt::sqlAsUser(outra.admin.authUserId,
                               "insert into public.dashboard_configuracoes (empresa_id, widgets) values ($1, '[]')",
                               {empresa.id})
                     .ok);
    // The owner's upsert replaces the one row.
    const SqlResult upsert = vt::sqlAsUser(
        admin,
        "insert into public.dashboard_configuracoes (empresa_id, auth_user_id, widgets) values ($1, $2, "
        "'[\"vendas\",\"os\"]') on conflict (empresa_id, auth_user_id) do update set widgets = excluded.widgets",
        {empresa.id, admin});
    ASSERT_TRUE(upsert.ok) << upsert.message;
    // The aggregate joins all of the company's rows with "|", so a second row left behind by the
    // upsert would show in the text. The space after the comma comes from the way PostgreSQL
    // prints stored JSON.
    EXPECT_EQ(vt::sqlValue("select string_agg(widgets::text, '|') from public.dashboard_configuracoes "
                           "where empresa_id = $1",
                           {empresa.id}),
              "[\"vendas\", \"os\"]");
}

} // namespace
