// Counter sales under load: 10 sellers in parallel, each registering 100 sales of 20 lines over the same 50
// products through the API, stock high enough that none is refused. Per sale, call to answer: one seller's p50
// and the overall p99 (goal <= 50 ms); sales per second; errors; then each product's stock against what was
// sold and its movements. 3 runs after a warm-up. Needs a running backend:
//   VANTIRO_TEST_ENV=<build>/test-backend/backend.env venda_rapida_bench [sales-per-seller]
#include "company_factory.h"
#include "http_client.h"
#include "sql_value.h"
#include "test_env.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

using nlohmann::json;

namespace {

// The seller number also indexes the token list and the time series, so both must hold this many
// entries.
constexpr int kVendedores = 10;
constexpr int kProdutos = 50;
// Must not exceed kProdutos, or the wrap-around in the product choice would put the same product
// twice in one sale.
constexpr int kLinhas = 20;

// Nearest-rank percentile on a copy, so sorting leaves the caller's series in the order it was
// measured. With 1000 times, p 0.99 reads index 990, the 991st smallest.
double pct(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    // p = 1.0 would index one past the end; the clamp to size - 1 turns it into the maximum, which
    // is how main gets its "max" figure.
    return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

// Results of one round. Each seller's thread appends only to its own inner vector, so the times
// need no lock; the error count is shared by the threads and is atomic for that reason.
struct Rodada
{
    std::vector<std::vector<double>> ms = std::vector<std::vector<double>>(kVendedores);
    std::atomic<int> erros{0};
    double segundos = 0;
};

// Runs one round to its end: starts a thread per seller, waits for them all and leaves times,
// errors and duration in r. The caller may read r without locking once this returns, since the
// threads have been joined.
void rodada(const std::vector<std::string>& tokens, const std::string& empresa,
            const std::vector<std::string>& produtos, int vendas, Rodada& r)
{
    const std::string anon = vt::TestEnv::get().anonKey;
    const auto inicio = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    for (int v = 0; v < kVendedores; ++v) {
        // The locals and r are captured by reference, which holds because the threads are joined
        // before this function returns. The seller number is copied, as the loop goes on changing
        // it.
        threads.emplace_back([&, v] {
            vt::Http http;
            http.keepAlive();
            const vt::Headers h{{"apikey", anon}, {"Authorization", "Bearer " + tokens[v]}};
            for (int s = 0; s < vendas; ++s) {
                json itens = json::array();
                for (int l = 0; l < kLinhas; ++l)
                    itens.push_back({{"tipo", "PRODUTO"},
                                     {"produto_id", produtos[(v * 7 + s * 3 + l) % kProdutos]},
                                     {"servico_id", nullptr},
                                     {"quantidade", 1},
                                     {"valor_unitario", 9.99}});
                const json corpo{{"p_empresa_id", empresa},  {"p_cliente_id", nullptr},
                                 {"p_vendedor_id", nullptr}, {"p_forma_pagamento_id", nullptr},
                                 {"p_observacao", ""},       {"p_itens", itens}};
                // Taken after the body is built, so making the JSON is left out of the latency,
                // though it does count in the round's duration.
                const auto t = std::chrono::steady_clock::now();
                const vt::HttpResponse resp = http.post("/rest/v1/rpc/registrar_venda_rapida_configuravel", corpo, h);
                r.ms[v].push_back(
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count());
                if (resp.status != 200) {
                    // Only the first error of a round is printed; the counter still takes the
                    // rest.
                    if (r.erros++ == 0)
                        std::fprintf(stderr, "%d %s\n", resp.status, resp.body.c_str());
                }
            }
        });
    }
    for (auto& t : threads)
        t.join();
    r.segundos = std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio).count();
}

} // namespace

int main(int argc, char** argv)
{
    // The default of 100 makes 1000 calls per run across the ten sellers.
    const int vendas = argc > 1 ? std::atoi(argv[1]) : 100;
    vt::CompanyOptions opcoes;
    // Starts at 1 because the administrator is seller 0. The tokens are added in the same order,
    // so the per-seller p50 printed for each run is the administrator's.
    for (int v = 1; v < kVendedores; ++v)
        opcoes.employees.push_back({.permissoes = {"venda_rapida"}});
    const vt::TestCompany c = vt::createCompany(opcoes);
    std::vector<std::string> tokens{c.admin.signIn()};
    for (const auto& e : c.employees)
        tokens.push_back(e.signIn());
    std::vector<std::string> produtos;
    for (int p = 0; p < kProdutos; ++p)
        produtos.push_back(vt::sqlValue("insert into public.produtos (empresa_id, nome, estoque_atual, preco_venda) "
                                        "values ($1, 'PRODUTO ' || $2, 1000000, 9.99) returning id::text",
                                        {c.id, std::to_string(p)}));

    // The warm-up sells a tenth of a run, at least one sale per seller. Its times are dropped, but
    // its errors count, and its sales are part of the final stock check.
    Rodada aquecimento;
    rodada(tokens, c.id, produtos, std::max(1, vendas / 10), aquecimento);
    int erros = aquecimento.erros;
    std::printf("%d sellers x %d sales x %d lines over %d products\n", kVendedores, vendas, kLinhas, kProdutos);
    for (int n = 1; n <= 3; ++n) {
        Rodada r;
        rodada(tokens, c.id, produtos, vendas, r);
        std::vector<double> todas;
        for (const auto& v : r.ms)
            todas.insert(todas.end(), v.begin(), v.end());
        std::printf("run %d: seller p50 %.1f ms  overall p99 %.1f ms (goal <= 50)  max %.1f ms  %.0f sales/s  "
                    "errors %d\n",
                    n, pct(r.ms[0], 0.5), pct(todas, 0.99), pct(todas, 1.0), double(todas.size()) / r.segundos,
                    int(r.erros));
        erros += r.erros;
    }

    // Each product: start less what its sale lines took, and its movements adding up to the same.
    const std::string conferencia = vt::sqlValue(
        "select count(*)::text from public.produtos p where p.empresa_id = $1 and ("
        " p.estoque_atual <> 1000000 - coalesce((select sum(i.quantidade) from public.venda_balcao_itens i"
        "   join public.vendas_balcao v on v.id = i.venda_id where i.produto_id = p.id and v.ativo), 0)"
        " or p.estoque_atual <> 1000000 - coalesce((select sum(m.quantidade) from public.estoque_movimentos m"
        "   where m.produto_id = p.id and m.tipo = 'SAIDA_VENDA'), 0))",
        {c.id});
    // By default a product loses at most one unit in each of 3100 sales, far below its starting
    // stock.
    std::printf("errors %d; products whose stock or movements disagree with the sales: %s\n", erros,
                conferencia.c_str());
    // Only errors and stock decide the exit code; missing the latency goal does not fail the
    // program.
    return erros == 0 && conferencia == "0" ? 0 : 1;
}
