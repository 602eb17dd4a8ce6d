// Offline queue throughput: queues service-order saves of about 5 kB while offline, then synchronises them
// against the running backend and splits the time into encryption, SQLite and backend calls, then reports the
// copy of the database log that the run leaves to a background thread.
//   VANTIRO_TEST_ENV=<build>/test-backend/backend.env offline_sync_bench [operations]
#include "backend/supabase_client.h"
#include "company_factory.h"
#include "core/offline_service.h"
#include "document_offline_handlers.h"
#include "platform/app_paths.h"
#include "platform/connectivity.h"
#include "platform/secure_store.h"
#include "test_env.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <cstdio>
#include <exception>

namespace {

// Runs a coroutine to its end from ordinary code by turning an event loop meanwhile, and passes
// its exception on to the caller.
template <typename T> void run(QCoro::Task<T>&& task)
{
    QEventLoop loop;
    std::exception_ptr error;
    bool done = false;
    // The exception is caught inside the coroutine and kept, so that the loop is left in either
    // case and the error can be rethrown outside it.
    auto runner = [&]() -> QCoro::Task<void> {
        try {
            co_await std::move(task);
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
        loop.quit();
    };
    auto running = runner();
    // The runner starts at once and may finish without ever suspending. Its quit() then came
    // before the loop ran and had no effect, so entering the loop now would wait forever.
    if (!done)
        loop.exec();
    if (error)
        std::rethrow_exception(error);
}

// The company's rows a valid order points at.
struct Catalogo
{
    // Ids as text. `tecnico` holds the administrator's empresaUsuarioId, as the bench creates no
    // separate technician.
    QString empresa, cliente, tecnico, servico;
};

// A service-order save of about 5 kB, as the order form queues it.
QJsonObject payload(const Catalogo& k, const QString& op, int i)
{
    // A new id for each order, repeated in its service lines so that they refer to the document.
    const QString id = OfflineService::createLocalUuid();
    QJsonArray servicos;
    for (int s = 0; s < 12; ++s)
        servicos.append(
            QJsonObject{{QStringLiteral("empresa_id"), k.empresa},
                        {QStringLiteral("ordem_servico_id"), id},
                        {QStringLiteral("servico_id"), k.servico},
                        {QStringLiteral("descricao"), QStringLiteral("MANUTENCAO PREVENTIVA DO EQUIPAMENTO %1").arg(s)},
                        {QStringLiteral("quantidade"), 1},
                        {QStringLiteral("valor_unitario"), 150.25 + s},
                        {QStringLiteral("valor_total"), 150.25 + s},
                        {QStringLiteral("observacao"), QString(80, QLatin1Char('x'))}});
    const QJsonObject documento{{QStringLiteral("empresa_id"), k.empresa},
                                {QStringLiteral("cliente_id"), k.cliente},
                                {QStringLiteral("tecnico_id"), k.tecnico},
                                {QStringLiteral("status"), QStringLiteral("ABERTA")},
                                {QStringLiteral("tipo_recebimento"), QStringLiteral("A_VISTA")},
                                {QStringLiteral("data_abertura"), QStringLiteral("2026-12-14")},
                                {QStringLiteral("equipamento"), QStringLiteral("SPLIT %1").arg(i)},
                                {QStringLiteral("defeito_relatado"), QString(400, QLatin1Char('d'))},
                                {QStringLiteral("desconto_percentual"), 0},
                                {QStringLiteral("desconto_valor"), 0},
                                {QStringLiteral("ativo"), true},
                                {QStringLiteral("id"), id},
                                {QStringLiteral("_offline_pending"), true},
                                {QStringLiteral("_offline_operation_id"), op}};
    // The operation's id stands here and in the document, and main() passes the same one to
    // enqueue().
    return QJsonObject{
        {QStringLiteral("operacao_id"), op},
        {QStringLiteral("documento"), documento},
        {QStringLiteral("servicos"), servicos},
        {QStringLiteral("produtos"), QJsonArray{}},
        {QStringLiteral("financeiro"), QJsonObject{{QStringLiteral("tipo"), QStringLiteral("A_VISTA")},
                                                   {QStringLiteral("parcelas"), 1},
                                                   {QStringLiteral("primeiro_vencimento"), QJsonValue::Null}}},
        {QStringLiteral("base_updated_at"), QJsonValue::Null}};
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 1000;
    try {
        // Declared first and so destroyed last: the folder is removed only after the store that
        // works in it is gone.
        QTemporaryDir root;
        // The root and the secure store are replaced before the offline store is created, so the
        // run stays off the user's own data.
        AppPaths::setRootForTests(root.path());
        SecureStore::setInstanceForTests(std::make_unique<MemorySecureStore>());
        const auto& env = vt::TestEnv::get();
        sb::ClientOptions o;
        o.url = QStringLiteral("https://localhost:%1").arg(env.port);
        o.anonKey = QString::fromStdString(env.anonKey);
        o.caFile = QString::fromStdString(env.caFile);
        auto& client = sb::SupabaseClient::initialize(o);
        const vt::TestCompany company = vt::createCompany();
        // The statement must take the company as $1 and return a text column named id; at() throws
        // if no row comes back.
        const auto insert = [&](const std::string& sql) {
            return QString::fromStdString(vt::sqlAsSuperuser(sql, {company.id}).at(0).at("id").get<std::string>());
        };
        const Catalogo catalogo{
            QString::fromStdString(company.id),
            insert(
                "insert into public.clientes (empresa_id, nome) values ($1, 'CLIENTE BENCH') returning id::text as id"),
            QString::fromStdString(company.admin.empresaUsuarioId),
            insert(
                "insert into public.servicos (empresa_id, nome) values ($1, 'MANUTENCAO') returning id::text as id")};
        // The orders are sent as this user, so the sign-in comes before the queue is built and
        // outside both timings.
        run(client.auth().signInWithPassword(QString::fromStdString(company.admin.email),
                                             QString::fromStdString(company.admin.password)));

        // Reports no network, so enqueue() only queues. It is declared before the store, which
        // holds its address, and therefore outlives it.
        FakeConnectivity net({QStringLiteral("none")});
        registerDocumentOfflineHandlers();
        auto store = OfflineService::createForTests(makeApplicationOfflineEnvironment(), &net);
        run(store->initialize());
        const QString empresa = QString::fromStdString(company.id);
        QElapsedTimer t;
        t.start();
        qint64 bytes = 0;
        for (int i = 0; i < count; ++i) {
            const QString op = OfflineService::createLocalUuid();
            const QJsonObject p = payload(catalogo, op, i);
            // Building the payload and measuring its size happen inside the timed loop, so the
            // queue's total is more than the sum of its listed parts.
            bytes += QJsonDocument(p).toJson(QJsonDocument::Compact).size();
            run(store->enqueue(p, empresa, QStringLiteral("SALVAR"), op, QStringLiteral("ORDEM_SERVICO")));
        }
        const qint64 queueNs = t.nsecsElapsed();
        // Copied before the reset below, which starts the counters afresh for the second phase.
        const auto queueTimes = store->timings();

        store->resetTimings();
        // The connectivity object still reports "none", so the store has to be told that the
        // server can be reached.
        store->markServerAvailable();
        t.restart();
        run(store->synchronizePending());
        const qint64 syncNs = t.nsecsElapsed();
        // Taken before the wait for the background work, so these parts belong to the span that
        // syncNs covers.
        const auto s = store->timings();
        // Operations left behind would make the throughput look better than it is, so the run
        // fails instead of printing figures.
        if (store->state().pendingCount != 0) {
            std::fprintf(stderr, "%d operations left: %s\n", store->state().pendingCount,
                         qPrintable(store->state().lastError));
            return 1;
        }
        // Asks the database itself, not the queue. The company was created by this run and each
        // operation carries a new order id, so the two counts must match exactly.
        const std::string stored =
            vt::sqlAsSuperuser("select count(*)::text as n from public.ordens_servico where empresa_id = $1",
                               {company.id})
                .at(0)
                .at("n")
                .get<std::string>();
        if (stored != std::to_string(count)) {
            std::fprintf(stderr, "%s orders stored for %d operations\n", stored.c_str(), count);
            return 1;
        }
        const double total = double(syncNs);
        // For example, 5,120,000 bytes over 1,000 operations print as 5.0 kB.
        std::printf("operations: %d, payload %.1f kB each\n", count, bytes / 1024.0 / count);
        // Times are in nanoseconds: divided by 1e9 they give seconds for the rate, by 1e6
        // milliseconds. 1,000 operations in 2e9 ns are 500 ops/s.
        std::printf("queue:       %.0f ops/s (encryption %.1f ms, json %.1f ms, sqlite %.1f ms, total %.1f ms)\n",
                    count / (queueNs / 1e9), queueTimes.crypto / 1e6, queueTimes.json / 1e6, queueTimes.database / 1e6,
                    queueNs / 1e6);
        std::printf("synchronise: %.0f ops/s, total %.1f ms\n", count / (syncNs / 1e9), syncNs / 1e6);
        // The shares are of the whole elapsed time, so what is not counted under any heading keeps
        // them from having to add up to 100.
        std::printf("  encryption %6.1f ms  %5.2f %%\n", s.crypto / 1e6, 100.0 * s.crypto / total);
        std::printf("  sqlite     %6.1f ms  %5.2f %%\n", s.database / 1e6, 100.0 * s.database / total);
        std::printf("  json       %6.1f ms  %5.2f %%\n", s.json / 1e6, 100.0 * s.json / total);
        std::printf("  http       %6.1f ms  %5.2f %%\n", s.backend / 1e6, 100.0 * s.backend / total);
        // The log copy runs on another thread; its time can be read only once that has finished.
        // It is not part of the synchronisation total.
        store->waitForHousekeeping();
        std::printf("  checkpoint %6.1f ms in the background after the run\n", store->timings().checkpoint / 1e6);
        // For example, 20 ms of encryption and 30 ms of SQLite in a run of 2,000 ms give 2.50 %,
        // within the goal.
        std::printf("  device side (encryption + sqlite): %.2f %% (goal < 5 %%); with json %.2f %%\n",
                    100.0 * (s.crypto + s.database) / total, 100.0 * (s.crypto + s.database + s.json) / total);
    } catch (const std::exception& e) {
        // Errors from the coroutines arrive here as well, since run() rethrows them.
        std::fprintf(stderr, "offline_sync_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
