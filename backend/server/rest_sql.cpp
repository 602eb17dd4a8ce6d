/*
 * Builds one parameterised PostgreSQL statement for a parsed request: a read, a write or a
 * function call. Each build function creates its own Generator, has it render select list, joins,
 * conditions and paging, and moves the collected parameter values out once the text is complete.
 * Embedded resources become LATERAL subqueries that return JSON, so the database assembles the
 * nested body. Columns named in select lists, filters and orders are checked against the known
 * columns and quoted, while request values travel as parameters. Every statement has the same
 * result columns: total, page, body and inserted.
 */
#include "rest_sql.h"

#include <algorithm>
#include <set>

namespace vb {

namespace {

// What a level of the query reads from: a table, or the rows a function returns.
struct Source
{
    std::string name;                       // for error messages
    const std::vector<ColumnInfo>* columns; // known columns
    std::string relTable;                   // table whose foreign keys embeds follow; empty: none
};

std::string relationshipText(const Relationship& r)
{
    auto cols = [](const std::vector<std::string>& v) {
        std::string s;
        for (const auto& c : v)
            s += (s.empty() ? "" : ",") + c;
        return s;
    };
    // forward means that the source table holds the foreign key. Otherwise the key belongs to the
    // target, and the two column lists swap sides.
    const auto& srcCols = r.forward ? r.fk->columns : r.fk->refColumns;
    const auto& tgtCols = r.forward ? r.fk->refColumns : r.fk->columns;
    return r.fk->name + " using " + r.source + "(" + cols(srcCols) + ") and " + r.target + "(" + cols(tgtCols) + ")";
}

std::string cardinalityText(const Relationship& r)
{
    switch (r.kind) {
    case Relationship::Kind::ManyToOne:
        return "many-to-one";
    case Relationship::Kind::OneToMany:
        return "one-to-many";
    case Relationship::Kind::OneToOne:
        return "one-to-one";
    }
    return "";
}

// State for one statement: the parameter values and the alias counter. Both grow while text is
// generated, so one instance must serve all fragments of a statement and must not be reused for
// another.
class Generator
{
public:
    explicit Generator(const SchemaCache& cache) : m_cache(cache) {}

    Params params;

    // The placeholder number is the size after the push, so the first value is $1. Since each
    // placeholder carries its number, fragments can be joined in another order than they were
    // generated, or repeated.
    std::string bind(std::string value)
    {
        params.emplace_back(std::move(value));
        return "$" + std::to_string(params.size());
    }

    std::string qualified(const std::string& name) const { return quoteIdent(m_cache.schema) + "." + quoteIdent(name); }

    std::string newAlias() { return "pgrst_" + std::to_string(m_aliases++); }

    // Checks that the path of every filter/order/limit names an embed of the select.
    void checkPaths(const ApiQuery& q) const
    {
        // Follows each path down the select tree by output name, so an aliased embed is addressed
        // by its alias. For {orders, items} it finds orders in the root list, then items among the
        // children of orders. Without this check, options for a missing embed would be ignored
        // silently.
        for (const auto& [path, level] : q.levels) {
            if (path.empty())
                continue;
            const std::vector<SelectItem>* items = &q.select;
            for (const auto& part : path) {
                const SelectItem* found = nullptr;
                for (const auto& it : *items)
                    if (it.kind == SelectItem::Kind::Embed && it.outputName() == part)
                        found = &it;
                if (!found) {
                    std::string joined;
                    for (const auto& p : path)
                        joined += (joined.empty() ? "" : ".") + p;
                    throw RestError(400, "PGRST108", "'" + joined + "' is not an embedded resource in this request",
                                    nullptr,
                                    "Verify that '" + joined + "' is included in the 'select' query parameter.");
                }
                items = &found->children;
            }
        }
    }

    std::string column(const Source& src, const std::string& alias, const std::string& name) const
    {
        // The check comes before the name enters any SQL, and the message shows the source's name
        // instead of the generated alias. 42703 is PostgreSQL's own code for an undefined column.
        const bool known =
            std::any_of(src.columns->begin(), src.columns->end(), [&](const ColumnInfo& c) { return c.name == name; });
        if (!known)
            throw RestError(400, "42703", "column " + src.name + "." + name + " does not exist");
        return quoteIdent(alias) + "." + quoteIdent(name);
    }

    // Select list of one level; embeds become LATERAL joins appended to `joins` (and to `innerJoins` when they
    // restrict the parent rows). `needed` collects the parent columns the embeds join on.
    std::string selectList(const Source& src, const std::string& alias, const std::vector<SelectItem>& items,
                           const ApiQuery& q, const EmbedPath& path, std::string& joins, std::string* innerJoins,
                           std::set<std::string>* needed, bool expandStar)
    {
        std::vector<std::string> out;
        // Only a missing select at the root stands for all columns. A blank select and an embed
        // written as table() add nothing here.
        if (items.empty() && !q.selectGiven && path.empty()) {
            out.push_back(star(src, alias, expandStar));
        }
        for (const auto& item : items) {
            if (item.kind == SelectItem::Kind::Star) {
                out.push_back(star(src, alias, expandStar));
            } else if (item.kind == SelectItem::Kind::Column) {
                std::string c = column(src, alias, item.name);
                // Set only by buildWrite, whose RETURNING clause must supply every column that the
                // outer query reads.
                if (needed)
                    needed->insert(item.name);
                out.push_back(c + " AS " + quoteIdent(item.outputName()));
            } else {
                out.push_back(embed(src, alias, item, q, path, joins, innerJoins, needed));
            }
        }
        std::string s;
        for (const auto& o : out)
            s += (s.empty() ? "" : ", ") + o;
        return s;
    }

    std::string star(const Source& src, const std::string& alias, bool expand) const
    {
        // Expansion matters when the source carries more than the table's columns: in buildWrite
        // an upsert adds pgrst_inserted to the CTE, and .* would put it into the response body.
        if (!expand)
            return quoteIdent(alias) + ".*";
        std::string s;
        for (const auto& c : *src.columns)
            s += (s.empty() ? "" : ", ") + quoteIdent(alias) + "." + quoteIdent(c.name);
        return s;
    }

    // Returns the single matching relationship. No match is a 400; several are a 300 whose details
    // list the candidates and whose hint spells out choices such as 'orders!fk_name', the form
    // that parseSelect reads back as a hint.
    Relationship resolve(const Source& src, const SelectItem& item) const
    {
        const auto rels = m_cache.findRelationships(src.relTable, item.name, item.hint);
        if (rels.size() == 1)
            return rels[0];
        if (rels.empty()) {
            const std::string using_ = item.hint.empty() ? "" : " using the hint '" + item.hint + "'";
            throw RestError(400, "PGRST200",
                            "Could not find a relationship between '" + src.name + "' and '" + item.name +
                                "' in the schema cache",
                            "Searched for a foreign key relationship between '" + src.name + "' and '" + item.name +
                                "'" + using_ + " in the schema '" + m_cache.schema + "', but no matches were found.");
        }
        nlohmann::json details = nlohmann::json::array();
        std::string options;
        for (const auto& r : rels) {
            details.push_back({{"cardinality", cardinalityText(r)},
                               {"relationship", relationshipText(r)},
                               {"embedding", r.source + " with " + r.target}});
            options += std::string(options.empty() ? "" : ", ") + "'" + item.name + "!" + r.fk->name + "'";
        }
        throw RestError(300, "PGRST201",
                        "Could not embed because more than one relationship was found for '" + src.name + "' and '" +
                            item.name + "'",
                        details,
                        "Try changing '" + item.name + "' to one of the following: " + options +
                            ". Find the desired relationship in the 'details' key.");
    }

    // Appends one LATERAL join to joins and returns the select expression that reads its JSON. The
    // subquery is complete in itself: it has its own columns, nested joins, filters, order and
    // paging, so a limit on an embed applies per parent row. src.relTable is empty for a function
    // that returns no table's rows, and then nothing can be embedded.
    std::string embed(const Source& src, const std::string& parentAlias, const SelectItem& item, const ApiQuery& q,
                      const EmbedPath& path, std::string& joins, std::string* innerJoins, std::set<std::string>* needed)
    {
        if (src.relTable.empty())
            throw RestError(400, "PGRST200",
                            "Could not find a relationship between '" + src.name + "' and '" + item.name +
                                "' in the schema cache",
                            "Searched for a foreign key relationship between '" + src.name + "' and '" + item.name +
                                "' in the schema '" + m_cache.schema + "', but no matches were found.");
        const Relationship rel = resolve(src, item);
        const TableInfo* target = m_cache.table(rel.target);
        const Source child{rel.target, &target->columns, rel.target};
        const std::string alias = newAlias();
        EmbedPath childPath = path;
        childPath.push_back(item.outputName());

        // Nested joins stay inside this subquery. An inner embed further down therefore restricts
        // the rows of this embed, and reaches the parent only if this one is inner too.
        std::string childJoins;
        const std::string list =
            selectList(child, alias, item.children, q, childPath, childJoins, nullptr, nullptr, false);
        // The two lists pair up by index, so a key of two columns gives two conditions joined by
        // AND.
        const auto& parentCols = rel.forward ? rel.fk->columns : rel.fk->refColumns;
        const auto& childCols = rel.forward ? rel.fk->refColumns : rel.fk->columns;
        std::vector<std::string> conds;
        for (size_t i = 0; i < parentCols.size(); ++i) {
            conds.push_back(quoteIdent(alias) + "." + quoteIdent(childCols[i]) + " = " + quoteIdent(parentAlias) + "." +
                            quoteIdent(parentCols[i]));
            if (needed)
                needed->insert(parentCols[i]);
        }
        const LevelOptions& level = q.level(childPath);
        for (const auto& f : level.filters)
            conds.push_back(filter(child, alias, f));
        std::string where;
        for (const auto& c : conds)
            where += (where.empty() ? "" : " AND ") + c;

        const std::string rowAlias = alias + "_row";
        const std::string joinAlias = alias + "_embed";
        std::string inner = "SELECT " + list + " FROM " + qualified(rel.target) + " AS " + quoteIdent(alias) +
                            childJoins + " WHERE " + where + orderBy(child, alias, level.order) +
                            paging(level.limit, level.offset);
        std::string lateral;
        std::string on = "TRUE";
        std::string value;
        // A to-one subquery returns no row without a match, so LEFT JOIN yields null and JOIN
        // drops the parent. json_agg without GROUP BY returns one row even for no input, with a
        // NULL body. That is why the to-many case needs coalesce to show an empty array, and why
        // an inner join has to test the body: ON TRUE would keep every parent.
        if (rel.toOne()) {
            lateral = "SELECT row_to_json(" + quoteIdent(rowAlias) + ") AS body FROM (" + inner + ") AS " +
                      quoteIdent(rowAlias);
            value = quoteIdent(joinAlias) + ".body";
        } else {
            lateral =
                "SELECT json_agg(" + quoteIdent(rowAlias) + ") AS body FROM (" + inner + ") AS " + quoteIdent(rowAlias);
            value = "coalesce(" + quoteIdent(joinAlias) + ".body, '[]')";
            if (item.inner)
                on = quoteIdent(joinAlias) + ".body IS NOT NULL";
        }
        const std::string join = std::string(item.inner ? " JOIN LATERAL (" : " LEFT JOIN LATERAL (") + lateral +
                                 ") AS " + quoteIdent(joinAlias) + " ON " + on;
        joins += join;
        // Kept a second time for the count query, which needs the joins that drop parent rows but
        // not the others.
        if (item.inner && innerJoins)
            *innerJoins += join;
        return value + " AS " + quoteIdent(item.outputName());
    }

    // Renders one condition, calling itself for And and Or nodes. These are put in parentheses so
    // that an OR keeps its meaning between the ANDs around it. The operator maps are read with
    // at(), which throws on an unknown key, so nodes must hold the operators and "is" words that
    // parseFilter lets through.
    std::string filter(const Source& src, const std::string& alias, const FilterNode& f)
    {
        std::string expr;
        if (f.type != FilterNode::Type::Leaf) {
            const char* sep = f.type == FilterNode::Type::And ? " AND " : " OR ";
            for (const auto& c : f.children)
                expr += (expr.empty() ? "" : sep) + filter(src, alias, c);
            expr = "(" + (expr.empty() ? std::string("TRUE") : expr) + ")";
        } else {
            const std::string col = column(src, alias, f.column);
            static const std::map<std::string, std::string> simple{{"eq", "="},      {"neq", "<>"},     {"gt", ">"},
                                                                   {"gte", ">="},    {"lt", "<"},       {"lte", "<="},
                                                                   {"like", "LIKE"}, {"ilike", "ILIKE"}};
            if (f.op == "is") {
                static const std::map<std::string, std::string> is{{"null", "IS NULL"},
                                                                   {"not_null", "IS NOT NULL"},
                                                                   {"true", "IS TRUE"},
                                                                   {"false", "IS FALSE"},
                                                                   {"unknown", "IS UNKNOWN"}};
                expr = col + " " + is.at(f.value);
            } else if (f.op == "in") {
                // SQL has no empty IN list, and no value can be in one, so the condition is FALSE.
                // Negated, it matches every row.
                if (f.list.empty()) {
                    expr = "FALSE";
                } else {
                    for (const auto& v : f.list)
                        expr += (expr.empty() ? "" : ", ") + bind(v);
                    expr = col + " IN (" + expr + ")";
                }
            } else {
                std::string value = f.value;
                // '*' is the wildcard in the URL syntax: like.ab* is bound as ab%.
                if (f.op == "like" || f.op == "ilike")
                    std::replace(value.begin(), value.end(), '*', '%');
                expr = col + " " + simple.at(f.op) + " " + bind(value);
            }
        }
        // NOT keeps SQL's treatment of NULL: where the column is NULL, NOT (col = $1) is NULL as
        // well, and the row is not matched.
        return f.negate ? "NOT (" + expr + ")" : expr;
    }

    // Returns TRUE without filters, so callers can always write WHERE. In an UPDATE or DELETE that
    // means all rows of the table.
    std::string where(const Source& src, const std::string& alias, const std::vector<FilterNode>& filters)
    {
        std::string s;
        for (const auto& f : filters)
            s += (s.empty() ? "" : " AND ") + filter(src, alias, f);
        return s.empty() ? "TRUE" : s;
    }

    std::string orderBy(const Source& src, const std::string& alias, const std::vector<OrderTerm>& order) const
    {
        std::string s;
        for (const auto& o : order) {
            s += (s.empty() ? " ORDER BY " : ", ") + column(src, alias, o.column) + (o.desc ? " DESC" : " ASC");
            // If unset, PostgreSQL's default applies: nulls last for ascending order and first for
            // descending.
            if (o.nullsFirst)
                s += *o.nullsFirst ? " NULLS FIRST" : " NULLS LAST";
        }
        return s;
    }

    // Both numbers are bound as parameters: limit 10 and offset 20 give " LIMIT $1 OFFSET $2" if
    // nothing was bound before. An offset of 0 skips nothing and is left out.
    std::string paging(std::optional<long long> limit, std::optional<long long> offset)
    {
        std::string s;
        if (limit)
            s += " LIMIT " + bind(std::to_string(*limit));
        if (offset && *offset > 0)
            s += " OFFSET " + bind(std::to_string(*offset));
        return s;
    }

private:
    const SchemaCache& m_cache;
    int m_aliases = 0;
};

// Continues a statement right after its expression for the total, and ends in a comma because the
// inserted column has to follow. The FROM clause must name its rows pgrst_r, as json_agg collects
// those whole rows. coalesce turns the NULL for no rows into an empty array.
const char* kResultColumns = " AS total, count(*) AS page, coalesce(json_agg(pgrst_r), '[]')::text AS body, ";

} // namespace

const TableInfo& requireTable(const SchemaCache& cache, const std::string& name)
{
    const TableInfo* table = cache.table(name);
    if (!table)
        throw RestError(404, "PGRST205",
                        "Could not find the table '" + cache.schema + "." + name + "' in the schema cache");
    return *table;
}

// Wraps the page of rows in a subquery, so that page and body are aggregated after LIMIT and
// OFFSET. Paging comes from the plan itself; the limit and offset stored at the root level of the
// query are not read here.
SqlStatement buildRead(const SchemaCache& cache, const ReadPlan& plan)
{
    const TableInfo* table = &requireTable(cache, plan.table);
    Generator g(cache);
    g.checkPaths(plan.query);
    const Source src{plan.table, &table->columns, plan.table};
    const std::string alias = g.newAlias();
    std::string joins, innerJoins;
    const std::string list =
        g.selectList(src, alias, plan.query.select, plan.query, {}, joins, &innerJoins, nullptr, false);
    const LevelOptions& root = plan.query.level({});
    const std::string where = g.where(src, alias, root.filters);
    const std::string from = " FROM " + g.qualified(plan.table) + " AS " + quoteIdent(alias);
    // The total ignores paging. It repeats the same where text and so shares its placeholders
    // without binding values twice. Inner embeds are joined because they remove parent rows; left
    // joins remove none.
    const std::string total =
        plan.count ? "(SELECT count(*)" + from + innerJoins + " WHERE " + where + ")" : std::string("NULL::bigint");
    const std::string order = g.orderBy(src, alias, root.order);
    const std::string paging = g.paging(plan.limit, plan.offset);
    SqlStatement st;
    st.sql = "SELECT " + total + kResultColumns + "NULL::bigint AS inserted FROM (SELECT " + list + from + joins +
             " WHERE " + where + order + paging + ") AS pgrst_r";
    st.params = std::move(g.params);
    return st;
}

// Puts the INSERT, UPDATE or DELETE into the CTE pgrst_source and reads the result from it. Rows
// changed in a CTE are visible to the rest of the statement only through RETURNING, so that clause
// has to hold everything the response shows, joins on or sorts by. The changed table and the CTE
// get separate aliases.
SqlStatement buildWrite(const SchemaCache& cache, const WritePlan& plan)
{
    const TableInfo* table = &requireTable(cache, plan.table);
    Generator g(cache);
    g.checkPaths(plan.query);
    const Source src{plan.table, &table->columns, plan.table};
    for (const auto& c : plan.columns)
        if (!table->column(c))
            throw RestError(400, "PGRST204",
                            "Could not find the '" + c + "' column of '" + plan.table + "' in the schema cache");

    const std::string target = g.qualified(plan.table);
    const std::string alias = g.newAlias();
    const std::string qa = quoteIdent(alias);
    const LevelOptions& root = plan.query.level({});

    // The rows the statement hands back: shaped by select=, read from the data-modifying CTE.
    std::string outer;
    // A constant is enough when no rows are sent back: the CTE still yields one row per affected
    // row, which count(*) needs.
    std::string returning = "1";
    if (plan.representation) {
        std::string joins;
        std::set<std::string> needed;
        const bool star = plan.query.select.empty() ||
                          std::any_of(plan.query.select.begin(), plan.query.select.end(),
                                      [](const SelectItem& i) { return i.kind == SelectItem::Kind::Star; });
        const std::string cteAlias = g.newAlias();
        const std::string list =
            g.selectList(src, cteAlias, plan.query.select, plan.query, {}, joins, nullptr, &needed, true);
        // column() is called for its check alone. A sort column must be returned by the CTE even
        // if select does not name it.
        for (const auto& o : root.order) {
            g.column(src, cteAlias, o.column);
            needed.insert(o.column);
        }
        if (star) {
            returning = qa + ".*";
        } else {
            returning.clear();
            for (const auto& c : needed)
                returning += (returning.empty() ? "" : ", ") + qa + "." + quoteIdent(c);
            if (returning.empty())
                returning = "1";
        }
        outer = "SELECT " + list + " FROM pgrst_source AS " + quoteIdent(cteAlias) + joins +
                g.orderBy(src, cteAlias, root.order);
    }
    // In PostgreSQL a freshly inserted row has xmax 0, while a row updated through ON CONFLICT
    // does not. This tells the two apart for the inserted count.
    if (plan.upsert)
        returning += ", (" + qa + ".xmax = 0) AS pgrst_inserted";

    std::string cte;
    if (plan.kind == WritePlan::Kind::Insert) {
        // With columns a and b this gives INSERT INTO t (a, b) SELECT a, b FROM
        // json_populate_recordset(...), which expects a JSON array in the body. Table columns that
        // are not listed take their defaults; a listed column that one element lacks becomes NULL
        // for that row.
        std::string cols;
        for (const auto& c : plan.columns)
            cols += (cols.empty() ? "" : ", ") + quoteIdent(c);
        cte = "INSERT INTO " + target + " AS " + qa + (cols.empty() ? "" : " (" + cols + ")") + " SELECT " + cols +
              " FROM json_populate_recordset(NULL::" + target + ", " + g.bind(plan.body) + "::json)";
        if (plan.upsert) {
            // on_conflict wins over the primary key. If there is neither, no ON CONFLICT clause is
            // added, and a duplicate is an ordinary database error.
            std::vector<std::string> conflict =
                plan.query.onConflict.empty() ? table->primaryKey : plan.query.onConflict;
            if (!conflict.empty()) {
                std::string keys;
                for (const auto& c : conflict) {
                    g.column(src, alias, c);
                    keys += (keys.empty() ? "" : ", ") + quoteIdent(c);
                }
                std::string sets;
                // All written columns are overwritten with the proposed values, key columns
                // included. With no columns there is nothing to set, so existing rows are left
                // alone, and DO NOTHING does not return them either.
                for (const auto& c : plan.columns)
                    sets += (sets.empty() ? "" : ", ") + quoteIdent(c) + " = EXCLUDED." + quoteIdent(c);
                cte += " ON CONFLICT (" + keys + ")" + (sets.empty() ? " DO NOTHING" : " DO UPDATE SET " + sets);
            }
        }
    } else if (plan.kind == WritePlan::Kind::Update) {
        std::string sets;
        for (const auto& c : plan.columns)
            sets += (sets.empty() ? "" : ", ") + quoteIdent(c) + " = pgrst_body." + quoteIdent(c);
        // The body is a single object here, so every matched row gets the same values. Filters use
        // the table's alias, which keeps their columns distinct from those of pgrst_body.
        cte = "UPDATE " + target + " AS " + qa + " SET " + sets +
              " FROM (SELECT * FROM json_populate_record(NULL::" + target + ", " + g.bind(plan.body) +
              "::json)) AS pgrst_body WHERE " + g.where(src, alias, root.filters);
    } else {
        cte = "DELETE FROM " + target + " AS " + qa + " WHERE " + g.where(src, alias, root.filters);
    }
    cte += " RETURNING " + returning;

    const std::string inserted =
        plan.upsert ? "(SELECT count(*) FROM pgrst_source WHERE pgrst_inserted)" : std::string("NULL::bigint");
    SqlStatement st;
    // In both forms page is the number of rows that RETURNING produced. Without a representation
    // the body is NULL and pgrst_source is counted directly.
    if (plan.representation)
        st.sql = "WITH pgrst_source AS (" + cte + ") SELECT NULL::bigint" + kResultColumns + inserted +
                 " AS inserted FROM (" + outer + ") AS pgrst_r";
    else
        st.sql = "WITH pgrst_source AS (" + cte +
                 ") SELECT NULL::bigint AS total, count(*) AS page, NULL::text AS body, " + inserted +
                 " AS inserted FROM pgrst_source";
    st.params = std::move(g.params);
    return st;
}

// Chooses the statement by what the function returns: nothing, one scalar, a set of scalars, or
// rows with columns. Only the last applies select, filters, order and embeds. plan.function must
// point to a function.
SqlStatement buildRpc(const SchemaCache& cache, const RpcPlan& plan)
{
    const FunctionInfo& fn = *plan.function;
    Generator g(cache);
    std::string args, argsFrom;
    // The whole body becomes the one argument, cast to the type of the first parameter.
    if (plan.wholeBody) {
        args = g.bind(plan.body) + "::" + fn.params.at(0).type;
    } else if (!plan.argKeys.empty()) {
        std::string defs;
        // Keys a and b give json_to_record($1::json) AS pgrst_args(a int, b text) and the call f(a
        // := pgrst_args.a, b := pgrst_args.b), with the types taken from the function's
        // parameters. Parameters not among the keys are left out of the call, so their SQL
        // defaults apply.
        for (const auto& key : plan.argKeys) {
            const auto it =
                std::find_if(fn.params.begin(), fn.params.end(), [&](const auto& p) { return p.name == key; });
            defs += (defs.empty() ? "" : ", ") + quoteIdent(key) + " " + it->type;
            args += (args.empty() ? "" : ", ") + quoteIdent(key) + " := pgrst_args." + quoteIdent(key);
        }
        argsFrom = "json_to_record(" + g.bind(plan.body) + "::json) AS pgrst_args(" + defs + ")";
    }
    const std::string call = g.qualified(fn.name) + "(" + args + ")";
    const std::string fromArgs = argsFrom.empty() ? "" : " FROM " + argsFrom;
    SqlStatement st;

    if (fn.kind == FunctionInfo::Returns::Void) {
        st.sql = "SELECT NULL::bigint AS total, 0::bigint AS page, (" + call +
                 ")::text AS body, NULL::bigint AS inserted" + fromArgs;
    } else if (fn.kind == FunctionInfo::Returns::Scalar && !fn.returnsSet) {
        st.sql = "SELECT NULL::bigint AS total, 1::bigint AS page, to_json(" + call +
                 ")::text AS body, NULL::bigint AS inserted" + fromArgs;
    } else if (fn.kind == FunctionInfo::Returns::Scalar) {
        // LATERAL lets the call refer to pgrst_args, listed before it. Through the CTE, total and
        // page are read from the same call's rows, and the scalar gets the fixed column name
        // pgrst_value.
        const std::string source = "SELECT pgrst_call.pgrst_value FROM " + (argsFrom.empty() ? "" : argsFrom + ", ") +
                                   "LATERAL " + call + " AS pgrst_call(pgrst_value)";
        const LevelOptions& root = plan.query.level({});
        const std::string total = plan.count ? "(SELECT count(*) FROM pgrst_source)" : std::string("NULL::bigint");
        // json_agg takes the value and not the whole row, so the body is a plain array like [1,2]
        // instead of a list of objects.
        st.sql = "WITH pgrst_source AS (" + source + ") SELECT " + total +
                 " AS total, count(*) AS page, coalesce(json_agg(pgrst_r.pgrst_value), '[]')::text AS body, "
                 "NULL::bigint AS inserted FROM (SELECT pgrst_value FROM pgrst_source" +
                 g.paging(plan.limit ? plan.limit : root.limit, plan.offset) + ") AS pgrst_r";
    } else {
        // From here on the steps are those of buildRead, with pgrst_source in place of the table.
        // Columns are checked against those the function returns, and embeds follow the foreign
        // keys of returnTable.
        g.checkPaths(plan.query);
        const Source src{fn.name, &fn.returnColumns, fn.returnTable};
        const std::string source = "SELECT pgrst_call.* FROM " + (argsFrom.empty() ? "" : argsFrom + ", ") +
                                   "LATERAL " + call + " AS pgrst_call";
        const std::string alias = g.newAlias();
        std::string joins, innerJoins;
        const std::string list =
            g.selectList(src, alias, plan.query.select, plan.query, {}, joins, &innerJoins, nullptr, false);
        const LevelOptions& root = plan.query.level({});
        const std::string where = g.where(src, alias, root.filters);
        const std::string from = " FROM pgrst_source AS " + quoteIdent(alias);
        const std::string total =
            plan.count ? "(SELECT count(*)" + from + innerJoins + " WHERE " + where + ")" : std::string("NULL::bigint");
        st.sql = "WITH pgrst_source AS (" + source + ") SELECT " + total + kResultColumns +
                 "NULL::bigint AS inserted FROM (SELECT " + list + from + joins + " WHERE " + where +
                 g.orderBy(src, alias, root.order) + g.paging(plan.limit, plan.offset) + ") AS pgrst_r";
    }
    // Moved last, after all binding is done, so the values line up with the placeholders in the
    // text.
    st.params = std::move(g.params);
    return st;
}

} // namespace vb
