/*
 * Turns decoded query-string pairs into an ApiQuery, the form from which rest_sql.cpp builds its
 * statements; no name is checked against a schema at this stage. parseQuery routes each pair by
 * its key: select goes to a recursive-descent parser, while order, paging, logic trees and column
 * filters are stored under the path of the embed they belong to. The list parsers share
 * splitTopLevel, which cuts at outer commas and leaves quotes in place, and unquote, which strips
 * them afterwards. Syntax that a parser refuses is thrown as a RestError, so no partly filled
 * result reaches the caller.
 */
#include "rest_query.h"
#include "text_util.h"

#include <algorithm>
#include <cctype>

namespace vb {

namespace {

RestError parseError(const std::string& what, const std::string& text, const std::string& detail)
{
    return RestError(400, "PGRST100", "failed to parse " + what + " (" + text + ")", detail);
}

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Splits on top-level commas, keeping parentheses and double-quoted strings whole.
std::vector<std::string> splitTopLevel(std::string_view s, bool& balanced)
{
    std::vector<std::string> out;
    std::string cur;
    int depth = 0;
    bool quoted = false;
    balanced = true;
    for (size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (quoted) {
            cur += c;
            if (c == '\\' && i + 1 < s.size())
                cur += s[++i];
            else if (c == '"')
                quoted = false;
            continue;
        }
        // A ')' with nothing open takes depth below zero, and balanced then stays false even if a
        // later '(' brings depth back to 0, as in ")(".
        if (c == '"')
            quoted = true;
        else if (c == '(')
            ++depth;
        else if (c == ')' && --depth < 0)
            balanced = false;
        if (c == ',' && depth == 0) {
            out.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (depth != 0 || quoted)
        balanced = false;
    // The last part has no comma after it, so it is added here. Empty text therefore yields one
    // empty part, not an empty list.
    out.push_back(cur);
    return out;
}

// "a\"b" -> a"b; anything else is returned as is.
std::optional<std::string> unquote(const std::string& s)
{
    if (s.size() < 2 || s.front() != '"' || s.back() != '"')
        return std::nullopt;
    std::string out;
    for (size_t i = 1; i + 1 < s.size(); ++i) {
        // The bound i + 2 keeps an escape from swallowing the closing quote: a backslash right
        // before it is kept as a character. A bare quote in the middle means this is not one
        // quoted string, so "a"b" gives nullopt.
        if (s[i] == '\\' && i + 2 < s.size())
            ++i;
        else if (s[i] == '"')
            return std::nullopt;
        out += s[i];
    }
    return out;
}

// Recursive descent over one select text: parseItems reads a comma list, parseItem one entry, and
// an entry with parentheses calls parseItems again for its children. They share m_pos, the next
// unread character. The text is held by reference and has to outlive the parser.
class SelectParser
{
public:
    explicit SelectParser(const std::string& text) : m_s(text) {}

    std::vector<SelectItem> parse()
    {
        auto items = parseItems();
        skipSpace();
        if (m_pos != m_s.size())
            fail("unexpected \"" + std::string(1, m_s[m_pos]) + "\"");
        return items;
    }

private:
    [[noreturn]] void fail(const std::string& detail) { throw parseError("select parameter", m_s, detail); }

    void skipSpace()
    {
        while (m_pos < m_s.size() && isSpace(m_s[m_pos]))
            ++m_pos;
    }

    // Skips spaces, then tests the next character without consuming it; after a match the caller
    // advances m_pos itself.
    bool peek(char c)
    {
        skipSpace();
        return m_pos < m_s.size() && m_s[m_pos] == c;
    }

    std::string name()
    {
        skipSpace();
        std::string out;
        if (m_pos < m_s.size() && m_s[m_pos] == '"') {
            ++m_pos;
            while (m_pos < m_s.size() && m_s[m_pos] != '"') {
                if (m_s[m_pos] == '\\' && m_pos + 1 < m_s.size())
                    ++m_pos;
                out += m_s[m_pos++];
            }
            if (m_pos >= m_s.size())
                fail("unclosed quote");
            ++m_pos;
            return out;
        }
        while (m_pos < m_s.size()) {
            const char c = m_s[m_pos];
            if (c == ',' || c == ':' || c == '(' || c == ')' || c == '!' || c == '"' || c == '.' || isSpace(c))
                break;
            out += c;
            ++m_pos;
        }
        if (out.empty())
            fail(m_pos < m_s.size() ? "unexpected \"" + std::string(1, m_s[m_pos]) + "\"" : "unexpected end of input");
        return out;
    }

    std::vector<SelectItem> parseItems()
    {
        std::vector<SelectItem> items;
        // ++m_pos is there to step over the comma; its value is never zero. An item must follow
        // each comma, so "a," fails in name().
        do {
            items.push_back(parseItem());
        } while (peek(',') && ++m_pos);
        return items;
    }

    SelectItem parseItem()
    {
        SelectItem item;
        if (peek('*')) {
            ++m_pos;
            item.kind = SelectItem::Kind::Star;
            return item;
        }
        item.name = name();
        // A colon shows that the first name was an alias: total:amount gives alias total and name
        // amount. Two colons in a row are a cast, as in amount::text.
        if (peek(':')) {
            ++m_pos;
            if (m_pos < m_s.size() && m_s[m_pos] == ':')
                fail("casts are not supported");
            item.alias = item.name;
            item.name = name();
        }
        std::vector<std::string> bangs;
        while (peek('!')) {
            ++m_pos;
            bangs.push_back(name());
        }
        if (peek('(')) {
            ++m_pos;
            item.kind = SelectItem::Kind::Embed;
            // These parts mean something only once '(' has been seen, so they were collected
            // first. orders!fk!inner(id) gives hint fk and inner true, in either order.
            for (const auto& b : bangs) {
                if (b == "inner")
                    item.inner = true;
                else if (b == "left")
                    item.inner = false;
                else if (item.hint.empty())
                    item.hint = b;
                else
                    fail("more than one hint for " + item.name);
            }
            // Each level is one recursion here and one lateral join in SQL: a hard cap keeps both small.
            if (++m_depth > kMaxEmbedDepth)
                throw RestError(400, "PGRST100", "failed to parse select parameter (" + m_s.substr(0, 200) + ")",
                                "embedded resources nest deeper than " + std::to_string(kMaxEmbedDepth) + " levels");
            if (peek(')'))
                item.children.clear(); // "table()": no columns, like PostgREST
            else
                item.children = parseItems();
            // Only open levels count, so siblings do not add up: a(x),b(y) reaches depth 1 twice.
            --m_depth;
            if (!peek(')'))
                fail("expected \")\"");
            ++m_pos;
        } else if (!bangs.empty()) {
            fail("\"!\" is only allowed on embedded resources");
        }
        return item;
    }

    const std::string& m_s;
    size_t m_pos = 0;
    int m_depth = 0;
};

// Operators that parseFilter accepts. An operator added here also needs handling in
// Generator::filter, which maps each one to SQL.
const std::vector<std::string>& operators()
{
    static const std::vector<std::string> ops{"eq", "neq", "gt", "gte", "lt", "lte", "like", "ilike", "is", "in"};
    return ops;
}

std::vector<std::string> parseInList(const std::string& text, const std::string& whole)
{
    if (text.size() < 2 || text.front() != '(' || text.back() != ')')
        throw parseError("filter", whole, "\"in\" needs a list in parentheses: in.(a,b)");
    const std::string inside = text.substr(1, text.size() - 2);
    std::vector<std::string> out;
    // Without this check "()" would be split into one empty part and become a search for the empty
    // string. The empty list is rendered as FALSE instead.
    if (trim(inside).empty())
        return out;
    bool balanced = true;
    for (const auto& part : splitTopLevel(inside, balanced)) {
        const std::string t = trim(part);
        if (auto q = unquote(t))
            out.push_back(*q);
        else
            out.push_back(t);
    }
    if (!balanced)
        throw parseError("filter", whole, "unbalanced parentheses or quotes");
    return out;
}

} // namespace

const LevelOptions& ApiQuery::level(const EmbedPath& path) const
{
    static const LevelOptions empty;
    const auto it = levels.find(path);
    return it == levels.end() ? empty : it->second;
}

std::vector<SelectItem> parseSelect(const std::string& text)
{
    return SelectParser(text).parse();
}

// Splits [not.]operator.value: not.eq.5 gives negate, op eq and value 5. Only the dot after the
// operator splits, so eq.1.5 keeps 1.5 as its value.
FilterNode parseFilter(const std::string& column, const std::string& text)
{
    FilterNode node;
    node.column = column;
    std::string rest = text;
    if (rest.rfind("not.", 0) == 0) {
        node.negate = true;
        rest = rest.substr(4);
    }
    const auto dot = rest.find('.');
    const std::string op = rest.substr(0, dot);
    if (dot == std::string::npos || std::find(operators().begin(), operators().end(), op) == operators().end())
        throw parseError("filter", text, "expected an operator (eq, neq, gt, gte, lt, lte, like, ilike, is, in)");
    node.op = op;
    const std::string value = rest.substr(dot + 1);
    if (op == "in") {
        node.list = parseInList(value, text);
    } else if (op == "is") {
        const std::string v = lower(value);
        if (v != "null" && v != "not_null" && v != "true" && v != "false" && v != "unknown")
            throw parseError("filter", text, "\"is\" takes null, not_null, true, false or unknown");
        node.value = v;
    } else {
        node.value = value;
    }
    return node;
}

namespace {

// Parses one parenthesised list into an And or Or node and calls itself for nested lists. The
// outermost list has depth 1, so 16 levels pass and the 17th is refused before its text is split.
FilterNode parseLogicAt(bool isOr, bool negate, const std::string& text, int depth)
{
    const std::string what = std::string(isOr ? "or" : "and") + "=" + text;
    if (depth > kMaxLogicDepth)
        throw parseError("logic tree", what.substr(0, 200),
                         "and/or nest deeper than " + std::to_string(kMaxLogicDepth) + " levels");
    const std::string t = trim(text);
    if (t.size() < 2 || t.front() != '(' || t.back() != ')')
        throw parseError("logic tree", what, "expected a list in parentheses");
    FilterNode node;
    node.type = isOr ? FilterNode::Type::Or : FilterNode::Type::And;
    node.negate = negate;
    bool balanced = true;
    const auto parts = splitTopLevel(std::string_view(t).substr(1, t.size() - 2), balanced);
    if (!balanced)
        throw parseError("logic tree", what, "unbalanced parentheses or quotes");
    for (const auto& raw : parts) {
        std::string item = trim(raw);
        if (item.empty())
            throw parseError("logic tree", what, "empty condition");
        bool itemNegate = false;
        // The prefix is removed only before and( or or(. A negated leaf puts the column first, as
        // in a.not.eq.5, and parseFilter handles that not.
        if (item.rfind("not.", 0) == 0 && (item.rfind("not.and(", 0) == 0 || item.rfind("not.or(", 0) == 0)) {
            itemNegate = true;
            item = item.substr(4);
        }
        // substr(3) drops the word but keeps the '(' that the recursive call insists on.
        if (item.rfind("and(", 0) == 0) {
            node.children.push_back(parseLogicAt(false, itemNegate, item.substr(3), depth + 1));
            continue;
        }
        if (item.rfind("or(", 0) == 0) {
            node.children.push_back(parseLogicAt(true, itemNegate, item.substr(2), depth + 1));
            continue;
        }
        const auto dot = item.find('.');
        if (dot == std::string::npos || dot == 0)
            throw parseError("logic tree", what, "expected column.operator.value in \"" + item + "\"");
        FilterNode leaf = parseFilter(item.substr(0, dot), item.substr(dot + 1));
        // Inside a tree, values holding reserved characters come double-quoted.
        if (leaf.op != "in" && leaf.op != "is")
            if (auto q = unquote(leaf.value))
                leaf.value = *q;
        node.children.push_back(std::move(leaf));
    }
    return node;
}

} // namespace

FilterNode parseLogic(bool isOr, bool negate, const std::string& text)
{
    return parseLogicAt(isOr, negate, text, 1);
}

std::vector<OrderTerm> parseOrder(const std::string& text)
{
    std::vector<OrderTerm> out;
    bool balanced = true;
    for (const auto& raw : splitTopLevel(text, balanced)) {
        const std::string item = trim(raw);
        std::vector<std::string> parts;
        size_t start = 0;
        while (true) {
            const auto dot = item.find('.', start);
            // When no dot is left, dot is npos and the length is at least as long as the rest, so
            // substr takes everything to the end.
            parts.push_back(item.substr(start, dot - start));
            if (dot == std::string::npos)
                break;
            start = dot + 1;
        }
        if (parts.empty() || parts[0].empty() || parts.size() > 3)
            throw parseError("order", text, "expected column[.asc|.desc][.nullsfirst|.nullslast]");
        OrderTerm term;
        term.column = parts[0];
        for (size_t i = 1; i < parts.size(); ++i) {
            // nullsFirst is an optional: !term.nullsFirst asks whether it is still unset, not
            // whether it is false, and so refuses a second nulls word.
            const std::string& p = parts[i];
            if (i == 1 && (p == "asc" || p == "desc"))
                term.desc = p == "desc";
            else if (p == "nullsfirst" && !term.nullsFirst)
                term.nullsFirst = true;
            else if (p == "nullslast" && !term.nullsFirst)
                term.nullsFirst = false;
            else
                throw parseError("order", text, "unexpected \"" + p + "\"");
        }
        out.push_back(term);
    }
    if (!balanced)
        throw parseError("order", text, "unbalanced parentheses or quotes");
    return out;
}

// Repeated keys behave differently: filters and on_conflict columns add up, while a later select,
// order, limit or offset replaces the earlier one for its level.
ApiQuery parseQuery(const std::vector<std::pair<std::string, std::string>>& params)
{
    ApiQuery q;
    // stoll stops at the first character it cannot use, so 10abc would pass as 10 without the
    // check on used. Its exceptions for missing digits or overflow are swallowed, and control
    // falls through to the throw below.
    auto integer = [](const std::string& key, const std::string& v) {
        try {
            size_t used = 0;
            const long long n = std::stoll(v, &used);
            if (used == v.size())
                return n;
        } catch (...) {
        }
        throw parseError(key, v, "expected an integer");
    };
    for (const auto& [key, value] : params) {
        if (key == "select") {
            q.selectGiven = true;
            // A blank select gives no items but still sets selectGiven. selectList needs that to
            // tell it from a missing select, which stands for all columns.
            q.select = trim(value).empty() ? std::vector<SelectItem>{} : parseSelect(value);
            continue;
        }
        if (key == "on_conflict") {
            bool balanced = true;
            for (const auto& c : splitTopLevel(value, balanced))
                q.onConflict.push_back(trim(c));
            continue;
        }
        if (key == "columns")
            continue;
        // orders.items.limit gives the path {orders, items} and last limit; a key without dots
        // leaves the path empty, which is the root level. order, limit, offset, or and and are
        // matched before filters, so a column with such a name can be filtered only inside a logic
        // tree.
        std::vector<std::string> parts;
        size_t start = 0;
        while (true) {
            const auto dot = key.find('.', start);
            parts.push_back(key.substr(start, dot - start));
            if (dot == std::string::npos)
                break;
            start = dot + 1;
        }
        const std::string last = parts.back();
        parts.pop_back();
        if (last == "order" || last == "limit" || last == "offset") {
            LevelOptions& level = q.levels[parts];
            if (last == "order")
                level.order = parseOrder(value);
            else if (last == "limit")
                level.limit = integer(key, value);
            else
                level.offset = integer(key, value);
            continue;
        }
        if (last == "or" || last == "and") {
            bool negate = false;
            if (!parts.empty() && parts.back() == "not") {
                negate = true;
                parts.pop_back();
            }
            q.levels[parts].filters.push_back(parseLogic(last == "or", negate, value));
            continue;
        }
        if (last.empty())
            throw parseError("filter", key + "=" + value, "empty column name");
        q.levels[parts].filters.push_back(parseFilter(last, value));
    }
    return q;
}

} // namespace vb
