#include "admin.h"
#include "jwt.h"

#include <iostream>

namespace vb {
namespace {

std::string key(const std::string& role, const std::string& secret)
{
    // Fixed issue and expiry times keep the keys the same across restarts.
    return signJwt({{"iss", "vantiro-backend"}, {"role", role}, {"iat", 1765000000}, {"exp", 2080000000}}, secret);
}

} // namespace

std::string anonKey(const std::string& secret) { return key("anon", secret); }
std::string serviceKey(const std::string& secret) { return key("service_role", secret); }

int createCompany(const Config&, const std::vector<std::string>&)
{
    std::cerr << "create-company is not available yet\n";
    return 1;
}

} // namespace vb
