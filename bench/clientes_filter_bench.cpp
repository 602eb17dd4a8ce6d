// The customers list: one search keystroke over 10,000 customers (filter, model and redraw of the visible
// lines), typing 8 characters of a name and then 8 phone digits, and erasing them; goal p99 <= 16 ms. With a
// running backend it also times the screen's cold load of 10,000 rows (goal <= 300 ms).
// Usage: QT_QPA_PLATFORM=offscreen [VANTIRO_TEST_ENV=<build>/test-backend/backend.env] clientes_filter_bench [rounds]
#include "bench_stats.h"
#include "clientes/clientes_lista.h"
#include "clientes/clientes_page.h"
#include "clientes/core/cliente_filtro.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QListView>

#include <ctime>

#include <algorithm>
#include <cstdio>
#include <vector>

#ifdef CLIENTES_BENCH_BACKEND
#include "backend/supabase_client.h"
#include "company_factory.h"
#include "core/auth_service.h"
#include "platform/app_paths.h"
#include "platform/secure_store.h"
#include "test_env.h"

#include <QCoro/QCoroSignal>
#include <QTemporaryDir>
#include <QTest>
#endif

namespace {

const char* const kNomes[] = {"JOÃO",      "MARIA",  "JOSÉ",  "ANA",   "ANTÔNIO",
                              "FRANCISCA", "CARLOS", "PAULA", "LUCAS", "BEATRIZ"};
const char* const kSobrenomes[] = {"SILVA", "SANTOS", "OLIVEIRA", "SOUZA", "LIMA", "PEREIRA", "CONCEIÇÃO", "ARAÚJO"};

QJsonArray gerar()
{
    QJsonArray out;
    for (int i = 0; i < 10000; ++i) {
        QJsonObject c;
        c.insert(QStringLiteral("id"), QStringLiteral("c%1").arg(i));
        c.insert(QStringLiteral("nome"),
                 QStringLiteral("%1 %2 %3")
                     .arg(QString::fromUtf8(kNomes[i % 10]), QString::fromUtf8(kSobrenomes[(i / 10) % 8]))
                     .arg(i));
        c.insert(QStringLiteral("telefone"),
                 QStringLiteral("(11) 9%1-%2").arg(1000 + i % 9000).arg(1000 + (i * 7) % 9000));
        c.insert(QStringLiteral("telefone2"),
                 i % 3 ? QJsonValue() : QJsonValue(QStringLiteral("3344-%1").arg(i % 10000)));
        c.insert(QStringLiteral("cpf_cnpj"), QStringLiteral("%1.456.789-00").arg(100 + i % 900));
        c.insert(QStringLiteral("logradouro"), QStringLiteral("RUA DAS FLORES"));
        c.insert(QStringLiteral("numero"), QString::number(i % 500));
        c.insert(QStringLiteral("bairro"), QStringLiteral("CENTRO"));
        c.insert(QStringLiteral("cidade"), QStringLiteral("SÃO PAULO"));
        c.insert(QStringLiteral("uf"), QStringLiteral("SP"));
        c.insert(QStringLiteral("ativo"), true);
        out.append(c);
    }
    return out;
}

#ifdef CLIENTES_BENCH_BACKEND
// Construction to the first paint of the loaded list, as a user who opens the module would wait.
void cargaFria()
{
    static QTemporaryDir root;
    AppPaths::setRootForTests(root.path());
    SecureStore::setInstanceForTests(std::make_unique<MemorySecureStore>());
    const auto& env = vt::TestEnv::get();
    sb::ClientOptions o;
    o.url = QString::fromStdString(env.url);
    o.anonKey = QString::fromStdString(env.anonKey);
    o.caFile = QString::fromStdString(env.caFile);
    sb::SupabaseClient::initialize(o);
    const vt::TestCompany c = vt::createCompany();
    vt::sqlAsSuperuser("insert into clientes (empresa_id, nome, telefone, cidade) select $1, 'CLIENTE ' || "
                       "lpad(i::text, 5, '0'), '(11) 9' || lpad(i::text, 4, '0') || '-0000', 'SÃO PAULO' "
                       "from generate_series(1, 10000) i",
                       {c.id});
    auto& auth = sb::SupabaseClient::instance().auth();
    bool pronto = false;
    // Named: a temporary would be gone when the body resumes after its first co_await.
    auto entrar = [&]() -> QCoro::Task<void> {
        co_await auth.signInWithPassword(QString::fromStdString(c.admin.email),
                                         QString::fromStdString(c.admin.password));
        co_await AuthService().getEmpresaIdUsuarioLogado(); // the identity is cached by the shell before any module
        pronto = true;
    };
    auto entrando = entrar();
    (void)QTest::qWaitFor([&] { return pronto; }, 60000);
    std::vector<double> ms;
    for (int r = 0; r < 5; ++r) {
        QElapsedTimer t;
        t.start();
        ClientesPage page;
        bool carregou = false;
        QObject::connect(&page, &ClientesPage::carregamentoConcluido, [&] { carregou = true; });
        page.resize(1000, 700);
        page.show();
        (void)QTest::qWaitFor([&] { return carregou; }, 60000);
        page.lista()->viewport()->repaint();
        ms.push_back(t.nsecsElapsed() / 1e6);
        if (page.totalClientes() != 10000)
            std::printf("unexpected row count %d\n", page.totalClientes());
    }
    std::sort(ms.begin(), ms.end());
    std::printf("cold load of 10000 rows: median=%.1f ms  min=%.1f ms  max=%.1f ms\n", ms[ms.size() / 2], ms.front(),
                ms.back());
}
#endif

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const int rodadas = argc > 1 ? std::max(1, atoi(argv[1])) : 20;
    const QJsonArray rows = gerar();
    ClienteFiltro filtro;
    QElapsedTimer carga;
    carga.start();
    filtro.setClientes(rows);
    std::printf("texts prepared in %.1f ms (once per load)\n", carga.nsecsElapsed() / 1e6);

    ClientesListaModel model;
    QListView lista;
    lista.setModel(&model);
    lista.setItemDelegate(new ClientesDelegate(&lista));
    lista.setUniformItemSizes(true);
    lista.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    lista.resize(1000, 700);
    lista.show();
    model.setFiltro(&filtro, filtro.filtrar(QString()));
    app.processEvents();

    const QStringList textos = {QStringLiteral("maria sa"), QStringLiteral("91234100")};
    std::vector<double> ms;
    std::vector<double> cpu;
    for (int r = 0; r < rodadas; ++r) {
        for (const QString& t : textos) {
            for (const QString& busca : digitarEApagar(t)) {
                QElapsedTimer tempo;
                const double c0 = cpuMs();
                tempo.start();
                model.setFiltro(&filtro, filtro.filtrar(busca));
                lista.doItemsLayout(); // what the next paint would do first
                lista.viewport()->repaint();
                ms.push_back(tempo.nsecsElapsed() / 1e6);
                cpu.push_back(cpuMs() - c0);
            }
        }
    }
    relatorio("wall", ms);
    relatorio("cpu", cpu);
#ifdef CLIENTES_BENCH_BACKEND
    if (qEnvironmentVariableIsSet("VANTIRO_TEST_ENV"))
        cargaFria();
    else
        std::printf("cold load: set VANTIRO_TEST_ENV to a running test backend's backend.env\n");
#endif
    return 0;
}
