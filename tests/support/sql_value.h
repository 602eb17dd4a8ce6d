#pragma once

#include "company_factory.h"

#include <string>
#include <vector>

namespace vt {

// What a one-column query run as the superuser gives, as text; empty when it gives no row or null.
inline std::string sqlValue(const std::string& sql, const std::vector<std::string>& params = {})
{
    const nlohmann::json rows = sqlAsSuperuser(sql, params);
    if (rows.empty() || rows.at(0).begin() == rows.at(0).end() || rows.at(0).begin()->is_null())
        return {};
    return rows.at(0).begin()->get<std::string>();
}

} // namespace vt
