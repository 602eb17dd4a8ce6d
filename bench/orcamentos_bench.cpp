// The quotes screen against the running backend: 2,000 quotes with 20,000 lines. Reports the time from the
// page's opening to its first painted cards (goal: median <= 500 ms) with the share of the seven reads, the
// queue merge and the list itself, then the encrypted device copy written after the paint, as median and p95 of
// the runs after a warm-up, and the longest pause of the interface thread while that copy is written;
// then `salvar_orcamento` with 50 lines (goal: p99 of 200 calls <= 50 ms).
//   VANTIRO_TEST_ENV=<build>/test-backend/backend.env QT_QPA_PLATFORM=offscreen orcamentos_bench [runs]
#include "backend/supabase_client.h"
#include "company_factory.h"
#include "core/auth_service.h"
#include "core/offline_service.h"
#include "core/tutorial_service.h"
#include "orcamentos/orcamentos_page.h"
#include "primeira_pintura.h"
#include "qt_test_support.h"
#include "screen_test.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QListView>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Fills one new company with quotes and times the quotes page and the save call against it, so the
// figures cover the database, the network layer and the widgets together. The seeding runs as
// plain SQL before the sign-in and hands back one customer, one service and one product id, which
// the save loop at the end puts into its quotes. Each page run builds a fresh page, waits for its
// first paint, then for the signal that its device copy is written, and only then reads the page's
// own timings. The samples are gathered in vectors and reduced to percentiles when printed.
struct Catalogo
{
    std::string cliente, servico, produto;
};

// Row counts fix the load: 2,000 quotes with 10 lines each make the 20,000 lines. Every line is 1
// x 100, so ten of them add up to the 1,000 written directly into the quote's subtotal and total.
Catalogo semear(const vt::TestCompany& c)
{
    vt::sqlAsSuperuser("insert into public.clientes (empresa_id, nome) select $1, 'CLIENTE ' || g "
                       "from generate_series(1, 500) g",
                       {c.id});
    vt::sqlAsSuperuser("insert into public.servicos (empresa_id, nome, valor_padrao) select $1, 'SERVICO ' || g, 100 "
                       "from generate_series(1, 100) g",
                       {c.id});
    vt::sqlAsSuperuser("insert into public.produtos (empresa_id, nome, preco_venda, custo) select $1, 'PRODUTO ' || "
                       "g, 10, 4 from generate_series(1, 300) g",
                       {c.id});
    // The modulo spreads the quotes evenly: customer n = 1 + g % 500 gives each of the 500
    // customers four quotes, and 1 + g % 5 gives each status 400. Quote 7, for example, goes to
    // customer 8 with status APROVADO. Customers must be inserted first, or the subselect finds no
    // row.
    vt::sqlAsSuperuser(
        "with cli as (select id, row_number() over (order by id) as n from public.clientes where empresa_id = $1) "
        "insert into public.orcamentos (empresa_id, numero, cliente_id, titulo, status, validade_ate, subtotal, "
        "valor_total) select $1, 0, (select id from cli where n = 1 + g % 500), 'INSTALACAO ' || g, "
        "(array['RASCUNHO','ENVIADO','APROVADO','RECUSADO','EXPIRADO'])[1 + g % 5], current_date + g % 60, 1000, 1000 "
        "from generate_series(1, 2000) g",
        {c.id});
    // The cross join with k from 0 to 9 makes the ten lines of each quote, and k is also their
    // order. As k stays below 10, only the first ten services by id are used.
    vt::sqlAsSuperuser(
        "with s as (select id, row_number() over (order by id) as n from public.servicos where empresa_id = $1) "
        "insert into public.orcamento_itens (empresa_id, orcamento_id, tipo, item_ref_id, descricao, quantidade, "
        "valor_unitario, valor_total, custo_unitario, ordem) select $1, o.id, 'SERVICO', (select id from s where n = "
        "1 + k % 100), 'SERVICO ' || k, 1, 100, 100, 0, k from public.orcamentos o, generate_series(0, 9) k "
        "where o.empresa_id = $1",
        {c.id});
    // Refreshes the planner's statistics after the bulk inserts, so the timed reads aren't planned
    // on figures from before them.
    vt::sqlAsSuperuser("analyze public.orcamentos");
    vt::sqlAsSuperuser("analyze public.orcamento_itens");
    Catalogo k;
    k.cliente =
        vt::sqlAsSuperuser("select id::text as id from clientes where empresa_id = $1 limit 1", {c.id})[0]["id"];
    k.servico =
        vt::sqlAsSuperuser("select id::text as id from servicos where empresa_id = $1 limit 1", {c.id})[0]["id"];
    k.produto =
        vt::sqlAsSuperuser("select id::text as id from produtos where empresa_id = $1 limit 1", {c.id})[0]["id"];
    return k;
}

// Takes the vector by value because it sorts it, so the caller's samples keep their order. The
// index is p times the count, cut to a whole number and held to the last element: of 10 samples,
// 0.5 gives index 5, the sixth smallest, and 0.95 gives index 9, the largest. Needs at least one
// sample.
double pct(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

void linha(const char* nome, const std::vector<double>& v)
{
    std::printf("%-22s median=%7.1f ms  p95=%7.1f ms\n", nome, pct(v, 0.5), pct(v, 0.95));
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // A zero, negative or non-numeric argument becomes 1, so every vector has a sample when the
    // percentiles are taken.
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 10;
    vt::initOfflineScreenTest();
    const vt::TestCompany c = vt::createCompany();
    const Catalogo k = semear(c);
    AuthService::clearCache();
    vt::wait(sb::SupabaseClient::instance().auth().signInWithPassword(vt::q(c.admin.email), vt::q(c.admin.password)));
    TutorialService::complete(QStringLiteral("cadastro_orcamentos"));

    std::vector<double> total, leituras, mescla, cache, tela, pausas;
    for (int i = 0; i <= runs; ++i) { // the first run warms up
        // Started before the page is constructed, so building the widgets counts towards the
        // total.
        QElapsedTimer t;
        t.start();
        OrcamentosPage page;
        page.resize(1000, 800);
        // Installed before show(), so no paint can pass before the filter is watching. It keeps a
        // reference to t, which must outlive it.
        PrimeiraPintura pintura(page.lista(), t);
        page.show();
        // Runs the event loop while it waits, which the replies and the paint need. The field ms
        // stays at -1 until the first paint with rows.
        if (!QTest::qWaitFor([&] { return pintura.ms >= 0; }, 60000)) {
            std::fprintf(stderr, "the cards were never painted\n");
            return 1;
        }
        // The device copy is written off the interface thread: the loop keeps turning meanwhile. Its longest
        // pause until the copy is written is the stall a user would feel.
        bool escrita = false;
        // Connected only after the first paint: a signal sent earlier would be missed and the wait
        // below would run into its 60 s limit.
        QObject::connect(&page, &OrcamentosPage::carregamentoConcluido, [&] { escrita = true; });
        QElapsedTimer pausa;
        pausa.start();
        double maiorPausa = 0;
        QTimer tique;
        // Each tick measures the gap since the previous one. A free loop gives about 5 ms, which
        // is the floor of this figure; a 40 ms block that starts 3 ms after a tick shows as about
        // 43 ms.
        QObject::connect(&tique, &QTimer::timeout, [&] {
            maiorPausa = std::max(maiorPausa, pausa.nsecsElapsed() / 1e6);
            pausa.restart();
        });
        tique.start(5);
        if (!QTest::qWaitFor([&] { return escrita; }, 60000)) {
            std::fprintf(stderr, "the device copy was never written\n");
            return 1;
        }
        // Counts the stretch since the last tick too, as the wait can end before the timer fires
        // again.
        maiorPausa = std::max(maiorPausa, pausa.nsecsElapsed() / 1e6);
        if (i == 0) {
            std::printf("rows: %lld quotes, %lld lines\n", (long long)page.dados().orcamentos.size(),
                        (long long)page.dados().itens.size());
            continue;
        }
        const OrcamentosPage::Tempos& tm = page.temposUltimaCarga();
        pausas.push_back(maiorPausa);
        total.push_back(pintura.ms);
        leituras.push_back(tm.leituras);
        mescla.push_back(tm.mescla);
        cache.push_back(tm.cache);
        // The remainder after reads and merge, so it also holds the page's construction: 400 ms in
        // total with 250 of reads and 30 of merge leaves 120. The device copy isn't subtracted
        // because it comes after the paint.
        tela.push_back(pintura.ms - tm.leituras - tm.mescla);
    }
    std::printf("page opened until the list shows (%d runs after a warm-up):\n", runs);
    linha("total", total);
    linha("  seven reads", leituras);
    linha("  queue merge", mescla);
    linha("  model, view, paint", tela);
    linha("device copy, after", cache);
    linha("  longest UI stall", pausas);

    // The online save: one quote with 50 lines, 200 calls.
    QJsonArray itens;
    // Alternates 25 service and 25 product lines, all on the same two ids, with quantities from 1
    // to 3 and prices from 10.5 to 59.5.
    for (int i = 0; i < 50; ++i)
        itens.append(QJsonObject{{"tipo", i % 2 ? "PRODUTO" : "SERVICO"},
                                 {"item_ref_id", vt::q(i % 2 ? k.produto : k.servico)},
                                 {"descricao", QStringLiteral("ITEM %1").arg(i)},
                                 {"quantidade", 1 + i % 3},
                                 {"valor_unitario", 10.5 + i}});
    std::vector<double> salvar;
    for (int i = 0; i < 200; ++i) {
        // New quote and operation ids on each pass, so no call repeats an earlier one. The clock
        // starts after the JSON is built and covers only the call.
        QJsonObject doc{{"id", OfflineService::createLocalUuid()},
                        {"empresa_id", vt::q(c.id)},
                        {"cliente_id", vt::q(k.cliente)},
                        {"titulo", QStringLiteral("BENCH %1").arg(i)},
                        {"status", "RASCUNHO"},
                        {"validade_ate", "2099-12-31"},
                        {"desconto_valor", 0}};
        QJsonObject p{{"p_operacao_id", OfflineService::createLocalUuid()},
                      {"p_orcamento", doc},
                      {"p_itens", itens},
                      {"p_base_updated_at", QJsonValue()}};
        QElapsedTimer t;
        t.start();
        vt::wait(sb::SupabaseClient::instance().rpc(QStringLiteral("salvar_orcamento"), p));
        salvar.push_back(t.nsecsElapsed() / 1e6);
    }
    // With 200 samples p99 is index 198, the second largest, so a single outlier doesn't decide
    // it.
    std::printf("salvar_orcamento, 50 lines, 200 calls: median=%.1f ms  p95=%.1f ms  p99=%.1f ms\n", pct(salvar, 0.5),
                pct(salvar, 0.95), pct(salvar, 0.99));
    return 0;
}
