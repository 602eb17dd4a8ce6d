#pragma once

#include "pg.h"
#include "rest_query.h"
#include "schema_cache.h"

#include <optional>
#include <string>
#include <vector>

namespace vb {

// One statement per request. Every statement returns a single row:
//   total (bigint, null unless counted), page (rows returned), body (JSON text), inserted (upserts only).
struct SqlStatement
{
    std::string sql;
    Params params;
};

struct ReadPlan
{
    std::string table;
    ApiQuery query;
    bool count = false;
    long long offset = 0;
    std::optional<long long> limit;
};

struct WritePlan
{
    enum class Kind { Insert, Update, Delete };
    Kind kind = Kind::Insert;
    std::string table;
    ApiQuery query;
    std::string body;                 // insert: a JSON array of objects; update: a JSON object
    std::vector<std::string> columns; // the payload's keys
    bool upsert = false;
    bool representation = false;
};

struct RpcPlan
{
    const FunctionInfo* function = nullptr;
    ApiQuery query;
    std::string body;                 // JSON object with the named arguments
    std::vector<std::string> argKeys; // which parameters the body gives
    bool wholeBody = false;           // a single unnamed json/jsonb parameter takes the body
    bool count = false;
    long long offset = 0;
    std::optional<long long> limit;
};

// Identifiers are checked against the cache (RestError when unknown) and quoted; values are bound.
// The table of a request, or the 404 PostgREST answers for a name the schema cache does not know.
const TableInfo& requireTable(const SchemaCache& cache, const std::string& name);

SqlStatement buildRead(const SchemaCache& cache, const ReadPlan& plan);
SqlStatement buildWrite(const SchemaCache& cache, const WritePlan& plan);
SqlStatement buildRpc(const SchemaCache& cache, const RpcPlan& plan);

} // namespace vb
