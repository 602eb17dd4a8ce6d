// Client overhead: a 500-row select through sb::QueryBuilder against the same request made with a bare
// QNetworkAccessManager and QJsonDocument. Needs a running backend:
//   VANTIRO_TEST_ENV=<build>/test-backend/backend.env client_bench [iterations]
#include "backend/supabase_client.h"
#include "platform/app_paths.h"
#include "platform/secure_store.h"
#include "test_env.h"

#include <QCoreApplication>
#include <QCoro/QCoroNetworkReply>
#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QUuid>
#include <libpq-fe.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

void sql(PGconn* pg, const std::string& s)
{
    PGresult* r = PQexec(pg, s.c_str());
    const auto st = PQresultStatus(r);
    if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) {
        std::fprintf(stderr, "%s\n", PQresultErrorMessage(r));
        std::exit(1);
    }
    PQclear(r);
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

QCoro::Task<int> viaClient(sb::SupabaseClient& client, QString table)
{
    const QJsonArray rows = co_await client.from(table).select().order(QStringLiteral("id"), true).execute();
    co_return int(rows.size());
}

QCoro::Task<int> viaPlain(QNetworkAccessManager& nam, QNetworkRequest req)
{
    std::unique_ptr<QNetworkReply> reply(nam.get(req));
    co_await qCoro(reply.get()).waitForFinished();
    const QJsonArray rows = QJsonDocument::fromJson(reply->readAll()).array();
    co_return int(rows.size());
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int iterations = argc > 1 ? std::atoi(argv[1]) : 200;
    const auto& env = vt::TestEnv::get();

    const std::string table = "bench_" + QUuid::createUuid().toString(QUuid::Id128).left(10).toStdString();
    PGconn* pg = PQconnectdb(env.superuserConninfo.c_str());
    sql(pg, "create table public." + table +
                " (id int primary key, nome text, email text, cidade text, valor numeric(12,2), "
                "criado_em timestamptz default now(), ativo boolean default true)");
    sql(pg, "insert into public." + table +
                " (id, nome, email, cidade, valor) select g, 'CLIENTE ' || g, 'c' || g || "
                "'@exemplo.com.br', 'SÃO PAULO', g * 1.5 from generate_series(1, 500) g");
    sql(pg, "grant select on public." + table + " to anon");
    sql(pg, "notify pgrst, 'reload schema'");

    QTemporaryDir root;
    AppPaths::setRootForTests(root.path());
    SecureStore::setInstanceForTests(std::make_unique<MemorySecureStore>());
    sb::ClientOptions opts;
    opts.url = QString::fromStdString(env.url);
    opts.anonKey = QString::fromStdString(env.anonKey);
    opts.caFile = QString::fromStdString(env.caFile);
    auto& client = sb::SupabaseClient::initialize(opts);
    const QString qtable = QString::fromStdString(table);

    QNetworkAccessManager nam;
    QNetworkRequest plain(QUrl(opts.url + "/rest/v1/" + qtable + "?select=*&order=id.asc"));
    auto ssl = QSslConfiguration::defaultConfiguration();
    ssl.addCaCertificates(QSslCertificate::fromPath(opts.caFile));
    plain.setSslConfiguration(ssl);
    plain.setRawHeader("apikey", opts.anonKey.toUtf8());
    plain.setRawHeader("Authorization", "Bearer " + opts.anonKey.toUtf8());
    plain.setRawHeader("Accept", "application/json");

    // Warm both connections (TLS handshake, backend schema cache) before timing.
    for (int i = 0; i < 10; ++i) {
        if (QCoro::waitFor(viaClient(client, qtable)) != 500 || QCoro::waitFor(viaPlain(nam, plain)) != 500) {
            std::fprintf(stderr, "unexpected row count\n");
            return 1;
        }
    }
    std::vector<double> clientMs, plainMs;
    QElapsedTimer t;
    for (int i = 0; i < iterations; ++i) { // interleaved so drift hits both sides alike
        t.start();
        QCoro::waitFor(viaClient(client, qtable));
        clientMs.push_back(t.nsecsElapsed() / 1e6);
        t.start();
        QCoro::waitFor(viaPlain(nam, plain));
        plainMs.push_back(t.nsecsElapsed() / 1e6);
    }
    sql(pg, "drop table public." + table);
    PQfinish(pg);

    const double c = median(clientMs), p = median(plainMs);
    std::printf("500-row select, %d iterations (median)\n", iterations);
    std::printf("  sb::QueryBuilder        %8.3f ms\n", c);
    std::printf("  bare QNetworkAccessManager %5.3f ms\n", p);
    std::printf("  client overhead         %+7.1f %%  (goal < 10 %%)\n", (c - p) / p * 100.0);
    return 0;
}
