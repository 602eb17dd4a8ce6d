// Scheduled jobs on the local cluster: pg_cron runs here, the migrations' jobs are scheduled by name, and the
// edge-function calls jobs queue are sent by the server, as pg_net sends them on a hosted project.
#include "company_factory.h"
#include "config.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using nlohmann::json;

namespace {

std::string tag()
{
    return vb::randomHex(5);
}

TEST(ScheduledJobs, PgCronRunsInTheClusterAndTheMigrationsScheduleTheirJobs)
{
    EXPECT_EQ(vt::sqlAsSuperuser("select count(*)::text as n from pg_stat_activity"
                                 " where backend_type = 'pg_cron launcher'")[0]["n"],
              "1");
    const json jobs = vt::sqlAsSuperuser("select jobname, schedule, command, database, active::text from cron.job"
                                         " where jobname in ('enviar-fila-http', 'limpar-fila-http') order by jobname");
    EXPECT_EQ(jobs, json::parse(R"J([
        {"jobname":"enviar-fila-http","schedule":"* * * * *","command":"select jobs.enviar_fila_http()",
         "database":"vantiro","active":"true"},
        {"jobname":"limpar-fila-http","schedule":"17 6 * * *","command":"select jobs.limpar_fila_http()",
         "database":"vantiro","active":"true"}])J"));
}

// The every-minute job has run by the scheduler, in the cluster's own workers.
TEST(ScheduledJobs, TheSchedulerRunsTheJobs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(150);
    json runs;
    while (std::chrono::steady_clock::now() < deadline) {
        runs = vt::sqlAsSuperuser("select d.status, d.return_message from cron.job_run_details d"
                                  " join cron.job j on j.jobid = d.jobid"
                                  " where j.jobname = 'enviar-fila-http' and d.status in ('succeeded', 'failed')"
                                  " order by d.runid desc limit 1");
        if (!runs.empty())
            break;
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    ASSERT_EQ(runs.size(), 1u) << "the job never ran";
    EXPECT_EQ(runs[0]["status"], "succeeded") << runs.dump();
}

// The cleaning job, called as pg_cron calls it: finished calls older than 30 days go, the rest stay.
TEST(ScheduledJobs, CleaningForgetsOnlyOldFinishedCalls)
{
    const std::string funcao = "teste-limpeza-" + tag();
    const json ids =
        vt::sqlAsSuperuser("insert into jobs.http_queue (funcao, criado_em, concluido_em) values"
                           " ($1, now() - interval '40 days', now() - interval '31 days'),"
                           " ($1, now() - interval '2 days', now() - interval '1 day'),"
                           " ($1, now() - interval '40 days', null)"
                           " returning id::text, (concluido_em < now() - interval '30 days')::text as velha",
                           {funcao});
    ASSERT_EQ(ids.size(), 3u);
    EXPECT_GE(std::stoi(vt::sqlAsSuperuser("select jobs.limpar_fila_http()::text as n")[0]["n"].get<std::string>()), 1);
    const json left =
        vt::sqlAsSuperuser("select id::text from jobs.http_queue where funcao = $1 order by id", {funcao});
    EXPECT_EQ(left, json::array({{{"id", ids[1]["id"]}}, {{"id", ids[2]["id"]}}}));
}

json waitUntilDone(const std::string& id)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    json row;
    while (std::chrono::steady_clock::now() < deadline) {
        row = vt::sqlAsSuperuser("select concluido_em is not null as pronta, status_http::text, resposta, erro,"
                                 " tentativas::text from jobs.http_queue where id = $1::bigint",
                                 {id})[0];
        if (row["pronta"] == "t" || row["pronta"] == "true")
            return row;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return row;
}

// A job's call to an edge function leaves through the gateway with the service key: an open function does its
// work, a protected one is reached (its own answer, not the gateway's refusal).
TEST(ScheduledJobs, TheServerSendsQueuedCallsToEdgeFunctions)
{
    const std::string email = "fila-" + tag() + "@teste.local";
    // Locally there is no pg_net: the hosted sender leaves the queue to the server.
    EXPECT_EQ(vt::sqlAsSuperuser("select jobs.enviar_fila_http()::text as n")[0]["n"], "0");
    const std::string aberta = vt::sqlAsSuperuser(
        "select jobs.chamar_funcao('solicitar-senha-funcionario', jsonb_build_object('email', $1::text))::text as id",
        {email})[0]["id"];
    const std::string protegida = vt::sqlAsSuperuser("select jobs.chamar_funcao('whoami')::text as id")[0]["id"];

    const json feita = waitUntilDone(aberta);
    EXPECT_EQ(feita["status_http"], "200") << feita.dump();
    EXPECT_EQ(feita["tentativas"], "1");
    EXPECT_EQ(
        vt::sqlAsSuperuser("select count(*)::text as n from public.solicitacoes_senha_funcionario where email = $1",
                           {email})[0]["n"],
        "1");

    const json recusada = waitUntilDone(protegida);
    EXPECT_EQ(recusada["status_http"], "401") << recusada.dump();
    EXPECT_NE(recusada["resposta"].get<std::string>().find("Sessão inválida"), std::string::npos) << recusada.dump();
    // A refusal by the function itself is final: no retry.
    EXPECT_EQ(recusada["tentativas"], "1");
}

TEST(ScheduledJobs, TheDatabaseRunsInUtcAndBusinessDatesInTheCompanysZone)
{
    const json r =
        vt::sqlAsSuperuser("select current_setting('TimeZone') as tz,"
                           " (public.hoje_local() = (now() at time zone 'America/Sao_Paulo')::date)::text as hoje");
    EXPECT_EQ(r[0]["tz"], "UTC");
    EXPECT_EQ(r[0]["hoje"], "true");
}

} // namespace
