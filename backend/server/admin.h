#pragma once

#include "config.h"

#include <string>
#include <vector>

namespace vb {

// The anonymous and service keys: long-lived JWTs signed with the server's secret, stable for a given secret.
std::string anonKey(const std::string& secret);
std::string serviceKey(const std::string& secret);

// `create-company`: a company with its administrator; the password comes from a prompt or a file.
int createCompany(const Config& cfg, const std::vector<std::string>& args);

} // namespace vb
