// A program built from several test files (vantiro_test_program) runs one file's tests a process: ctest passes
// --tests-of=<file name>[,<file name>...], and only the tests written in those files run. Without it, every test of
// the program runs. Every test main ends in runTests(), which fails a run of no test case.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>

namespace vt {

namespace detail {

// gtest's filter patterns: '*' any run of characters, '?' one character.
inline bool globMatch(std::string_view pattern, std::string_view name)
{
    size_t p = 0, n = 0, star = std::string_view::npos, resume = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = n;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

inline bool anyMatch(std::string_view patterns, std::string_view name)
{
    while (true) {
        const size_t colon = patterns.find(':');
        if (globMatch(patterns.substr(0, colon), name))
            return true;
        if (colon == std::string_view::npos)
            return false;
        patterns.remove_prefix(colon + 1);
    }
}

// "positive[-negative]", each a ':'-separated list; an empty positive part means every test.
inline bool filterMatches(std::string_view filter, std::string_view name)
{
    const size_t dash = filter.find('-');
    const std::string_view positive = filter.substr(0, dash);
    if (!positive.empty() && !anyMatch(positive, name))
        return false;
    return dash == std::string_view::npos || !anyMatch(filter.substr(dash + 1), name);
}

inline std::string_view baseName(std::string_view path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

} // namespace detail

// Call after InitGoogleTest. Narrows gtest's filter to the tests of the files named by --tests-of=, keeping the
// filter already given. False (after saying why) when the program holds no test written in one of them, so that
// a misspelt or stale registration fails instead of passing with nothing run.
inline bool selectTestsOfFile(int argc, char** argv)
{
    constexpr std::string_view flag = "--tests-of=";
    std::string_view files;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg.substr(0, flag.size()) == flag)
            files = arg.substr(flag.size());
    }
    if (files.empty())
        return true;
    const std::string named(files);
    const std::string given = GTEST_FLAG_GET(filter);
    std::string chosen;
    const auto& unit = *::testing::UnitTest::GetInstance();
    while (!files.empty()) {
        const size_t comma = files.find(',');
        const std::string_view file = files.substr(0, comma);
        files = comma == std::string_view::npos ? std::string_view() : files.substr(comma + 1);
        int written = 0;
        for (int s = 0; s < unit.total_test_suite_count(); ++s) {
            const auto& suite = *unit.GetTestSuite(s);
            for (int t = 0; t < suite.total_test_count(); ++t) {
                const auto& info = *suite.GetTestInfo(t);
                if (detail::baseName(info.file()) != file)
                    continue;
                ++written;
                const std::string name = std::string(suite.name()) + "." + info.name();
                if (detail::filterMatches(given, name))
                    chosen += (chosen.empty() ? "" : ":") + name;
            }
        }
        if (written == 0) {
            std::fprintf(stderr, "No test of this program is written in %.*s.\n", int(file.size()), file.data());
            return false;
        }
    }
    // Nothing of the files passes the given filter: run nothing, and runTests() fails.
    if (chosen.empty())
        std::fprintf(stderr, "No test written in %s passes the filter \"%s\".\n", named.c_str(), given.c_str());
    GTEST_FLAG_SET(filter, chosen.empty() ? std::string("-*") : chosen);
    return true;
}

// RUN_ALL_TESTS(), but a run of no test case fails: gtest 1.12 passes when its filter selects nothing, which would
// let a stale registration or a broken choice of tests read as a pass.
inline int runTests()
{
    const int status = RUN_ALL_TESTS();
    if (GTEST_FLAG_GET(list_tests))
        return status;
    if (::testing::UnitTest::GetInstance()->test_to_run_count() == 0) {
        std::fprintf(stderr, "No test case ran: the filter \"%s\" selects none of this program's tests.\n",
                     GTEST_FLAG_GET(filter).c_str());
        return 1;
    }
    return status;
}

} // namespace vt
