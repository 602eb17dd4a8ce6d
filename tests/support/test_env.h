#pragma once

#include <string>

namespace vt {

// The running test backend, as the fixture wrote it to the file named by VANTIRO_TEST_ENV.
struct TestEnv
{
    std::string url; // https://localhost:<port>
    std::string host = "localhost";
    int port = 0;
    std::string anonKey;
    std::string serviceKey;
    std::string jwtSecret;
    std::string caFile;
    std::string dataDir;
    std::string superuserConninfo; // for fixtures that must reach the database directly

    static const TestEnv& get();
};

} // namespace vt
