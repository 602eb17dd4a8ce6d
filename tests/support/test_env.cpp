/*
 * Loads the fixture's KEY=value file on first use and gives every caller the same read-only
 * settings; an unreadable file or an absent required key throws.
 */
#include "test_env.h"

#include <cstdlib>
#include <fstream>
#include <map>
#include <stdexcept>

namespace vt {

const TestEnv& TestEnv::get()
{
    // If the lambda throws, the static stays uninitialised and the next call reads the file again.
    static const TestEnv env = [] {
        const char* path = std::getenv("VANTIRO_TEST_ENV");
        if (!path || !*path)
            throw std::runtime_error("VANTIRO_TEST_ENV is not set: run the tests through ctest");
        std::ifstream in(path);
        if (!in)
            throw std::runtime_error(std::string("cannot read ") + path + ": did the backend fixture start?");
        std::map<std::string, std::string> kv;
        std::string line;
        while (std::getline(in, line)) {
            // Only the first '=' splits, so "SUPERUSER_CONNINFO=host=x port=5" keeps "host=x
            // port=5" whole; a repeated key takes its last value.
            const auto eq = line.find('=');
            if (eq != std::string::npos)
                kv[line.substr(0, eq)] = line.substr(eq + 1);
        }
        TestEnv e;
        e.port = std::stoi(kv.at("PORT"));
        e.url = "https://localhost:" + kv.at("PORT");
        e.anonKey = kv.at("SUPABASE_ANON_KEY");
        e.serviceKey = kv.at("SUPABASE_SERVICE_ROLE_KEY");
        e.jwtSecret = kv.at("JWT_SECRET");
        e.caFile = kv.at("SUPABASE_CA_FILE");
        e.dataDir = kv.at("DATA_DIR");
        e.superuserConninfo = kv.at("SUPERUSER_CONNINFO");
        // Optional, unlike the at() keys above: without it the field stays empty.
        if (const auto it = kv.find("FAKE_SERVICES_URL"); it != kv.end())
            e.fakeServicesUrl = it->second;
        return e;
    }();
    return env;
}

} // namespace vt
