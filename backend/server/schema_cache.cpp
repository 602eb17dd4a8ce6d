/*
 * Runs four catalogue queries over one connection and folds their rows into a SchemaCache, then
 * answers lookups on it. The table query comes first because column and constraint rows attach to
 * entries it created, and rows for other tables are dropped. Foreign keys sit in one flat list,
 * which relationship lookups scan in both directions to work out how two tables join. The holder
 * at the end hands out the finished cache as a shared pointer under a mutex, so a request can go
 * on using its copy while a newer one is installed.
 */
#include "schema_cache.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace vb {

namespace {

// A role that does not exist has no oid, and the privilege functions answer null for it.
const char* kTablesSql = R"SQL(
select c.relname,
  coalesce(has_any_column_privilege(r.oid, c.oid, 'INSERT') or has_any_column_privilege(r.oid, c.oid, 'UPDATE')
    or has_table_privilege(r.oid, c.oid, 'DELETE'), false)
from pg_class c join pg_namespace n on n.oid = c.relnamespace
left join pg_roles r on r.rolname = 'anon'
where n.nspname = $1 and c.relkind in ('r', 'v', 'm', 'f', 'p')
)SQL";

// Positive attnum leaves out system columns such as ctid, and dropped columns keep their
// pg_attribute row, so they need their own filter. Passing atttypmod keeps modifiers in the type
// text, as in numeric(10,2).
const char* kColumnsSql = R"SQL(
select c.relname, a.attname, format_type(a.atttypid, a.atttypmod)
from pg_attribute a
join pg_class c on c.oid = a.attrelid
join pg_namespace n on n.oid = c.relnamespace
where n.nspname = $1 and c.relkind in ('r', 'v', 'm', 'f', 'p') and a.attnum > 0 and not a.attisdropped
order by c.relname, a.attnum
)SQL";

// Key columns are stored as attribute numbers; ordinality keeps them in key order while they
// become names. Both lists of a foreign key must keep that order, since the n-th referencing
// column pairs with the n-th referenced one.
const char* kConstraintsSql = R"SQL(
select con.conname, con.contype, c.relname,
  array_to_json(array(select a.attname from unnest(con.conkey) with ordinality k(n, o)
    join pg_attribute a on a.attrelid = con.conrelid and a.attnum = k.n order by k.o))::text,
  coalesce(rc.relname, ''), coalesce(rn.nspname, ''),
  coalesce(array_to_json(array(select a.attname from unnest(con.confkey) with ordinality k(n, o)
    join pg_attribute a on a.attrelid = con.confrelid and a.attnum = k.n order by k.o))::text, '[]')
from pg_constraint con
join pg_class c on c.oid = con.conrelid
join pg_namespace n on n.oid = c.relnamespace
left join pg_class rc on rc.oid = con.confrelid
left join pg_namespace rn on rn.oid = rc.relnamespace
where n.nspname = $1 and con.contype in ('p', 'u', 'f')
order by c.relname, con.conname
)SQL";

// proallargtypes is null when a function has only input arguments, so proargtypes stands in, and a
// missing mode then counts as 'i'. Unnamed arguments get an empty name. The prokind filter leaves
// out procedures, aggregates and window functions.
const char* kFunctionsSql = R"SQL(
select p.proname, p.proretset, p.pronargdefaults, t.typtype, p.prorettype = 'void'::regtype,
  coalesce(rc.relname, ''), coalesce(rn.nspname, ''),
  coalesce((select json_agg(json_build_object('name', coalesce(p.proargnames[a.o], ''),
      'type', format_type(a.t, null), 'mode', coalesce(p.proargmodes[a.o], 'i')) order by a.o)
    from unnest(coalesce(p.proallargtypes, p.proargtypes::oid[])) with ordinality a(t, o)), '[]')::text,
  coalesce((select json_agg(json_build_object('name', a.attname, 'type', format_type(a.atttypid, a.atttypmod))
      order by a.attnum)
    from pg_attribute a where a.attrelid = t.typrelid and a.attnum > 0 and not a.attisdropped), '[]')::text,
  coalesce(has_function_privilege((select oid from pg_roles where rolname = 'anon'), p.oid, 'EXECUTE'), false)
from pg_proc p
join pg_namespace n on n.oid = p.pronamespace
join pg_type t on t.oid = p.prorettype
left join pg_class rc on rc.oid = t.typrelid
left join pg_namespace rn on rn.oid = rc.relnamespace
where n.nspname = $1 and p.prokind = 'f'
)SQL";

std::vector<std::string> stringList(std::string_view jsonText)
{
    std::vector<std::string> out;
    for (const auto& v : nlohmann::json::parse(jsonText))
        out.push_back(v.get<std::string>());
    return out;
}

} // namespace

const ColumnInfo* TableInfo::column(const std::string& n) const
{
    for (const auto& c : columns)
        if (c.name == n)
            return &c;
    return nullptr;
}

// Compares whole column sets regardless of order: with a key (a, b), asking for (b, a) is true,
// but (a) or (a, b, c) is false. Each key is copied before sorting, so the cached column order
// stays intact.
bool TableInfo::isUnique(const std::vector<std::string>& cols) const
{
    std::vector<std::string> sorted = cols;
    std::sort(sorted.begin(), sorted.end());
    for (auto key : uniqueKeys) {
        std::sort(key.begin(), key.end());
        if (key == sorted)
            return true;
    }
    return false;
}

const TableInfo* SchemaCache::table(const std::string& name) const
{
    const auto it = tables.find(name);
    return it == tables.end() ? nullptr : &it->second;
}

// Returns every match and leaves it to the caller to deal with none or several. The results point
// into foreignKeys, so they are valid only while this cache is alive.
std::vector<Relationship> SchemaCache::findRelationships(const std::string& source, const std::string& target,
                                                         const std::string& hint) const
{
    auto single = [](const std::vector<std::string>& cols, const std::string& name) {
        return cols.size() == 1 && cols[0] == name;
    };
    std::vector<Relationship> found;
    // A key read from its own table points to one row; read from the referenced table, to many, unless the
    // key's columns are unique.
    const auto add = [&](const ForeignKey& fk, bool forward) {
        // A column works as a hint only when it is the whole key; a key of several columns can be
        // picked by its constraint name alone.
        if (!hint.empty() && hint != fk.name && !single(fk.columns, hint))
            return;
        const TableInfo* t = table(fk.table);
        Relationship r;
        // Uniqueness is tested first and holds for both directions. With orders.customer_id
        // referencing customers, orders to customers is ManyToOne and the reverse OneToMany; were
        // customer_id unique, both would be OneToOne.
        r.kind = t && t->isUnique(fk.columns) ? Relationship::Kind::OneToOne
                 : forward                    ? Relationship::Kind::ManyToOne
                                              : Relationship::Kind::OneToMany;
        r.fk = &fk;
        r.forward = forward;
        r.source = source;
        r.target = forward ? fk.refTable : fk.table;
        found.push_back(r);
    };
    for (const auto& fk : foreignKeys) {
        // The target may also be the key's own column, such as customer_id. A self-referencing key
        // embedded by table name passes this test and the next one, so it is added twice, once per
        // direction.
        if (fk.table == source && (fk.refTable == target || single(fk.columns, target)))
            add(fk, true);
        if (fk.refTable == source && fk.table == target)
            add(fk, false);
    }
    // A table that references itself, embedded by its own name, means its children.
    if (found.size() > 1 && std::all_of(found.begin(), found.end(), [](const auto& r) { return r.isSelf(); })) {
        // For employees.manager_id referencing employees, the target employees finds both
        // directions and only the reverse one is kept. The target manager_id finds just the
        // forward one and never gets here. With two such keys there are two children, so the full
        // list is returned.
        std::vector<Relationship> children;
        for (const auto& r : found)
            if (!r.forward)
                children.push_back(r);
        if (children.size() == 1)
            return children;
    }
    return found;
}

std::shared_ptr<const SchemaCache> SchemaCache::load(PgConn& conn, const std::string& schema)
{
    auto cache = std::make_shared<SchemaCache>();
    cache->schema = schema;
    const Params p{schema};

    const PgResult tables = conn.exec(kTablesSql, p);
    for (int i = 0; i < tables.rows(); ++i) {
        TableInfo t;
        t.name = std::string(tables.get(i, 0));
        t.anonymousWrites = tables.get(i, 1) == "t";
        // The key is copied from t.name before t is moved from, because a pair builds its first
        // member before its second.
        cache->tables.emplace(t.name, std::move(t));
    }

    const PgResult cols = conn.exec(kColumnsSql, p);
    for (int i = 0; i < cols.rows(); ++i) {
        auto it = cache->tables.find(std::string(cols.get(i, 0)));
        if (it == cache->tables.end())
            continue;
        it->second.columns.push_back({std::string(cols.get(i, 1)), std::string(cols.get(i, 2))});
    }

    const PgResult cons = conn.exec(kConstraintsSql, p);
    for (int i = 0; i < cons.rows(); ++i) {
        const std::string type(cons.get(i, 1));
        const std::string tableName(cons.get(i, 2));
        auto it = cache->tables.find(tableName);
        if (it == cache->tables.end())
            continue;
        auto columns = stringList(cons.get(i, 3));
        if (type == "p" || type == "u") {
            // The primary key is copied here because the same list is moved into uniqueKeys next.
            if (type == "p")
                it->second.primaryKey = columns;
            it->second.uniqueKeys.push_back(std::move(columns));
        } else if (cons.get(i, 5) == schema) {
            // Only keys whose referenced table is in the same schema get here; others are left
            // out, so no embed can resolve through them.
            ForeignKey fk;
            fk.name = std::string(cons.get(i, 0));
            fk.table = tableName;
            fk.columns = std::move(columns);
            fk.refTable = std::string(cons.get(i, 4));
            fk.refColumns = stringList(cons.get(i, 6));
            cache->foreignKeys.push_back(std::move(fk));
        }
    }

    const PgResult fns = conn.exec(kFunctionsSql, p);
    for (int i = 0; i < fns.rows(); ++i) {
        FunctionInfo f;
        f.name = std::string(fns.get(i, 0));
        f.returnsSet = fns.get(i, 1) == "t";
        f.defaults = std::stoi(std::string(fns.get(i, 2)));
        f.anonymousExecutes = fns.get(i, 9) == "t";
        const std::string typtype(fns.get(i, 3));
        const bool isVoid = fns.get(i, 4) == "t";
        // This can also name a standalone composite type, which has a pg_class row but no entry in
        // tables, so looking it up may give null.
        if (fns.get(i, 6) == schema)
            f.returnTable = std::string(fns.get(i, 5));
        std::vector<ColumnInfo> outColumns;
        // Modes are i for in, b for inout, v for variadic, o for out and t for a table column; an
        // inout argument lands in both lists.
        for (const auto& a : nlohmann::json::parse(fns.get(i, 7))) {
            const std::string mode = a["mode"];
            if (mode == "i" || mode == "b" || mode == "v")
                f.params.push_back({a["name"], a["type"]});
            if (mode == "o" || mode == "b" || mode == "t")
                outColumns.push_back({a["name"], a["type"]});
        }
        if (isVoid) {
            f.kind = FunctionInfo::Returns::Void;
        } else if (typtype == "c") {
            f.kind = FunctionInfo::Returns::Composite;
            for (const auto& a : nlohmann::json::parse(fns.get(i, 8)))
                f.returnColumns.push_back({a["name"], a["type"]});
        } else if (outColumns.size() > 1 || (f.returnsSet && !outColumns.empty() && typtype == "p")) {
            // Several output columns make a row. A single one normally leaves the function Scalar,
            // since its declared result is then that column's own type, not a pseudo-type.
            f.kind = FunctionInfo::Returns::Composite;
            f.returnColumns = std::move(outColumns);
        }
        // The multimap keeps overloads side by side under one name.
        cache->functions.emplace(f.name, std::move(f));
    }
    return cache;
}

// Null until the first set. The returned pointer keeps its cache alive even after a later set
// replaces it.
std::shared_ptr<const SchemaCache> SchemaCacheHolder::get() const
{
    std::lock_guard g(m_mutex);
    return m_cache;
}

// The counter moves under the same lock as the pointer, so each installed cache has its own
// generation.
void SchemaCacheHolder::set(std::shared_ptr<const SchemaCache> cache)
{
    std::lock_guard g(m_mutex);
    m_cache = std::move(cache);
    ++m_generation;
}

// Locks separately from get, so a set may fall between the two calls.
long long SchemaCacheHolder::generation() const
{
    std::lock_guard g(m_mutex);
    return m_generation;
}

} // namespace vb
