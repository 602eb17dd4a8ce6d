#pragma once

#include <nlohmann/json.hpp>

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace vb {

// A request the REST endpoint refuses before reaching the database, in PostgREST's error shape.
class RestError : public std::runtime_error
{
public:
    RestError(int status, std::string code, std::string message, nlohmann::json details = nullptr,
              nlohmann::json hint = nullptr)
        : std::runtime_error(message), status(status), code(std::move(code)), message(std::move(message)),
          details(std::move(details)), hint(std::move(hint))
    {
    }
    int status;
    std::string code;
    std::string message;
    nlohmann::json details;
    nlohmann::json hint;
    nlohmann::json body() const { return {{"code", code}, {"message", message}, {"details", details}, {"hint", hint}}; }
};

struct SelectItem
{
    enum class Kind { Star, Column, Embed };
    Kind kind = Kind::Column;
    std::string name;  // column, or the embedded table (or foreign key column)
    std::string alias; // empty: the name
    std::string hint;  // embed: foreign key or column after '!'
    bool inner = false;
    std::vector<SelectItem> children;

    const std::string& outputName() const { return alias.empty() ? name : alias; }
};

struct FilterNode
{
    enum class Type { Leaf, And, Or };
    Type type = Type::Leaf;
    bool negate = false;
    // Leaf
    std::string column;
    std::string op;                // eq neq gt gte lt lte like ilike is in
    std::string value;             // eq..ilike, is
    std::vector<std::string> list; // in
    // And / Or
    std::vector<FilterNode> children;
};

struct OrderTerm
{
    std::string column;
    bool desc = false;
    std::optional<bool> nullsFirst;
};

// Filters, order and paging of one level: the root (empty path) or an embedded resource.
struct LevelOptions
{
    std::vector<FilterNode> filters; // AND-ed
    std::vector<OrderTerm> order;
    std::optional<long long> limit;
    std::optional<long long> offset;
};

using EmbedPath = std::vector<std::string>;

struct ApiQuery
{
    std::vector<SelectItem> select; // empty: '*'
    bool selectGiven = false;
    std::map<EmbedPath, LevelOptions> levels;
    std::vector<std::string> onConflict;

    const LevelOptions& level(const EmbedPath& path) const;
};

// Deepest embedding a select may ask for, and deepest and/or nesting of a logic tree.
constexpr int kMaxEmbedDepth = 8;
constexpr int kMaxLogicDepth = 16;

// Parsers for PostgREST's query syntax; all throw RestError (400 PGRST100) on bad input.
std::vector<SelectItem> parseSelect(const std::string& text);
FilterNode parseFilter(const std::string& column, const std::string& text);
FilterNode parseLogic(bool isOr, bool negate, const std::string& text);
std::vector<OrderTerm> parseOrder(const std::string& text);
// Query-string pairs in order (already percent-decoded).
ApiQuery parseQuery(const std::vector<std::pair<std::string, std::string>>& params);

} // namespace vb
