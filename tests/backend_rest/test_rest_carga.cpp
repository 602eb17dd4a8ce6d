// One company's heavy requests leave the others served: documents take a bounded number of lines, refused at
// once past it, and one user's requests hold a bounded share of the database connections.
#include "company_factory.h"
#include "http_client.h"
#include "pg.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using nlohmann::json;

namespace {

json linhas(int n, const json& linha)
{
    json a = json::array();
    for (int i = 0; i < n; ++i)
        a.push_back(linha);
    return a;
}

std::string insertOne(const std::string& sql, const std::vector<std::string>& params)
{
    return vt::sqlAsSuperuser(sql, params).at(0).at("id");
}

// Each document refuses more lines than the bound with a message of its own, before any other work; at the bound
// a sale is saved whole.
TEST(Carga, DocumentsRefuseMoreLinesThanTheBound)
{
    const auto c = vt::createCompany();
    const std::string produto = insertOne("insert into public.produtos (empresa_id, nome, estoque_atual) values ($1, "
                                          "'PRODUTO', 100000) returning id::text",
                                          {c.id});
    const std::string fornecedor = insertOne(
        "insert into public.fornecedores (empresa_id, nome) values ($1, 'FORNECEDOR') returning id::text", {c.id});
    const json linhaVenda{{"tipo", "PRODUTO"},
                          {"produto_id", produto},
                          {"servico_id", nullptr},
                          {"quantidade", 1},
                          {"valor_unitario", 2.5}};
    const auto venda = [&](int n) {
        return json{{"p_empresa_id", c.id},     {"p_cliente_id", nullptr},
                    {"p_vendedor_id", nullptr}, {"p_forma_pagamento_id", nullptr},
                    {"p_observacao", ""},       {"p_itens", linhas(n, linhaVenda)}};
    };
    struct Case
    {
        std::string rpc;
        json body;
        std::string message;
    };
    const std::vector<Case> cases{
        {"registrar_venda_rapida_configuravel", venda(301), "Uma venda pode ter no máximo 300 itens."},
        {"salvar_orcamento",
         {{"p_operacao_id", nullptr},
          {"p_orcamento", {{"empresa_id", c.id}}},
          {"p_itens", linhas(301, json::object())}},
         "Um orçamento pode ter no máximo 300 itens."},
        {"salvar_ordem_servico",
         {{"p_operacao_id", nullptr},
          {"p_ordem", {{"empresa_id", c.id}}},
          {"p_servicos", linhas(150, json::object())},
          {"p_produtos", linhas(151, json::object())}},
         "Uma ordem de serviço pode ter no máximo 300 itens."},
        {"sincronizar_os_offline",
         {{"p_operacao_id", nullptr}, {"p_ordem", {{"empresa_id", c.id}}}, {"p_produtos", linhas(301, json::object())}},
         "Uma ordem de serviço pode ter no máximo 300 itens."},
        {"salvar_compra_produtos",
         {{"p_compra", {{"fornecedor_id", fornecedor}, {"data_compra", "2026-01-10"}}},
          {"p_itens", linhas(301, {{"produto_id", produto}, {"quantidade", 1}, {"valor_unitario", 1}})}},
         "Uma compra pode ter no máximo 300 itens."},
    };
    vt::Http http;
    const auto h = vt::userHeaders(c.admin.signIn());
    for (const auto& k : cases) {
        const auto r = http.post("/rest/v1/rpc/" + k.rpc, k.body, h);
        EXPECT_EQ(r.status, 400) << k.rpc << ": " << r.body;
        EXPECT_EQ(r.json.value("message", ""), k.message) << k.rpc;
    }
    EXPECT_EQ(vt::sqlAsSuperuser("select count(*) as n from public.compras_produtos where empresa_id = $1", {c.id})
                  .at(0)
                  .at("n"),
              "0");

    // At the bound, the sale is saved with every line and the total summed per line in cents.
    const auto r = http.post("/rest/v1/rpc/registrar_venda_rapida_configuravel", venda(300), h);
    ASSERT_EQ(r.status, 200) << r.body;
    const auto salva =
        vt::sqlAsSuperuser("select v.valor_total::text as total, count(i.id) as linhas"
                           " from public.vendas_balcao v join public.venda_balcao_itens i on i.venda_id = v.id"
                           " where v.id = $1 group by v.valor_total",
                           {r.json.get<std::string>()});
    ASSERT_EQ(salva.size(), 1u);
    EXPECT_EQ(salva[0]["linhas"], "300");
    EXPECT_EQ(salva[0]["total"], "750.00");
}

// A line at fault is named as before, the first in the order sent.
TEST(Carga, SaleLinesAreCheckedInOrder)
{
    const auto c = vt::createCompany();
    const std::string produto = insertOne(
        "insert into public.produtos (empresa_id, nome, estoque_atual) values ($1, 'PRODUTO', 100) returning id::text",
        {c.id});
    const json boa{{"tipo", "PRODUTO"}, {"produto_id", produto}, {"quantidade", 1}, {"valor_unitario", 1}};
    struct Case
    {
        json ruim;
        std::string message;
    };
    const std::vector<Case> cases{
        {"x", "Item da venda invalido."},
        {{{"tipo", "PRODUTO"}, {"quantidade", 1}, {"valor_unitario", 1}},
         "Cada item da venda deve ter um produto ou um servico."},
        {{{"tipo", "SERVICO"}, {"produto_id", produto}, {"quantidade", 1}, {"valor_unitario", 1}},
         "Tipo de item invalido: SERVICO."},
        {{{"tipo", "PRODUTO"}, {"produto_id", produto}, {"quantidade", 0}, {"valor_unitario", 1}},
         "A quantidade de cada item deve ser maior que zero."},
        {{{"tipo", "PRODUTO"}, {"produto_id", produto}, {"quantidade", 1}, {"valor_unitario", -1}},
         "O valor unitario de cada item deve ser zero ou maior."},
    };
    vt::Http http;
    const auto h = vt::userHeaders(c.admin.signIn());
    for (const auto& k : cases) {
        // The faulty line second, a line refused for another reason third: the second's message is given.
        const json third{{"tipo", "PRODUTO"}, {"produto_id", produto}, {"quantidade", -5}, {"valor_unitario", 1}};
        const json body{{"p_empresa_id", c.id},     {"p_cliente_id", nullptr},
                        {"p_vendedor_id", nullptr}, {"p_forma_pagamento_id", nullptr},
                        {"p_observacao", ""},       {"p_itens", {boa, k.ruim, third}}};
        const auto r = http.post("/rest/v1/rpc/registrar_venda_rapida_configuravel", body, h);
        EXPECT_EQ(r.status, 400) << r.body;
        EXPECT_EQ(r.json.value("message", ""), k.message);
    }
    EXPECT_EQ(vt::sqlAsSuperuser("select count(*) as n from public.vendas_balcao where empresa_id = $1", {c.id})
                  .at(0)
                  .at("n"),
              "0");
}

// One user's requests stuck in the database (here behind a row lock) hold only that user's share of the
// connections: another company's read is answered meanwhile, as usual. Without the share the burst held every
// connection and the read waited for one until it was refused (503).
TEST(Carga, OneUsersBurstLeavesOtherCompaniesServed)
{
    const auto a = vt::createCompany({.employees = {{.perfil = "TECNICO", .permissoes = {"clientes"}}}});
    const auto b = vt::createCompany();
    const std::string cliente =
        insertOne("insert into public.clientes (empresa_id, nome) values ($1, 'CLIENTE A') returning id::text", {a.id});
    vt::sqlAsSuperuser("insert into public.clientes (empresa_id, nome) values ($1, 'CLIENTE B')", {b.id});

    vb::PgConn holder(vt::TestEnv::get().superuserConninfo);
    holder.execScript("BEGIN");
    holder.exec("select 1 from public.clientes where id = $1 for update", {cliente});
    const std::string holderPid = std::string(holder.exec("select pg_backend_pid()::text").get(0, 0));

    const std::string tokenA = a.employees[0].signIn();
    constexpr int kBurst = 40;
    std::vector<int> statuses(kBurst);
    std::vector<std::thread> burst;
    for (int i = 0; i < kBurst; ++i)
        burst.emplace_back([&, i] {
            vt::Http http;
            statuses[i] = http.patch("/rest/v1/clientes?id=eq." + cliente,
                                     {{"observacao", "rajada " + std::to_string(i)}}, vt::userHeaders(tokenA))
                              .status;
        });
    struct Release
    {
        vb::PgConn& holder;
        std::vector<std::thread>& burst;
        ~Release()
        {
            holder.execScript("COMMIT");
            for (auto& t : burst)
                t.join();
        }
    } release{holder, burst};

    // The burst is in: its requests wait on the lock, or on one another's wait for it.
    const auto blocked = [&] {
        return std::stoi(std::string(
            vt::sqlAsSuperuser("with recursive b(pid) as (select $1::int union"
                               " select a.pid from pg_stat_activity a join b on b.pid = any(pg_blocking_pids(a.pid)))"
                               " select count(*) - 1 as n from b",
                               {holderPid})
                .at(0)
                .at("n")));
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (blocked() < 3 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_GE(blocked(), 3);

    vt::Http http;
    const auto tokenB = b.admin.signIn();
    const auto t0 = std::chrono::steady_clock::now();
    const auto r = http.get("/rest/v1/clientes?select=nome&empresa_id=eq." + b.id, vt::userHeaders(tokenB));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.json, json::parse(R"([{"nome":"CLIENTE B"}])"));
    // Generous: normally a few milliseconds (bench/rajada_bench measures it); a connection freed by the burst
    // only after the pool's wait would take 10 s.
    EXPECT_LT(seconds, 5.0);
}

} // namespace
