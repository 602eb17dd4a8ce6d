// The indicators' two figure calls on a year of one busy company: 20,000 orders (60,000 lines), 20,000 quick
// sales, 10,000 receivables (5,000 receipts), 10,000 expenses (half paid), 2,000 purchases, 10,000 products,
// 500 contracts, 2,000 customers. Both calls sent together as the page sends them, for one year, unfiltered
// and per technician: wall time of the pair, median and p95 of 20 runs after a warm-up (goal median <= 300 ms),
// and each call's own. With --outras N, measured again after N other companies of the same size are loaded (the
// figures must not grow with them); --repeticoes K measures each stage K times. The rows are loaded with the
// triggers off, so the monthly sums of the top lists are rebuilt after each company's load. Needs a running
// backend:
//   VANTIRO_TEST_ENV=<build>/test-backend/backend.env indicadores_bench [--outras N] [--repeticoes K]
#include "company_factory.h"
#include "http_client.h"
#include "sql_value.h"
#include "test_env.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

using nlohmann::json;

namespace {

// Measured runs per filter, the warm-up not counted. With 20 values pct() takes index 10 for the
// median, the upper of the two middle ones, and index 19 for the p95, which is the slowest run.
constexpr int kRodadas = 20;

// Sorts its own copy, so the caller's series keeps the order of the runs. The index is p times the
// size, cut to a whole number and capped at the last element. The series must hold at least one
// value: size() - 1 would wrap around on an empty one.
double pct(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

// Milliseconds since `desde`, fractions kept. The steady clock does not jump when the system time
// is set.
double ms(std::chrono::steady_clock::time_point desde)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - desde).count();
}

// The year's rows, written in bulk with the row triggers off (the ledger function reads the sources, not the
// table those triggers keep).
std::string carga(const std::string& empresa, const std::vector<std::string>& tecnicos)
{
    // Builds an SQL array literal: two ids a and b give array['a','b']::uuid[]. The order decides
    // who gets which rows, as the script picks technicians by position.
    std::string t = "array[";
    for (size_t i = 0; i < tecnicos.size(); ++i)
        t += (i ? ",'" : "'") + tecnicos[i] + "'";
    t += "]::uuid[]";
    // A do block takes no parameters, so the company's id and the technicians are pasted into its
    // text. The replica setting is local to the transaction; it also silences the foreign key
    // triggers, so the script itself must pick ids that exist. Rows are spread by remainders of g,
    // which makes each load alike: with five technicians, order 7 gets client 8, technician 3,
    // status CONCLUIDA and A_VISTA, opens on 2026-01-08, is executed and paid on 2026-01-10 and is
    // worth 157.
    return R"(do $carga$
declare
  e uuid := ')" +
           empresa + R"(';
  t uuid[] := )" +
           t + R"(;
  cli uuid[]; prod uuid[]; serv uuid[]; ord uuid[]; ven uuid[]; forn uuid; rec uuid[]; desp uuid[];
begin
  perform set_config('session_replication_role', 'replica', true);
  insert into public.clientes (empresa_id, nome) select e, 'CLIENTE ' || g from generate_series(1, 2000) g;
  select array_agg(id) into cli from public.clientes where empresa_id = e;
  insert into public.produtos (empresa_id, nome, estoque_atual, estoque_minimo, custo, preco_venda)
  select e, 'PRODUTO ' || g, g % 50, 10, 5 + g % 20, 12 + g % 30 from generate_series(1, 10000) g;
  select array_agg(id) into prod from public.produtos where empresa_id = e;
  insert into public.servicos (empresa_id, nome, valor_padrao) select e, 'SERVICO ' || g, 100 from generate_series(1, 50) g;
  select array_agg(id) into serv from public.servicos where empresa_id = e;

  insert into public.ordens_servico (empresa_id, numero_os, cliente_id, tecnico_id, status, tipo_recebimento,
                                     data_abertura, data_execucao, data_pagamento, valor_final)
  select e, g, cli[1 + g % 2000], t[1 + g % array_length(t, 1)],
         (array['CONCLUIDA', 'CONCLUIDA', 'CONCLUIDA', 'ABERTA', 'EM_ANDAMENTO', 'CANCELADA'])[1 + g % 6],
         case when g % 4 = 0 then 'A_PRAZO' else 'A_VISTA' end, date '2026-01-01' + g % 365,
         date '2026-01-01' + g % 365 + 2, date '2026-01-01' + g % 365 + 2, 150 + g % 400
  from generate_series(1, 20000) g;
  select array_agg(id order by numero_os) into ord from public.ordens_servico where empresa_id = e;
  insert into public.ordem_servico_servicos (empresa_id, ordem_servico_id, servico_id, descricao, quantidade,
                                             valor_unitario, valor_total)
  select e, ord[g], serv[1 + g % 50], 'S', 1, 100, 100 from generate_series(1, 20000) g;
  insert into public.ordem_servico_produtos (empresa_id, ordem_servico_id, produto_id, descricao, quantidade,
                                             valor_unitario, valor_total, custo_total)
  select e, ord[1 + g % 20000], prod[1 + (g * 7) % 10000], 'P', 2, 25, 50, 20 from generate_series(1, 40000) g;

  insert into public.vendas_balcao (empresa_id, cliente_id, vendedor_id, valor_total, data_venda)
  select e, cli[1 + (g * 3) % 2000], t[1 + g % array_length(t, 1)], 80,
         timestamp '2026-01-01 09:00' + (g % 365) * interval '1 day' + (g % 600) * interval '1 minute'
  from generate_series(1, 20000) g;
  select array_agg(id) into ven from public.vendas_balcao where empresa_id = e;
  insert into public.venda_balcao_itens (empresa_id, venda_id, tipo, produto_id, servico_id, quantidade, valor_unitario,
                                         valor_total)
  select e, ven[g], 'PRODUTO', prod[1 + (g * 11) % 10000], null, 2, 20, 40 from generate_series(1, 20000) g
  union all
  select e, ven[g], 'SERVICO', null, serv[1 + g % 50], 1, 40, 40 from generate_series(1, 20000) g;

  insert into public.contas_receber (empresa_id, cliente_id, ordem_servico_id, descricao, vencimento, valor_total,
                                     valor_recebido, status)
  select e, cli[1 + g % 2000], case when g % 2 = 0 then ord[g * 2] end, 'PARCELA ' || g,
         date '2026-01-10' + g % 365, 120, case when g % 2 = 0 then 120 else 0 end,
         case when g % 2 = 0 then 'RECEBIDO' else 'PENDENTE' end
  from generate_series(1, 10000) g;
  select array_agg(id) into rec from public.contas_receber where empresa_id = e and status = 'RECEBIDO';
  insert into public.conta_receber_recebimentos (empresa_id, conta_receber_id, valor, data_recebimento)
  select e, r, 120, date '2026-01-12' + (i % 365)::integer from unnest(rec) with ordinality as x(r, i);

  insert into public.despesas (empresa_id, descricao, vencimento, data_pagamento, valor_total, valor_pago, status)
  select e, 'DESPESA ' || g, date '2026-01-05' + g % 365,
         case when g % 2 = 0 then date '2026-01-05' + g % 365 end, 60, case when g % 2 = 0 then 60 else 0 end,
         case when g % 2 = 0 then 'PAGO' else 'PENDENTE' end
  from generate_series(1, 10000) g;

  insert into public.fornecedores (empresa_id, nome) values (e, 'FORNECEDOR') returning id into forn;
  insert into public.compras_produtos (empresa_id, fornecedor_id, data_compra)
  select e, forn, date '2026-01-01' + g % 365 from generate_series(1, 2000) g;

  insert into public.contratos (empresa_id, numero, cliente_id, titulo, status, periodicidade, data_inicio, data_fim,
                                dia_vencimento, valor_recorrente)
  select e, g, cli[1 + g % 2000], 'CONTRATO ' || g, case when g % 5 = 0 then 'ENCERRADO' else 'ATIVO' end,
         (array['MENSAL', 'TRIMESTRAL', 'ANUAL'])[1 + g % 3], date '2025-01-01', date '2027-01-01' + g, 10, 300
  from generate_series(1, 500) g;
end
$carga$)";
}

// The measured runs of one filter, in milliseconds; the same index in the three series is the same
// run.
struct Medidas
{
    // `par` runs from before the second thread starts until both answers are in, so it is never
    // below the longer of the other two.
    std::vector<double> par, empresa, lucratividade;
};

// Refreshes the planner's statistics now, so that the timings do not depend on when autovacuum
// gets to the freshly loaded tables.
void analisar()
{
    // A table name cannot be a bound parameter, hence one concatenated statement per table. A
    // table that carga() starts to fill belongs in this list too.
    for (const char* tabela :
         {"clientes", "produtos", "servicos", "ordens_servico", "ordem_servico_servicos", "ordem_servico_produtos",
          "vendas_balcao", "venda_balcao_itens", "contas_receber", "conta_receber_recebimentos", "despesas",
          "despesa_pagamentos", "compras_produtos", "contratos", "indicadores_itens_mes", "indicadores_itens_ano"})
        vt::sqlAsSuperuser(std::string("analyze public.") + tabela);
}

// Both calls at once, each on its own connection, as the page's two requests go out together.
void rodada(vt::Http& h1, vt::Http& h2, const vt::Headers& cab, const json& corpo, Medidas* m)
{
    // The second thread writes b and ok2 through references; this thread must not read them before
    // the join.
    double a = 0, b = 0;
    bool ok1 = false, ok2 = false;
    const auto inicio = std::chrono::steady_clock::now();
    // The second call gets a thread and a client object of its own, h2, so neither request waits
    // for the other on a shared connection.
    std::thread outra([&] {
        const auto t = std::chrono::steady_clock::now();
        ok2 = h2.post("/rest/v1/rpc/indicadores_lucratividade", corpo, cab).status == 200;
        b = ms(t);
    });
    // This clock starts after the thread was created, so the cost of creating it counts in the
    // pair's time but not in this call's.
    const auto t = std::chrono::steady_clock::now();
    const vt::HttpResponse r = h1.post("/rest/v1/rpc/indicadores_empresa", corpo, cab);
    ok1 = r.status == 200;
    a = ms(t);
    // After the join, b and ok2 are final and the pair's time covers the slower call.
    outra.join();
    const double par = ms(inicio);
    // An error answer may come back much faster than real figures, so one failed call ends the
    // whole bench instead of entering the medians.
    if (!ok1 || !ok2) {
        std::fprintf(stderr, "call failed: %d %s\n", r.status, r.body.substr(0, 300).c_str());
        std::exit(1);
    }
    // The warm-up passes null: its calls are made and checked, but not recorded.
    if (m) {
        m->par.push_back(par);
        m->empresa.push_back(a);
        m->lucratividade.push_back(b);
    }
}

// Creates a company with five technicians and loads its year; gives its id and the technicians.
std::pair<vt::TestCompany, std::vector<std::string>> empresaCarregada()
{
    // Five technicians, so that the filter on one of them selects a real share of the rows rather
    // than all of them.
    vt::CompanyOptions opcoes;
    for (int i = 0; i < 5; ++i)
        opcoes.employees.push_back({.perfil = "TECNICO", .nome = "TECNICO " + std::to_string(i + 1)});
    vt::TestCompany c = vt::createCompany(opcoes);
    std::vector<std::string> tecnicos;
    for (const auto& e : c.employees)
        tecnicos.push_back(e.empresaUsuarioId);
    // The order matters: load, then statistics, then the rebuild, which reads the loaded rows and
    // is planned with those statistics.
    vt::sqlAsSuperuser(carga(c.id, tecnicos));
    // The rebuild joins the rows just loaded: planned on their statistics, not an empty table's.
    analisar();
    vt::sqlAsSuperuser("select public.indicadores_itens_reconstruir($1)", {c.id});
    return {std::move(c), std::move(tecnicos)};
}

// The runs of both filters; gives the unfiltered pair's median.
double medir(const vt::TestCompany& c, const std::vector<std::string>& tecnicos, int outras)
{
    // Signing in happens once per call of medir(), outside the timed rounds; both requests and
    // both filters use the same token.
    const vt::Headers cab{{"apikey", vt::TestEnv::get().anonKey}, {"Authorization", "Bearer " + c.admin.signIn()}};
    // These clients live through both filters, so the first warm-up round bears the cost of
    // connecting.
    vt::Http h1, h2;
    h1.keepAlive();
    h2.keepAlive();
    double mediana = 0;
    for (const bool porTecnico : {false, true}) {
        // Without a filter the technician is sent as an explicit JSON null. With one, it is the
        // first technician, who has the orders whose g is a multiple of 5: 4,000 of the 20,000.
        const json corpo{{"p_empresa_id", c.id},
                         {"p_inicio", "2026-01-01"},
                         {"p_fim", "2026-12-31"},
                         {"p_tecnico_id", porTecnico ? json(tecnicos[0]) : json(nullptr)},
                         {"p_cliente_id", nullptr}};
        // Each filter has its own warm-up, as the filtered call may read other pages and need
        // other plans than the unfiltered one.
        rodada(h1, h2, cab, corpo, nullptr);
        // A fresh set for each filter, so the two are not mixed.
        Medidas m;
        for (int i = 0; i < kRodadas; ++i)
            rodada(h1, h2, cab, corpo, &m);
        std::printf("%s, one year, %d other companies, %d runs:\n", porTecnico ? "one technician" : "unfiltered",
                    outras, kRodadas);
        std::printf("  pair sent together      median %7.1f ms  p95 %7.1f ms  (goal median <= 300)\n", pct(m.par, 0.5),
                    pct(m.par, 0.95));
        std::printf("  indicadores_empresa     median %7.1f ms  p95 %7.1f ms\n", pct(m.empresa, 0.5),
                    pct(m.empresa, 0.95));
        std::printf("  indicadores_lucratividade median %5.1f ms  p95 %7.1f ms\n", pct(m.lucratividade, 0.5),
                    pct(m.lucratividade, 0.95));
        // Only the unfiltered median goes back to main(), for the ratio; the filtered figures are
        // just printed.
        if (!porTecnico)
            mediana = pct(m.par, 0.5);
    }
    return mediana;
}

} // namespace

int main(int argc, char** argv)
{
    int outras = 0;
    int repeticoes = 1;
    // An option takes the next argument as its value by moving i on. An option that comes last,
    // without a value, falls through to the usage text, as an unknown one does.
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--outras" && i + 1 < argc) {
            // Text that is not a number becomes 0, which means no second stage.
            outras = std::atoi(argv[++i]);
        } else if (std::string(argv[i]) == "--repeticoes" && i + 1 < argc) {
            // At least one repetition, since medirVezes() picks an element of the list of medians.
            repeticoes = std::max(1, std::atoi(argv[++i]));
        } else {
            std::fprintf(stderr, "usage: indicadores_bench [--outras N] [--repeticoes K]\n");
            return 2;
        }
    }
    // Each stage measured K times over; the ratio from the medians of those.
    const auto medirVezes = [&](const vt::TestCompany& c, const std::vector<std::string>& t, int n) {
        std::vector<double> medianas;
        for (int k = 0; k < repeticoes; ++k)
            medianas.push_back(medir(c, t, n));
        std::sort(medianas.begin(), medianas.end());
        // With an even count this is the upper of the two middle values: of 4 medians, the third
        // smallest.
        return medianas[medianas.size() / 2];
    };
    auto t0 = std::chrono::steady_clock::now();
    const auto [c, tecnicos] = empresaCarregada();
    // empresaCarregada() took its statistics before the rebuild; this second pass also covers the
    // rows the rebuild wrote.
    analisar();
    std::printf("company loaded in %.1f s\n", ms(t0) / 1000);
    const double sozinha = medirVezes(c, tecnicos, 0);
    // The ratio needs the second stage, so a run without other companies ends here.
    if (outras <= 0)
        return 0;

    t0 = std::chrono::steady_clock::now();
    // Their ids are not kept: these companies only make the tables bigger, and the measured one
    // stays the first, c.
    for (int i = 0; i < outras; ++i)
        empresaCarregada();
    // Again after the last rebuild, so both stages are measured with statistics that match the
    // tables.
    analisar();
    std::printf("%d other companies of the same size loaded in %.1f s\n", outras, ms(t0) / 1000);
    const double comOutras = medirVezes(c, tecnicos, outras);
    // For example, 200 ms alone and 210 ms with the others prints 1.05; near 1 means that the
    // other companies' rows cost nothing noticeable.
    std::printf("unfiltered pair, median with %d other companies / alone: %.2f (goal: within the noise)\n", outras,
                comOutras / sozinha);
    return 0;
}
