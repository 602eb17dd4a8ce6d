/*
 * Turns a text file of key=value lines into a map, splitting at the first '=', so a value may
 * itself contain '='.
 */
#pragma once

#include <fstream>
#include <map>
#include <stdexcept>
#include <string>

// The key=value file a test fixture writes (tests/harness/backend_fixture.sh).
inline std::map<std::string, std::string> readFixtureEnv(const std::string& path)
{
    std::map<std::string, std::string> kv;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line))
        if (const auto eq = line.find('='); eq != std::string::npos)
            kv[line.substr(0, eq)] = line.substr(eq + 1);
    // A file that cannot be opened gives no lines and ends here too.
    if (kv.empty())
        throw std::runtime_error("cannot read " + path);
    return kv;
}
