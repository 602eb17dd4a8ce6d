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
    std::string fakeServicesUrl;   // loopback address provider and e-mail relay the functions are pointed at

    static const TestEnv& get();
};

// Base URL of the fixture's fake outside services (tests/harness/fake_services.py).
inline const std::string& fakeServicesUrl()
{
    return TestEnv::get().fakeServicesUrl;
}

} // namespace vt
