// Precompiled for the Qt test programs that also reach the test backend: pch_test.h, and the HTTPS client and JSON
// of the backend's test helpers.
#pragma once

#include "pch_test.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "company_factory.h"
#include "http_client.h"
#include "test_env.h"
