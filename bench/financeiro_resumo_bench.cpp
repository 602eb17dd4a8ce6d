// The financial summary against the running backend: 20,000 ledger entries (5,000 quick sales, 10,000 expenses,
// 5,000 receivables, spread over five years) and 2,000 customers. Reports, over 20 page openings after a warm-up
// (a new page each), the time until the list shows (six reads of this year, merge, totals and rows; goal
// <= 400 ms) and the merge's share, a search keystroke (goal p99 <= 16 ms) and the full rebuild of the ledger
// (goal <= 1 s).
//   VANTIRO_TEST_ENV=<build>/test-backend/backend.env QT_QPA_PLATFORM=offscreen financeiro_resumo_bench [loads]
#include "backend/supabase_client.h"
#include "bench_stats.h"
#include "company_factory.h"
#include "core/auth_service.h"
#include "core/fuso_empresa.h"
#include "core/tutorial_service.h"
#include "financeiro/core/financeiro_regras.h"
#include "financeiro/financeiro_page.h"
#include "qt_test_support.h"
#include "screen_test.h"
#include "sql_value.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Customers go in first, because sales and receivables look them up by position. All dates count
// back from now, so the share that falls in the current year depends on the day of the run.
void semear(const vt::TestCompany& c)
{
    vt::sqlAsSuperuser("insert into public.clientes (empresa_id, nome) "
                       "select $1, 'CLIENTE ' || (array['JOÃO','MARIA','JOSÉ','ANA','CARLOS','PAULA'])[1 + g % 6] "
                       "|| ' ' || g from generate_series(1, 2000) g",
                       {c.id});
    // 1 + (g * 7) % 2000 stays within 1 to 2000, so the lookup finds a customer for each sale: g =
    // 1 takes position 8. Steps of 8 h 45 min over 5,000 sales reach back 43,750 hours, about
    // 1,823 days.
    vt::sqlAsSuperuser("with cli as (select id, row_number() over (order by id) as n from public.clientes "
                       "where empresa_id = $1) "
                       "insert into public.vendas_balcao (empresa_id, cliente_id, valor_total, data_venda) "
                       "select $1, (select id from cli where n = 1 + (g * 7) % 2000), 10 + g % 300, "
                       "now() - g * interval '8 hours 45 minutes' from generate_series(1, 5000) g",
                       {c.id});
    // The division is between integers, so several expenses share a due date: g = 1 to 5 fall
    // today, g = 6 yesterday, and g = 10000 is 1,739 days back. Multiples of 5 are named ALUGUEL,
    // which gives the search below names such as 'ALUGUEL 120'.
    vt::sqlAsSuperuser("insert into public.despesas (empresa_id, descricao, valor_total, vencimento, categoria) "
                       "select $1, (array['ALUGUEL','ENERGIA','INTERNET','COMBUSTIVEL','MATERIAL'])[1 + g % 5] || ' ' "
                       "|| g, 50 + g % 900, current_date - (g * 4 / 23), 'GERAL' from generate_series(1, 10000) g",
                       {c.id});
    // Spaced the same way, with g = 5000 due 1,818 days back. Nothing has been received on any of
    // them.
    vt::sqlAsSuperuser(
        "with cli as (select id, row_number() over (order by id) as n from public.clientes "
        "where empresa_id = $1) "
        "insert into public.contas_receber (empresa_id, cliente_id, descricao, vencimento, valor_total, "
        "valor_recebido) select $1, (select id from cli where n = 1 + (g * 11) % 2000), 'SERVICO ' || g, "
        "current_date - (g * 4 / 11), 100 + g % 500, 0 from generate_series(1, 5000) g",
        {c.id});
    // The inserts above name other tables, but this is the one the ledger reads below go to, so
    // its statistics are the ones refreshed.
    vt::sqlAsSuperuser("analyze public.lancamentos_financeiros");
}

// Milliseconds with their fraction, taken from the nanosecond count; QElapsedTimer::elapsed()
// would give whole milliseconds, too coarse for a keystroke.
double agora(const QElapsedTimer& t)
{
    return t.nsecsElapsed() / 1e6;
}

// Sorts its own copy, so the caller's samples keep their order; at least one is needed. With the
// five rebuild samples the median is index 2 and p95 is index 4, the largest.
void linha(const char* nome, std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    auto pct = [&ms](double p) { return ms[std::min(ms.size() - 1, size_t(p * double(ms.size())))]; };
    std::printf("%-34s n=%-3zu median=%8.1f ms  p95=%8.1f ms  max=%8.1f ms\n", nome, ms.size(), pct(0.5), pct(0.95),
                ms.back());
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // Unbuffered, so each figure appears when printed, even when the output goes to a pipe or the
    // program stops early.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    // Text that is not a number becomes 0 and is raised to 1, so there is always a counted opening
    // after the warm-up.
    const int cargas = argc > 1 ? std::max(1, atoi(argv[1])) : 20;
    vt::initScreenTestClient();
    const vt::TestCompany c = vt::createCompany();
    semear(c);
    AuthService::clearCache();
    vt::wait(sb::SupabaseClient::instance().auth().signInWithPassword(vt::q(c.admin.email), vt::q(c.admin.password)));
    TutorialService::complete(QStringLiteral("resumo_financeiro"));
    std::printf(
        "entries: %s, quick sales: %s, customers: %s\n",
        vt::sqlValue("select count(*)::text from public.lancamentos_financeiros where empresa_id = $1", {c.id}).c_str(),
        vt::sqlValue("select count(*)::text from public.vendas_balcao where empresa_id = $1", {c.id}).c_str(),
        vt::sqlValue("select count(*)::text from public.clientes where empresa_id = $1", {c.id}).c_str());

    // The full rebuild, as the summary's button calls it.
    std::vector<double> reconstrucao;
    // Six calls whatever the argument says; the first is dropped, leaving five samples.
    for (int i = 0; i < 6; ++i) {
        QElapsedTimer t;
        t.start();
        QJsonObject p;
        p.insert(QStringLiteral("p_empresa_id"), vt::q(c.id));
        vt::wait(sb::SupabaseClient::instance().rpc(QStringLiteral("sync_lancamentos_financeiros_empresa"), p));
        if (i > 0)
            reconstrucao.push_back(agora(t));
    }

    linha("full rebuild (rpc)", reconstrucao);

    // The merge alone, on what the page reads when it opens: this year's entries and quick sales.
    auto& sb = sb::SupabaseClient::instance();
    const QDate hoje = FusoEmpresa::hoje();
    const QDate inicio(hoje.year(), 1, 1), fim(hoje.year(), 12, 31);
    // Both ends are inclusive and reach two days past the year: for 2025, from 2024-12-30 to
    // 2026-01-02.
    const QJsonArray lancamentos =
        vt::wait(sb.from(QStringLiteral("lancamentos_financeiros"))
                     .select(QStringLiteral("tipo, origem, descricao, cliente_id, fornecedor_id, conta_id, "
                                            "forma_pagamento_id, valor, valor_pago, status, data_lancamento"))
                     .eq(QStringLiteral("empresa_id"), vt::q(c.id))
                     .eq(QStringLiteral("ativo"), true)
                     .gte(QStringLiteral("data_lancamento"), inicio.addDays(-2).toString(Qt::ISODate))
                     .lte(QStringLiteral("data_lancamento"), fim.addDays(2).toString(Qt::ISODate))
                     .execute());
    // data_venda is compared as an instant, so the year's bounds are local midnights turned into
    // UTC; on a machine at UTC-3 they fall at 03:00Z. The upper bound is the next 1 January,
    // excluded, so all of 31 December is covered.
    const QJsonArray vendas =
        vt::wait(sb.from(QStringLiteral("vendas_balcao"))
                     .select(QStringLiteral(
                         "id, cliente_id, vendedor_id, forma_pagamento_id, valor_total, observacao, data_venda, ativo"))
                     .eq(QStringLiteral("empresa_id"), vt::q(c.id))
                     .eq(QStringLiteral("ativo"), true)
                     .gte(QStringLiteral("data_venda"), inicio.startOfDay().toUTC().toString(Qt::ISODate))
                     .lt(QStringLiteral("data_venda"), fim.addDays(1).startOfDay().toUTC().toString(Qt::ISODate))
                     .execute());
    std::vector<double> mescla;
    // No warm-up here: every pass is counted.
    for (int i = 0; i < cargas; ++i) {
        QElapsedTimer t;
        t.start();
        // The time zone lookup is an argument of the call, so it is part of the measured time.
        const QJsonArray m = FinanceiroRegras::mesclarVendas(
            lancamentos, vendas, FusoEmpresa::peloNome(QStringLiteral("America/Sao_Paulo")));
        mescla.push_back(agora(t));
        // Checked after the time is taken. A different row count is only reported; the run goes
        // on.
        if (m.size() != lancamentos.size())
            std::printf("merge gave %lld rows from %lld entries\n", (long long)m.size(), (long long)lancamentos.size());
    }

    linha("merge of quick sales", mescla);

    std::vector<double> abertura;
    std::vector<double> teclas, teclasCpu; // wall time, and this thread's CPU time (the machine is shared)
    for (int i = 0; i <= cargas; ++i) {    // the first opening warms up and is not counted
        // Done before the timer starts, so clearing is not counted but fetching again is.
        AuthService::clearCache();
        QElapsedTimer t;
        t.start();
        FinanceiroPage page;
        page.resize(1000, 800);
        // Connected before show(), so the end of loading cannot be missed.
        QSignalSpy carregou(&page, &FinanceiroPage::carregamentoConcluido);
        page.show();
        if (!QTest::qWaitFor([&] { return carregou.count() > 0; }, 60000)) {
            std::fprintf(stderr, "the summary never loaded\n");
            return 1;
        }
        QCoreApplication::processEvents(); // layout and the first paint of the rows
        if (i > 0)
            abertura.push_back(agora(t));
        if (i == 1)
            std::printf("rows shown this year: %lld of %lld\n", (long long)page.filtrados().size(),
                        (long long)page.lancamentos().size());
        // processEvents() does not carry out deletions asked for with deleteLater(), so they are
        // run by hand. Otherwise discarded objects would pile up, as this loop never returns to an
        // outer event loop. It comes after the opening's time is taken.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Only the last page is searched, once its opening has been recorded.
        if (i == cargas) {
            auto* busca = page.campoBusca();
            for (const QString& texto : {QStringLiteral("maria"), QStringLiteral("aluguel 12")})
                for (const QString& passo : digitarEApagar(texto)) {
                    QElapsedTimer tt;
                    tt.start();
                    const double c0 = cpuMs();
                    busca->setText(passo);
                    // Runs the layout and paint events that setText posted, so the sample covers
                    // the keystroke up to the redrawn list.
                    QCoreApplication::processEvents();
                    teclas.push_back(agora(tt));
                    teclasCpu.push_back(cpuMs() - c0);
                    // Left out of both samples, yet run after every keystroke so that one step's
                    // leftovers do not weigh on the next.
                    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                }
        }
    }
    // Clears what the last page left waiting for deletion, while the application object still
    // exists.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    linha("open until the list shows", abertura);
    relatorio("search", teclas);
    relatorio("cpu", teclasCpu);
    return 0;
}
