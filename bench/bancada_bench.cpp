// The bench orders screen against the running backend: 5,000 active orders (with the embedded names of their
// customers and technicians), 2,000 customers and 30 technicians. Reports the time from the page's load to its
// first painted cards (goal: <= 300 ms), split into the three reads and the screen's own work, and one search
// keystroke (filter, model and repaint).
//   VANTIRO_TEST_ENV=<build>/test-backend/backend.env QT_QPA_PLATFORM=offscreen bancada_bench [loads]
#include "backend/supabase_client.h"
#include "bancada/bancada_lista.h"
#include "bancada/core/os_bancada_service.h"
#include "bancada/os_bancada_page.h"
#include "company_factory.h"
#include "core/auth_service.h"
#include "core/tutorial_service.h"
#include "primeira_pintura.h"
#include "qt_test_support.h"
#include "screen_test.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListView>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Fills one test company through direct SQL. Members and customers go in first because the orders
// look up their ids, and each statement is limited to the company given as $1.
void semear(const vt::TestCompany& c)
{
    // Adds 29 members, while the orders below pick from numbers 1 to 30, so the company must
    // already have one; a number without a row would leave tecnico_id null. The company id inside
    // the address keeps addresses distinct between companies.
    vt::sqlAsSuperuser(
        "insert into public.empresa_usuarios (empresa_id, nome, email, perfil, status, ativo) "
        "select $1::uuid, 'TECNICO ' || lpad(g::text, 2, '0'), 'tec' || g || '-' || $1::text || '@bench.local', "
        "'TECNICO', 'ATIVO', true from generate_series(1, 29) g",
        {c.id});
    // SQL arrays start at 1, hence 1 + g % 6: row 7 takes the second name and becomes "CLIENTE
    // MARIA 7".
    vt::sqlAsSuperuser("insert into public.clientes (empresa_id, nome) "
                       "select $1, 'CLIENTE ' || (array['JOÃO','MARIA','JOSÉ','ANA','CARLOS','PAULA'])[1 + g % 6] "
                       "|| ' ' || g from generate_series(1, 2000) g",
                       {c.id});
    // row_number gives the ids positions that arithmetic can pick. Order 1 gets customer 8 and
    // technician 2. As 7 and 2000 share no factor, the customers are all used once before one
    // repeats, which leaves each with two or three orders.
    vt::sqlAsSuperuser(
        "with cli as (select id, row_number() over (order by id) as n from public.clientes where empresa_id = $1), "
        "tec as (select id, row_number() over (order by id) as n from public.empresa_usuarios where empresa_id = $1) "
        "insert into public.ordens_servico_bancada (empresa_id, equipamento, marca, modelo, defeito_relatado, "
        "cliente_id, tecnico_id, preco_diagnostico) "
        "select $1, (array['NOTEBOOK','TELEVISÃO','CELULAR','IMPRESSORA','MICRO-ONDAS','VIDEOGAME'])[1 + g % 6] "
        "|| ' ' || g, 'MARCA', 'MODELO ' || g, 'NÃO LIGA', "
        "(select id from cli where n = 1 + (g * 7) % 2000), (select id from tec where n = 1 + g % 30), 80 "
        "from generate_series(1, 5000) g",
        {c.id});
    // Spreads the orders over time and status by their number. Number 100 is dated 3,700 minutes
    // back and takes entry 1 + 100 % 7 = 3, ORCAMENTO_ENVIADO.
    vt::sqlAsSuperuser("update public.ordens_servico_bancada set data_recebido = now() - numero_os * interval '37 "
                       "minutes', status = (array['RECEBIDO','SEM_CONSERTO','ORCAMENTO_ENVIADO','ORCAMENTO_ENVIADO',"
                       "'PRONTO_AVISADO','DEVOLVIDO_COM_CONSERTO','CANCELADA'])[1 + numero_os % 7] "
                       "where empresa_id = $1",
                       {c.id});
    // Has to follow the update above, since it moves the even-numbered half of that status on;
    // number 100 ends as APROVADO.
    vt::sqlAsSuperuser("update public.ordens_servico_bancada set status = 'APROVADO' where empresa_id = $1 "
                       "and status = 'ORCAMENTO_ENVIADO' and numero_os % 2 = 0",
                       {c.id});
    // Refreshes the planner's statistics after the bulk insert, so the timed queries are planned
    // for the table's real size and not for whatever autovacuum has seen so far.
    vt::sqlAsSuperuser("analyze public.ordens_servico_bancada");
}

// Works on a sorted copy. With the default 10 loads, p50 is the sixth smallest value and p90 reads
// index 9, the same sample as max; more loads are needed to tell them apart. ms must not be empty.
void relatorio(const char* nome, std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    auto pct = [&ms](double p) { return ms[std::min(ms.size() - 1, size_t(p * double(ms.size())))]; };
    std::printf("%-26s n=%-3zu p50=%7.1f ms  p90=%7.1f ms  max=%7.1f ms\n", nome, ms.size(), pct(0.5), pct(0.9),
                ms.back());
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const int cargas = argc > 1 ? std::max(1, atoi(argv[1])) : 10;
    vt::initScreenTestClient();
    const vt::TestCompany c = vt::createCompany();
    semear(c);
    AuthService::clearCache();
    vt::wait(sb::SupabaseClient::instance().auth().signInWithPassword(vt::q(c.admin.email), vt::q(c.admin.password)));
    TutorialService::complete(QStringLiteral("os_bancada"));

    // Times the service alone, without a page. Set against the page timings below, it shows how
    // much of a load is the screen's own work.
    std::vector<double> leituras;
    for (int i = 0; i < cargas; ++i) {
        QElapsedTimer t;
        t.start();
        OsBancadaService servico;
        const BancadaDados d = vt::wait(servico.carregar());
        leituras.push_back(t.nsecsElapsed() / 1e6);
        if (i == 0)
            std::printf("rows: %lld orders, %lld customers, %lld technicians\n", (long long)d.ordens.size(),
                        (long long)d.clientes.size(), (long long)d.tecnicos.size());
    }

    std::vector<double> primeira;
    // The first opening is reported by itself because it can carry one-time costs; it also stays
    // in primeira and so counts in the percentiles.
    double fria = -1;
    for (int i = 0; i < cargas; ++i) {
        AuthService::clearCache(); // every page opening asks for the company again, as a cold one does
        // The clock starts before the page is built, so creating its widgets is part of the
        // measured time.
        QElapsedTimer t;
        t.start();
        OsBancadaPage page; // starts its load on the next turn of the event loop
        page.resize(1000, 800);
        // Created before show, so that the first paint cannot happen before it is in place. Its ms
        // stays negative until there is a result, which is what the wait below tests.
        PrimeiraPintura pintura(page.lista(), t);
        page.show();
        // qWaitFor keeps the event loop turning, without which the page's load would not start.
        // After 60 seconds the run ends with exit code 1 instead of hanging.
        if (!QTest::qWaitFor([&] { return pintura.ms >= 0; }, 60000)) {
            std::fprintf(stderr, "the cards were never painted\n");
            return 1;
        }
        if (i == 0)
            fria = pintura.ms;
        primeira.push_back(pintura.ms);

        // The search is timed inside the last round because the page is local to the loop body and
        // is destroyed at its end; by now its cards are loaded.
        if (i == cargas - 1) {
            // Typing and erasing a search, one character at a time.
            std::vector<double> teclas;
            // The text must equal the object name the page gives its search field, since findChild
            // returns null when nothing matches.
            auto* busca = page.findChild<QLineEdit*>(QStringLiteral("buscaBancada"));
            for (int r = 0; r < 5; ++r) {
                for (const QString& texto : {QStringLiteral("notebook 12"), QStringLiteral("maria"),
                                             QStringLiteral("4321"), QStringLiteral("televisão")}) {
                    // "maria" gives five growing prefixes, four shrinking ones and the empty text,
                    // 10 steps. The four texts make 58 steps, and five rounds 290 samples.
                    QStringList passos;
                    for (int k = 1; k <= texto.size(); ++k)
                        passos.append(texto.left(k));
                    for (int k = texto.size() - 1; k >= 0; --k)
                        passos.append(texto.left(k));
                    for (const QString& p : passos) {
                        QElapsedTimer tt;
                        tt.start();
                        busca->setText(p);
                        // Layout and repaint are called directly so that they run now, inside the
                        // sample, and not on a later turn of the event loop.
                        page.lista()->doItemsLayout();
                        page.lista()->viewport()->repaint();
                        teclas.push_back(tt.nsecsElapsed() / 1e6);
                    }
                }
            }
            relatorio("search keystroke", teclas);
        }
    }
    std::printf("cold load to first cards: %.1f ms\n", fria);
    relatorio("three reads (service)", leituras);
    relatorio("load to first cards", primeira);
    return 0;
}
