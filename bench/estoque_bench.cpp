// The stock monitor and the purchase save against the running backend: 10,000 products, 200,000 movements and
// 500 open orders with product lines. Reports, over 20 runs after a warm-up: the page's opening until the first
// tab's cards are painted (three reads sent together, the balances painted as soon as they are in; model/view
// list; goal <= 300 ms), one search keystroke over the 10,000 balances (goal p99 <= 16 ms), and saving a
// received 50-line purchase (goal <= 100 ms).
//   VANTIRO_TEST_ENV=<build>/test-backend/backend.env QT_QPA_PLATFORM=offscreen estoque_bench [runs]
#include "backend/supabase_client.h"
#include "bench_stats.h"
#include "company_factory.h"
#include "core/auth_service.h"
#include "core/tutorial_service.h"
#include "estoque/estoque_lista.h"
#include "estoque/estoque_page.h"
#include "primeira_pintura.h"
#include "qt_test_support.h"
#include "screen_test.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QUuid>

#include <algorithm>
#include <cstdio>
#include <tuple>
#include <vector>

namespace {

// Generates the rows inside the database with generate_series, so a whole table is filled in one
// round trip. Every value comes from g, which makes each run's data the same apart from ids and
// dates: g = 4321 gives 'CONECTOR 4321' with code P4321, since 1 + 4321 % 6 = 2 picks the second
// name. Products must go in first, because the movements and order lines below join to them.
void semear(const vt::TestCompany& c)
{
    vt::sqlAsSuperuser("insert into public.produtos (empresa_id, nome, codigo_interno, estoque_atual, estoque_minimo, "
                       "custo, preco_venda) select $1, (array['CABO','CONECTOR','LAMPADA','SENSOR','FITA','TOMADA'])"
                       "[1 + g % 6] || ' ' || g, 'P' || g, g % 50, g % 7, 1 + g % 90, 2 + g % 150 "
                       "from generate_series(1, 10000) g",
                       {c.id});
    // Ids cannot be computed from g, so row_number gives the products positions 1 to 10000 to join
    // on. Each product gets 20 movements: position 2 takes g = 1, 10001, up to 190001. Type and
    // origin use the same index, so a SAIDA_VENDA row carries VENDA_BALCAO. Dates reach back about
    // 200 days, and the extra g seconds spread out the rows of one day.
    vt::sqlAsSuperuser(
        "with p as (select id, row_number() over (order by id) as n from public.produtos where empresa_id = $1) "
        "insert into public.estoque_movimentos (empresa_id, produto_id, tipo, quantidade, estoque_anterior, "
        "estoque_posterior, origem_tipo, observacao, created_at) "
        "select $1, p.id, (array['SAIDA_VENDA','ENTRADA_COMPRA','SAIDA_OS','ENTRADA_AJUSTE'])[1 + g % 4], 1 + g % 5, "
        "10, 9, (array['VENDA_BALCAO','COMPRA_PRODUTOS','ORDEM_SERVICO','AJUSTE'])[1 + g % 4], 'BENCH', "
        "now() - (g % 200) * interval '1 day' - g * interval '1 second' "
        "from generate_series(1, 200000) g join p on p.n = 1 + g % 10000",
        {c.id});
    vt::sqlAsSuperuser("insert into public.ordens_servico (empresa_id, numero_os, status) "
                       "select $1, 900000 + g, 'ABERTA' from generate_series(1, 500) g",
                       {c.id});
    // The 2,000 lines give four to each order. The factor 37 shares no divisor with 10000, so no
    // product repeats: g = 1 and g = 501 both go to the order at position 2, with the products at
    // positions 38 and 8538.
    vt::sqlAsSuperuser(
        "with o as (select id, row_number() over (order by id) as n from public.ordens_servico where empresa_id = $1), "
        "p as (select id, row_number() over (order by id) as n from public.produtos where empresa_id = $1) "
        "insert into public.ordem_servico_produtos (empresa_id, ordem_servico_id, produto_id, descricao, quantidade, "
        "valor_unitario, valor_total) select $1, o.id, p.id, 'ITEM', 1, 10, 10 "
        "from generate_series(1, 2000) g join o on o.n = 1 + g % 500 join p on p.n = 1 + (g * 37) % 10000",
        {c.id});
    // Refreshes the planner's statistics right after the bulk load. Without this the first timed
    // reads could be planned on estimates from before it, until autovacuum caught up.
    vt::sqlAsSuperuser("analyze public.produtos");
    vt::sqlAsSuperuser("analyze public.estoque_movimentos");
    vt::sqlAsSuperuser("analyze public.ordem_servico_produtos");
}

// Takes the samples by value, so sorting leaves the caller's vector in order. It needs at least
// one sample, for the indexing and for back().
void linha(const char* nome, std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    // Takes the sample at index p * n, cut to a whole number and capped at the last one. With n =
    // 10 the median is index 5, the sixth smallest, and p95 is index 9, which is also the maximum.
    auto pct = [&ms](double p) { return ms[std::min(ms.size() - 1, size_t(p * double(ms.size())))]; };
    std::printf("%-34s n=%-4zu median=%7.1f ms  p95=%7.1f ms  max=%7.1f ms\n", nome, ms.size(), pct(0.5), pct(0.95),
                ms.back());
}

} // namespace

// The purchases are saved last, so the reads and page openings before them measure the seeded rows
// alone. A page that does not load in time ends the program with 1.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0); // each figure as soon as it is known
    // atoi gives 0 for text that is not a number, and max raises that to 1, so the opening and
    // purchase figures have at least one counted sample.
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 20;
    vt::initScreenTestClient();
    const vt::TestCompany c = vt::createCompany();
    semear(c);
    AuthService::clearCache();
    // Seeding ran as superuser through SQL. From here on the timed requests go through the client
    // as the company's admin.
    vt::wait(sb::SupabaseClient::instance().auth().signInWithPassword(vt::q(c.admin.email), vt::q(c.admin.password)));
    TutorialService::complete(QStringLiteral("controle_estoque"));

    // Each read alone, as the page sends it.
    for (const auto& [nome, tabela, ordem, limite] :
         {std::tuple{"read estoque_saldos", "estoque_saldos", "nome", 0},
          std::tuple{"read estoque_movimentos", "estoque_movimentos", "created_at", 500},
          std::tuple{"read estoque_relatorio_giro", "estoque_relatorio_giro", "saidas_90_dias", 0}}) {
        std::vector<double> ms;
        for (int i = 0; i <= 10; ++i) {
            // Comparing against std::string compares the text, not the char pointers. By table:
            // nome sorts ascending with false as the third argument, created_at descending with
            // none, and saidas_90_dias descending with false.
            auto q = sb::SupabaseClient::instance()
                         .from(QString::fromLatin1(tabela))
                         .select()
                         .eq(QStringLiteral("empresa_id"), vt::q(c.id))
                         .order(QString::fromLatin1(ordem), ordem == std::string("nome"),
                                ordem == std::string("created_at") ? std::nullopt : std::optional<bool>(false));
            // A limit of 0 in the table above means no limit; only the movements are cut, to 500.
            if (limite > 0)
                q.limit(limite);
            QElapsedTimer t;
            t.start();
            vt::wait(q.execute());
            // The first of the eleven passes is a warm-up, which leaves ten samples.
            if (i > 0)
                ms.push_back(t.nsecsElapsed() / 1e6);
        }
        linha(nome, ms);
    }

    std::vector<double> abertura;
    for (int i = 0; i <= runs; ++i) { // the first is the warm-up
        AuthService::clearCache();    // every opening asks for the company again, as a cold one does
        // Started before the constructor, so building the page counts as part of the opening.
        QElapsedTimer t;
        t.start();
        EstoquePage page;
        page.resize(1000, 800);
        // Attached before show() so that the first paint cannot be missed. Its ms stays negative
        // until then, which is what the wait below tests.
        PrimeiraPintura pintura(page.listaSaldos(), t);
        // A spy counts only what is emitted after it is connected, so it has to exist before the
        // page is shown.
        QSignalSpy carregou(&page, &EstoquePage::carregamentoConcluido);
        page.show();
        if (!QTest::qWaitFor([&] { return pintura.ms >= 0; }, 60000)) {
            std::fprintf(stderr, "the cards were never painted\n");
            return 1;
        }
        // The other tabs' reads end before the next opening starts, so no opening waits on the last one's.
        if (!QTest::qWaitFor([&] { return carregou.count() > 0; }, 60000)) {
            std::fprintf(stderr, "the other tabs never loaded\n");
            return 1;
        }
        if (i == 0)
            std::printf("rows: %lld balances, %lld movements, %lld turnover\n", (long long)page.saldos().size(),
                        (long long)page.movimentos().size(), (long long)page.giro().size());
        else
            abertura.push_back(pintura.ms);

        // Searches run on the last opening only, while its page is still alive and fully loaded;
        // the page is destroyed at the end of each pass.
        if (i == runs) {
            // Typing and erasing searches, one character at a time; filter, model and repaint.
            std::vector<double> teclas;
            for (int r = 0; r < 5; ++r)
                for (const QString& texto : {QStringLiteral("conector 12"), QStringLiteral("p4321"),
                                             QStringLiteral("lampada"), QStringLiteral("fita 9")})
                    for (const QString& passo : digitarEApagar(texto)) {
                        QElapsedTimer tt;
                        tt.start();
                        // setText signals the change at once, but a view normally leaves layout
                        // and painting to the event loop. Forcing both here brings them inside the
                        // timed stretch.
                        page.campoBusca()->setText(passo);
                        page.listaSaldos()->doItemsLayout();
                        page.listaSaldos()->viewport()->repaint();
                        teclas.push_back(tt.nsecsElapsed() / 1e6);
                    }
            relatorio("search", teclas);
        }
    }
    linha("open until first tab painted", abertura);

    // A received 50-line purchase, each a new purchase id (its own stock entry and payables).
    const QJsonArray produtos = vt::wait(sb::SupabaseClient::instance()
                                             .from(QStringLiteral("produtos"))
                                             .select(QStringLiteral("id"))
                                             .eq(QStringLiteral("empresa_id"), vt::q(c.id))
                                             .order(QStringLiteral("nome"), true)
                                             .limit(2000)
                                             .execute());
    // The id is cast to text so that it can be read as a string and put straight into the
    // purchase's JSON.
    const QString fornecedor =
        vt::q(vt::sqlAsSuperuser("insert into fornecedores (empresa_id, nome) values ($1, 'FORN') returning id::text",
                                 {c.id})[0]["id"]
                  .get<std::string>());
    std::vector<double> compras;
    for (int i = 0; i <= runs; ++i) {
        QJsonObject compra{{"id", QUuid::createUuid().toString(QUuid::WithoutBraces)},
                           {"fornecedor_id", fornecedor},
                           {"numero_documento", QStringLiteral("NF %1").arg(i)},
                           {"data_compra", "2026-03-10"},
                           {"status", "RECEBIDA"},
                           {"tipo_pagamento", "FATURADA"},
                           {"quantidade_parcelas", 3},
                           {"primeiro_vencimento", "2026-04-05"},
                           {"ativo", true}};
        QJsonArray itens;
        // With 2,000 products read, the steps of 50 and 13 keep products from repeating within a
        // purchase or between any 40 in a row. Purchase 1 takes indexes 50, 63, 76 up to 687. The
        // modulo wraps larger indexes and needs a list that is not empty.
        for (int k = 0; k < 50; ++k)
            itens.append(QJsonObject{
                {"produto_id", produtos[(i * 50 + k * 13) % produtos.size()].toObject().value(QStringLiteral("id"))},
                {"quantidade", 1 + k % 4},
                {"valor_unitario", 5.5 + k}});
        // The JSON is already built, so only the call and its wait are timed.
        QElapsedTimer t;
        t.start();
        vt::wait(sb::SupabaseClient::instance().rpc(QStringLiteral("salvar_compra_produtos"),
                                                    QJsonObject{{"p_compra", compra}, {"p_itens", itens}}));
        if (i > 0)
            compras.push_back(t.nsecsElapsed() / 1e6);
    }
    linha("save received 50-line purchase", compras);
    return 0;
}
