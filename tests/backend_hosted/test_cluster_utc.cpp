// A cluster made on a machine set to Brasília time still runs in UTC, as the hosted database does.
#include "cluster.h"
#include "functions_host.h"
#include "pg.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace fs = std::filesystem;

namespace {

TEST(ClusterTimeZone, IsUtcWhateverTheMachinesZone)
{
    ::setenv("TZ", "America/Sao_Paulo", 1);
    ::tzset();
    vb::Config cfg;
    cfg.dataDir = fs::temp_directory_path() / ("vantiro-utc-" + vb::randomHex(6));
    cfg.dbPort = vb::freeLoopbackPort();
    ASSERT_EQ(vb::dbInit(cfg), 0);
    // A port found free may be taken by another test before the server binds it: then another is tried.
    int started = -1;
    for (int i = 0; i < 5 && started != 0; ++i) {
        if (i > 0)
            cfg.dbPort = vb::freeLoopbackPort();
        started = vb::dbStart(cfg);
    }
    ASSERT_EQ(started, 0);
    {
        vb::PgConn db("host=127.0.0.1 port=" + std::to_string(cfg.dbPort) + " dbname=postgres user=postgres password=" +
                      vb::readOrCreateSecret(cfg, "pg_superuser_password"));
        EXPECT_EQ(std::string(db.exec("select current_setting('TimeZone')").get(0, 0)), "UTC");
        EXPECT_EQ(std::string(db.exec("select (localtimestamp = (now() at time zone 'UTC'))::text").get(0, 0)), "true");
    }
    vb::dbStop(cfg);
    std::error_code ec;
    fs::remove_all(cfg.dataDir, ec);
}

} // namespace
