// The choice of one file's tests: gtest's filter patterns as gtest reads them. What the whole program answers
// for a choice of no test is checked from outside by tests/scripts/test_runner_exit.py.
#include "tests_of_file.h"

#include <gtest/gtest.h>

#include <string_view>

namespace {

struct Caso
{
    std::string_view filter;
    std::string_view name;
    bool matches;
};

TEST(TestsOfFile, FilterMatchesAsGtestReadsIt)
{
    const Caso casos[] = {
        {"*", "Suite.Test", true},
        {"", "Suite.Test", true},
        {"Suite.*", "Suite.Test", true},
        {"Suite.*", "Outra.Test", false},
        {"Suite.Tes?", "Suite.Test", true},
        {"Suite.Tes?", "Suite.Tests", false},
        {"*.Test", "Suite.Test", true},
        {"Outra.*:Suite.Test", "Suite.Test", true},
        {"-Suite.*", "Suite.Test", false},
        {"-Suite.*", "Outra.Test", true},
        {"*-Suite.Test:Outra.*", "Outra.Test", false},
        {"Suite.*-Suite.Other", "Suite.Test", true},
        {"Suite.*-*.Test", "Suite.Test", false},
    };
    for (const Caso& c : casos)
        EXPECT_EQ(vt::detail::filterMatches(c.filter, c.name), c.matches) << c.filter << " / " << c.name;
}

TEST(TestsOfFile, BaseNameIsTheFileOfAPath)
{
    EXPECT_EQ(vt::detail::baseName("/src/tests/core/test_csv.cpp"), "test_csv.cpp");
    EXPECT_EQ(vt::detail::baseName("test_csv.cpp"), "test_csv.cpp");
}

} // namespace
