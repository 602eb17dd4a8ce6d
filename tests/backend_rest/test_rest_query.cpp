// Parser and SQL generator of /rest/v1, without a database.
#include "rest_query.h"
#include "rest_sql.h"

#include <gtest/gtest.h>

using namespace vb;

namespace {

std::string errorCode(const std::function<void()>& f)
{
    try {
        f();
    } catch (const RestError& e) {
        return e.code;
    }
    return "none";
}

// clientes <- projetos <- tarefas, and pessoas referenced twice by mensagens.
SchemaCache sampleCache()
{
    SchemaCache c;
    c.schema = "public";
    auto table = [&](const std::string& name, std::vector<std::string> cols, std::vector<std::string> pk) {
        TableInfo t;
        t.name = name;
        for (const auto& col : cols)
            t.columns.push_back({col, "text"});
        t.primaryKey = pk;
        t.uniqueKeys.push_back(pk);
        c.tables[name] = t;
    };
    table("clientes", {"id", "nome"}, {"id"});
    table("projetos", {"id", "nome", "cliente_id"}, {"id"});
    table("tarefas", {"id", "nome", "projeto_id"}, {"id"});
    table("pessoas", {"id", "nome"}, {"id"});
    table("mensagens", {"id", "de", "para"}, {"id"});
    c.foreignKeys = {{"projetos_cliente_id_fkey", "projetos", {"cliente_id"}, "clientes", {"id"}},
                     {"tarefas_projeto_id_fkey", "tarefas", {"projeto_id"}, "projetos", {"id"}},
                     {"mensagens_de_fkey", "mensagens", {"de"}, "pessoas", {"id"}},
                     {"mensagens_para_fkey", "mensagens", {"para"}, "pessoas", {"id"}}};
    return c;
}

SqlStatement read(const SchemaCache& cache, const std::string& table,
                  std::vector<std::pair<std::string, std::string>> params)
{
    ReadPlan plan;
    plan.table = table;
    plan.query = parseQuery(params);
    return buildRead(cache, plan);
}

} // namespace

TEST(RestSelect, RenamedColumnsEmbedsHintsAndInner)
{
    const auto items = parseSelect("id, apelido:nome,cli:clientes!projetos_cliente_id_fkey!inner(id,tarefas(*))");
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[1].name, "nome");
    EXPECT_EQ(items[1].outputName(), "apelido");
    const auto& embed = items[2];
    EXPECT_EQ(embed.kind, SelectItem::Kind::Embed);
    EXPECT_EQ(embed.name, "clientes");
    EXPECT_EQ(embed.alias, "cli");
    EXPECT_EQ(embed.hint, "projetos_cliente_id_fkey");
    EXPECT_TRUE(embed.inner);
    ASSERT_EQ(embed.children.size(), 2u);
    EXPECT_EQ(embed.children[1].children[0].kind, SelectItem::Kind::Star);
}

TEST(RestSelect, MalformedIsRefused)
{
    for (const char* bad : {"id,", "clientes(id", "id)", "a!b", "x:(id)", "id::text", "\"open"})
        EXPECT_EQ(errorCode([&] { parseSelect(bad); }), "PGRST100") << bad;
}

TEST(RestFilter, OperatorsAndNegation)
{
    struct Case
    {
        const char* text;
        const char* op;
        bool negate;
        const char* value;
    };
    for (const Case& c : {Case{"eq.5", "eq", false, "5"}, Case{"not.neq.a.b", "neq", true, "a.b"},
                          Case{"like.*yx", "like", false, "*yx"}, Case{"is.NULL", "is", false, "null"},
                          Case{"gte.2024-01-01", "gte", false, "2024-01-01"}}) {
        const FilterNode f = parseFilter("col", c.text);
        EXPECT_EQ(f.op, c.op) << c.text;
        EXPECT_EQ(f.negate, c.negate) << c.text;
        EXPECT_EQ(f.value, c.value) << c.text;
    }
    for (const char* bad : {"0", "foo.1", "is.nil", "in.1,2", "in.(\"a)"})
        EXPECT_EQ(errorCode([&] { parseFilter("col", bad); }), "PGRST100") << bad;
}

TEST(RestFilter, InListKeepsQuotedCommasParenthesesAndQuotes)
{
    const FilterNode f = parseFilter("nome", R"x(in.("Silva, João","Obra (2)","diz \"oi\"",simples, ))x");
    const std::vector<std::string> expected{"Silva, João", "Obra (2)", "diz \"oi\"", "simples", ""};
    EXPECT_EQ(f.list, expected);
    EXPECT_TRUE(parseFilter("id", "in.()").list.empty());
}

TEST(RestFilter, NestedLogicTrees)
{
    const FilterNode f = parseLogic(true, false, R"x((id.eq.1,and(nome.eq."a, b",id.not.gt.3),not.or(id.is.null)))x");
    EXPECT_EQ(f.type, FilterNode::Type::Or);
    ASSERT_EQ(f.children.size(), 3u);
    EXPECT_EQ(f.children[1].type, FilterNode::Type::And);
    EXPECT_EQ(f.children[1].children[0].value, "a, b");
    EXPECT_TRUE(f.children[1].children[1].negate);
    EXPECT_EQ(f.children[2].type, FilterNode::Type::Or);
    EXPECT_TRUE(f.children[2].negate);
    for (const char* bad : {"()", "(id.eq.1", "id.eq.1", "(id)", "(,)"})
        EXPECT_EQ(errorCode([&] { parseLogic(true, false, bad); }), "PGRST100") << bad;
}

TEST(RestOrder, DirectionsAndNulls)
{
    const auto o = parseOrder("a.desc.nullslast,b,c.nullsfirst");
    ASSERT_EQ(o.size(), 3u);
    EXPECT_TRUE(o[0].desc);
    EXPECT_EQ(o[0].nullsFirst, false);
    EXPECT_FALSE(o[1].desc);
    EXPECT_FALSE(o[1].nullsFirst.has_value());
    EXPECT_EQ(o[2].nullsFirst, true);
    for (const char* bad : {"a.asc.nullslasttt", "a.up", "a.asc.desc", ""})
        EXPECT_EQ(errorCode([&] { parseOrder(bad); }), "PGRST100") << bad;
}

TEST(RestQuery, ParametersGoToTheirLevel)
{
    const ApiQuery q = parseQuery({{"select", "id,projetos(id,tarefas(id))"},
                                   {"id", "eq.1"},
                                   {"not.or", "(id.eq.2,id.eq.3)"},
                                   {"projetos.tarefas.nome", "like.D*"},
                                   {"projetos.order", "id.desc"},
                                   {"projetos.limit", "2"},
                                   {"limit", "10"},
                                   {"offset", "5"}});
    EXPECT_EQ(q.level({}).filters.size(), 2u);
    EXPECT_TRUE(q.level({}).filters[1].negate);
    EXPECT_EQ(q.level({}).limit, 10);
    EXPECT_EQ(q.level({}).offset, 5);
    EXPECT_EQ(q.level({"projetos", "tarefas"}).filters.at(0).column, "nome");
    EXPECT_EQ(q.level({"projetos"}).limit, 2);
    EXPECT_EQ(errorCode([] { parseQuery({{"limit", "dez"}}); }), "PGRST100");
}

TEST(RestSql, ValuesAreBoundAndIdentifiersQuoted)
{
    const SchemaCache cache = sampleCache();
    const std::string evil = "x'); drop table clientes; --";
    const auto st = read(cache, "clientes", {{"nome", "eq." + evil}, {"id", "in.(1,2)"}, {"order", "nome.desc"}});
    EXPECT_EQ(st.sql.find("drop table"), std::string::npos);
    EXPECT_NE(st.sql.find("\"public\".\"clientes\""), std::string::npos);
    const std::vector<Param> expected{evil, "1", "2"};
    EXPECT_EQ(st.params, expected);
}

TEST(RestSql, UnknownIdentifiersAreRefusedBeforeAnySql)
{
    const SchemaCache cache = sampleCache();
    EXPECT_EQ(errorCode([&] { read(cache, "nada", {}); }), "PGRST205");
    EXPECT_EQ(errorCode([&] { read(cache, "clientes", {{"select", "id,\"nome\\\"; drop table x; --\""}}); }), "42703");
    EXPECT_EQ(errorCode([&] { read(cache, "clientes", {{"senha", "eq.1"}}); }), "42703");
    EXPECT_EQ(errorCode([&] { read(cache, "clientes", {{"order", "senha"}}); }), "42703");
    EXPECT_EQ(errorCode([&] { read(cache, "clientes", {{"select", "id,pessoas(id)"}}); }), "PGRST200");
    EXPECT_EQ(errorCode([&] { read(cache, "mensagens", {{"select", "id,pessoas(id)"}}); }), "PGRST201");
    EXPECT_EQ(errorCode([&] { read(cache, "clientes", {{"projetos.id", "eq.1"}}); }), "PGRST108");

    WritePlan w;
    w.table = "clientes";
    w.columns = {"id", "nome\"; drop"};
    w.body = "[]";
    EXPECT_EQ(errorCode([&] { buildWrite(cache, w); }), "PGRST204");
    w.columns = {"id"};
    w.upsert = true;
    w.query = parseQuery({{"on_conflict", "id,nome);drop"}});
    EXPECT_EQ(errorCode([&] { buildWrite(cache, w); }), "42703");
}

TEST(RestSql, EmbedsResolveThroughForeignKeysBothWaysAndByHint)
{
    const SchemaCache cache = sampleCache();
    EXPECT_NO_THROW(read(cache, "projetos", {{"select", "id,clientes(nome),tarefas(id)"}}));
    EXPECT_NO_THROW(
        read(cache, "mensagens", {{"select", "id,de:pessoas!de(nome),para:pessoas!mensagens_para_fkey(nome)"}}));
    EXPECT_NO_THROW(read(cache, "mensagens", {{"select", "id,autor:de(nome)"}}));
    // Only inner embeds restrict the counted rows.
    ReadPlan plan;
    plan.table = "projetos";
    plan.count = true;
    plan.query = parseQuery({{"select", "id,clientes!inner(id)"}});
    const auto st = buildRead(cache, plan);
    EXPECT_NE(st.sql.find("(SELECT count(*)"), std::string::npos);
    EXPECT_NE(st.sql.find(" JOIN LATERAL"), std::string::npos);
}
