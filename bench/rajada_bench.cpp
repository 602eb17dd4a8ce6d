// One company's burst against another company's reads. Company B reads its customers (GET /rest/v1/clientes) in a
// loop: alone, while one employee of company A sends 30 sales of 7,500 lines at once (refused past the line
// bound), and while that employee has 40 requests stuck behind a row lock (each holding a database connection
// while it waits). Per phase, B's p50, p99 and worst read, and its statuses; then A's 7,500-line refusal and a
// 300-line sale, p50. Needs a running backend:
//   VANTIRO_TEST_ENV=<build>/test-backend/backend.env rajada_bench
#include "company_factory.h"
#include "http_client.h"
#include "pg.h"
#include "tempos.h"
#include "test_env.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using nlohmann::json;

namespace {

// B's reads until `running` turns false (at least `min` of them).
void lerAte(const std::string& empresa, const std::string& token, const std::atomic<bool>& running, int min,
            const char* fase)
{
    vt::Http http;
    http.keepAlive();
    std::vector<double> ms;
    std::map<int, int> status;
    while (running || int(ms.size()) < min) {
        const auto t = std::chrono::steady_clock::now();
        const auto r = http.get("/rest/v1/clientes?select=id,nome&empresa_id=eq." + empresa, vt::userHeaders(token));
        ms.push_back(msSince(t));
        ++status[r.status];
    }
    std::printf("%-34s reads %4zu  p50 %7.1f ms  p99 %7.1f ms  max %7.1f ms  status", fase, ms.size(), pct(ms, 0.5),
                pct(ms, 0.99), pct(ms, 1.0));
    for (const auto& [s, n] : status)
        std::printf(" %d:%d", s, n);
    std::printf("\n");
}

json venda(const std::string& empresa, const std::string& produto, int linhas)
{
    json itens = json::array();
    for (int i = 0; i < linhas; ++i)
        itens.push_back({{"tipo", "PRODUTO"}, {"produto_id", produto}, {"quantidade", 1}, {"valor_unitario", 1.5}});
    return {{"p_empresa_id", empresa},         {"p_cliente_id", nullptr}, {"p_vendedor_id", nullptr},
            {"p_forma_pagamento_id", nullptr}, {"p_observacao", ""},      {"p_itens", itens}};
}

} // namespace

int main(int, char**)
{
    const auto a =
        vt::createCompany({.employees = {{.perfil = "TECNICO", .permissoes = {"clientes", "venda_rapida"}}}});
    const auto b = vt::createCompany();
    const std::string produto =
        vt::sqlAsSuperuser("insert into public.produtos (empresa_id, nome, estoque_atual) values ($1, 'P', 1000000)"
                           " returning id::text as id",
                           {a.id})
            .at(0)
            .at("id");
    const std::string cliente = vt::sqlAsSuperuser("insert into public.clientes (empresa_id, nome) values ($1, 'A')"
                                                   " returning id::text as id",
                                                   {a.id})
                                    .at(0)
                                    .at("id");
    vt::sqlAsSuperuser("insert into public.clientes (empresa_id, nome) select $1, 'CLIENTE ' || g"
                       " from generate_series(1, 50) g",
                       {b.id});
    const std::string tokenA = a.employees[0].signIn();
    const std::string tokenB = b.admin.signIn();

    {
        std::atomic<bool> running{false};
        lerAte(b.id, tokenB, running, 300, "B alone");
    }

    // 30 sales of 7,500 lines at once.
    {
        std::atomic<bool> running{true};
        std::thread leitor([&] { lerAte(b.id, tokenB, running, 20, "B during 30 x 7,500-line sales"); });
        const json corpo = venda(a.id, produto, 7500);
        std::vector<std::thread> rajada;
        std::vector<double> ms(30);
        std::map<int, int> status;
        std::mutex m;
        for (int i = 0; i < 30; ++i)
            rajada.emplace_back([&, i] {
                vt::Http http;
                const auto t = std::chrono::steady_clock::now();
                const auto r =
                    http.post("/rest/v1/rpc/registrar_venda_rapida_configuravel", corpo, vt::userHeaders(tokenA));
                ms[i] = msSince(t);
                std::lock_guard g(m);
                ++status[r.status];
            });
        for (auto& t : rajada)
            t.join();
        running = false;
        leitor.join();
        std::printf("%-34s p50 %7.1f ms  max %7.1f ms  status", "A's 7,500-line sales", pct(ms, 0.5), pct(ms, 1.0));
        for (const auto& [s, n] : status)
            std::printf(" %d:%d", s, n);
        std::printf("\n");
    }

    // 40 requests stuck behind a row lock, each waiting inside the database.
    {
        vb::PgConn holder(vt::TestEnv::get().superuserConninfo);
        holder.execScript("BEGIN");
        holder.exec("select 1 from public.clientes where id = $1 for update", {cliente});
        std::vector<std::thread> rajada;
        for (int i = 0; i < 40; ++i)
            rajada.emplace_back([&] {
                vt::Http http;
                http.patch("/rest/v1/clientes?id=eq." + cliente, {{"observacao", "x"}}, vt::userHeaders(tokenA));
            });
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        std::atomic<bool> running{true};
        std::thread leitor([&] { lerAte(b.id, tokenB, running, 20, "B during 40 stuck requests of A"); });
        std::this_thread::sleep_for(std::chrono::seconds(3));
        running = false;
        leitor.join();
        holder.execScript("COMMIT");
        for (auto& t : rajada)
            t.join();
    }

    // A 300-line sale, alone.
    {
        vt::Http http;
        http.keepAlive();
        const json corpo = venda(a.id, produto, 300);
        std::vector<double> ms;
        for (int i = 0; i < 20; ++i) {
            const auto t = std::chrono::steady_clock::now();
            const auto r =
                http.post("/rest/v1/rpc/registrar_venda_rapida_configuravel", corpo, vt::userHeaders(tokenA));
            ms.push_back(msSince(t));
            if (r.status != 200)
                std::fprintf(stderr, "%d %s\n", r.status, r.body.c_str());
        }
        std::printf("%-34s p50 %7.1f ms  max %7.1f ms\n", "a 300-line sale", pct(ms, 0.5), pct(ms, 1.0));
    }
    return 0;
}
