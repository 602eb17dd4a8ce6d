#pragma once

#include "pg.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vb {

struct ColumnInfo
{
    std::string name;
    std::string type; // format_type() text, already safe to splice as a type name
};

struct ForeignKey
{
    std::string name;
    std::string table;                   // referencing table
    std::vector<std::string> columns;    // on the referencing table
    std::string refTable;                // referenced table
    std::vector<std::string> refColumns; // on the referenced table
};

struct TableInfo
{
    std::string name;
    std::vector<ColumnInfo> columns; // in attnum order
    std::vector<std::string> primaryKey;
    std::vector<std::vector<std::string>> uniqueKeys; // primary key included
    bool anonymousWrites = false;                     // the anonymous role may insert, update or delete some of it

    const ColumnInfo* column(const std::string& name) const;
    bool isUnique(const std::vector<std::string>& cols) const;
};

struct FunctionParam
{
    std::string name;
    std::string type;
};

struct FunctionInfo
{
    std::string name;
    std::vector<FunctionParam> params; // input parameters in call order
    int defaults = 0;                  // the last `defaults` params may be left out
    bool returnsSet = false;
    enum class Returns { Scalar, Composite, Void } kind = Returns::Scalar;
    std::string returnTable;               // composite of a table of the exposed schema: embeds resolve through it
    std::vector<ColumnInfo> returnColumns; // composite results
    bool anonymousExecutes = false;        // the anonymous role may call it
};

// How one table reaches another through a foreign key.
struct Relationship
{
    enum class Kind { ManyToOne, OneToMany, OneToOne };
    Kind kind = Kind::ManyToOne;
    const ForeignKey* fk = nullptr;
    bool forward = true; // true: the source table holds the foreign key
    std::string source;
    std::string target;
    bool toOne() const { return kind != Kind::OneToMany; }
    bool isSelf() const { return source == target; }
};

// Tables, columns, keys and functions of the exposed schema, as read from the catalogue.
class SchemaCache
{
public:
    std::string schema;
    std::map<std::string, TableInfo> tables;
    std::vector<ForeignKey> foreignKeys;
    std::multimap<std::string, FunctionInfo> functions;

    const TableInfo* table(const std::string& name) const;
    // Relationships from `source` matching an embed target (a table name, or a foreign key column of the source)
    // and an optional hint (a constraint name or a column of the key).
    std::vector<Relationship> findRelationships(const std::string& source, const std::string& target,
                                                const std::string& hint) const;

    static std::shared_ptr<const SchemaCache> load(PgConn& conn, const std::string& schema);
};

// The current cache, swapped whole on reload so readers never see a half-built one.
class SchemaCacheHolder
{
public:
    std::shared_ptr<const SchemaCache> get() const;
    void set(std::shared_ptr<const SchemaCache> cache);
    long long generation() const;

private:
    mutable std::mutex m_mutex;
    std::shared_ptr<const SchemaCache> m_cache;
    long long m_generation = 0;
};

} // namespace vb
