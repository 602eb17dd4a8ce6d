// Precompiled for the test programs that talk to the test backend without Qt: gtest, the HTTPS client and JSON,
// which every one of them parses before its own lines.
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "company_factory.h"
#include "http_client.h"
#include "test_env.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>
