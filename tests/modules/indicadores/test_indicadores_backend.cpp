// The indicators' figures in the backend on a small company with known answers: every key, the previous
// period, each filter, a sale at 22:30 local counted on its local day, and who may ask.
#include "company_factory.h"
#include "sql_value.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <tuple>
#include <vector>

using nlohmann::json;

namespace {

using vt::SqlResult;

// May 2026: two concluded/open orders, two sales (one at 22:30 local on the 31st), a cancelled sale, a paid and
// a pending expense, receivables open, overdue and received; April: one sale and one paid expense.
class IndicadoresBackend : public testing::Test
{
protected:
    // Runs before each test and gives it a company of its own, so the expected figures can be
    // exact: nothing but these rows and what the test adds belongs to that company. The order
    // matters: clients, the service and the product must have their ids before ordem, linha and
    // venda can refer to them.
    void SetUp() override
    {
        // The position of each employee is used later: 0 and 1 are the technicians, 2 holds the
        // "indicadores" key and 3 holds no key at all. A new employee goes at the end, or the
        // permission test would ask as the wrong person.
        empresa = vt::createCompany({.employees = {{.nome = "TECNICO UM"},
                                                   {.nome = "TECNICO DOIS"},
                                                   {.permissoes = {"indicadores"}},
                                                   {.permissoes = {}}}});
        // Two kinds of id are kept. The admin's authUserId says who runs a query; the employees'
        // empresaUsuarioId is what orders and sales store as technician or seller, and what the
        // technician filter takes. One cannot stand in for the other.
        admin = empresa.admin.authUserId;
        t1 = empresa.employees[0].empresaUsuarioId;
        t2 = empresa.employees[1].empresaUsuarioId;
        const std::string e = empresa.id;
        a = vt::sqlValue("insert into public.clientes (empresa_id, nome) values ($1, 'CLIENTE A') returning id", {e});
        b = vt::sqlValue("insert into public.clientes (empresa_id, nome) values ($1, 'CLIENTE B') returning id", {e});
        servico = vt::sqlValue(
            "insert into public.servicos (empresa_id, nome, valor_padrao) values ($1, 'LIMPEZA', 150) returning id",
            {e});
        // The stock figures follow from this row: 10 in stock at a cost of 4 gives a stock value
        // of 40, and 10 against a minimum of 20 makes it one low item. The cost of 4 also enters
        // the profit of the sales.
        produto = vt::sqlValue("insert into public.produtos (empresa_id, nome, estoque_atual, estoque_minimo, custo, "
                               "preco_venda) values ($1, 'FILTRO', 10, 20, 4, 10) returning id",
                               {e});
        // Concluded and carried out on 10 May, so it is May income of 200 and counts for its
        // technician. Its product line cost 20, which leaves the estimated order profit of 180.
        o1 = ordem(t1, a, "CONCLUIDA", "2026-05-02", "2026-05-10", "200");
        linha("ordem_servico_servicos", "servico_id", o1, servico, "1", "150", "0");
        linha("ordem_servico_produtos", "produto_id", o1, produto, "5", "50", "20");
        // Still open and without an execution date, hence without a payment date: it adds 70 to
        // the status and client lists but nothing to income. Its 3 units of the product are the
        // reserved stock of the basic case.
        const std::string o2 = ordem(t2, b, "ABERTA", "2026-05-20", "", "70");
        linha("ordem_servico_produtos", "produto_id", o2, produto, "3", "30", "12");
        // These four sales separate the rules. 22:30 on 31 May in São Paulo is 01:30 on 1 June in
        // UTC, so grouping by the UTC day would lose the first one from May. The inactive sale of
        // 999 would stand out in any sum that let it in. The April sale feeds the previous period.
        venda(t1, a, "2026-05-31 22:30", "50", true, {{"SERVICO", "1", "30"}, {"PRODUTO", "2", "20"}});
        venda(t2, b, "2026-05-10 10:00", "100", true, {{"PRODUTO", "10", "100"}});
        venda(t1, a, "2026-05-12 10:00", "999", false, {{"SERVICO", "1", "999"}});
        venda(t1, a, "2026-04-15 10:00", "80", true, {{"SERVICO", "1", "80"}});
        // One expense for each outcome: 30 paid in May, 45 pending with nothing paid and no
        // payment date, which adds to no period, and 25 paid in April, which is the previous
        // period's outgoing of 25.
        vt::sqlAsSuperuser("insert into public.despesas (empresa_id, descricao, data_pagamento, valor_total, "
                           "valor_pago, status) values ($1, 'ALUGUEL', '2026-05-15', 30, 30, 'PAGO'), ($1, 'LUZ', "
                           "null, 45, 0, 'PENDENTE'), ($1, 'AGUA', '2026-04-10', 25, 25, 'PAGO')",
                           {e});
        // The due dates 2026-01-10 and 2099-01-01 make one receivable overdue and keep the other
        // in the future as seen from today. The future one has a null received amount, so the sums
        // must cope with null. The settled one belongs to client b, has no receipt rows and counts
        // its 60 on its own date, 20 May.
        vt::sqlAsSuperuser("insert into public.contas_receber (empresa_id, cliente_id, descricao, vencimento, "
                           "valor_total, valor_recebido, status) values ($1, $2, 'ATRASADA', '2026-01-10', 100, 0, "
                           "'PENDENTE'), ($1, $2, 'FUTURA', '2099-01-01', 40, null, 'PENDENTE'), ($1, $3, 'PAGA', "
                           "'2026-05-20', 60, 60, 'RECEBIDO')",
                           {e, a, b});
    }

    // Inserts an order and returns its id. The execution date is written as the payment date too,
    // so an order given one is also money received that day, while an empty string leaves both
    // null. A caller who wants an order that brings no income therefore passes an empty execucao.
    std::string ordem(const std::string& tec, const std::string& cliente, const std::string& status,
                      const std::string& abertura, const std::string& execucao, const std::string& valor)
    {
        return vt::sqlValue(
            "insert into public.ordens_servico (empresa_id, cliente_id, tecnico_id, status, tipo_recebimento, "
            "data_abertura, data_execucao, data_pagamento, valor_final) values ($1, $2, $3, $4, 'A_VISTA', $5::date, "
            "nullif($6, '')::date, nullif($6, '')::date, $7::numeric) returning id",
            {empresa.id, cliente, tec, status, abertura, execucao, valor});
    }
    // Adds one line to an order, in the services or the products table. The table and column names
    // are joined into the SQL text, since identifiers cannot be bound as parameters, so they must
    // be constants of the test. The unit price is worked out as total over quantity (50 over 5
    // gives 10), so the quantity may not be zero.
    void linha(const std::string& tabela, const std::string& coluna, const std::string& ordemId,
               const std::string& item, const std::string& qtd, const std::string& total, const std::string& custo)
    {
        // Only the product table is given a cost. The column, its placeholder $6 and the sixth
        // parameter have to appear or vanish together, or the number of parameters would no longer
        // match the statement. For a service line the custo argument is ignored.
        const std::string custoCol = tabela == "ordem_servico_produtos" ? ", custo_total" : "";
        const std::string custoVal = tabela == "ordem_servico_produtos" ? ", $6::numeric" : "";
        vt::sqlAsSuperuser("insert into public." + tabela + " (empresa_id, ordem_servico_id, " + coluna +
                               ", descricao, quantidade, valor_unitario, valor_total" + custoCol +
                               ") values ($1, $2, $3, 'X', $4::numeric, $5::numeric / $4::numeric, $5::numeric" +
                               custoVal + ")",
                           custoCol.empty() ? std::vector<std::string>{empresa.id, ordemId, item, qtd, total}
                                            : std::vector<std::string>{empresa.id, ordemId, item, qtd, total, custo});
    }
    // One line of a sale. The type is SERVICO or PRODUTO and decides which of the fixture's two
    // ids the line receives; quantity and total stay text because they are cast to numeric in the
    // SQL.
    struct Item
    {
        std::string tipo, qtd, total;
    };
    // Inserts a sale and its items. The time is given as a wall clock in the company's zone, and
    // "at time zone" turns it into an instant, so tests can name local days without working out
    // offsets. The total is stored as given and not checked against the items; an empty list makes
    // a sale that counts as money but adds nothing to the top lists.
    void venda(const std::string& vendedor, const std::string& cliente, const std::string& local,
               const std::string& total, bool ativa, const std::vector<Item>& itens)
    {
        const std::string id = vt::sqlValue(
            "insert into public.vendas_balcao (empresa_id, cliente_id, vendedor_id, valor_total, data_venda, ativo) "
            "values ($1, $2, $3, $4::numeric, ($5::timestamp at time zone public.fuso_horario_local()), $6::boolean) "
            "returning id",
            {empresa.id, cliente, vendedor, total, local, ativa ? "true" : "false"});
        // Each item fills either the service id or the product id and leaves the other null,
        // because a case without an else gives null. The unit price is again the total divided by
        // the quantity, so a zero quantity would make the insert fail.
        for (const Item& i : itens)
            vt::sqlAsSuperuser("insert into public.venda_balcao_itens (venda_id, tipo, servico_id, produto_id, "
                               "quantidade, valor_unitario, valor_total) values ($1, $2, case when $2 = 'SERVICO' "
                               "then $3::uuid end, case when $2 = 'PRODUTO' then $4::uuid end, $5::numeric, "
                               "$6::numeric / $5::numeric, $6::numeric)",
                               {id, i.tipo, servico, produto, i.qtd, i.total});
    }

    // Calls one of the indicator functions as the given user and returns the raw result, failures
    // included, which is what the refusal test needs. An empty technician or client becomes null,
    // meaning no filter. The function name is joined into the SQL and must be a constant; the
    // answer comes back as text in column r.
    static SqlResult chamar(const std::string& user, const std::string& funcao, const std::string& empresaId,
                            const std::string& inicio, const std::string& fim, const std::string& tecnico = "",
                            const std::string& cliente = "")
    {
        return vt::sqlAsUser(
            user,
            "select public." + funcao +
                "($1::uuid, $2::date, $3::date, nullif($4, '')::uuid, nullif($5, '')::uuid)::text as r",
            {empresaId, inicio, fim, tecnico, cliente});
    }
    // The usual way to ask: as the admin, for May 2026 unless told otherwise, with the answer
    // parsed. A failed call is reported with the database's message through EXPECT, since a fatal
    // ASSERT cannot be used in a function that returns a value.
    json figuras(const std::string& funcao, const std::string& inicio = "2026-05-01",
                 const std::string& fim = "2026-05-31", const std::string& tecnico = "",
                 const std::string& cliente = "") const
    {
        const SqlResult r = chamar(admin, funcao, empresa.id, inicio, fim, tecnico, cliente);
        EXPECT_TRUE(r.ok) << r.message;
        return r.ok ? json::parse(r.rows.at(0)["r"].get<std::string>()) : json();
    }

    // Filled by SetUp and read by the helpers as well as the tests: ordem, linha and venda take
    // the company, the service and the product from here, so they write to this company whatever
    // the test does.
    vt::TestCompany empresa;
    std::string admin, t1, t2, a, b, servico, produto, o1;
};

// Checks each key against figures worked out by hand from SetUp. The comparison is of parsed JSON:
// the order of keys in an object and 410 against 410.0 make no difference, but the order of a list
// does, so the rankings are checked too.
TEST_F(IndicadoresBackend, EveryKeyHasItsKnownAnswer)
{
    const json f = figuras("indicadores_empresa");
    // Income is the paid order 200, the two active sales 50 and 100 and the settled receivable 60,
    // together 410. The open order's 70 and the cancelled 999 are left out. Outgoings are the one
    // expense paid in May.
    EXPECT_EQ(f["resumo_financeiro"], json::parse(R"({"entradas": 410, "saidas": 30, "resultado": 380})"));
    // May has 31 days, so the period before it has 31 days as well and runs from 31 March to 30
    // April. It holds the sale of 80 and the expense of 25.
    EXPECT_EQ(f["comparacao"],
              json::parse(R"({"entradas_anterior": 80, "saidas_anterior": 25, "resultado_anterior": 55})"));
    EXPECT_EQ(f["financeiro_mensal"], json::parse(R"([{"mes": "05/2026", "entradas": 410, "saidas": 30}])"));
    // Overdue is a part of pending, not a separate amount: 100 overdue and 40 due in the future
    // give 140 pending, of which 100 is past its date.
    EXPECT_EQ(f["recebimentos"], json::parse(R"({"pendente": 140, "vencido": 100, "recebido": 60})"));
    EXPECT_EQ(f["vendas"], json::parse(R"({"quantidade": 2, "valor": 150, "ticket_medio": 75})"));
    EXPECT_EQ(f["estoque"], json::parse(R"({"valor_custo": 40, "itens_baixos": 1, "reservado": 3})"));
    EXPECT_EQ(f["contratos"], json::parse(R"({"ativos": 0, "receita_recorrente": 0, "vencendo": 0})"));
    // Statuses come with the larger value first here, 200 before 70, as both have one order. The
    // cancelled sale has no place in this list, which is about orders.
    EXPECT_EQ(f["os_status"], json::parse(R"([{"status": "CONCLUIDA", "quantidade": 1, "valor": 200},
                                              {"status": "ABERTA", "quantidade": 1, "valor": 70}])"));
    // Services and products are summed over orders and sales together. LIMPEZA is 1 for 150 in the
    // order and 1 for 30 in the May sale. FILTRO is 5 + 3 + 2 + 10 = 20 units for 50 + 30 + 20 +
    // 100 = 200; the open order's line counts here though it earned nothing yet.
    EXPECT_EQ(f["servicos_top"], json::parse(R"([{"nome": "LIMPEZA", "quantidade": 2, "valor": 180}])"));
    EXPECT_EQ(f["produtos_top"], json::parse(R"([{"nome": "FILTRO", "quantidade": 20, "valor": 200}])"));
    // Only concluded orders count for a technician, so TECNICO DOIS, whose one order is open, is
    // missing from the list instead of appearing with zeros.
    EXPECT_EQ(f["tecnicos"], json::parse(R"([{"nome": "TECNICO UM", "concluidas": 1, "valor": 200}])"));
    // A client's attendances are orders and sales alike: A has the order of 200 and the sale of
    // 50, B the open order of 70 and the sale of 100. Both have two, so the value puts A first.
    EXPECT_EQ(f["clientes_top"], json::parse(R"([{"nome": "CLIENTE A", "atendimentos": 2, "valor": 250},
                                                 {"nome": "CLIENTE B", "atendimentos": 2, "valor": 170}])"));
    // Sales profit takes the product's cost for each unit sold: 150 less 12 units at 4 is 102.
    // Order profit uses the cost stored on the lines of the concluded order, 200 less 20. The open
    // order would have added 58 and does not.
    EXPECT_EQ(figuras("indicadores_lucratividade"),
              json::parse(R"({"vendas_lucro": 102, "os_lucro_estimado": 180, "lucro_total_estimado": 282})"));

    // Two months: one element each, cut to the period.
    EXPECT_EQ(figuras("indicadores_empresa", "2026-04-01")["financeiro_mensal"],
              json::parse(R"([{"mes": "04/2026", "entradas": 80, "saidas": 25},
                              {"mes": "05/2026", "entradas": 410, "saidas": 30}])"));
}

// An order saved without an opening date counts in every indicator, placed in a period as the orders list places
// it (the execution date, else the opening date) and, with neither, by the day it was created in the company's
// zone: 23:30 of 31 May in São Paulo is already June in UTC.
TEST_F(IndicadoresBackend, AnOrderWithoutOpeningDateCountsInEveryIndicator)
{
    // Looks up one field of the list entry whose key has the given name. A name that is not listed
    // gives 0, which lets a list without the technician or client be compared with one where a new
    // order has made them appear.
    const auto valor = [](const json& lista, const char* chave, const char* nome, const char* campo) {
        for (const json& x : lista)
            if (x[chave] == nome)
                return x[campo].get<double>();
        return 0.0;
    };
    // What an order of TECNICO DOIS for CLIENTE B moves, in each figure that counts orders.
    const auto figurasDasOrdens = [&](const char* inicio, const char* fim) {
        const json f = figuras("indicadores_empresa", inicio, fim);
        return std::vector<double>{
            valor(f["os_status"], "status", "CONCLUIDA", "quantidade"),
            valor(f["os_status"], "status", "CONCLUIDA", "valor"),
            valor(f["tecnicos"], "nome", "TECNICO DOIS", "concluidas"),
            valor(f["tecnicos"], "nome", "TECNICO DOIS", "valor"),
            valor(f["clientes_top"], "nome", "CLIENTE B", "atendimentos"),
            valor(f["clientes_top"], "nome", "CLIENTE B", "valor"),
            valor(f["servicos_top"], "nome", "LIMPEZA", "quantidade"),
            valor(f["produtos_top"], "nome", "FILTRO", "quantidade"),
            figuras("indicadores_lucratividade", inicio, fim)["os_lucro_estimado"].get<double>(),
        };
    };
    // Concluded, 100 for one LIMPEZA and one FILTRO that cost 4: 96 estimated profit.
    const std::vector<double> umaOrdem{1, 100, 1, 100, 1, 100, 1, 1, 96};
    // An empty execucao stands for no execution date. criada carries its own offset, -03, so the
    // instant is the same whatever zone the session uses; emMaio tells which of the two months
    // must gain the order.
    struct Caso
    {
        const char* nome;
        const char* execucao;
        const char* criada;
        bool emMaio;
    };
    // The first case shows the execution date winning over the creation day. The other two are an
    // hour apart around local midnight, 02:30 and 03:30 UTC on the same 1 June, so a function that
    // took the UTC day would put both in June and fail the second.
    const Caso casos[] = {
        {"executed in May, created in April", "2026-05-25", "2026-04-02 10:00-03", true},
        {"no dates, created on the night of 31 May", "", "2026-05-31 23:30-03", true},
        {"no dates, created on 1 June", "", "2026-06-01 00:30-03", false},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        // The months are measured before the insert, and again in each round, so the test checks
        // the change the order makes and does not repeat the fixture's totals. CLIENTE B, for
        // instance, goes from 2 attendances worth 170 in May to 3 worth 270.
        const std::vector<double> maio = figurasDasOrdens("2026-05-01", "2026-05-31");
        const std::vector<double> junho = figurasDasOrdens("2026-06-01", "2026-06-30");
        const std::string id = vt::sqlValue(
            "insert into public.ordens_servico (empresa_id, cliente_id, tecnico_id, status, tipo_recebimento, "
            "data_execucao, valor_final) values ($1, $2, $3, 'CONCLUIDA', 'A_PRAZO', nullif($4, '')::date, 100) "
            "returning id",
            {empresa.id, b, t2, c.execucao});
        // Numbering stamps the creation with now: the past is written afterwards.
        vt::sqlAsSuperuser("update public.ordens_servico set created_at = $2::timestamptz where id = $1",
                           {id, c.criada});
        linha("ordem_servico_servicos", "servico_id", id, servico, "1", "90", "0");
        linha("ordem_servico_produtos", "produto_id", id, produto, "1", "10", "4");
        std::vector<double> maioEsperado = maio, junhoEsperado = junho;
        // Only the month that should hold the order is raised; the other keeps its earlier
        // snapshot. Checking both afterwards catches an order counted in neither month, in the
        // wrong one or in both.
        std::vector<double>& comEla = c.emMaio ? maioEsperado : junhoEsperado;
        for (size_t i = 0; i < comEla.size(); ++i)
            comEla[i] += umaOrdem[i];
        // Exact comparison of doubles works here because the amounts are whole numbers. With cents
        // in the data the sums could differ in their last bits.
        EXPECT_EQ(figurasDasOrdens("2026-05-01", "2026-05-31"), maioEsperado);
        EXPECT_EQ(figurasDasOrdens("2026-06-01", "2026-06-30"), junhoEsperado);
        // Removes the order so that the next case starts without it and its own delta can be seen
        // alone.
        vt::sqlAsSuperuser("delete from public.ordens_servico where id = $1", {id});
    }
}

// Reserved: the lines of open or ongoing active orders not yet taken from stock, for active products only, two
// lines of one product both counted; with no active product the figure is all zeros.
TEST_F(IndicadoresBackend, TheReservedStockIsTheOpenOrdersLinesOfActiveProducts)
{
    const std::string e = empresa.id;
    // CABO is given no minimum, so it does not add to the low items, and its 2 units at 1.5 add 3
    // to the stock value. VELHO is inactive: its 100 units would add 100 to the value if it were
    // let in.
    const std::string cabo = vt::sqlValue("insert into public.produtos (empresa_id, nome, estoque_atual, custo, "
                                          "preco_venda) values ($1, 'CABO', 2, 1.5, 5) returning id",
                                          {e});
    const std::string velho = vt::sqlValue("insert into public.produtos (empresa_id, nome, estoque_atual, custo, "
                                           "preco_venda, ativo) values ($1, 'VELHO', 100, 1, 5, false) returning id",
                                           {e});
    // Creates an order with product lines and then changes it through ajuste, a piece of SQL
    // joined into the update, for columns that ordem does not set. The lines are added after that
    // change, so they are written to an order that is already marked as taken from stock or
    // inactive.
    const auto ordemCom = [&](const std::string& status, const std::string& ajuste,
                              const std::vector<std::pair<std::string, std::string>>& linhas) {
        const std::string id = ordem(t1, a, status, "2026-05-20", "", "10");
        if (!ajuste.empty())
            vt::sqlAsSuperuser("update public.ordens_servico set " + ajuste + " where id = $1", {id});
        for (const auto& [item, qtd] : linhas)
            linha("ordem_servico_produtos", "produto_id", id, item, qtd, "10", "1");
    };
    // The one order here that reserves: 1.25 of CABO and 0.5 + 2 of FILTRO on two separate lines.
    // The 7 of VELHO belong to an inactive product. The four orders below each fail one condition,
    // and their quantities are all different, so a wrong total points at the order that slipped
    // in.
    ordemCom("EM_ANDAMENTO", "", {{cabo, "1.25"}, {produto, "0.5"}, {velho, "7"}, {produto, "2"}});
    ordemCom("ABERTA", "estoque_baixado = true", {{produto, "9"}});
    ordemCom("ABERTA", "ativo = false", {{cabo, "11"}});
    ordemCom("CANCELADA", "", {{cabo, "13"}});
    ordemCom("CONCLUIDA", "", {{produto, "17"}});

    // Reserved is the fixture's open order with 3 plus 1.25 + 0.5 + 2, which is 6.75. The stock
    // value is 40 for FILTRO plus 3 for CABO.
    EXPECT_EQ(figuras("indicadores_empresa")["estoque"],
              json::parse(R"({"valor_custo": 43, "itens_baixos": 1, "reservado": 6.75})"));
    // With no active product left, the sums run over no rows, where SQL's sum gives null. The
    // figures must still come out as zeros.
    vt::sqlAsSuperuser("update public.produtos set ativo = false where empresa_id = $1", {e});
    EXPECT_EQ(figuras("indicadores_empresa")["estoque"],
              json::parse(R"({"valor_custo": 0, "itens_baixos": 0, "reservado": 0})"));
}

// Filters the same May figures by technician and by client, then narrows the period to single days
// to see on which one the late sale falls.
TEST_F(IndicadoresBackend, FiltersAndTheLocalDayOfASale)
{
    // With technician t1 the sale of 50 and the order of 200 remain. A technician filter also
    // applies to the seller of a sale, and it drops a receivable that is tied to no order, since
    // no technician can be found for it.
    const json tec = figuras("indicadores_empresa", "2026-05-01", "2026-05-31", t1);
    EXPECT_EQ(tec["vendas"]["quantidade"], 1);
    EXPECT_EQ(tec["resumo_financeiro"]["entradas"], 250); // the sale and the order; the receipt names no order
    EXPECT_EQ(tec["resumo_financeiro"]["saidas"], 30);    // expenses are the company's
    EXPECT_EQ(tec["os_status"].size(), 1u);
    EXPECT_EQ(tec["clientes_top"], json::parse(R"([{"nome": "CLIENTE A", "atendimentos": 2, "valor": 250}])"));
    // The sale earned 50 less 2 units at 4, which is 42; with the order's 180 that makes 222.
    EXPECT_EQ(figuras("indicadores_lucratividade", "2026-05-01", "2026-05-31", t1)["lucro_total_estimado"], 222);

    // Client b has the sale of 100, the open order of 70 and the settled receivable of 60. The two
    // pending receivables belong to client a, so pending and overdue fall to zero.
    const json cli = figuras("indicadores_empresa", "2026-05-01", "2026-05-31", "", b);
    EXPECT_EQ(cli["vendas"], json::parse(R"({"quantidade": 1, "valor": 100, "ticket_medio": 100})"));
    EXPECT_EQ(cli["os_status"], json::parse(R"([{"status": "ABERTA", "quantidade": 1, "valor": 70}])"));
    EXPECT_EQ(cli["recebimentos"], json::parse(R"({"pendente": 0, "vencido": 0, "recebido": 60})"));

    // The sale of 22:30 is found on 31 May and not on 1 June, the day its instant has in UTC. Both
    // ends of a period are inclusive, so the same date twice means one whole day.
    EXPECT_EQ(figuras("indicadores_empresa", "2026-05-31", "2026-05-31")["vendas"]["quantidade"], 1);
    EXPECT_EQ(figuras("indicadores_empresa", "2026-06-01", "2026-06-01")["vendas"]["quantidade"], 0);
    // One day: the previous period is the day before.
    EXPECT_EQ(figuras("indicadores_empresa", "2026-05-16", "2026-05-16")["comparacao"]["saidas_anterior"], 30);
}

// The ledger counts a quick sale on its local day, also at the edges of a period and of the previous one.
TEST_F(IndicadoresBackend, TheLedgerCountsASaleOnItsLocalDay)
{
    // Each total is a power of two, so a sum tells exactly which sales were counted: 24 can only
    // be 8 + 16. The times sit on the last and first minutes of the months, where an inclusive
    // end, an off-by-one or a UTC day would show. The first pair names its type so that the rest
    // can be plain braces.
    for (const auto& [local, total] : {std::pair{"2027-06-30 23:59", "1"},
                                       {"2027-07-01 00:00", "2"},
                                       {"2027-07-31 23:59", "4"},
                                       {"2027-08-01 00:00", "8"},
                                       {"2027-08-31 23:59", "16"},
                                       {"2027-09-01 00:00", "32"}})
        venda(t2, b, local, total, true, {});
    const json f = figuras("indicadores_empresa", "2027-08-01", "2027-08-31");
    EXPECT_EQ(f["resumo_financeiro"], json::parse(R"({"entradas": 24, "saidas": 0, "resultado": 24})"));
    EXPECT_EQ(f["comparacao"]["entradas_anterior"], 6); // the 31 days before: July
    EXPECT_EQ(f["financeiro_mensal"], json::parse(R"([{"mes": "08/2027", "entradas": 24, "saidas": 0}])"));
    // Two days across a month's end still give two entries, each holding just the part of its
    // month inside the period: the 4 of 31 July and the 8 of 1 August, not the whole months.
    EXPECT_EQ(figuras("indicadores_empresa", "2027-07-31", "2027-08-01")["financeiro_mensal"],
              json::parse(R"([{"mes": "07/2027", "entradas": 4, "saidas": 0}, {"mes": "08/2027", "entradas": 8, )"
                          R"("saidas": 0}])"));
}

// Money comes from the finance ledger: a receipt and a payment count on their own days, not on the due date
// of their record nor on a payment date the record never got; the receipt of an order's receivable follows the
// order's technician.
TEST_F(IndicadoresBackend, MoneyIsTheLedgersSettledEntriesOnTheirOwnDays)
{
    const std::string e = empresa.id;
    // A receivable of 90 with 40 received, due in 2099 and tied to order o1. The distant due date
    // makes a mistake visible: if the money were dated by it, May would lose the 40. Through o1
    // the receipt belongs to technician t1.
    const std::string conta = vt::sqlValue(
        "insert into public.contas_receber (empresa_id, cliente_id, ordem_servico_id, descricao, vencimento, "
        "valor_total, valor_recebido, status) values ($1, $2, $3, 'PARCELA', '2099-01-10', 90, 40, 'PARCIAL') "
        "returning id",
        {e, a, o1});
    vt::sqlAsSuperuser("insert into public.conta_receber_recebimentos (empresa_id, conta_receber_id, valor, "
                       "data_recebimento) values ($1, $2, 40, '2026-05-25')",
                       {e, conta});
    // Marked as paid in full but given no payment date of its own, with a due date in June. The
    // payment registered below on 3 May is what dates the 70.
    const std::string despesa = vt::sqlValue(
        "insert into public.despesas (empresa_id, descricao, vencimento, valor_total, valor_pago, status) values "
        "($1, 'INTERNET', '2026-06-05', 70, 70, 'PAGO') returning id",
        {e});
    vt::sqlAsSuperuser("insert into public.despesa_pagamentos (empresa_id, despesa_id, valor, data_pagamento) values "
                       "($1, $2, 70, '2026-05-03')",
                       {e, despesa});

    const json f = figuras("indicadores_empresa");
    // Income grows from 410 to 450 by the receipt, outgoings from 30 to 100 by the payment.
    // Pending grows by the 50 still owed, from 140 to 190, and received by 40, from 60 to 100.
    EXPECT_EQ(f["resumo_financeiro"], json::parse(R"({"entradas": 450, "saidas": 100, "resultado": 350})"));
    EXPECT_EQ(f["financeiro_mensal"], json::parse(R"([{"mes": "05/2026", "entradas": 450, "saidas": 100}])"));
    EXPECT_EQ(f["recebimentos"], json::parse(R"({"pendente": 190, "vencido": 100, "recebido": 100})"));
    // June, the month of the expense's due date, stays empty, so the payment is not counted a
    // second time there.
    EXPECT_EQ(figuras("indicadores_empresa", "2026-06-01", "2026-06-30")["resumo_financeiro"],
              json::parse(R"({"entradas": 0, "saidas": 0, "resultado": 0})"));

    const json tec = figuras("indicadores_empresa", "2026-05-01", "2026-05-31", t1);
    EXPECT_EQ(tec["resumo_financeiro"]["entradas"], 290); // the sale, the order and its receivable's receipt
    EXPECT_EQ(tec["recebimentos"], json::parse(R"({"pendente": 50, "vencido": 0, "recebido": 40})"));
    // For t2 there is just the sale of 100: the open order brought no money and the receivable's
    // receipt belongs to t1's order.
    EXPECT_EQ(figuras("indicadores_empresa", "2026-05-01", "2026-05-31", t2)["resumo_financeiro"]["entradas"], 100);
    EXPECT_EQ(figuras("indicadores_empresa", "2026-05-01", "2026-05-31", "", a)["recebimentos"]["recebido"], 40);
}

// Several entries of each source on one day all count, in their own month: the ledger sums per day before
// the months are made.
TEST_F(IndicadoresBackend, EveryEntryOfADayCounts)
{
    const std::string e = empresa.id;
    // Adds a second sale and a second paid order to 10 May, a day that already has one of each,
    // and below two receipts and two payments on shared days. A join or a grouping that kept one
    // row a day would lose some of them.
    venda(t1, a, "2026-05-10 11:00", "7", true, {});
    ordem(t1, a, "CONCLUIDA", "2026-05-02", "2026-05-10", "11");
    const std::string conta =
        vt::sqlValue("insert into public.contas_receber (empresa_id, cliente_id, descricao, vencimento, valor_total, "
                     "valor_recebido, status) values ($1, $2, 'PARCELA', '2099-01-10', 90, 30, 'PARCIAL') returning id",
                     {e, a});
    vt::sqlAsSuperuser("insert into public.conta_receber_recebimentos (empresa_id, conta_receber_id, valor, "
                       "data_recebimento) values ($1, $2, 13, '2026-05-25'), ($1, $2, 17, '2026-05-25')",
                       {e, conta});
    const std::string despesa = vt::sqlValue(
        "insert into public.despesas (empresa_id, descricao, vencimento, valor_total, valor_pago, status) values "
        "($1, 'INTERNET', '2026-06-05', 8, 8, 'PAGO') returning id",
        {e});
    vt::sqlAsSuperuser("insert into public.despesa_pagamentos (empresa_id, despesa_id, valor, data_pagamento) values "
                       "($1, $2, 3, '2026-05-03'), ($1, $2, 5, '2026-05-03')",
                       {e, despesa});

    // April holds the sale of 80 from the first day of the period; the expense of 10 April lies
    // before it. May is the fixture's 410 plus 7 + 11 + 13 + 17, which is 458, and outgoings are
    // 30 + 3 + 5 = 38.
    const json f = figuras("indicadores_empresa", "2026-04-15", "2026-05-31");
    EXPECT_EQ(f["resumo_financeiro"], json::parse(R"({"entradas": 538, "saidas": 38, "resultado": 500})"));
    EXPECT_EQ(f["financeiro_mensal"], json::parse(R"([{"mes": "04/2026", "entradas": 80, "saidas": 0}, )"
                                                  R"({"mes": "05/2026", "entradas": 458, "saidas": 38}])"));
    EXPECT_EQ(f["recebimentos"]["recebido"], 90);
}

// What was received or paid beyond the registered receipts and payments counts on the document's own date; a
// refund (a negative payment) counts too, also on an expense with nothing paid; inactive documents count
// nothing, not even their receipts and payments.
TEST_F(IndicadoresBackend, TheLedgerCountsWhatIsBeyondTheRegisteredPayments)
{
    const std::string e = empresa.id;
    // Makes a receivable whose received amount is set by hand, apart from any receipt rows, so a
    // test can leave a difference between the two. An empty ordemId means tied to no order.
    const auto conta = [&](const std::string& cliente, const std::string& ordemId, const std::string& vencimento,
                           const std::string& recebido, bool ativa) {
        return vt::sqlValue("insert into public.contas_receber (empresa_id, cliente_id, ordem_servico_id, descricao, "
                            "vencimento, valor_total, valor_recebido, status, ativo) values ($1, $2, "
                            "nullif($3, '')::uuid, 'PARCELA', $4::date, 100, $5::numeric, 'PARCIAL', $6::boolean) "
                            "returning id",
                            {e, cliente, ordemId, vencimento, recebido, ativa ? "true" : "false"});
    };
    const auto recebimento = [&](const std::string& id, const std::string& valor, const std::string& dia) {
        vt::sqlAsSuperuser("insert into public.conta_receber_recebimentos (empresa_id, conta_receber_id, valor, "
                           "data_recebimento) values ($1, $2, $3::numeric, $4::date)",
                           {e, id, valor, dia});
    };
    // The expense stays PENDENTE whatever amount is given as paid, and the paid amounts are
    // expected in the figures all the same: it is the amounts, not the status, that make it count.
    const auto despesa = [&](const std::string& vencimento, const std::string& pago, bool ativa) {
        return vt::sqlValue("insert into public.despesas (empresa_id, descricao, vencimento, valor_total, valor_pago, "
                            "status, ativo) values ($1, 'CONTA', $2::date, 100, $3::numeric, 'PENDENTE', "
                            "$4::boolean) returning id",
                            {e, vencimento, pago, ativa ? "true" : "false"});
    };
    const auto pagamento = [&](const std::string& id, const std::string& valor, const std::string& dia) {
        vt::sqlAsSuperuser("insert into public.despesa_pagamentos (empresa_id, despesa_id, valor, data_pagamento) "
                           "values ($1, $2, $3::numeric, $4::date)",
                           {e, id, valor, dia});
    };
    // The record says 100 received but the receipt covers 40, so the remaining 60 is dated by the
    // due date, 20 July. In the next line the receipt covers the full 30 and nothing remains,
    // which would show as 60 if record and receipt were both added. The third one is inactive and
    // must give nothing.
    recebimento(conta(a, o1, "2026-07-20", "100", true), "40", "2026-07-05"); // 40 on the 5th, 60 on the 20th
    recebimento(conta(b, "", "2026-07-15", "30", true), "30", "2026-07-15");
    recebimento(conta(a, "", "2026-07-06", "50", false), "50", "2026-07-06");
    pagamento(despesa("2026-07-10", "50", true), "20", "2026-07-08"); // 20 on the 8th, 30 on the 10th
    // Nothing is recorded as paid, yet a payment of -10 exists. July receives the -10 itself, and
    // the rest, 0 less -10, is +10 on the due date of 12 August, so the two months together come
    // to the recorded zero.
    pagamento(despesa("2026-08-12", "0", true), "-10", "2026-07-11"); // refunded in July, counted in August
    pagamento(despesa("2026-07-09", "70", false), "70", "2026-07-09");

    const json julho = figuras("indicadores_empresa", "2026-07-01", "2026-07-31");
    // Income is 40 + 60 + 30 = 130. Outgoings are 20 + 30 - 10 = 40, with the refund lowering them
    // instead of counting as income.
    EXPECT_EQ(julho["resumo_financeiro"], json::parse(R"({"entradas": 130, "saidas": 40, "resultado": 90})"));
    EXPECT_EQ(julho["recebimentos"]["recebido"], 130);
    EXPECT_EQ(figuras("indicadores_empresa", "2026-07-20", "2026-07-20")["resumo_financeiro"]["entradas"], 60);
    // This window contains the dates of both inactive documents, 6 and 9 July, and leaves out the
    // receipt of the 5th and the refund of the 11th. What remains is 20 + 30 paid and no income.
    EXPECT_EQ(figuras("indicadores_empresa", "2026-07-06", "2026-07-10")["resumo_financeiro"],
              json::parse(R"({"entradas": 0, "saidas": 50, "resultado": -50})"));
    EXPECT_EQ(figuras("indicadores_empresa", "2026-08-01", "2026-08-31")["resumo_financeiro"],
              json::parse(R"({"entradas": 0, "saidas": 10, "resultado": -10})"));
    // The whole 100 follows the technician of order o1, the part without a receipt as well as the
    // registered one. For t2 nothing is left, as client b's receivable names no order.
    EXPECT_EQ(figuras("indicadores_empresa", "2026-07-01", "2026-07-31", t1)["resumo_financeiro"]["entradas"], 100);
    EXPECT_EQ(figuras("indicadores_empresa", "2026-07-01", "2026-07-31", t2)["resumo_financeiro"]["entradas"], 0);
    EXPECT_EQ(figuras("indicadores_empresa", "2026-07-01", "2026-07-31", "", b)["resumo_financeiro"]["entradas"], 30);
}

// Where the zone changed its offset (Sao Paulo kept summer time until 2019, starting at a midnight that never
// happened and ending at one that came twice), a sale still counts on its local day.
TEST_F(IndicadoresBackend, ASaleCountsOnItsLocalDayAcrossAnOffsetChange)
{
    // Powers of two again identify the sales. 4 November 2018 began at 01:00 and had 23 hours; on
    // 16 February 2019 the hour from 23:00 was repeated before the 17th began. Day limits worked
    // out with one fixed offset would move a sale near midnight to the neighbouring day.
    for (const auto& [local, total] : {std::pair{"2018-11-03 23:59", "1"},
                                       {"2018-11-04 01:00", "2"},
                                       {"2018-11-04 23:59", "4"},
                                       {"2019-02-16 22:59", "8"},
                                       {"2019-02-17 00:00", "16"}})
        venda(t2, b, local, total, true, {});
    // 4 November must hold 2 + 4 = 6 and the 3rd just its 1. The last row covers the entire season
    // and expects 31, the sum of all five, so no sale may fall between two days or be counted
    // twice.
    for (const auto& [inicio, fim, entradas] : {std::tuple{"2018-11-03", "2018-11-03", 1},
                                                {"2018-11-04", "2018-11-04", 6},
                                                {"2018-11-03", "2018-11-04", 7},
                                                {"2019-02-16", "2019-02-16", 8},
                                                {"2019-02-17", "2019-02-17", 16},
                                                {"2018-11-01", "2019-02-28", 31}})
        EXPECT_EQ(figuras("indicadores_empresa", inicio, fim)["resumo_financeiro"]["entradas"], entradas)
            << inicio << " - " << fim;
}

// Contracts as of today, for the whole company: the active ones, their charges per month and those whose term
// ends within 30 days without renewing itself.
TEST_F(IndicadoresBackend, ContractsAreTheActiveOnesOfToday)
{
    // fimEmDias is the end of the term in days from today, and an empty string means no end date.
    // It is relative because the figure itself depends on the current day; a fixed date would
    // change the answer as time passes.
    struct Contrato
    {
        const char *status, *periodicidade, *valor, *fimEmDias;
        bool renova;
    };
    // Each row settles one question: no end date, ending within 30 days, ending soon but renewing
    // itself, ending after 30 days, and two that end soon but are not active.
    const Contrato contratos[] = {
        {"ATIVO", "MENSAL", "300", "", false},      {"ATIVO", "TRIMESTRAL", "900", "10", false},
        {"ATIVO", "ANUAL", "1200", "20", true},     {"ATIVO", "MENSAL", "50", "45", false},
        {"ENCERRADO", "MENSAL", "500", "5", false}, {"RASCUNHO", "MENSAL", "70", "5", false},
    };
    // An empty fimEmDias becomes null, and adding null to today's date gives a null end date.
    // Using the database's own hoje_local keeps the test on the same calendar day as the function,
    // also late in the evening.
    for (const Contrato& c : contratos)
        vt::sqlAsSuperuser(
            "insert into public.contratos (empresa_id, numero, cliente_id, titulo, status, "
            "periodicidade, data_inicio, data_fim, dia_vencimento, valor_recorrente, "
            "renovacao_automatica) values ($1, 0, $2, 'CONTRATO', $3, $4, '2026-01-01', "
            "public.hoje_local() + nullif($5, '')::integer, 5, $6::numeric, $7::boolean)",
            {empresa.id, a, c.status, c.periodicidade, c.fimEmDias, c.valor, c.renova ? "true" : "false"});
    // Charges are brought to a month: 300 + 900 over 3 + 1200 over 12 + 50 is 300 + 300 + 100 + 50
    // = 750. Of the four active ones just the quarterly contract is about to end: one renews
    // itself, one has 45 days left and one has no end.
    EXPECT_EQ(figuras("indicadores_empresa")["contratos"],
              json::parse(R"({"ativos": 4, "receita_recorrente": 750, "vencendo": 1})"));
    // The period and the filters do not narrow them.
    EXPECT_EQ(figuras("indicadores_empresa", "2020-01-01", "2020-01-31", t2, b)["contratos"]["ativos"], 4);
}

// Another company's active contracts are not this one's: with none of its own, nothing active and no revenue.
TEST_F(IndicadoresBackend, AnotherCompanysContractsCountNothingHere)
{
    // The other company's contract is active, charged monthly and ends in 10 days, so it would
    // raise all three figures at once if the company condition were missing from any of them.
    const vt::TestCompany outra = vt::createCompany();
    const std::string cliente = vt::sqlValue(
        "insert into public.clientes (empresa_id, nome) values ($1, 'CLIENTE X') returning id", {outra.id});
    vt::sqlAsSuperuser("insert into public.contratos (empresa_id, numero, cliente_id, titulo, status, periodicidade, "
                       "data_inicio, data_fim, dia_vencimento, valor_recorrente, renovacao_automatica) values "
                       "($1, 0, $2, 'CONTRATO', 'ATIVO', 'MENSAL', '2026-01-01', public.hoje_local() + 10, 5, 300, "
                       "false)",
                       {outra.id, cliente});
    EXPECT_EQ(figuras("indicadores_empresa")["contratos"],
              json::parse(R"({"ativos": 0, "receita_recorrente": 0, "vencendo": 0})"));
}

// The top lists as every line of the period's documents sums them, written plainly: numeric sums per item, the
// names joined before ordering. The function sums them its own way and must answer the same text.
constexpr const char* kListasPorExtenso = R"SQL(
with ordens as (
  select o.id, o.cliente_id, o.tecnico_id, o.valor_final, o.status from public.ordens_servico o
  where o.empresa_id = $1::uuid and o.ativo and o.status <> 'CANCELADA'
    and coalesce(o.data_execucao, o.data_abertura, (o.created_at at time zone public.fuso_horario_local())::date)
        between $2::date and $3::date
    and (nullif($4, '') is null or o.tecnico_id = nullif($4, '')::uuid)
    and (nullif($5, '') is null or o.cliente_id = nullif($5, '')::uuid)
), vendas as (
  select v.id, v.cliente_id, v.valor_total from public.vendas_balcao v
  where v.empresa_id = $1::uuid and v.ativo
    and (v.data_venda at time zone public.fuso_horario_local())::date between $2::date and $3::date
    and (nullif($4, '') is null or v.vendedor_id = nullif($4, '')::uuid)
    and (nullif($5, '') is null or v.cliente_id = nullif($5, '')::uuid)
), linhas as (
  select s.servico_id as servico, null::uuid as produto, s.quantidade, s.valor_total
  from public.ordem_servico_servicos s join ordens o on o.id = s.ordem_servico_id
  union all
  select null, l.produto_id, l.quantidade, l.valor_total
  from public.ordem_servico_produtos l join ordens o on o.id = l.ordem_servico_id
  union all
  select i.servico_id, i.produto_id, i.quantidade, i.valor_total
  from public.venda_balcao_itens i join vendas v on v.id = i.venda_id
), somas as (
  select x.servico is not null as servico, coalesce(s.nome, p.nome) as nome, sum(x.quantidade) as quantidade,
         sum(x.valor_total) as valor
  from linhas x left join public.servicos s on s.id = x.servico left join public.produtos p on p.id = x.produto
  group by x.servico, x.produto, s.nome, p.nome
), atendimentos as (
  select o.cliente_id, o.valor_final as valor from ordens o union all select v.cliente_id, v.valor_total from vendas v
)
select jsonb_build_object(
  'servicos_top', (select coalesce(jsonb_agg(jsonb_build_object('nome', t.nome, 'quantidade', t.quantidade,
                                                                'valor', t.valor)), '[]')
                   from (select * from somas where servico order by quantidade desc, valor desc, nome limit 10) t),
  'produtos_top', (select coalesce(jsonb_agg(jsonb_build_object('nome', t.nome, 'quantidade', t.quantidade,
                                                                'valor', t.valor)), '[]')
                   from (select * from somas where not servico order by quantidade desc, valor desc, nome limit 10) t),
  'tecnicos', (select coalesce(jsonb_agg(jsonb_build_object('nome', t.nome, 'concluidas', t.n, 'valor', t.valor)), '[]')
               from (select u.nome, count(*) as n, sum(o.valor_final) as valor
                     from ordens o join public.empresa_usuarios u on u.id = o.tecnico_id where o.status = 'CONCLUIDA'
                     group by u.id, u.nome order by 2 desc, 3 desc, 1 limit 10) t),
  'clientes_top', (select coalesce(jsonb_agg(jsonb_build_object('nome', t.nome, 'atendimentos', t.n, 'valor', t.valor)),
                                   '[]')
                   from (select c.nome, count(*) as n, sum(a.valor) as valor
                         from atendimentos a join public.clientes c on c.id = a.cliente_id
                         group by c.id, c.nome order by 2 desc, 3 desc, 1 limit 10) t))::text as r)SQL";

// More items than a list shows, tied at the tenth place (names decide), fractional quantities and cents, a
// cancelled order, an inactive sale and an order without execution date: the lists match the plain sums for
// several periods and every filter.
TEST_F(IndicadoresBackend, TopListsAreThePlainSumsOfTheLines)
{
    const std::string e = empresa.id;
    const std::string servico2 = vt::sqlValue(
        "insert into public.servicos (empresa_id, nome, valor_padrao) values ($1, 'VISITA', 80) returning id", {e});
    // Created from 12 down to 1, so the order of insertion is the reverse of the names. If the tie
    // were settled by insertion order, the list would come out visibly different.
    std::vector<std::string> produtos;
    for (int i = 12; i >= 1; --i)
        produtos.push_back(vt::sqlValue("insert into public.produtos (empresa_id, nome, custo, preco_venda) values "
                                        "($1, 'PECA ' || lpad($2, 2, '0'), 1, 2) returning id",
                                        {e, std::to_string(i)}));
    // Three orders that test the choice of date and status: o3 has only its opening date, o4 was
    // opened in April but carried out on 1 May and so belongs to May, and the cancelled one lies
    // inside May with large lines that must not appear.
    const std::string o3 = ordem(t2, a, "EM_ANDAMENTO", "2026-05-05", "", "90");
    const std::string cancelada = ordem(t1, b, "CANCELADA", "2026-05-06", "2026-05-07", "500");
    const std::string o4 = ordem(t1, b, "CONCLUIDA", "2026-04-20", "2026-05-01", "120.50");
    // Index 5 is PECA 07, since the names count down from 12, and it is the one with 2.25 units.
    // Its value of 7.10 is lower than the others' 10.25, so it comes ahead by quantity alone. The
    // lines alternate between o3 and o4 to spread them over technicians and clients.
    for (size_t i = 0; i < produtos.size(); ++i) {
        // Eleven products tied at 1.5 / 10.25, one above them; the cancelled order's lines count for nothing.
        linha("ordem_servico_produtos", "produto_id", i % 2 ? o3 : o4, produtos[i], i == 5 ? "2.25" : "1.5",
              i == 5 ? "7.10" : "10.25", "1");
        linha("ordem_servico_produtos", "produto_id", cancelada, produtos[i], "9", "90", "1");
    }
    linha("ordem_servico_servicos", "servico_id", o3, servico2, "0.5", "40.33", "0");
    linha("ordem_servico_servicos", "servico_id", o4, servico2, "1.5", "109.67", "0");
    linha("ordem_servico_servicos", "servico_id", cancelada, servico, "7", "700", "0");

    struct Periodo
    {
        const char *inicio, *fim;
    };
    // Whole months, one single day, a month without any documents, where the lists must be empty
    // arrays and not null, and a whole year.
    const Periodo periodos[] = {{"2026-05-01", "2026-05-31"},
                                {"2026-04-01", "2026-05-31"},
                                {"2026-05-31", "2026-05-31"},
                                {"2026-06-01", "2026-06-30"},
                                {"2026-01-01", "2026-12-31"}};
    const std::pair<std::string, std::string> filtros[] = {{"", ""}, {t1, ""}, {t2, ""}, {"", a}, {"", b}, {t1, b}};
    for (const Periodo& p : periodos) {
        for (const auto& [tecnico, cliente] : filtros) {
            SCOPED_TRACE(std::string(p.inicio) + ".." + p.fim + " tecnico " + tecnico + " cliente " + cliente);
            const SqlResult r = vt::sqlAsUser(
                admin,
                "select jsonb_build_object('servicos_top', f->'servicos_top', 'produtos_top', f->'produtos_top', "
                "'tecnicos', f->'tecnicos', 'clientes_top', f->'clientes_top')::text as r from "
                "public.indicadores_empresa($1::uuid, $2::date, $3::date, nullif($4, '')::uuid, "
                "nullif($5, '')::uuid) as x(f)",
                {e, p.inicio, p.fim, tecnico, cliente});
            ASSERT_TRUE(r.ok) << r.message;
            // Compared as text, not as parsed JSON, because jsonb keeps the trailing zeros of a
            // numeric: 2 and 2.00 are equal as numbers but differ here. The order of the lists is
            // compared along with it.
            EXPECT_EQ(r.rows.at(0)["r"], vt::sqlValue(kListasPorExtenso, {e, p.inicio, p.fim, tecnico, cliente}));
        }
    }
    // The tie at the tenth place is broken by name, and fractions keep their columns' scales.
    const json todos = figuras("indicadores_empresa", "2026-04-01", "2026-05-31");
    ASSERT_EQ(todos["produtos_top"].size(), 10u);
    EXPECT_EQ(todos["produtos_top"][0]["nome"], "FILTRO");
    EXPECT_EQ(todos["produtos_top"][1]["nome"], "PECA 07");
    EXPECT_EQ(todos["produtos_top"][2]["nome"], "PECA 01");
    EXPECT_EQ(todos["produtos_top"][9]["nome"], "PECA 09");
}

// The tie at the tenth place goes by name, names that different items share included, alike on the monthly
// sums (a whole month) and on the lines (part of a month, one technician). Each case sells in a month of its own.
TEST_F(IndicadoresBackend, TheTieAtTheTenthPlaceGoesByName)
{
    using Itens = std::vector<std::pair<std::string, int>>; // name, quantity (10.00 a unit)
    // Builds n items with one unit each, named in falling order, so that neither insertion order
    // nor id sequence happens to give the expected answer. Numbers below ten get a leading zero,
    // or "P10" would sort before "P2".
    const auto numerados = [](const std::string& prefixo, int n) {
        Itens v;
        for (int i = n; i >= 1; --i) // the last name written first
            v.push_back({prefixo + (i < 10 ? "0" : "") + std::to_string(i), 1});
        return v;
    };
    // The expected names for numerados, in rising order, with the same padding; the two must keep
    // to one format.
    const auto primeiros = [](const std::string& prefixo, int n) {
        std::vector<std::string> v;
        for (int i = 1; i <= n; ++i)
            v.push_back(prefixo + (i < 10 ? "0" : "") + std::to_string(i));
        return v;
    };
    struct Caso
    {
        const char* nome;
        bool servico;
        Itens itens;
        std::vector<std::string> esperados;
    };
    // In the second case ZETA and YPSILON lead by quantity, six single names follow, and two of
    // the three MOLA fill the last places while the third and PINO drop out. Items are told apart
    // by id, so equal names must stay separate entries: eleven called IGUAL give ten entries, not
    // one with 11.
    const Caso casos[] = {
        {"doze empatados", false, numerados("P", 12), primeiros("P", 10)},
        {"nomes iguais no corte",
         false,
         {{"ZETA", 3},
          {"YPSILON", 2},
          {"PINO", 1},
          {"MOLA", 1},
          {"MOLA", 1},
          {"MOLA", 1},
          {"FIO", 1},
          {"ELO", 1},
          {"DISCO", 1},
          {"CABO", 1},
          {"BUCHA", 1},
          {"ANEL", 1}},
         {"ZETA", "YPSILON", "ANEL", "BUCHA", "CABO", "DISCO", "ELO", "FIO", "MOLA", "MOLA"}},
        {"todos com o mesmo nome", false, Itens(11, {"IGUAL", 1}), std::vector<std::string>(10, "IGUAL")},
        {"dez distintos",
         false,
         {{"J", 1}, {"I", 2}, {"H", 3}, {"G", 4}, {"F", 5}, {"E", 6}, {"D", 7}, {"C", 8}, {"B", 9}, {"A", 10}},
         {"A", "B", "C", "D", "E", "F", "G", "H", "I", "J"}},
        {"menos de dez", false, {{"X", 1}, {"W", 2}, {"V", 1}}, {"W", "V", "X"}},
        {"servicos empatados", true, numerados("S", 11), primeiros("S", 10)},
    };
    int mes = 0;
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        // One month for each case, in 2027 where the fixture has no documents, so the cases cannot
        // see each other's items. The single zero before the number limits this to nine cases.
        const std::string m = "2027-0" + std::to_string(++mes) + "-";
        const std::string os = ordem(t1, a, "CONCLUIDA", m + "05", m + "10", "1");
        for (const auto& [nome, qtd] : c.itens) {
            const std::string id = vt::sqlValue(
                c.servico ? "insert into public.servicos (empresa_id, nome, valor_padrao) values ($1, $2, 10) "
                            "returning id"
                          : "insert into public.produtos (empresa_id, nome, custo, preco_venda) values ($1, $2, 1, 2) "
                            "returning id",
                {empresa.id, nome});
            // The total is ten times the quantity, so quantity and value rank alike and items tied
            // in one are tied in the other. That leaves the name as the deciding key.
            linha(c.servico ? "ordem_servico_servicos" : "ordem_servico_produtos",
                  c.servico ? "servico_id" : "produto_id", os, id, std::to_string(qtd), std::to_string(qtd * 10), "0");
        }
        // The last day is asked of the database, since months differ in length. It must be the
        // true end of the month: the first period is meant to be a whole month, and stopping a day
        // early would turn it into a partial one.
        const std::string fim =
            vt::sqlValue("select (date_trunc('month', $1::date) + interval '1 month - 1 day')::date::text", {m + "01"});
        // The same order, carried out on the 10th, lies in all three periods, so the same names
        // are expected from the sums by month, from the lines of a part of the month and from the
        // lines of one technician.
        const std::tuple<std::string, std::string, std::string> periodos[] = {
            {m + "01", fim, ""}, {m + "02", m + "20", ""}, {m + "01", fim, t1}};
        for (const auto& [inicio, ate, tecnico] : periodos) {
            const json f = figuras("indicadores_empresa", inicio, ate, tecnico);
            std::vector<std::string> nomes;
            for (const json& i : f[c.servico ? "servicos_top" : "produtos_top"])
                nomes.push_back(i["nome"].get<std::string>());
            EXPECT_EQ(nomes, c.esperados) << inicio << ".." << ate << " tecnico " << tecnico;
        }
    }
}

// Every kind of write to orders, sales and their lines, one after the other: after each, and again once the
// queued changes are folded, the top lists of whole months and whole years (kept summed as written), of a period
// with partial first and last months and of one technician (read from the lines) match the plain sums of the
// lines. Last, a sale written in another zone and changed in this one, and the sums rebuilt.
TEST_F(IndicadoresBackend, TopListsFollowEveryWrite)
{
    const std::string e = empresa.id;
    // In stock: an order reopened or switched on asks stock for its lines again.
    const std::string produto2 = vt::sqlValue("insert into public.produtos (empresa_id, nome, estoque_atual, custo, "
                                              "preco_venda) values ($1, 'BOMBA', 100, 1, 2) returning id",
                                              {e});
    const std::string servico2 = vt::sqlValue(
        "insert into public.servicos (empresa_id, nome, valor_padrao) values ($1, 'VISITA', 80) returning id", {e});
    // Works because the company has exactly two orders at this point, those of SetUp; it must run
    // before the steps add another.
    const std::string o2 =
        vt::sqlValue("select id from public.ordens_servico where empresa_id = $1 and id <> $2", {e, o1});
    // Finds a sale by its total, as venda in SetUp returns no id. It is a subquery that runs when
    // the step does, so it also finds sales made by earlier steps. It needs each total to be
    // unique in the company, and steps that change items leave the sale's own total alone.
    const auto venda = [&](const std::string& valor) {
        return "(select id from public.vendas_balcao where empresa_id = '" + e + "' and valor_total = " + valor + ")";
    };
    // The ids are written into the SQL as quoted literals because a DO block takes no parameters.
    // They come from the database itself, never from text that would need escaping.
    const std::string em = "'" + e + "'", os1 = "'" + o1 + "'", os2 = "'" + o2 + "'", p1 = "'" + produto + "'",
                      p2 = "'" + produto2 + "'", s1 = "'" + servico + "'", s2 = "'" + servico2 + "'";
    // The steps build on each other and cannot be reordered freely. The line moved between orders,
    // for example, is the one changed to 6 units before, and the later delete needs "quantidade =
    // 4" because o2 then holds two lines of the same product. The early order of 5 April and the
    // sale of 20 June lie outside the period from 15 April to 10 June, so using whole monthly sums
    // for it would show. In the Tokyo step, 20:00 on 31 May is already 08:00 on 1 June there.
    const std::pair<const char*, std::string> passos[] = {
        {"inicio", "select 1"},
        {"OS no comeco de abril",
         "do $$ declare o uuid; begin insert into public.ordens_servico (empresa_id, status, data_abertura) values (" +
             em +
             ", 'ABERTA', '2026-04-05') returning id into o; insert into public.ordem_servico_servicos "
             "(empresa_id, ordem_servico_id, servico_id, descricao, quantidade, valor_unitario, valor_total) "
             "values (" +
             em + ", o, " + s1 + ", 'X', 4, 10, 40); end $$"},
        {"venda no fim de junho",
         "do $$ declare v uuid; begin insert into public.vendas_balcao (empresa_id, valor_total, data_venda) values (" +
             em +
             ", 33.3, '2026-06-20 12:00-03') returning id into v; insert into public.venda_balcao_itens "
             "(venda_id, tipo, produto_id, quantidade, valor_unitario, valor_total) values (v, 'PRODUTO', " +
             p1 + ", 9, 3.7, 33.3); end $$"},
        {"servico em OS",
         "insert into public.ordem_servico_servicos (empresa_id, ordem_servico_id, servico_id, descricao, quantidade, "
         "valor_unitario, valor_total) values (" +
             em + ", " + os2 + ", " + s2 + ", 'X', 2, 45, 90)"},
        {"produto em OS",
         "insert into public.ordem_servico_produtos (empresa_id, ordem_servico_id, produto_id, descricao, quantidade, "
         "valor_unitario, valor_total) values (" +
             em + ", " + os2 + ", " + p2 + ", 'X', 4, 10, 40)"},
        {"quantidade e valor", "update public.ordem_servico_produtos set quantidade = 6, valor_total = 66.5 "
                               "where ordem_servico_id = " +
                                   os1},
        {"troca de produto", "update public.ordem_servico_produtos set produto_id = " + p2 +
                                 " where ordem_servico_id = " + os2 + " and produto_id = " + p1},
        {"troca de servico", "update public.ordem_servico_servicos set servico_id = " + s2 +
                                 ", quantidade = 3 where ordem_servico_id = " + os1},
        {"OS para junho", "update public.ordens_servico set data_abertura = '2026-06-03' where id = " + os2},
        {"OS sem datas, criada na noite de 31 de maio",
         "update public.ordens_servico set data_abertura = null, created_at = '2026-05-31 23:30-03' where id = " + os2},
        {"OS com abertura de novo", "update public.ordens_servico set data_abertura = '2026-06-03' where id = " + os2},
        {"linha para outra OS",
         "update public.ordem_servico_produtos set ordem_servico_id = " + os2 + " where ordem_servico_id = " + os1},
        {"data de execucao", "update public.ordens_servico set data_execucao = '2026-04-28' where id = " + os1},
        {"cancelada", "update public.ordens_servico set status = 'CANCELADA' where id = " + os2},
        {"descancelada", "update public.ordens_servico set status = 'EM_ANDAMENTO' where id = " + os2},
        {"inativa", "update public.ordens_servico set ativo = false where id = " + os1},
        {"ativa", "update public.ordens_servico set ativo = true where id = " + os1},
        {"servico excluido", "delete from public.ordem_servico_servicos where ordem_servico_id = " + os1},
        {"produto excluido", "delete from public.ordem_servico_produtos where ordem_servico_id = " + os2 +
                                 " and produto_id = " + p2 + " and quantidade = 4"},
        {"item de venda",
         "update public.venda_balcao_itens set quantidade = 3, valor_total = 33 where venda_id = " + venda("100")},
        {"troca de item de venda",
         "update public.venda_balcao_itens set produto_id = " + p2 + " where venda_id = " + venda("100")},
        {"item novo", "insert into public.venda_balcao_itens (venda_id, tipo, servico_id, quantidade, valor_unitario, "
                      "valor_total) values (" +
                          venda("80") + ", 'SERVICO', " + s2 + ", 1.5, 10, 15)"},
        {"venda cancelada", "update public.vendas_balcao set ativo = false where id = " + venda("50")},
        {"venda reativada", "update public.vendas_balcao set ativo = true where id = " + venda("999")},
        {"venda para abril",
         "update public.vendas_balcao set data_venda = data_venda - interval '20 days' where id = " + venda("100")},
        {"item excluido",
         "delete from public.venda_balcao_itens where venda_id = " + venda("80") + " and servico_id = " + s1},
        {"venda excluida", "delete from public.vendas_balcao where id = " + venda("999")},
        {"OS excluida", "delete from public.ordens_servico where id = " + os2},
        {"venda em outro fuso",
         "do $$ declare v uuid; begin perform set_config('app.fuso_horario', 'Asia/Tokyo', true); "
         "insert into public.vendas_balcao (empresa_id, valor_total, data_venda) values (" +
             em +
             ", 70, '2026-05-31 20:00-03') returning id into v; "
             "insert into public.venda_balcao_itens (venda_id, tipo, produto_id, quantidade, valor_unitario, "
             "valor_total) values (v, 'PRODUTO', " +
             p1 + ", 7, 10, 70), (v, 'PRODUTO', " + p2 + ", 1, 1, 1); end $$"},
        {"alterada neste fuso", "update public.venda_balcao_itens set quantidade = 8 where venda_id = " + venda("70") +
                                    " and produto_id = " + p1},
        {"reconstruida", "select public.indicadores_itens_reconstruir(" + em + ")"},
    };
    struct Periodo
    {
        const char *inicio, *fim;
        std::string tecnico;
    };
    const Periodo periodos[] = {{"2026-04-01", "2026-06-30", ""}, {"2026-05-01", "2026-05-31", ""},
                                {"2026-04-15", "2026-06-10", ""}, {"2026-04-01", "2026-06-30", t1},
                                {"2026-01-01", "2026-12-31", ""}, {"2025-12-01", "2027-01-31", ""}};
    // Compares the function's answer with the plain sums for each period, as text. An ASSERT
    // inside a lambda leaves just the lambda, so after a failed call the remaining steps still
    // run; the trace names the step and the period.
    const auto conferir = [&](const std::string& quando) {
        for (const Periodo& p : periodos) {
            SCOPED_TRACE(quando + " " + p.inicio + ".." + p.fim + " tecnico " + p.tecnico);
            const SqlResult r = vt::sqlAsUser(
                admin,
                "select jsonb_build_object('servicos_top', f->'servicos_top', 'produtos_top', f->'produtos_top', "
                "'tecnicos', f->'tecnicos', 'clientes_top', f->'clientes_top')::text as r from "
                "public.indicadores_empresa($1::uuid, $2::date, $3::date, nullif($4, '')::uuid) as x(f)",
                {e, p.inicio, p.fim, p.tecnico});
            ASSERT_TRUE(r.ok) << r.message;
            EXPECT_EQ(r.rows.at(0)["r"], vt::sqlValue(kListasPorExtenso, {e, p.inicio, p.fim, p.tecnico, ""}));
        }
    };
    // Each write is checked twice, once while its changes may still wait in the queue and once
    // after they are folded into the sums. The first check needs the function to add the waiting
    // changes itself, the second needs the fold to neither lose nor double them.
    for (const auto& [passo, sql] : passos) {
        vt::sqlAsSuperuser(sql);
        conferir(std::string(passo) + ", na fila");
        // The scheduled fold may hold the queue at the same moment: then it takes this company's changes.
        const auto fila = [&] {
            return vt::sqlValue("select count(*)::text from public.indicadores_itens_pendentes where empresa_id = $1",
                                {e});
        };
        // Repeats the fold until this company's queue is empty, with a limit of 30 seconds so that
        // a fold that never finishes fails the test instead of hanging it. The steady clock is not
        // moved by changes to the system time.
        const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (fila() != "0" && std::chrono::steady_clock::now() < limite)
            vt::sqlAsSuperuser("select jobs.indicadores_consolidar_itens()");
        // Stops the test if the queue is not empty, since a check labelled as folded would
        // otherwise be reading waiting changes.
        ASSERT_EQ(fila(), "0") << passo;
        conferir(std::string(passo) + ", somado");
    }
}

// The indicators read sale items by their company column: it is always their sale's, whatever a writer gives.
TEST_F(IndicadoresBackend, SaleItemsCarryTheirSalesCompany)
{
    const vt::TestCompany outra = vt::createCompany();
    const std::string venda = vt::sqlValue(
        "insert into public.vendas_balcao (empresa_id, valor_total) values ($1, 10) returning id", {empresa.id});
    // The item is inserted with the other company's id on purpose, while its sale belongs to this
    // one. The stored value must be the sale's company.
    const std::string item = vt::sqlValue(
        "insert into public.venda_balcao_itens (empresa_id, venda_id, tipo, servico_id, quantidade, valor_unitario, "
        "valor_total) values ($1, $2, 'SERVICO', $3, 1, 10, 10) returning id",
        {outra.id, venda, servico});
    const std::string sql = "select empresa_id::text from public.venda_balcao_itens where id = $1";
    EXPECT_EQ(vt::sqlValue(sql, {item}), empresa.id);
    // The same rule for an update: overwriting the column directly must leave it as it was, not
    // just on insert.
    vt::sqlAsSuperuser("update public.venda_balcao_itens set empresa_id = $1 where id = $2", {outra.id, item});
    EXPECT_EQ(vt::sqlValue(sql, {item}), empresa.id);
}

// Covers who may ask and about what, for both functions. The calls go through chamar, because
// figuras would report a refusal as a failure.
TEST_F(IndicadoresBackend, ForeignIdsAndMissingKeyAreRefused)
{
    const vt::TestCompany outra = vt::createCompany({.employees = {{}}});
    const std::string clienteDeles =
        vt::sqlValue("insert into public.clientes (empresa_id, nome) values ($1, 'DELES') returning id", {outra.id});
    // Filled by position, and all the fields after nome are strings, so a value in the wrong place
    // would still compile. The last one is the SQLSTATE expected.
    struct Caso
    {
        const char* nome;
        std::string user, empresaId, inicio, fim, tecnico, cliente, sqlstate;
    };
    const std::string semChave = empresa.employees[3].authUserId;
    // 42501 is PostgreSQL's code for insufficient privilege and P0001 the one of a plain raise
    // exception. Checking the code and not just the failure tells a refusal from a mistake in the
    // query. A foreign technician or client is refused, not answered with empty figures.
    const Caso casos[] = {
        {"outra empresa", admin, outra.id, "2026-05-01", "2026-05-31", "", "", "42501"},
        {"tecnico de outra empresa", admin, empresa.id, "2026-05-01", "2026-05-31", outra.employees[0].empresaUsuarioId,
         "", "42501"},
        {"cliente de outra empresa", admin, empresa.id, "2026-05-01", "2026-05-31", "", clienteDeles, "42501"},
        {"inicio depois do fim", admin, empresa.id, "2026-06-01", "2026-05-31", "", "", "P0001"},
        {"sem a chave", semChave, empresa.id, "2026-05-01", "2026-05-31", "", "", "42501"},
    };
    for (const Caso& c : casos) {
        for (const char* funcao : {"indicadores_empresa", "indicadores_lucratividade"}) {
            SCOPED_TRACE(std::string(c.nome) + " " + funcao);
            const SqlResult r = chamar(c.user, funcao, c.empresaId, c.inicio, c.fim, c.tecnico, c.cliente);
            EXPECT_FALSE(r.ok);
            EXPECT_EQ(r.sqlstate, c.sqlstate) << r.message;
        }
    }
    // The counterpart of the refusals: an employee who is not the admin but holds the
    // "indicadores" key gets an answer. So it is the missing key, and not being an employee, that
    // stops the last case above.
    EXPECT_TRUE(
        chamar(empresa.employees[2].authUserId, "indicadores_empresa", empresa.id, "2026-05-01", "2026-05-31").ok);
}

} // namespace
