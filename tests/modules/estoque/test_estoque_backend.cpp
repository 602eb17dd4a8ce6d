// Purchases saved whole and received once, their payables, counts and reversals, and the products' rules,
// checked as the API roles see them.
#include "company_factory.h"
#include "sql_value.h"

#include <gtest/gtest.h>

#include <functional>
#include <future>

using nlohmann::json;

namespace {

// Runs the purchase, stock, sale and product rules against a real database and checks the rows
// they leave. Tests build one of these first, which gives them a fresh company, an admin, three
// employees with one permission each and a supplier; the helpers below then build the JSON for a
// purchase and save it. Actions under test go through the API role of a chosen user and return a
// result to inspect, while set-up, tampering and most readings bypass those roles. Employee
// positions carry meaning: 0 holds compras_produtos, 1 holds estoque, 2 holds produtos. The
// supplier is created from the company's id, so the company member has to stay declared before it.
struct Loja
{
    vt::TestCompany c = vt::createCompany({.employees = {{.perfil = "TECNICO", .permissoes = {"compras_produtos"}},
                                                         {.perfil = "TECNICO", .permissoes = {"estoque"}},
                                                         {.perfil = "TECNICO", .permissoes = {"produtos"}}}});
    std::string fornecedor =
        vt::sqlValue("insert into fornecedores (empresa_id, nome) values ($1, 'FORN') returning id::text", {c.id});

    // Inserts the row directly, so the opening balance has no stock movement behind it; sums over
    // movements must add that balance themselves. Figures are passed as text to reach the numeric
    // columns without a detour through floating point.
    std::string produto(const std::string& nome, const std::string& estoque = "0", const std::string& custo = "0")
    {
        return vt::sqlValue("insert into produtos (empresa_id, nome, estoque_atual, custo) values ($1, $2, $3, $4) "
                            "returning id::text",
                            {c.id, nome, estoque, custo});
    }
    // The text keeps the column's scale of three decimals, so an expected balance is written
    // "2.000", not "2".
    std::string estoque(const std::string& p)
    {
        return vt::sqlValue("select estoque_atual::text from produtos where id = $1", {p});
    }
    // Cost comes back with four decimals, so 10 reads "10.0000".
    std::string custo(const std::string& p)
    {
        return vt::sqlValue("select custo::text from produtos where id = $1", {p});
    }
    // Counts movements of whatever type booked under one purchase or sale id. A receipt followed
    // by a return would count as two, so tests about a single type query the table themselves.
    int movimentos(const std::string& origem)
    {
        return std::stoi(vt::sqlValue("select count(*)::text from estoque_movimentos where origem_id = $1", {origem}));
    }
};

// The caller chooses the purchase's id before saving. Saving again with the same id therefore
// edits or resends that purchase, which is what the tests on repeated saves rely on.
std::string novoId()
{
    return vt::sqlValue("select gen_random_uuid()::text");
}

// Builds the header with fixed dates that the expected payables depend on: bought on 2026-03-10,
// first due on 2026-04-05. No receipt date is sent, and the flag starts on; tests that need
// something else change or erase the key afterwards.
json compra(const std::string& id, const std::string& fornecedor, const std::string& status,
            const std::string& tipo = "A_VISTA", int parcelas = 1)
{
    return {{"id", id},
            {"fornecedor_id", fornecedor},
            {"numero_documento", "NF 10"},
            {"data_compra", "2026-03-10"},
            {"status", status},
            {"tipo_pagamento", tipo},
            {"quantidade_parcelas", parcelas},
            {"primeiro_vencimento", "2026-04-05"},
            {"ativo", true}};
}

// Each tuple is product, quantity, unit price. The same product may appear in several tuples,
// which gives several lines rather than one merged line.
json itens(std::initializer_list<std::tuple<std::string, double, double>> linhas)
{
    json a = json::array();
    for (const auto& [p, q, v] : linhas)
        a.push_back({{"produto_id", p}, {"quantidade", q}, {"valor_unitario", v}});
    return a;
}

// Sends header and lines in one call, so they are stored or refused together. A refusal comes back
// as ok = false with the message, leaving the caller to decide whether it was expected.
vt::SqlResult salvar(const vt::TestUser& u, const json& c, const json& i)
{
    return vt::sqlAsUser(u.authUserId, "select public.salvar_compra_produtos($1::jsonb, $2::jsonb)::text as r",
                         {c.dump(), i.dump()});
}

// Reads the payables in due-date order, so index 0 is the first instalment. Cancelled ones are
// included, since nothing filters on status.
json contas(const std::string& compraId)
{
    return vt::sqlAsSuperuser("select descricao, vencimento::text, valor_total::text, valor_pago::text, status, "
                              "fornecedor_id::text, data_despesa::text, categoria from despesas where compra_id = $1 "
                              "order by vencimento, descricao",
                              {compraId});
}

TEST(EstoqueBackend, PurchaseSavesByCase)
{
    // Each row saves a purchase of 2 units, optionally after a first save with another status, and
    // checks stock, movements, lines and the applied flag together. Once received, a purchase may
    // be saved as received again without a second entry, but it cannot go back to pending or
    // cancelled.
    Loja l;
    const auto p = l.produto("CABO");
    struct
    {
        const char* caso;
        std::string primeiroStatus; // empty: new purchase
        std::string status;
        bool ok;
        std::string estoque; // after the save
        int movimentos;
    } casos[] = {
        {"nova pendente", "", "PENDENTE", true, "0.000", 0},
        {"nova cancelada", "", "CANCELADA", true, "0.000", 0},
        {"nova recebida", "", "RECEBIDA", true, "2.000", 1},
        {"editada pendente", "PENDENTE", "PENDENTE", true, "0.000", 0},
        {"editada recebida", "PENDENTE", "RECEBIDA", true, "2.000", 1},
        {"em estoque recebida", "RECEBIDA", "RECEBIDA", true, "2.000", 1},
        {"em estoque pendente", "RECEBIDA", "PENDENTE", false, "2.000", 1},
        {"em estoque cancelada", "RECEBIDA", "CANCELADA", false, "2.000", 1},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        // The cases share one product, so its balance is put back to zero; otherwise the 2 units
        // of an earlier received case would show up in the next. Movements need no reset because
        // they are counted by purchase id.
        vt::sqlAsSuperuser("update produtos set estoque_atual = 0 where id = $1", {p});
        const auto id = novoId();
        // An empty first status means the save under test is also the one that creates the
        // purchase.
        if (!c.primeiroStatus.empty()) {
            ASSERT_TRUE(salvar(l.c.admin, compra(id, l.fornecedor, c.primeiroStatus), itens({{p, 2, 5}})).ok);
        }
        const auto r = salvar(l.c.admin, compra(id, l.fornecedor, c.status), itens({{p, 2, 5}}));
        EXPECT_EQ(r.ok, c.ok) << r.message;
        if (!c.ok) {
            EXPECT_NE(r.message.find("deve permanecer recebida"), std::string::npos) << r.message;
        }
        EXPECT_EQ(l.estoque(p), c.estoque);
        EXPECT_EQ(l.movimentos(id), c.movimentos);
        // One line is expected after one save or two, accepted or refused: an edit replaces the
        // stored lines instead of adding to them.
        EXPECT_EQ(vt::sqlValue("select count(*)::text from compras_produtos_itens where compra_id = $1", {id}), "1");
        // The flag must agree with the movements: true exactly when the receipt was booked,
        // including after a refused attempt to leave the received status.
        EXPECT_EQ(vt::sqlValue("select estoque_aplicado::text from compras_produtos where id = $1", {id}),
                  c.movimentos ? "true" : "false");
    }
}

// Covers both ends of a save as one unit: a bad second line undoes the good first one, and the
// same received purchase sent twice books its 3 units once.
TEST(EstoqueBackend, ReceivedTwiceEntersOnceAndAFailedSaveLeavesNothing)
{
    Loja l;
    const auto p = l.produto("FONTE");
    const auto alheio = vt::createCompany();
    // Inserted by hand because the fixture's helper creates products for its own company.
    const auto pAlheio =
        vt::sqlValue("insert into produtos (empresa_id, nome) values ($1, 'X') returning id::text", {alheio.id});
    const auto id = novoId();
    // A line of another company's product fails the whole save: no row, no line, no payable.
    const auto falha = salvar(l.c.admin, compra(id, l.fornecedor, "RECEBIDA"), itens({{p, 3, 10}, {pAlheio, 1, 1}}));
    EXPECT_FALSE(falha.ok);
    EXPECT_EQ(vt::sqlValue("select count(*)::text from compras_produtos where id = $1", {id}), "0");
    EXPECT_EQ(l.estoque(p), "0.000");

    // The id that failed above is used again, which works because the refused save left no row
    // behind. The second pass repeats the first unchanged, as a client resending its request
    // would.
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(salvar(l.c.admin, compra(id, l.fornecedor, "RECEBIDA"), itens({{p, 3, 10}})).ok);
    EXPECT_EQ(l.estoque(p), "3.000");
    EXPECT_EQ(l.movimentos(id), 1);
    EXPECT_EQ(vt::sqlValue("select tipo || ' ' || origem_tipo from estoque_movimentos where origem_id = $1", {id}),
              "ENTRADA_COMPRA COMPRA_PRODUTOS");
    EXPECT_EQ(vt::sqlValue("select count(*)::text from compras_produtos where id = $1", {id}), "1");
    // The repeated save must also leave a single payable, not one per attempt.
    EXPECT_EQ(contas(id).size(), 1u);
    // The header carries no receipt date, so a filled column shows that the save supplied one.
    EXPECT_EQ(vt::sqlValue("select (data_recebimento is not null)::text from compras_produtos where id = $1", {id}),
              "true");
}

// With stock on hand the new cost is the average of old and incoming value; with a zero or
// negative balance the old cost has no weight and the incoming cost replaces it.
TEST(EstoqueBackend, CostIsTheWeightedAverageOrTheReceivedCost)
{
    Loja l;
    const struct
    {
        const char* caso;
        std::string estoque, custo;
        std::string custoFinal;
    } casos[] = {
        {"com saldo", "2", "10", "16.0000"},    // (2 x 10 + 4 x 19) / 6
        {"quatro casas", "7", "10", "13.2727"}, // (7 x 10 + 4 x 19) / 11
        {"saldo zero", "0", "10", "19.0000"},
        {"saldo negativo", "-2", "10", "19.0000"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        // A new product per case keeps one case's resulting cost from becoming the next one's
        // starting cost.
        const auto p = l.produto(c.caso, c.estoque, c.custo);
        // Two lines of one product come to 1 x 16 + 3 x 20 = 76 for 4 units, or 19 each. They have
        // to be combined before the cost is set: taken one by one from a balance of -2, the first
        // would leave -1 and the second would then set 20, not the expected 19.
        ASSERT_TRUE(salvar(l.c.admin, compra(novoId(), l.fornecedor, "RECEBIDA"), itens({{p, 1, 16}, {p, 3, 20}})).ok);
        EXPECT_EQ(l.custo(p), c.custoFinal);
    }
}

// Follows the payables from the terms of the purchase: an invoiced one split by month, a cash one
// reduced to a single payable, and a change of terms replacing what was there.
TEST(EstoqueBackend, PayablesSplitAndCash)
{
    Loja l;
    const auto p = l.produto("CAMERA");
    const auto faturada = novoId();
    ASSERT_TRUE(salvar(l.c.admin, compra(faturada, l.fornecedor, "PENDENTE", "FATURADA", 3), itens({{p, 1, 100}})).ok);
    // 100.00 in three parts is 33.33 each with a cent left over, and the first instalment takes
    // it, so the sum is still 100.00. Due dates step one month at a time from the first.
    const json esperadas = json::parse(R"([
      {"descricao":"COMPRA NF 10 - PARCELA 1/3","vencimento":"2026-04-05","valor_total":"33.34"},
      {"descricao":"COMPRA NF 10 - PARCELA 2/3","vencimento":"2026-05-05","valor_total":"33.33"},
      {"descricao":"COMPRA NF 10 - PARCELA 3/3","vencimento":"2026-06-05","valor_total":"33.33"}])");
    const json c = contas(faturada);
    ASSERT_EQ(c.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        // Compares just the keys listed in the expected rows; the values common to all three
        // instalments are checked once below.
        for (const auto& [k, v] : esperadas[i].items())
            EXPECT_EQ(c[i][k], v) << k;
        EXPECT_EQ(c[i]["fornecedor_id"], l.fornecedor);
        EXPECT_EQ(c[i]["data_despesa"], "2026-03-10");
        EXPECT_EQ(c[i]["status"], "PENDENTE");
        EXPECT_EQ(c[i]["valor_pago"], "0.00");
        EXPECT_TRUE(c[i]["categoria"].is_null());
    }

    // Cash: one payable due on the purchase date, one instalment stored whatever was sent.
    const auto vista = novoId();
    // Seven instalments and a first due date of 2026-04-05 are sent with a cash purchase on
    // purpose, to show that both are overridden.
    json cv = compra(vista, l.fornecedor, "PENDENTE", "A_VISTA", 7);
    // Without a document number the description falls back to the first eight characters of the
    // purchase's id.
    cv.erase("numero_documento");
    ASSERT_TRUE(salvar(l.c.admin, cv, itens({{p, 2, 12.5}})).ok);
    const json v = contas(vista);
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0]["vencimento"], "2026-03-10");
    EXPECT_EQ(v[0]["valor_total"], "25.00");
    EXPECT_EQ(v[0]["descricao"], "COMPRA " + vista.substr(0, 8) + " - PARCELA 1/1");
    // The header is normalised as well as the payables: one instalment, due on the purchase date,
    // whatever the request held.
    EXPECT_EQ(
        vt::sqlValue("select quantidade_parcelas || ' ' || primeiro_vencimento from compras_produtos where id = $1",
                     {vista}),
        "1 2026-03-10");

    // Re-saved: the unpaid ones are replaced, never added to.
    ASSERT_TRUE(salvar(l.c.admin, compra(faturada, l.fornecedor, "PENDENTE", "FATURADA", 2), itens({{p, 1, 100}})).ok);
    EXPECT_EQ(contas(faturada).size(), 2u);
}

// Walks four purchases through the ways of ending one: switched off, cancelled, partly paid and
// received. What is allowed depends on whether money was paid or goods entered.
TEST(EstoqueBackend, CancelToggleOffPaidInstalmentAndDelete)
{
    Loja l;
    const auto p = l.produto("SENSOR");
    // Joins the statuses in due-date order, so a single string shows both how many payables exist
    // and which of them changed.
    const auto status = [](const std::string& id) {
        return vt::sqlValue("select string_agg(status, ',' order by vencimento) from despesas where compra_id = $1",
                            {id});
    };
    // Switched off by the list: unpaid payables cancelled.
    const auto a = novoId();
    ASSERT_TRUE(salvar(l.c.admin, compra(a, l.fornecedor, "PENDENTE", "FATURADA", 2), itens({{p, 1, 10}})).ok);
    auto r = vt::sqlAsUser(l.c.admin.authUserId, "update compras_produtos set ativo = false where id = $1", {a});
    // Both conditions matter: under row-level security an update of a row the user may not touch
    // can succeed while changing nothing, and only the affected count tells that apart.
    ASSERT_TRUE(r.ok && r.affected == 1) << r.message;
    EXPECT_EQ(status(a), "CANCELADO,CANCELADO");

    // Cancelled by a save: the same, and no new payables.
    const auto b = novoId();
    ASSERT_TRUE(salvar(l.c.admin, compra(b, l.fornecedor, "PENDENTE"), itens({{p, 1, 10}})).ok);
    ASSERT_TRUE(salvar(l.c.admin, compra(b, l.fornecedor, "CANCELADA"), itens({{p, 1, 10}})).ok);
    // Here no payable rows are left, so the text is empty, whereas switching the flag off above
    // kept the two rows as CANCELADO.
    EXPECT_EQ(status(b), "");

    // A paid instalment: a changed total or terms refused, the same ones saved; delete refused.
    const auto c = novoId();
    ASSERT_TRUE(salvar(l.c.admin, compra(c, l.fornecedor, "PENDENTE", "FATURADA", 2), itens({{p, 1, 10}})).ok);
    // Marks the earliest instalment as paid directly in the table, leaving the second one open.
    vt::sqlAsSuperuser("update despesas set valor_pago = valor_total, status = 'PAGO' where id = "
                       "(select id from despesas where compra_id = $1 order by vencimento limit 1)",
                       {c});
    // Doubling the quantity raises the total from 10 to 20, which no longer fits the instalment
    // already paid.
    r = salvar(l.c.admin, compra(c, l.fornecedor, "PENDENTE", "FATURADA", 2), itens({{p, 2, 10}}));
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.message.find("Compra com parcela paga: ajuste os pagamentos no financeiro."), std::string::npos);
    // Total unchanged this time, but three instalments instead of two: the split alone is enough
    // for a refusal.
    r = salvar(l.c.admin, compra(c, l.fornecedor, "PENDENTE", "FATURADA", 3), itens({{p, 1, 10}}));
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(salvar(l.c.admin, compra(c, l.fornecedor, "PENDENTE", "FATURADA", 2), itens({{p, 1, 10}})).ok);
    // After the two refusals and the accepted save, the paid instalment is still there and paid,
    // with a single open one beside it.
    EXPECT_EQ(status(c), "PAGO,PENDENTE");
    r = vt::sqlAsUser(l.c.admin.authUserId, "delete from compras_produtos where id = $1", {c});
    EXPECT_FALSE(r.ok);

    // Not received, nothing paid: the lines and payables go with it.
    r = vt::sqlAsUser(l.c.admin.authUserId, "delete from compras_produtos where id = $1", {b});
    EXPECT_TRUE(r.ok && r.affected == 1) << r.message;
    EXPECT_EQ(vt::sqlValue("select count(*)::text from compras_produtos_itens where compra_id = $1", {b}), "0");
    // In stock: refused.
    const auto d = novoId();
    // A received purchase with nothing paid, so the refusal of its deletion can come from the
    // stock alone; the message is checked for that.
    ASSERT_TRUE(salvar(l.c.admin, compra(d, l.fornecedor, "RECEBIDA"), itens({{p, 1, 10}})).ok);
    r = vt::sqlAsUser(l.c.admin.authUserId, "delete from compras_produtos where id = $1", {d});
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.message.find("estoque"), std::string::npos) << r.message;

    // The supplier with purchases stays.
    r = vt::sqlAsUser(l.c.admin.authUserId, "delete from fornecedores where id = $1", {l.fornecedor});
    EXPECT_FALSE(r.ok);
    // 23503 is PostgreSQL's foreign key violation. Purchases a, c and d still refer to the
    // supplier after b was deleted.
    EXPECT_EQ(r.sqlstate, "23503");
}

// A return needs a reason and enough stock, takes the goods out once, and afterwards the purchase
// can be neither saved nor deleted.
TEST(EstoqueBackend, AReturnTakesOutOnceAndFreezes)
{
    Loja l;
    const auto p = l.produto("DVR");
    const auto id = novoId();
    ASSERT_TRUE(salvar(l.c.admin, compra(id, l.fornecedor, "RECEBIDA"), itens({{p, 4, 10}})).ok);
    const auto estoquista = l.c.employees[1];
    // Runs as the employee with the estoque permission and keeps the purchase fixed, so just the
    // reason varies between calls.
    const auto devolver = [&](const std::string& motivo) {
        return vt::sqlAsUser(estoquista.authUserId, "select public.devolver_compra_estoque($1, $2)", {id, motivo});
    };
    // A reason made of spaces counts as missing. Nothing may be booked by this call, or the return
    // below would no longer be the first.
    EXPECT_FALSE(devolver("  ").ok);
    // Below zero: refused, naming the product.
    vt::sqlAsSuperuser("update produtos set estoque_atual = 3 where id = $1", {p});
    // Stock was lowered to 3 while the purchase brought in 4, so the return would end at -1. The
    // message must name the product so the user knows which one is short.
    auto r = devolver("DEFEITO");
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.message.find("DVR"), std::string::npos) << r.message;
    vt::sqlAsSuperuser("update produtos set estoque_atual = 4 where id = $1", {p});
    r = devolver("DEFEITO");
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(l.estoque(p), "0.000");
    // The typed reason is stored behind a fixed prefix, which marks the movement's note as coming
    // from a return.
    EXPECT_EQ(vt::sqlValue("select observacao from estoque_movimentos where origem_id = $1 and tipo = "
                           "'SAIDA_DEVOLUCAO_COMPRA'",
                           {id}),
              "DEVOLUCAO: DEFEITO");
    EXPECT_FALSE(devolver("DE NOVO").ok);
    // The return sets its own flag and leaves the applied one on, so the purchase reads as
    // received and returned, not as one that was never received.
    EXPECT_EQ(vt::sqlValue(
                  "select estoque_aplicado::text || ' ' || estoque_devolvido::text from compras_produtos where id = $1",
                  {id}),
              "true true");
    // Saving the same lines again is accepted for a purchase in stock, but not after its return;
    // accepting it could suggest that the goods had come back.
    EXPECT_FALSE(salvar(l.c.admin, compra(id, l.fornecedor, "RECEBIDA"), itens({{p, 4, 10}})).ok);
    EXPECT_FALSE(vt::sqlAsUser(l.c.admin.authUserId, "delete from compras_produtos where id = $1", {id}).ok);
    EXPECT_EQ(l.estoque(p), "0.000");

    // Not received: nothing to return.
    const auto pendente = novoId();
    ASSERT_TRUE(salvar(l.c.admin, compra(pendente, l.fornecedor, "PENDENTE"), itens({{p, 1, 1}})).ok);
    EXPECT_FALSE(vt::sqlAsUser(estoquista.authUserId, "select public.devolver_compra_estoque($1, 'X')", {pendente}).ok);
}

// A purchase of 10 x 10.00 in three instalments, switched off and on by the list or by its own save. In stock it
// owes its unpaid remainder throughout, even saved received while off: the goods stay when the flag goes off. Not
// in stock, off it owes nothing and on it owes its remainder again. The ledger (the financial summary) shows it.
TEST(EstoqueBackend, AnActiveReceivedPurchaseAlwaysOwesItsUnpaidRemainder)
{
    Loja l;
    const auto p = l.produto("CAMERA");
    // Switches the flag the way the list does, with a plain update instead of a save. An ASSERT
    // needs a function without a return value, which this lambda is; a failure leaves the lambda,
    // not the whole test.
    const auto lista = [&](const std::string& id, bool ativo) {
        const auto r = vt::sqlAsUser(l.c.admin.authUserId, "update compras_produtos set ativo = $2 where id = $1",
                                     {id, ativo ? "true" : "false"});
        ASSERT_TRUE(r.ok && r.affected == 1) << r.message;
    };
    // Sets a payment date along with the paid amount and status, since the financial ledger is
    // also read in this test.
    const auto pagarPrimeira = [&](const std::string& id) {
        vt::sqlAsSuperuser("update despesas set valor_pago = valor_total, status = 'PAGO', data_pagamento = "
                           "'2026-04-05' where id = (select id from despesas where compra_id = $1 "
                           "order by vencimento limit 1)",
                           {id});
    };
    // The live payables: status and amount per instalment number, in due-date order.
    const auto vivas = [&](const std::string& id) {
        // The last three characters of the description are the instalment number, as in "1/3";
        // that works here because the purchases have fewer than ten instalments. Cancelled rows
        // are left out, and no rows at all give an empty string.
        return vt::sqlValue("select coalesce(string_agg(right(descricao, 3) || ' ' || status || ' ' || valor_total, "
                            "', ' order by vencimento, descricao), '') from despesas where compra_id = $1 "
                            "and status <> 'CANCELADO'",
                            {id});
    };
    // What the summary counts as still to pay for the purchase.
    const auto aPagar = [&](const std::string& id) {
        // Goes from the ledger entry through its origin to the payable and on to the purchase, so
        // it checks that the ledger follows the payables instead of reading the payables twice.
        return vt::sqlValue("select coalesce(sum(l.valor), 0.00)::text from lancamentos_financeiros l "
                            "join despesas d on d.id = l.origem_id where d.compra_id = $1 and l.tipo = 'SAIDA' "
                            "and l.status = 'PENDENTE'",
                            {id});
    };
    // The three possible pictures of the payables. With the first instalment paid, 33.33 + 33.33 =
    // 66.66 stays open, which is the ledger figure used beside it.
    const std::string todas = "1/3 PENDENTE 33.34, 2/3 PENDENTE 33.33, 3/3 PENDENTE 33.33";
    const std::string restantes = "1/3 PAGO 33.34, 2/3 PENDENTE 33.33, 3/3 PENDENTE 33.33";
    const std::string pagaSo = "1/3 PAGO 33.34";
    // A case gives the path (status, saved off or switched off, paid or not, switched on by which
    // route) and the payables and open amount expected while off and after being on again. For
    // received purchases both pairs are equal; for pending ones the open amount drops to 0.00
    // while off.
    struct Caso
    {
        const char* nome;
        const char* status;
        bool salvaDesligada; // first saved with "Ativo" off
        bool paga;           // instalment 1 paid before switching off
        bool religadaPeloSalvar;
        std::string contasDesligada, aPagarDesligada;
        std::string contas, aPagar;
    } casos[] = {
        {"em estoque, desligada e religada", "RECEBIDA", false, false, false, todas, "100.00", todas, "100.00"},
        {"recebida desligada e ligada", "RECEBIDA", true, false, false, todas, "100.00", todas, "100.00"},
        {"recebida desligada e ligada ao salvar", "RECEBIDA", true, false, true, todas, "100.00", todas, "100.00"},
        {"em estoque, parcela paga, desligada e religada", "RECEBIDA", false, true, false, restantes, "66.66",
         restantes, "66.66"},
        {"em estoque, parcela paga, desligada e religada ao salvar", "RECEBIDA", false, true, true, restantes, "66.66",
         restantes, "66.66"},
        {"pendente, desligada e religada", "PENDENTE", false, false, false, "", "0.00", todas, "100.00"},
        {"pendente salva desligada e ligada ao salvar", "PENDENTE", true, false, true, "", "0.00", todas, "100.00"},
        {"pendente, parcela paga, desligada e religada ao salvar", "PENDENTE", false, true, true, pagaSo, "0.00",
         restantes, "66.66"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        const auto id = novoId();
        json dados = compra(id, l.fornecedor, c.status, "FATURADA", 3);
        dados["ativo"] = !c.salvaDesligada;
        ASSERT_TRUE(salvar(l.c.admin, dados, itens({{p, 10, 10}})).ok);
        if (c.paga)
            pagarPrimeira(id);
        // A purchase first saved with the flag off is already in the state wanted, so the list is
        // used just for the others.
        if (!c.salvaDesligada)
            lista(id, false);
        // Checked before and after a further save with the flag off, because that save also
        // rebuilds payables and could revive or drop them.
        EXPECT_EQ(vivas(id), c.contasDesligada);
        EXPECT_EQ(aPagar(id), c.aPagarDesligada);
        // Saved again while off: still the same.
        dados["ativo"] = false;
        ASSERT_TRUE(salvar(l.c.admin, dados, itens({{p, 10, 10}})).ok);
        EXPECT_EQ(vivas(id), c.contasDesligada);
        EXPECT_EQ(aPagar(id), c.aPagarDesligada);
        dados["ativo"] = true;
        // Both routes back on must lead to the same payables; afterwards the purchase is saved
        // once more to show that the result is stable.
        if (c.religadaPeloSalvar) {
            const auto r = salvar(l.c.admin, dados, itens({{p, 10, 10}}));
            ASSERT_TRUE(r.ok) << r.message;
        } else {
            lista(id, true);
        }
        EXPECT_EQ(vivas(id), c.contas);
        EXPECT_EQ(aPagar(id), c.aPagar);
        // Saved again: the same payables, none added.
        ASSERT_TRUE(salvar(l.c.admin, dados, itens({{p, 10, 10}})).ok);
        EXPECT_EQ(vivas(id), c.contas);
        EXPECT_EQ(aPagar(id), c.aPagar);
        // However often it was saved or switched, a received purchase has one movement and a
        // pending one none. The status is wrapped in a string because comparing the raw pointers
        // would not compare the text.
        EXPECT_EQ(l.movimentos(id), std::string(c.status) == "RECEBIDA" ? 1 : 0);
    }
    // Five of the eight cases are received with 10 units each on the same product; the three
    // pending ones add nothing.
    EXPECT_EQ(l.estoque(p), "50.000");

    // With a paid instalment and the unpaid ones gone, a save makes them again from the terms.
    const auto id = novoId();
    ASSERT_TRUE(salvar(l.c.admin, compra(id, l.fornecedor, "RECEBIDA", "FATURADA", 3), itens({{p, 10, 10}})).ok);
    pagarPrimeira(id);
    // Removes instalments 2 and 3 and keeps the paid one, a state in which the payables no longer
    // add up to the purchase.
    vt::sqlAsSuperuser("delete from despesas where compra_id = $1 and valor_pago = 0", {id});
    ASSERT_TRUE(salvar(l.c.admin, compra(id, l.fornecedor, "RECEBIDA", "FATURADA", 3), itens({{p, 10, 10}})).ok);
    EXPECT_EQ(vivas(id), restantes);
    // The recreated instalments take their original places in May and June instead of starting
    // again from the first due date.
    EXPECT_EQ(vt::sqlValue("select string_agg(vencimento::text, ',' order by vencimento) from despesas "
                           "where compra_id = $1",
                           {id}),
              "2026-04-05,2026-05-05,2026-06-05");
    EXPECT_EQ(aPagar(id), "66.66");
}

// Received without a date: the company's day, not the database's (UTC). The zone is chosen so that its day is
// another than UTC's at the hour the test runs.
TEST(EstoqueBackend, AMissingReceiptDateIsTheCompanysDay)
{
    Loja l;
    const auto p = l.produto("ROTEADOR");
    // From 12:00 UTC on, Kiritimati (14 hours ahead) is already on the next day: 15:00 becomes
    // 05:00 tomorrow. Before noon the other zone is still on the previous day: 09:00 becomes 21:00
    // yesterday. In the Etc names the sign is reversed, so GMT+12 lies 12 hours behind UTC.
    const std::string fuso = vt::sqlValue("select case when extract(hour from now() at time zone 'UTC') >= 12 "
                                          "then 'Pacific/Kiritimati' else 'Etc/GMT+12' end");
    const auto id = novoId();
    const json dados = compra(id, l.fornecedor, "RECEBIDA"); // no receipt date
    // The zone is set in the from clause so that it is in force when the save in the select list
    // runs. The third argument, true, limits the setting to the transaction, so it does not stay
    // behind on the connection.
    const auto r = vt::sqlAsUser(l.c.admin.authUserId,
                                 "select public.salvar_compra_produtos($1::jsonb, $2::jsonb)::text as r "
                                 "from (select set_config('app.fuso_horario', $3, true)) fuso",
                                 {dados.dump(), itens({{p, 1, 10}}).dump(), fuso});
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(vt::sqlValue("select data_recebimento::text from compras_produtos where id = $1", {id}),
              vt::sqlValue("select (now() at time zone $1)::date::text", {fuso}));
    // Guards the test itself: if the two days were equal, the comparison above would pass even for
    // a date taken from UTC.
    EXPECT_NE(vt::sqlValue("select data_recebimento::text from compras_produtos where id = $1", {id}),
              vt::sqlValue("select (now() at time zone 'UTC')::date::text"));
}

// A resend of a purchase already in stock: its own lines answer the saved purchase; other lines are refused,
// never answered as saved while the stored ones stay.
TEST(EstoqueBackend, ASaveInStockWithOtherLinesIsRefused)
{
    Loja l;
    const auto p = l.produto("HD");
    const auto q = l.produto("CABO");
    const auto id = novoId();
    // Stores 2 x 7.50 + 1 x 4.00 = 19.00 over two products, the figures the later checks expect to
    // find unchanged.
    ASSERT_TRUE(salvar(l.c.admin, compra(id, l.fornecedor, "RECEBIDA"), itens({{p, 2, 7.5}, {q, 1, 4}})).ok);
    json dados = compra(id, l.fornecedor, "RECEBIDA");
    // A changed note travels with the lines of every case, to show that the header can still be
    // edited while the lines are fixed.
    dados["observacao"] = "CONFERIDA";
    const struct
    {
        const char* caso;
        json itens;
        bool ok;
    } casos[] = {
        {"as mesmas linhas", itens({{p, 2.0, 7.50}, {q, 1, 4}}), true},
        {"sem linhas", json::array(), true},
        {"outra quantidade", itens({{p, 3, 7.5}, {q, 1, 4}}), false},
        {"outro valor", itens({{p, 2, 8}, {q, 1, 4}}), false},
        {"uma linha a mais", itens({{p, 2, 7.5}, {q, 1, 4}, {p, 1, 7.5}}), false},
        {"uma linha a menos", itens({{p, 2, 7.5}}), false},
        {"a outra linha a menos", itens({{q, 1, 4}}), false},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        const auto r = salvar(l.c.admin, dados, c.itens);
        EXPECT_EQ(r.ok, c.ok) << r.message;
        // The exact message is compared, so a refusal for some other reason would not pass for
        // this one.
        if (!c.ok) {
            EXPECT_EQ(r.message, "Esta compra ja entrou no estoque: os produtos, quantidades e valores nao podem ser "
                                 "alterados.");
        }
    }
    EXPECT_EQ(l.estoque(p), "2.000");
    EXPECT_EQ(l.estoque(q), "1.000");
    // The note from the accepted saves was stored, while the total is still that of the original
    // lines.
    EXPECT_EQ(vt::sqlValue("select observacao || ' ' || valor_total from compras_produtos where id = $1", {id}),
              "CONFERIDA 19.00");
    // Two lines remain, even after the accepted save that sent none.
    EXPECT_EQ(vt::sqlValue("select count(*)::text from compras_produtos_itens where compra_id = $1", {id}), "2");
}

// An API caller's unit price with more decimals than the screen takes: stored in cents, the quantity in
// thousandths, each line round(quantity x price, 2) from the stored figures, the purchase and its payables the sum.
TEST(EstoqueBackend, UnitPricesAreStoredInCentsAndLinesRoundedFromThem)
{
    Loja l;
    const auto a = l.produto("FITA");
    const auto b = l.produto("CONECTOR");
    const auto c = l.produto("TERMINAL");
    const auto d = l.produto("ABRACADEIRA");
    const auto id = novoId();
    // The last line comes to half a cent, rounded up.
    const json linhas = itens({{a, 100, 0.125}, {b, 2.5, 3.335}, {c, 0.3334, 10.01}, {d, 1.5, 0.33}});
    ASSERT_TRUE(salvar(l.c.admin, compra(id, l.fornecedor, "RECEBIDA"), linhas).ok);
    // Trailing zeros are trimmed from quantity and price to keep the text readable, and ordering
    // by line total gives a fixed order because the four totals differ.
    EXPECT_EQ(vt::sqlValue("select string_agg(trim_scale(quantidade) || ' x ' || trim_scale(valor_unitario) || ' = ' "
                           "|| valor_total, '; ' order by valor_total desc) from compras_produtos_itens "
                           "where compra_id = $1",
                           {id}),
              "100 x 0.13 = 13.00; 2.5 x 3.34 = 8.35; 0.333 x 10.01 = 3.33; 1.5 x 0.33 = 0.50");
    // 13.00 + 8.35 + 3.33 + 0.50 = 25.18. The payables must come to the same figure, so the header
    // total is the sum of the rounded lines, not a rounding of the unrounded sum.
    EXPECT_EQ(vt::sqlValue("select valor_total::text from compras_produtos where id = $1", {id}), "25.18");
    EXPECT_EQ(vt::sqlValue("select sum(valor_total)::text from despesas where compra_id = $1", {id}), "25.18");
    // The cost is the price paid for the unit, not the rounded line spread back over the quantity.
    EXPECT_EQ(l.custo(c), "10.0100");
    // Sent again as first sent, it is the same purchase, not other lines.
    EXPECT_TRUE(salvar(l.c.admin, compra(id, l.fornecedor, "RECEBIDA"), linhas).ok);

    // A quantity that rounds to nothing is refused in words, and nothing is written.
    const auto outra = novoId();
    // 0.0004 rounds to 0.000 in thousandths, so the purchase has no line with a quantity left.
    const auto r = salvar(l.c.admin, compra(outra, l.fornecedor, "PENDENTE"), itens({{a, 0.0004, 1}}));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message, "Informe ao menos um produto com quantidade.");
    EXPECT_EQ(vt::sqlValue("select count(*)::text from compras_produtos where id = $1", {outra}), "0");
}

// Returned once while the product still has stock of its own: a second return is refused and takes nothing.
TEST(EstoqueBackend, ASecondReturnIsRefusedWhileStockRemains)
{
    Loja l;
    const auto p = l.produto("NOBREAK", "10", "50");
    const auto id = novoId();
    // Stock goes from 10 to 14. After the return it is 10 again, so taking another 4 would leave 6
    // and the balance rule would not object; the purchase's own state has to refuse it.
    ASSERT_TRUE(salvar(l.c.admin, compra(id, l.fornecedor, "RECEBIDA"), itens({{p, 4, 50}})).ok);
    const auto devolver = [&] {
        return vt::sqlAsUser(l.c.employees[1].authUserId, "select public.devolver_compra_estoque($1, 'DEFEITO')", {id});
    };
    ASSERT_TRUE(devolver().ok);
    EXPECT_EQ(l.estoque(p), "10.000");
    const auto r = devolver();
    EXPECT_FALSE(r.ok);
    // The message shows which rule refused the call, and the movement count below confirms that
    // nothing was booked.
    EXPECT_EQ(r.message, "Esta compra ja foi devolvida.");
    EXPECT_EQ(l.estoque(p), "10.000");
    EXPECT_EQ(vt::sqlValue("select count(*)::text from estoque_movimentos where origem_id = $1 "
                           "and tipo = 'SAIDA_DEVOLUCAO_COMPRA'",
                           {id}),
              "1");
}

// A count states the balance found, not a difference. The movement's direction follows from
// comparing it with the balance before: from 5 to 12.5 is an entry, from 12.5 to 0 an exit.
TEST(EstoqueBackend, CountSetsTheBalance)
{
    Loja l;
    const auto p = l.produto("CONECTOR", "5");
    const auto estoquista = l.c.employees[1];
    const struct
    {
        // A null pointer stands for a count that is SQL null, as opposed to the valid count of
        // zero.
        const char* saldo;
        bool ok;
        std::string depois;
        std::string tipo;
    } casos[] = {
        {"12.5", true, "12.500", "ENTRADA_AJUSTE"},
        {"-1", false, "12.500", ""},
        {nullptr, false, "12.500", ""},
        {"0", true, "0.000", "SAIDA_AJUSTE"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.saldo ? c.saldo : "null");
        // Null is written into the statement as a typed literal, and the second parameter is then
        // left out so that the values passed match the placeholders in the text.
        const auto r = vt::sqlAsUser(estoquista.authUserId,
                                     std::string("select public.ajustar_estoque($1, ") +
                                         (c.saldo ? "$2::numeric" : "null::numeric") + ", 'CONTAGEM')",
                                     c.saldo ? std::vector<std::string>{p, c.saldo} : std::vector<std::string>{p});
        EXPECT_EQ(r.ok, c.ok) << r.message;
        EXPECT_EQ(l.estoque(p), c.depois);
        if (c.ok) {
            // Takes the latest movement of the product, since the table also holds those of
            // earlier cases. The reason is stored behind a fixed prefix, as with returns.
            EXPECT_EQ(vt::sqlValue("select tipo || ' ' || observacao from estoque_movimentos where produto_id = $1 "
                                   "order by created_at desc limit 1",
                                   {p}),
                      c.tipo + " AJUSTE: CONTAGEM");
        }
    }
}

// A reversal has to give back what the sale holds now. The history here has exits of 3 and 2 and
// one entry of 3, so adding up the exits alone would return 5 instead of 2.
TEST(EstoqueBackend, SaleReversalOnceWithTheCurrentLines)
{
    Loja l;
    const auto p = l.produto("HD", "10");
    const auto venda = vt::sqlValue("insert into vendas_balcao (empresa_id, valor_total) values ($1, 30) "
                                    "returning id::text",
                                    {l.c.id});
    // Sold 3, edited to 2: the old exit reversed and the new one booked, as the quick sale does.
    vt::sqlAsSuperuser("select public.estoque_movimentar($1, $2, -3, 'SAIDA_VENDA', 'VENDA_BALCAO', $3, 'V')",
                       {l.c.id, p, venda});
    // Balance so far: 10 - 3 + 3 = 10; the next exit brings it to the 8 checked below.
    vt::sqlAsSuperuser("select public.estoque_movimentar($1, $2, 3, 'ENTRADA_ESTORNO_VENDA', 'VENDA_BALCAO', $3, 'E')",
                       {l.c.id, p, venda});
    vt::sqlAsSuperuser("select public.estoque_movimentar($1, $2, -2, 'SAIDA_VENDA', 'VENDA_BALCAO', $3, 'V')",
                       {l.c.id, p, venda});
    // The sale's current line is added by hand because the calls above book movements and do not
    // create lines.
    vt::sqlAsSuperuser("insert into venda_balcao_itens (venda_id, tipo, produto_id, quantidade, valor_unitario, "
                       "valor_total) values ($1, 'PRODUTO', $2, 2, 15, 30)",
                       {venda, p});
    ASSERT_EQ(l.estoque(p), "8.000");
    const auto estornar = [&](const std::string& id) {
        return vt::sqlAsUser(l.c.employees[1].authUserId,
                             "select produto_id::text, quantidade::text from public.estornar_venda_balcao($1, "
                             "'DEVOLVIDO')",
                             {id});
    };
    auto r = estornar(venda);
    ASSERT_TRUE(r.ok) << r.message;
    // One row per product is expected, with the net 2 units, although the product has three
    // movements under this sale.
    ASSERT_EQ(r.rows.size(), 1u);
    EXPECT_EQ(r.rows[0]["quantidade"], "2.000");
    EXPECT_EQ(l.estoque(p), "10.000");
    EXPECT_FALSE(estornar(venda).ok);
    EXPECT_EQ(l.estoque(p), "10.000");
    // The sale itself records that it was reversed; the refused second call above left the stock
    // at 10.
    EXPECT_EQ(vt::sqlValue("select estoque_estornado::text from vendas_balcao where id = $1", {venda}), "true");

    // A sale already inactive cannot be reversed, even though it was never marked as reversed.
    const auto cancelada = vt::sqlValue("insert into vendas_balcao (empresa_id, ativo) values ($1, false) "
                                        "returning id::text",
                                        {l.c.id});
    EXPECT_FALSE(estornar(cancelada).ok);
    // Another company's sale is not found.
    const auto outra = vt::createCompany();
    const auto alheia =
        vt::sqlValue("insert into vendas_balcao (empresa_id) values ($1) returning id::text", {outra.id});
    r = estornar(alheia);
    EXPECT_FALSE(r.ok);
    // 42501 is PostgreSQL's code for insufficient privilege.
    EXPECT_EQ(r.sqlstate, "42501");
}

// Counter sales queue on their company's lock, the other writers only on the products' rows: run together over
// the same products, every one of them goes through and each product's stock is what its movements add up to.
TEST(EstoqueBackend, SalesPurchasesReturnsAndOrdersOfTheSameProductsRunTogether)
{
    Loja l;
    // The same starting stock of 100 for all three lets the closing query use one constant.
    const std::string a = l.produto("CABO", "100"), b = l.produto("FILTRO", "100"), c = l.produto("TUBO", "100");
    const auto linha = [](const std::string& p, int q) {
        return json{
            {"tipo", "PRODUTO"}, {"produto_id", p}, {"servico_id", nullptr}, {"quantidade", q}, {"valor_unitario", 10}};
    };
    const auto vender = [&](const json& linhas) {
        return vt::sqlAsUser(l.c.admin.authUserId,
                             "select public.registrar_venda_rapida_configuravel($1::uuid, null, null, null, null, "
                             "$2::jsonb)::text as r",
                             {l.c.id, linhas.dump()});
    };
    // Made beforehand: two received purchases to return and two sales to reverse.
    std::vector<std::string> compras, vendas, ordens;
    // After this loop the balances are 118 for a (100 + 20 - 2), 120 for b and 98 for c; the
    // concurrent part starts from there.
    for (int i = 0; i < 2; ++i) {
        compras.push_back(novoId());
        ASSERT_TRUE(
            salvar(l.c.admin, compra(compras.back(), l.fornecedor, "RECEBIDA"), itens({{a, 10, 1}, {b, 10, 1}})).ok);
        const auto v = vender(json::array({linha(a, 1), linha(c, 1)}));
        ASSERT_TRUE(v.ok) << v.message;
        vendas.push_back(v.rows.at(0)["r"].get<std::string>());
    }
    // Orders are prepared with 2 units each of a and b but left open, so their stock leaves during
    // the concurrent part, when they are concluded.
    for (int i = 0; i < 3; ++i) {
        ordens.push_back(vt::sqlValue(
            "insert into ordens_servico (empresa_id, numero_os) values ($1, 0) returning id::text", {l.c.id}));
        for (const auto& p : {a, b})
            vt::sqlAsSuperuser(
                "insert into ordem_servico_produtos (empresa_id, ordem_servico_id, produto_id, descricao, "
                "quantidade, valor_unitario, valor_total) values ($1, $2, $3, 'PECA', 2, 10, 20)",
                {l.c.id, ordens.back(), p});
    }

    std::vector<std::function<vt::SqlResult()>> tarefas;
    // Odd sales list the products in the opposite order to even ones. If rows were locked in the
    // order of the lines, two such writers could each hold what the other waits for. The index is
    // captured by value because the loop variable is gone by the time the task runs.
    for (int i = 0; i < 8; ++i)
        tarefas.emplace_back([&, i] {
            return vender(i % 2 ? json::array({linha(c, 1), linha(b, 1), linha(a, 1)})
                                : json::array({linha(a, 1), linha(b, 1), linha(c, 1)}));
        });
    // Each round adds a large purchase of a and c, a return of a and b, and a reversal of a and c,
    // so different kinds of writer overlap on the same rows.
    for (int i = 0; i < 2; ++i) {
        tarefas.emplace_back([&] {
            return salvar(l.c.admin, compra(novoId(), l.fornecedor, "RECEBIDA"), itens({{a, 1000, 1}, {c, 1000, 1}}));
        });
        tarefas.emplace_back([&, i] {
            return vt::sqlAsUser(l.c.employees[1].authUserId, "select public.devolver_compra_estoque($1, 'DEFEITO')",
                                 {compras[i]});
        });
        tarefas.emplace_back([&, i] {
            // Counting the rows is enough to run the reversal; the quantities are judged by the
            // final balances.
            return vt::sqlAsUser(l.c.employees[1].authUserId,
                                 "select count(*) from public.estornar_venda_balcao($1, 'DEVOLVIDO')", {vendas[i]});
        });
    }
    // The order's id is copied into the task, and concluding the order is what takes its parts out
    // of stock.
    for (const auto& o : ordens)
        tarefas.emplace_back([&, o] {
            return vt::sqlAsUser(l.c.admin.authUserId,
                                 "update public.ordens_servico set status = 'CONCLUIDA' where id = $1", {o});
        });
    // Declared after everything the tasks refer to, so it is destroyed first. A future from
    // std::async waits for its task in its destructor, which keeps those references valid if the
    // test leaves early.
    std::vector<std::future<vt::SqlResult>> feitas;
    // The explicit launch policy makes each task run on its own thread; the default one may
    // postpone a task until its result is asked for, which would run them one after another.
    for (const auto& t : tarefas)
        feitas.push_back(std::async(std::launch::async, t));
    for (auto& f : feitas) {
        // Waits for the task and passes on an exception thrown in it. A deadlock reported by the
        // database would appear as ok = false with its message.
        const vt::SqlResult r = f.get();
        EXPECT_TRUE(r.ok) << r.message;
    }

    // 100, less 8 sold and 3 orders of 2, 2 x 1000 bought or 2 x 10 returned, 2 sales of 1 reversed.
    EXPECT_EQ(l.estoque(a), "2086.000");
    EXPECT_EQ(l.estoque(b), "86.000");
    EXPECT_EQ(l.estoque(c), "2092.000");
    // Counts products whose balance differs from 100 plus their net movements. Quantities are
    // stored as positive numbers, so the type's prefix decides the sign. The starting 100 has to
    // be added because it was inserted without a movement.
    EXPECT_EQ(vt::sqlValue("select count(*)::text from produtos p where p.empresa_id = $1 and p.estoque_atual <> 100 + "
                           "(select coalesce(sum(case when m.tipo like 'ENTRADA%' then m.quantidade else -m.quantidade "
                           "end), 0) from estoque_movimentos m where m.produto_id = p.id)",
                           {l.c.id}),
              "0");
}

// Sales and service orders count as turnover, adjustments do not, and the periods are measured
// back from today.
TEST(EstoqueBackend, TurnoverViewFigures)
{
    Loja l;
    const auto p = l.produto("ROTEADOR", "10", "7.5");
    const auto parado = l.produto("PARADO", "1", "2");
    vt::sqlAsSuperuser("select public.estoque_movimentar($1, $2, -4, 'SAIDA_VENDA', 'VENDA_BALCAO', null, 'V')",
                       {l.c.id, p});
    vt::sqlAsSuperuser("select public.estoque_movimentar($1, $2, -1, 'SAIDA_OS', 'ORDEM_SERVICO', null, 'O')",
                       {l.c.id, p});
    // At 60 days old the exit of 1 falls outside the 30-day figure and inside the 90-day one,
    // hence 4 and 4 + 1 = 5.
    vt::sqlAsSuperuser("update estoque_movimentos set created_at = now() - interval '60 days' where produto_id = $1 "
                       "and tipo = 'SAIDA_OS'",
                       {p});
    // Adjustments are no turnover.
    vt::sqlAsSuperuser("select public.estoque_movimentar($1, $2, -1, 'SAIDA_AJUSTE', 'AJUSTE', null, 'A')",
                       {l.c.id, parado});
    const auto r =
        vt::sqlAsUser(l.c.employees[1].authUserId,
                      "select nome, saidas_30_dias::text, saidas_90_dias::text, sem_movimento_90_dias::text, "
                      "(ultima_saida is null)::text as nunca, estoque_atual::text, custo::text "
                      "from estoque_relatorio_giro where empresa_id = $1 order by saidas_90_dias desc",
                      {l.c.id});
    ASSERT_TRUE(r.ok) << r.message;
    ASSERT_EQ(r.rows.size(), 2u);
    // The extra parentheses keep the macro from splitting the braces at their commas. Stock is 10
    // - 4 - 1 = 5, and the cost is unchanged because exits do not alter it.
    EXPECT_EQ(r.rows[0], (json{{"nome", "ROTEADOR"},
                               {"saidas_30_dias", "4.000"},
                               {"saidas_90_dias", "5.000"},
                               {"sem_movimento_90_dias", "false"},
                               {"nunca", "false"},
                               {"estoque_atual", "5.000"},
                               {"custo", "7.5000"}}));
    // The adjustment was booked today, yet the product still counts as idle and as never having
    // gone out.
    EXPECT_EQ(r.rows[1]["sem_movimento_90_dias"], "true");
    EXPECT_EQ(r.rows[1]["nunca"], "true");
    // Another company reads none of them.
    const auto outra = vt::createCompany();
    EXPECT_TRUE(
        vt::sqlAsUser(outra.admin.authUserId, "select 1 from estoque_relatorio_giro where empresa_id = $1", {l.c.id})
            .rows.empty());
}

// Through the quick sale's own calls: an edit gives the old lines back as ENTRADA_EDICAO_VENDA, so the reversal
// and the turnover count only what the sale holds now, and a cancelled sale counts as nothing sold.
TEST(EstoqueBackend, AnEditedSaleReversesAndTurnsOverItsCurrentLinesOnly)
{
    Loja l;
    const auto p = l.produto("HD", "10");
    const auto q = l.produto("SSD", "10");
    const auto admin = l.c.admin.authUserId;
    // Returns the lines already serialised, ready to be passed as the call's jsonb parameter.
    const auto linhas = [&](std::initializer_list<std::pair<std::string, int>> ls) {
        json a = json::array();
        for (const auto& [produto, n] : ls)
            a.push_back({{"tipo", "PRODUTO"}, {"produto_id", produto}, {"quantidade", n}, {"valor_unitario", 10}});
        return a.dump();
    };
    // Uses EXPECT because an ASSERT cannot be used in a lambda that returns a value. On failure it
    // returns an empty id instead of reading a missing row.
    const auto vender = [&](const std::string& itens) {
        const auto r = vt::sqlAsUser(admin,
                                     "select public.registrar_venda_rapida_configuravel($1, null, null, null, "
                                     "null, $2::jsonb)::text as id",
                                     {l.c.id, itens});
        EXPECT_TRUE(r.ok) << r.message;
        return r.ok ? r.rows[0]["id"].get<std::string>() : std::string();
    };
    // Sells 3 of p and 1 of q; the edit then leaves 2 of p and drops q altogether, so q has
    // movements under this sale but no line.
    const auto venda = vender(linhas({{p, 3}, {q, 1}}));
    const auto editada =
        vt::sqlAsUser(admin, "select public.editar_venda_rapida_configuravel($1, null, null, null, $2::jsonb)",
                      {venda, linhas({{p, 2}})});
    ASSERT_TRUE(editada.ok) << editada.message;
    const auto cancelada = vender(linhas({{q, 4}}));
    ASSERT_TRUE(
        vt::sqlAsUser(admin, "select public.cancelar_venda_rapida_configuravel($1, 'DESISTIU')", {cancelada}).ok);
    // p: 10 - 3 + 3 - 2 = 8. q: 10 - 1 + 1, then - 4 + 4 through the cancelled sale, is 10 again.
    EXPECT_EQ(l.estoque(p), "8.000");
    EXPECT_EQ(l.estoque(q), "10.000");

    // Puts every product's 90-day figure into one string, ordered by name, so a product that
    // wrongly shows turnover is noticed too.
    const auto giro = [&] {
        return vt::sqlAsUser(l.c.employees[1].authUserId,
                             "select string_agg(nome || ':' || saidas_90_dias, ' ' order by nome) as g "
                             "from estoque_relatorio_giro where empresa_id = $1",
                             {l.c.id})
            .rows[0]["g"];
    };
    EXPECT_EQ(giro(), "HD:2.000 SSD:0.000");

    const auto r = vt::sqlAsUser(l.c.employees[1].authUserId,
                                 "select produto_id::text, quantidade::text from public.estornar_venda_balcao($1, "
                                 "'DEVOLVIDO')",
                                 {venda});
    ASSERT_TRUE(r.ok) << r.message;
    // One row, for p alone: the line of q was given back by the edit and must not be returned a
    // second time.
    ASSERT_EQ(r.rows.size(), 1u);
    EXPECT_EQ(r.rows[0]["quantidade"], "2.000");
    EXPECT_EQ(l.estoque(p), "10.000");
    EXPECT_EQ(l.estoque(q), "10.000");
    // A reversed sale no longer counts as turnover, so p drops from 2 to 0.
    EXPECT_EQ(giro(), "HD:0.000 SSD:0.000");
}

// The next code comes from the numeric ones: with '41' and 'ABC-99' present it is 42, and the 99
// inside the other code is ignored.
TEST(EstoqueBackend, ProductsNextCodeDuplicateAndQuickProduct)
{
    Loja l;
    vt::sqlAsSuperuser("insert into produtos (empresa_id, nome, codigo_interno) values ($1, 'A', '41'), "
                       "($1, 'B', 'ABC-99')",
                       {l.c.id});
    // An empty code is turned into null, which asks the database to assign one. Returning the
    // column shows what was stored. The opening stock of 5 is there for the check on movements.
    const auto inserir = [&](const vt::TestUser& u, const std::string& codigo) {
        return vt::sqlAsUser(u.authUserId,
                             "insert into produtos (empresa_id, nome, codigo_interno, estoque_atual) values ($1, 'N', "
                             "nullif($2, ''), 5) returning codigo_interno",
                             {l.c.id, codigo});
    };
    auto r = inserir(l.c.admin, "");
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(r.rows[0]["codigo_interno"], "42");
    r = inserir(l.c.admin, "42");
    EXPECT_FALSE(r.ok);
    // 23505 is PostgreSQL's unique violation: a code already used in the company is refused, not
    // replaced by the next free one.
    EXPECT_EQ(r.sqlstate, "23505");
    // A product created with stock 5 books no movement for it.
    EXPECT_EQ(vt::sqlValue("select count(*)::text from estoque_movimentos where empresa_id = $1", {l.c.id}), "0");

    // Quick product under the purchases' key; neither key: refused.
    EXPECT_TRUE(inserir(l.c.employees[0], "").ok);
    EXPECT_TRUE(inserir(l.c.employees[2], "").ok);
    // The estoque permission covers moving stock, not creating products.
    r = inserir(l.c.employees[1], "");
    EXPECT_FALSE(r.ok);
}

// Checks each permission from both sides and then shows that figures kept by the database cannot
// be written directly, not even by the admin.
TEST(EstoqueBackend, EachKeyAndNoClientWriteOfStock)
{
    Loja l;
    const auto p = l.produto("CHIP", "3");
    const auto id = novoId();
    ASSERT_TRUE(salvar(l.c.admin, compra(id, l.fornecedor, "RECEBIDA"), itens({{p, 1, 1}})).ok);
    const auto& compras = l.c.employees[0];
    const auto& estoque = l.c.employees[1];
    const auto& produtos = l.c.employees[2];

    // Keys: the purchase save under compras_produtos, the stock operations under estoque.
    EXPECT_FALSE(salvar(estoque, compra(novoId(), l.fornecedor, "PENDENTE"), itens({{p, 1, 1}})).ok);
    EXPECT_TRUE(salvar(compras, compra(novoId(), l.fornecedor, "PENDENTE"), itens({{p, 1, 1}})).ok);
    // The purchases key does not extend to counting stock; the same call succeeds below under the
    // estoque key.
    EXPECT_FALSE(vt::sqlAsUser(compras.authUserId, "select public.ajustar_estoque($1, 1, 'X')", {p}).ok);
    EXPECT_TRUE(vt::sqlAsUser(estoque.authUserId, "select public.ajustar_estoque($1, 1, 'X')", {p}).ok);
    // Each case is one complete statement with its ids written into the text. The user is held by
    // pointer into the fixture, which outlives the table.
    const struct
    {
        const char* caso;
        const vt::TestUser* u;
        std::string sql;
        bool ok;
    } casos[] = {
        {"categoria produto sem chave", &produtos,
         "insert into categorias_produto (empresa_id, nome) values ('" + l.c.id + "', 'X')", false},
        {"categoria servico admin", &l.c.admin,
         "insert into categorias_servico (empresa_id, nome) values ('" + l.c.id + "', 'X')", true},
        {"estoque_atual", &produtos, "update produtos set estoque_atual = 99 where id = '" + p + "'", false},
        {"estoque_aplicado", &l.c.admin, "update compras_produtos set estoque_aplicado = false where id = '" + id + "'",
         false},
        {"estoque_devolvido", &l.c.admin,
         "update compras_produtos set estoque_devolvido = true where id = '" + id + "'", false},
        {"valor_total", &l.c.admin, "update compras_produtos set valor_total = 1 where id = '" + id + "'", false},
        {"movimento", &l.c.admin,
         "insert into estoque_movimentos (empresa_id, produto_id, tipo, quantidade, estoque_anterior, "
         "estoque_posterior) values ('" +
             l.c.id + "', '" + p + "', 'ENTRADA_AJUSTE', 1, 0, 1)",
         false},
        {"linha de compra", &l.c.admin, "delete from compras_produtos_itens where compra_id = '" + id + "'", false},
        {"ativo por outra chave", &estoque, "update compras_produtos set ativo = false where id = '" + id + "'", false},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        const auto r = vt::sqlAsUser(c.u->authUserId, c.sql);
        // A write can be stopped by an error or by matching no visible row, and both count as
        // refused; success therefore needs at least one row affected.
        EXPECT_EQ(r.ok && r.affected > 0, c.ok) << r.message;
    }
    // Confirms from the table that the attempt under the wrong key left the purchase switched on.
    EXPECT_EQ(vt::sqlValue("select ativo::text from compras_produtos where id = $1", {id}), "true");
}

// Whatever statement writes stock movements, and however many rows at once, each names a product of its own
// company and holds finite quantities; a refused statement writes none of its rows. A product with movements
// cannot be handed to another company either.
TEST(EstoqueBackend, AMovementOfAnotherCompanysProductOrWithoutAFiniteQuantityIsRefused)
{
    Loja l;
    const auto meu = l.produto("CABO", "10");
    const auto alheio = vt::sqlValue("insert into produtos (empresa_id, nome) values ($1, 'ALHEIO') returning id::text",
                                     {vt::createCompany().id});
    // Builds one row of values, with $1 as the company for each. The figures are inserted as SQL
    // text, so a case can pass 'NaN' with its quotes; several rows are joined with commas into one
    // statement.
    const auto linha = [&](const std::string& produto, const std::string& qtd, const std::string& antes = "10",
                           const std::string& depois = "9") {
        return "($1::uuid, '" + produto + "'::uuid, 'SAIDA_AJUSTE', " + qtd + ", " + antes + ", " + depois + ")";
    };
    const std::string inserir = "insert into estoque_movimentos (empresa_id, produto_id, tipo, quantidade, "
                                "estoque_anterior, estoque_posterior) values ";
    // Runs with superuser rights, so a refusal comes from the table's own rules and not from
    // missing permissions. Refused statements throw, and the text is returned for comparison;
    // "accepted" cannot match an expected message.
    const auto recusa = [](const std::string& sql, const std::vector<std::string>& params) -> std::string {
        try {
            vt::sqlAsSuperuser(sql, params);
        } catch (const std::exception& e) {
            return e.what();
        }
        return "accepted";
    };
    // The key covers company and product together, so a product that exists still fails when it is
    // paired with another company's id.
    const char* semProduto = "insert or update on table \"estoque_movimentos\" violates foreign key constraint "
                             "\"estoque_movimentos_empresa_id_produto_id_fkey\"";
    const struct
    {
        const char* caso;
        std::string linhas;
        const char* mensagem;
    } casos[] = {
        {"another company's product", linha(alheio, "1"), semProduto},
        {"another company's product after an own one", linha(meu, "1") + ", " + linha(alheio, "1"), semProduto},
        {"a product that does not exist", linha("00000000-0000-0000-0000-000000000001", "1"), semProduto},
        {"quantity", linha(meu, "'NaN'"), "Valor invalido em quantidade: NaN."},
        {"stock before", linha(meu, "1") + ", " + linha(meu, "1", "'NaN'"), "Valor invalido em estoque_anterior: NaN."},
        {"stock after", linha(meu, "1", "10", "'NaN'"), "Valor invalido em estoque_posterior: NaN."},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        EXPECT_EQ(recusa(inserir + c.linhas, {l.c.id}), c.mensagem);
    }
    // Zero rows also means that the valid first rows of the mixed statements were not kept.
    EXPECT_EQ(vt::sqlValue("select count(*)::text from estoque_movimentos where empresa_id = $1", {l.c.id}), "0");

    // A stored movement moved onto another company's product is refused too.
    const auto mov = vt::sqlValue(inserir + linha(meu, "1") + " returning id::text", {l.c.id});
    EXPECT_EQ(recusa("update estoque_movimentos set produto_id = $2 where id = $1", {mov, alheio}), semProduto);
    // The other half of the pair: the product stays and the company changes, which breaks the same
    // key.
    EXPECT_EQ(recusa("update estoque_movimentos set empresa_id = $2 where id = $1",
                     {mov, vt::sqlValue("select empresa_id::text from produtos where id = $1", {alheio})}),
              semProduto);
    EXPECT_EQ(vt::sqlValue("select produto_id::text from estoque_movimentos where id = $1", {mov}), meu);
    // Changing the product's company would leave its movement pointing at a pair that no longer
    // exists. The code is changed in the same statement so that a duplicate code in the other
    // company cannot be the cause of the refusal.
    EXPECT_EQ(recusa("update produtos set empresa_id = (select empresa_id from produtos where id = $2), "
                     "codigo_interno = 'MUDADO' where id = $1",
                     {meu, alheio}),
              "update or delete on table \"produtos\" violates foreign key constraint "
              "\"estoque_movimentos_empresa_id_produto_id_fkey\" on table \"estoque_movimentos\"");
    EXPECT_EQ(vt::sqlValue("select empresa_id::text from produtos where id = $1", {meu}), l.c.id);
}

} // namespace
