// Recurring contracts against the running backend: 1,000 active monthly contracts, each with a monthly visit
// schedule. Reports median and p95 of: the first processing of a period (a fresh company per run; goal <= 3 s),
// the repeated call with nothing to do (goal <= 50 ms), both as the screen makes them (the REST RPC of the
// signed-in user), and the screen's load until the cards show (<= 300 ms).
//   VANTIRO_TEST_ENV=<build>/test-backend/backend.env QT_QPA_PLATFORM=offscreen contratos_bench [runs]
#include "backend/supabase_client.h"
#include "company_factory.h"
#include "contratos/contratos_page.h"
#include "core/tutorial_service.h"
#include "qt_test_support.h"
#include "screen_test.h"
#include "sql_value.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QSignalSpy>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

vt::TestCompany semear()
{
    vt::TestCompany c = vt::createCompany();
    vt::sqlAsSuperuser("insert into public.clientes (empresa_id, nome) select $1, 'CLIENTE ' || g"
                       " from generate_series(1, 200) g",
                       {c.id});
    vt::sqlAsSuperuser(
        "with cli as (select id, row_number() over (order by id) as n from public.clientes where empresa_id = $1)"
        " insert into public.contratos (empresa_id, cliente_id, titulo, status, periodicidade, data_inicio,"
        " dia_vencimento, valor_recorrente)"
        " select $1, (select id from cli where n = 1 + g % 200), 'MANUTENCAO ' || g, 'ATIVO', 'MENSAL',"
        " public.hoje_local() - (g % 400), 1 + g % 28, 100 + g from generate_series(1, 1000) g",
        {c.id});
    vt::sqlAsSuperuser("insert into public.contrato_agenda_config (empresa_id, contrato_id, tecnico_id, periodicidade,"
                       " proxima_visita, hora_inicio, duracao_minutos, descricao)"
                       " select $1, id, $2, 'MENSAL', public.hoje_local() + (numero % 30)::integer, '08:00', 60,"
                       " 'VISITA' from public.contratos where empresa_id = $1",
                       {c.id, c.admin.empresaUsuarioId});
    return c;
}

void entrar(const vt::TestCompany& c)
{
    vt::wait(sb::SupabaseClient::instance().auth().signInWithPassword(QString::fromStdString(c.admin.email),
                                                                      QString::fromStdString(c.admin.password)));
}

// As the screen calls it: the REST RPC of the signed-in user, through the backend's pool.
double chamar(const vt::TestCompany& c)
{
    const QJsonObject params{{QStringLiteral("p_empresa_id"), QString::fromStdString(c.id)}};
    const auto t0 = std::chrono::steady_clock::now();
    try {
        vt::wait(sb::SupabaseClient::instance().rpc(QStringLiteral("processar_contratos_recorrentes"), params));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "falhou: %s\n", e.what());
    }
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

void relatorio(const char* nome, std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    auto pct = [&ms](double p) { return ms[std::min(ms.size() - 1, size_t(p * double(ms.size())))]; };
    std::printf("%-22s runs=%zu  median=%.1f ms  p95=%.1f ms  max=%.1f ms\n", nome, ms.size(), pct(0.5), pct(0.95),
                ms.back());
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    vt::initScreenTestClient();

    std::vector<double> primeira, repetida;
    vt::TestCompany ultima;
    for (int i = 0; i <= runs; ++i) {
        vt::TestCompany c = semear();
        entrar(c);
        const double p = chamar(c);
        if (i > 0) // the first is the warm-up
            primeira.push_back(p);
        ultima = c;
    }
    // The repeated call on the last company, as often as the runs.
    chamar(ultima);
    for (int i = 0; i < runs; ++i)
        repetida.push_back(chamar(ultima));
    std::printf(
        "contratos=1000 visitas=%s cobrancas=%s\n",
        vt::sqlValue("select count(*)::text from public.agendamentos a join public.contratos c"
                     " on c.id = a.contrato_id where c.empresa_id = $1",
                     {ultima.id})
            .c_str(),
        vt::sqlValue("select count(*)::text from public.contas_receber where empresa_id = $1", {ultima.id}).c_str());
    relatorio("primeira processamento", primeira);
    relatorio("repetida", repetida);

    // The screen of the last company: from the load's start until the cards are laid out and painted.
    TutorialService::complete(QStringLiteral("contratos_recorrentes"));
    ContratosPage page;
    page.resize(1000, 700);
    {
        QSignalSpy pronto(&page, &ContratosPage::carregamentoConcluido);
        page.show();
        vt::waitUntil([&] { return pronto.count() > 0; }, "primeira carga");
    }
    std::vector<double> tela;
    for (int i = 0; i <= runs; ++i) {
        QSignalSpy pronto(&page, &ContratosPage::carregamentoConcluido);
        QElapsedTimer relogio;
        relogio.start();
        page.carregarTudo();
        vt::waitUntil([&] { return pronto.count() > 0; }, "carga");
        page.repaint();
        QCoreApplication::processEvents();
        if (i > 0)
            tela.push_back(relogio.nsecsElapsed() / 1e6);
    }
    relatorio("tela ate os cartoes", tela);
    return 0;
}
