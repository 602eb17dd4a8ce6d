// The local database keeps the memory a statement used for the next one instead of handing it back to the system
// and faulting it in again every time.
#include "pg.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

// Minor page faults of a process so far (field 10 of /proc/<pid>/stat).
long minorFaults(const std::string& pid)
{
    std::ifstream in("/proc/" + pid + "/stat");
    std::string line;
    std::getline(in, line);
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string field;
    for (int i = 3; i <= 10; ++i)
        fields >> field;
    return std::stol(field);
}

TEST(DatabaseMemory, RepeatedLargeResultsFaultNoNewPages)
{
    vb::PgConn db(vt::TestEnv::get().superuserConninfo);
    const std::string pid(db.exec("select pg_backend_pid()::text").get(0, 0));
    ASSERT_GT(minorFaults(pid), 0) << "the database runs on this machine";
    // Texts from 10 kB to 500 kB, as JSON lists of a few hundred to a few thousand rows are.
    for (const int rows : {2000, 10000, 50000, 100000}) {
        const std::string sql =
            "select length(string_agg(x::text, ',')) from generate_series(1, " + std::to_string(rows) + ") x";
        for (int i = 0; i < 5; ++i)
            db.exec(sql);
        const long before = minorFaults(pid);
        constexpr int kRuns = 40;
        for (int i = 0; i < kRuns; ++i)
            db.exec(sql);
        // Before the allocator's thresholds were fixed: 75 to 900 faults a statement, every statement.
        EXPECT_LT((minorFaults(pid) - before) / kRuns, 5) << rows << " rows";
    }
}

} // namespace
