// /rest/v1 over real HTTPS against the fixture backend, on tables each test creates for itself.
#include "company_factory.h"
#include "http_client.h"
#include "jwt.h"
#include "pg.h"
#include "server.h"
#include "test_env.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <unistd.h>

#include <chrono>
#include <thread>

using nlohmann::json;

namespace {

// Drives the REST interface from outside and checks status, JSON, headers and error codes. Tests
// on the RestApi fixture prepare tables and functions as superuser through createTables, which
// returns after the wait for the new tables; then they send requests through call, which turns the
// HTTP answer into a Reply. Requests carry the anonymous key unless a test passes its own token,
// so the API roles, not the superuser, decide what is visible. Some tests also open a database
// connection to look at state the API does not show. The last test leaves HTTP aside and checks
// the prepared statement cache of a pooled connection.
struct Reply
{
    int status = 0;
    std::string text;
    httplib::Headers headers;
    // An empty text becomes JSON null, because parsing an empty string would throw. Text that is
    // not JSON still throws and fails the test.
    json body() const { return text.empty() ? json() : json::parse(text); }
    // A missing header reads as "", so a test can assert absence by comparing with an empty
    // string, but cannot tell it from a header sent empty. Names match whatever their case.
    std::string header(const std::string& name) const
    {
        const auto it = headers.find(name);
        return it == headers.end() ? "" : it->second;
    }
};

// Percent-encodes a query string, keeping the characters PostgREST's syntax uses (and '&'/'=' unless `value`).
std::string encode(const std::string& s, bool value = false)
{
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    // The byte is taken as unsigned: a UTF-8 byte such as 0xC3 would be negative in a signed char,
    // which isalnum does not accept and which would index the hex table out of bounds.
    for (unsigned char c : s) {
        // With `value` set, '=' and '&' are escaped too, so "a & b" stays one value instead of
        // starting a new parameter. Commas, parentheses, dots, '*' and ':' pass through either
        // way, so a value containing them has to be quoted by the caller where they act as syntax.
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~' || c == ',' || c == '(' || c == ')' ||
            c == '*' || c == ':' || c == '!' || (!value && (c == '=' || c == '&')))
            out += static_cast<char>(c);
        else {
            // The high half of the byte comes first: a space is 0x20, so 2 and 0 give "%20".
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// The helpers are static and keep no connection: sql and call each open their own, so nothing such
// as a role or an open transaction carries over from one step to the next.
class RestApi : public ::testing::Test
{
protected:
    static const vt::TestEnv& env() { return vt::TestEnv::get(); }

    // Runs as superuser, so row level security and missing grants do not get in the way of test
    // data. The connection ends with the call.
    static void sql(const std::string& text)
    {
        vb::PgConn conn(env().superuserConninfo);
        conn.execScript(text);
    }

    // A fresh table name per test, so runs never collide.
    static std::string uniqueName(const std::string& base)
    {
        // The process id separates parallel processes and the counter separates names inside one,
        // as in rest_rpc_4321_7. createTables depends on this "_pid_" part to find the tables
        // again.
        static int counter = 0;
        return base + "_" + std::to_string(getpid()) + "_" + std::to_string(++counter);
    }

    // Creates tables straight in the database, grants them to the API roles (nothing is granted by default, as on
    // a hosted project), then asks the server to reload its catalogue.
    static void createTables(const std::string& ddl)
    {
        // For process 4321 this is '%\_4321\_%'. The escaped underscores are literal; bare ones
        // would match any character and could take in another process's tables. Names with a
        // suffix, such as a table ending in _lsn, match as well.
        const std::string own = "'%\\_" + std::to_string(getpid()) + "\\_%'";
        // The script supplies the semicolon after `ddl`, so callers leave the last one off. The
        // loop grants on tables, views and sequences whose name carries this process id, including
        // those of earlier tests, where repeating the grant changes nothing. Functions are not in
        // pg_class, so a test that wants an explicit grant on one writes it in its ddl. The NOTIFY
        // stands last so that the reload follows the tables and their grants.
        sql(ddl +
            "; do $$ declare t text; begin"
            " for t in select quote_ident(relname) from pg_class where relnamespace = 'public'::regnamespace"
            " and relkind in ('r', 'v', 'S') and relname like " +
            own +
            " loop"
            " execute 'grant all on public.' || t || ' to anon, authenticated, service_role'; end loop; end $$;"
            " NOTIFY pgrst, 'reload schema';");
        // The reload is asynchronous: a loaded machine would answer the first request with 404.
        vb::PgConn conn(env().superuserConninfo);
        // The names come from the catalogue rather than from `ddl`, so a table that an earlier
        // test dropped is not waited for. Sequences were granted above but are left out here.
        const auto own_tables = conn.exec("select relname from pg_class where relnamespace = 'public'::regnamespace"
                                          " and relkind in ('r', 'v') and relname like " +
                                          own);
        std::vector<std::string> names;
        for (int i = 0; i < own_tables.rows(); ++i)
            names.emplace_back(own_tables.get(i, 0));
        vt::waitUntilServed(names);
    }

    // Sends one request on a client of its own and returns the answer. `headers` is taken by value
    // because the two key headers are added to it. Without `token` the caller is anonymous; with
    // one, the user token goes into Authorization while apikey stays the anonymous key.
    static Reply call(const std::string& method, const std::string& path, const std::string& body = {},
                      httplib::Headers headers = {}, const std::optional<std::string>& token = std::nullopt)
    {
        httplib::SSLClient cli("localhost", env().port);
        cli.set_ca_cert_path(env().caFile.c_str());
        // The certificate must chain to the fixture's CA and match the name localhost, otherwise
        // the request fails and no Reply is filled in.
        cli.enable_server_certificate_verification(true);
        headers.emplace("apikey", env().anonKey);
        headers.emplace("Authorization", "Bearer " + token.value_or(env().anonKey));
        const std::string target = "/rest/v1/" + path;
        // A method other than the four named is sent as DELETE. `body` reaches the server for POST
        // and PATCH alone.
        auto r = method == "HEAD"    ? cli.Head(target.c_str(), headers)
                 : method == "GET"   ? cli.Get(target.c_str(), headers)
                 : method == "POST"  ? cli.Post(target.c_str(), headers, body, "application/json")
                 : method == "PATCH" ? cli.Patch(target.c_str(), headers, body, "application/json")
                                     : cli.Delete(target.c_str(), headers);
        // A fatal assertion cannot be used in a function that returns a value, so a failed
        // connection is recorded here and the caller gets status 0, which its own check then
        // reports.
        EXPECT_TRUE(r) << "request failed: " << method << " " << target;
        Reply reply;
        if (r) {
            reply.status = r->status;
            reply.text = r->body;
            reply.headers = r->headers;
        }
        return reply;
    }

    // Signs a token with the server's secret, valid for 600 seconds. `sub` is the user id that
    // policies see through auth.uid().
    static std::string userToken(const std::string& sub)
    {
        return vb::signJwt(json{{"sub", sub}, {"role", "authenticated"}, {"exp", vb::nowSeconds() + 600}},
                           env().jwtSecret);
    }

    // Keeps the order of the rows, so comparing with a list checks the sorting as well as the
    // content. A JSON null gives an empty list; an error object instead of rows throws.
    static std::vector<long long> ids(const json& rows)
    {
        std::vector<long long> out;
        for (const auto& r : rows)
            out.push_back(r.at("id").get<long long>());
        return out;
    }
};

TEST_F(RestApi, SelectRenamesEmbedsAndInnerJoins)
{
    const std::string cli = uniqueName("rest_clientes"), obra = uniqueName("rest_obras");
    createTables("create table public." + cli +
                 " (id int primary key, nome text);"
                 "create table public." +
                 obra + " (id int primary key, titulo text, cliente_id int references public." + cli +
                 ");"
                 "insert into public." +
                 cli +
                 " values (1, 'Ana'), (2, 'Bruno');"
                 "insert into public." +
                 obra + " values (10, 'Telhado', 1), (11, 'Piso', 1), (12, 'Sem dono', null)");

    // The embed follows the foreign key from the work to its client, so it yields a single object.
    // Row 12 has no client and still appears, with null: a plain embed does not filter its parent
    // rows.
    auto r = call("GET", obra + "?select=codigo:id,titulo,dono:" + cli + "(nome)&order=id");
    ASSERT_EQ(r.status, 200) << r.text;
    EXPECT_EQ(r.body(), json::parse(R"([{"codigo":10,"titulo":"Telhado","dono":{"nome":"Ana"}},
        {"codigo":11,"titulo":"Piso","dono":{"nome":"Ana"}},{"codigo":12,"titulo":"Sem dono","dono":null}])"));
    EXPECT_EQ(r.header("Content-Type"), "application/json; charset=utf-8");

    // Seen from the other side the same key leads to many rows, so the embed is an array, and []
    // for Bruno. The order given with the table's prefix sorts inside the embed, hence 11 before
    // 10.
    r = call("GET", cli + "?select=nome," + obra + "(id)&order=id&" + obra + ".order=id.desc");
    ASSERT_EQ(r.status, 200) << r.text;
    EXPECT_EQ(r.body(), json::parse(R"([{"nome":"Ana",")" + obra + R"(":[{"id":11},{"id":10}]},{"nome":"Bruno",")" +
                                    obra + R"(":[]}])"));

    // With !inner a parent without a matching embedded row is dropped, so the condition on the
    // client's name reduces the works to 10 and 11. The exact count is taken after that: rows 0 to
    // 1 of 2.
    r = call("GET", obra + "?select=id," + cli + "!inner(nome)&" + cli + ".nome=eq.Ana&order=id", "",
             {{"Prefer", "count=exact"}});
    ASSERT_EQ(r.status, 200) << r.text;
    EXPECT_EQ(ids(r.body()), (std::vector<long long>{10, 11}));
    EXPECT_EQ(r.header("Content-Range"), "0-1/2");
}

TEST_F(RestApi, EveryFilterOperator)
{
    const std::string t = uniqueName("rest_filtros");
    // Row 3 has a null flag and row 4 a null name, so the cases below also show how each operator
    // treats null.
    createTables("create table public." + t +
                 " (id int primary key, nome text, ativo bool);"
                 "insert into public." +
                 t + " values (1, 'Alfa', true), (2, 'beta', false), (3, 'Gama', null), (4, null, true)");
    struct Case
    {
        std::string query;
        std::vector<long long> expected;
    };
    // Null follows SQL: nome=not.eq.Alfa gives 2 and 3 but not 4, since comparing null is neither
    // true nor false. In like and ilike '*' stands for any run of characters, so *a finds Alfa,
    // beta and Gama. An empty in.() is valid and matches nothing. In the nested case, id 4 comes
    // from the first branch and beta, which ends in a and is false, from the second.
    const std::vector<Case> cases{
        {"id=eq.2", {2}},
        {"id=neq.2", {1, 3, 4}},
        {"id=gt.2", {3, 4}},
        {"id=gte.2", {2, 3, 4}},
        {"id=lt.2", {1}},
        {"id=lte.2", {1, 2}},
        {"nome=like.*a", {1, 2, 3}},
        {"nome=ilike.a*", {1}},
        {"nome=is.null", {4}},
        {"nome=not.is.null", {1, 2, 3}},
        {"ativo=is.true", {1, 4}},
        {"ativo=is.false", {2}},
        {"id=in.(1,3)", {1, 3}},
        {"id=not.in.(1,3)", {2, 4}},
        {"id=in.()", {}},
        {"nome=not.eq.Alfa", {2, 3}},
        {"or=(id.eq.1,nome.eq.Gama)", {1, 3}},
        {"and=(id.gt.1,ativo.is.true)", {4}},
        {"not.or=(id.eq.1,id.eq.2)", {3, 4}},
        {"or=(id.eq.4,and(nome.like.*a,ativo.is.false))", {2, 4}},
        {"id=gt.1&id=lt.4", {2, 3}},
    };
    for (const auto& c : cases) {
        // Encoded without `value`, so the '=' and '&' that structure the query survive. Ordering
        // by id makes the expected lists exact.
        const auto r = call("GET", t + "?select=id&order=id&" + encode(c.query));
        ASSERT_EQ(r.status, 200) << c.query << ": " << r.text;
        EXPECT_EQ(ids(r.body()), c.expected) << c.query;
    }
}

TEST_F(RestApi, OrderNullsLastAndPaging)
{
    const std::string t = uniqueName("rest_ordem");
    createTables("create table public." + t +
                 " (id int primary key, prioridade int);"
                 "insert into public." +
                 t + " values (1, 2), (2, null), (3, 1), (4, 3)");
    // The priorities are 2, null, 1 and 3 for ids 1 to 4, so descending gives 4, 1, 3 and the null
    // row 2 comes last. PostgreSQL by itself would put nulls first when descending and last when
    // ascending, so both queries ask for the opposite of the default.
    auto r = call("GET", t + "?select=id&order=prioridade.desc.nullslast");
    EXPECT_EQ(ids(r.body()), (std::vector<long long>{4, 1, 3, 2}));
    r = call("GET", t + "?select=id&order=prioridade.asc.nullsfirst");
    EXPECT_EQ(ids(r.body()), (std::vector<long long>{2, 3, 1, 4}));
    // Skipping one row and taking two of four gives zero-based positions 1 to 2, "1-2/4". The
    // answer is 206 because the known total is larger than the part returned.
    r = call("GET", t + "?select=id&order=id&limit=2&offset=1", "", {{"Prefer", "count=exact"}});
    EXPECT_EQ(r.status, 206);
    EXPECT_EQ(ids(r.body()), (std::vector<long long>{2, 3}));
    EXPECT_EQ(r.header("Content-Range"), "1-2/4");
    // Ranges count from zero and may be open at the end: "3-" starts at the fourth row, id 4.
    r = call("GET", t + "?select=id&order=id", "", {{"Range-Unit", "items"}, {"Range", "3-"}});
    EXPECT_EQ(ids(r.body()), (std::vector<long long>{4}));
    // Offset 9 lies beyond the four counted rows, so the range cannot be satisfied.
    EXPECT_EQ(call("GET", t + "?offset=9", "", {{"Prefer", "count=exact"}}).status, 416);
    // Bounds at the end of long long: no row beyond the table, and no wrap-around into the first rows.
    const std::string top = "9223372036854775807";
    // Each pair combines query bounds with a Range header so that both sources are in play. In the
    // last one 9223372036854775806 plus 5 is 4 more than a long long can hold, so plain addition
    // would overflow.
    for (const auto& [query, range] :
         std::vector<std::pair<std::string, std::string>>{{"&offset=" + top + "&limit=" + top, "0-"},
                                                          {"&offset=" + top + "&limit=2", "1-" + top},
                                                          {"&offset=9223372036854775806&limit=5", "3-"}}) {
        r = call("GET", t + "?select=id&order=id" + query, "", {{"Range", range}});
        EXPECT_LT(r.status, 300) << query << " " << r.text;
        EXPECT_EQ(r.body(), json::array()) << query;
    }
    // The two bounds are intersected, not added: offset 1 and range start 2 give start 2, so ids 3
    // and 4. Adding them would start at 3 and return id 4 alone.
    r = call("GET", t + "?select=id&order=id&offset=1&limit=" + top, "", {{"Range", "2-" + top}});
    EXPECT_EQ(ids(r.body()), (std::vector<long long>{3, 4}));
    // Counting alone: limit=0, or HEAD.
    r = call("GET", t + "?limit=0", "", {{"Prefer", "count=exact"}});
    EXPECT_EQ(r.header("Content-Range"), "*/4");
    EXPECT_EQ(r.body(), json::array());
    // Priorities 2 and 3 pass the filter, so the header describes two rows although a HEAD answer
    // carries no body.
    r = call("HEAD", t + "?prioridade=gt.1", "", {{"Prefer", "count=exact"}});
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.header("Content-Range"), "0-1/2");
    EXPECT_TRUE(r.text.empty());
}

TEST_F(RestApi, SingleObjectOrNotAcceptableAndRolledBack)
{
    const std::string t = uniqueName("rest_unico");
    createTables("create table public." + t +
                 " (id int primary key, nome text);"
                 "insert into public." +
                 t + " values (1, 'um'), (2, 'dois')");
    // This Accept type asks for one bare object instead of an array, and requires the result to be
    // exactly one row.
    const httplib::Headers single{{"Accept", "application/vnd.pgrst.object+json"}};
    auto r = call("GET", t + "?id=eq.1", "", single);
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(r.body(), json::parse(R"({"id":1,"nome":"um"})"));
    EXPECT_EQ(r.header("Content-Type"), "application/vnd.pgrst.object+json; charset=utf-8");

    // Zero rows break the single object rule just as two do.
    r = call("GET", t + "?id=eq.9", "", single);
    EXPECT_EQ(r.status, 406);
    EXPECT_EQ(r.body()["code"], "PGRST116");

    // Two rows changed: refused, and nothing changed.
    r = call("PATCH", t, R"({"nome":"x"})", single);
    EXPECT_EQ(r.status, 406);
    EXPECT_EQ(r.body()["details"], "The result contains 2 rows");
    r = call("GET", t + "?nome=eq.x");
    EXPECT_EQ(r.body(), json::array());

    // A type the endpoint does not produce is refused with 406, while a wildcard is answered as
    // usual.
    EXPECT_EQ(call("GET", t, "", {{"Accept", "text/csv"}}).status, 406);
    EXPECT_EQ(call("GET", t, "", {{"Accept", "*/*"}}).status, 200);
}

TEST_F(RestApi, InsertUpdateUpsertDeleteWithReturnedRows)
{
    const std::string t = uniqueName("rest_escrita");
    createTables("create table public." + t +
                 " (id int primary key, codigo text unique, nome text, valor numeric default 0)");
    // Without this header a write answers with no rows, as the plain POST and PATCH below show.
    const httplib::Headers rep{{"Prefer", "return=representation"}};

    // A single object goes in, but an array comes back. The column left out of the body returns
    // with its default, 0.
    auto r = call("POST", t, R"({"id":1,"codigo":"A","nome":"um"})", rep);
    ASSERT_EQ(r.status, 201) << r.text;
    EXPECT_EQ(r.body(), json::parse(R"([{"id":1,"codigo":"A","nome":"um","valor":0}])"));

    // For a write, select narrows the returned columns; the others are stored all the same.
    r = call("POST", t + "?select=id", R"([{"id":2,"codigo":"B","nome":"dois"},{"id":3,"codigo":"C","nome":"três"}])",
             rep);
    ASSERT_EQ(r.status, 201) << r.text;
    EXPECT_EQ(r.body(), json::parse(R"([{"id":2},{"id":3}])"));

    r = call("POST", t, R"({"id":4,"codigo":"D"})");
    EXPECT_EQ(r.status, 201);
    EXPECT_TRUE(r.text.empty());

    r = call("PATCH", t + "?id=eq.2", R"({"valor":12.5})", rep);
    ASSERT_EQ(r.status, 200) << r.text;
    EXPECT_EQ(r.body()[0]["valor"], 12.5);
    EXPECT_EQ(call("PATCH", t + "?id=eq.3", R"({"nome":"tres"})").status, 204);

    // Upsert on the primary key: an existing row is merged, a new one inserted.
    r = call("POST", t, R"([{"id":1,"codigo":"A","nome":"um!"},{"id":5,"codigo":"E","nome":"cinco"}])",
             {{"Prefer", "return=representation,resolution=merge-duplicates"}});
    ASSERT_EQ(r.status, 201) << r.text;
    EXPECT_EQ(r.body().size(), 2u);
    // Upsert on another unique key, only updating: 200.
    r = call("POST", t + "?on_conflict=codigo&select=id,nome", R"({"id":1,"codigo":"A","nome":"um de novo"})",
             {{"Prefer", "return=representation,resolution=merge-duplicates"}});
    ASSERT_EQ(r.status, 200) << r.text;
    EXPECT_EQ(r.body(), json::parse(R"([{"id":1,"nome":"um de novo"}])"));

    // Without the merge preference a repeated key is an error: 23505 is PostgreSQL's unique
    // violation, answered as 409.
    r = call("POST", t, R"({"id":1,"codigo":"Z"})");
    EXPECT_EQ(r.status, 409);
    EXPECT_EQ(r.body()["code"], "23505");
    // One bad row fails the whole insert.
    r = call("POST", t, R"([{"id":7,"codigo":"G"},{"id":2,"codigo":"H"}])");
    EXPECT_EQ(r.status, 409);
    EXPECT_EQ(call("GET", t + "?id=eq.7").body(), json::array());

    // On a DELETE, order sorts the rows handed back. Rows 4 and 5 go here and 3 just after,
    // leaving 1 and 2.
    r = call("DELETE", t + "?id=in.(4,5)&order=id", "", rep);
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(ids(r.body()), (std::vector<long long>{4, 5}));
    EXPECT_EQ(call("DELETE", t + "?id=eq.3").status, 204);
    EXPECT_EQ(ids(call("GET", t + "?select=id&order=id").body()), (std::vector<long long>{1, 2}));

    // A body that is not JSON and a column the table lacks are told apart by their codes.
    EXPECT_EQ(call("POST", t, "{oops").body()["code"], "PGRST102");
    EXPECT_EQ(call("POST", t, R"({"inexistente":1})").body()["code"], "PGRST204");
}

TEST_F(RestApi, RpcScalarSetAndVoid)
{
    const std::string t = uniqueName("rest_rpc");
    // Three kinds of result are set up: a scalar with a default argument, a set of the table's own
    // rows, and void. The names start with the table's unique name, so the functions do not
    // collide either.
    createTables("create table public." + t +
                 " (id int primary key);"
                 "insert into public." +
                 t +
                 " select generate_series(1, 5);"
                 "create function public." +
                 t +
                 "_soma(a int, b int default 10) returns int language sql as 'select a + b';"
                 "create function public." +
                 t + "_entre(de int, ate int) returns setof public." + t + " language sql as 'select * from public." +
                 t +
                 " where id between de and ate order by id';"
                 "create function public." +
                 t + "_limpa() returns void language sql as 'delete from public." + t + " where id = 5'");
    auto r = call("POST", "rpc/" + t + "_soma", R"({"a":1,"b":2})");
    ASSERT_EQ(r.status, 200) << r.text;
    EXPECT_EQ(r.body(), 3);
    // The omitted b takes its default of 10, so 1 + 10 is 11.
    EXPECT_EQ(call("POST", "rpc/" + t + "_soma", R"({"a":1})").body(), 11);

    // A function that returns table rows can be filtered like a table: 2 to 4 without 3 leaves 2
    // and 4.
    r = call("POST", "rpc/" + t + "_entre?id=neq.3", R"({"de":2,"ate":4})");
    ASSERT_EQ(r.status, 200) << r.text;
    EXPECT_EQ(ids(r.body()), (std::vector<long long>{2, 4}));

    // A void function gives 204 and no body, so the following read is what shows that row 5 was
    // deleted.
    r = call("POST", "rpc/" + t + "_limpa", "{}");
    EXPECT_EQ(r.status, 204);
    EXPECT_TRUE(r.text.empty());
    EXPECT_EQ(ids(call("GET", t + "?select=id&order=id").body()), (std::vector<long long>{1, 2, 3, 4}));

    // Functions are looked up by argument names as well, so an unknown argument means no such
    // function rather than a bad value.
    EXPECT_EQ(call("POST", "rpc/" + t + "_soma", R"({"x":1})").body()["code"], "PGRST202");
    EXPECT_EQ(call("DELETE", "rpc/" + t + "_soma").status, 405);
}

TEST_F(RestApi, BadInputIsRefusedWithPostgrestCodes)
{
    const std::string t = uniqueName("rest_ruim");
    createTables("create table public." + t +
                 " (id int primary key, nome text);"
                 "insert into public." +
                 t + " values (1, 'a')");
    struct Case
    {
        std::string method, path;
        int status;
        std::string code;
    };
    // PGRST100 means the query string itself could not be parsed. 42703 is PostgreSQL's undefined
    // column: there the odd text, with its quotes and semicolons, arrived as one quoted column
    // name that does not exist instead of running as SQL. In order the same kind of text already
    // fails to parse.
    const std::vector<Case> cases{
        {"GET", t + "?id=0", 400, "PGRST100"},
        {"GET", t + "?id=eqq.1", 400, "PGRST100"},
        {"GET", t + "?select=id,(nome", 400, "PGRST100"},
        {"GET", t + "?order=id.sideways", 400, "PGRST100"},
        {"GET", t + "?or=(id.eq.1", 400, "PGRST100"},
        {"GET", "nao_existe_" + t, 404, "PGRST205"},
        {"POST", "rpc/nao_existe_" + t, 404, "PGRST202"},
        {"GET", "a/b/c", 404, "PGRST125"},
        {"GET", t + "?select=" + encode("id,\"nome\\\"; drop table public." + t + "; --\""), 400, "42703"},
        {"GET", t + "?" + encode("nome; drop table " + t + "; --") + "=eq.1", 400, "42703"},
        {"GET", t + "?order=" + encode("id; drop table public." + t), 400, "PGRST100"},
        // The first '=' ends the name: an escaped one stays inside it.
        {"DELETE", t + "?" + encode("id\" ") + "%3D" + encode(" 1 or \"1") + "=eq.1", 400, "42703"},
    };
    for (const auto& c : cases) {
        // POST needs a valid JSON body, so "{}" is sent to let the missing function be the error
        // and not the body.
        const auto r = call(c.method, c.path, c.method == "POST" ? "{}" : "");
        EXPECT_EQ(r.status, c.status) << c.path << ": " << r.text;
        // Reading the code with a default makes a reply without one show up as a mismatch instead
        // of an exception.
        EXPECT_EQ(r.body().value("code", ""), c.code) << c.path;
    }
    // The table is still there with its row.
    EXPECT_EQ(call("GET", t).body(), json::parse(R"([{"id":1,"nome":"a"}])"));
}

// 22023 raised for the caller's input is a bad request, for anonymous and signed-in callers alike; only a token
// naming a role the database does not know (below) is the token's fault.
TEST_F(RestApi, InputErrorsRaisedAsInvalidParameterAreBadRequests)
{
    const std::string t = uniqueName("rest_entrada");
    // The function raises 22023 for a negative value and otherwise returns its argument, so one
    // function covers both the refusal and the normal answer.
    createTables("create table public." + t + " (id int primary key);" + "create function public." + t +
                 "_saldo(valor int) returns int language plpgsql as $$ begin"
                 " if valor < 0 then raise exception 'Saldo invalido.' using errcode = '22023'; end if;"
                 " return valor; end $$; grant execute on function public." +
                 t + "_saldo(int) to anon, authenticated");
    // The empty optional makes call fall back to the anonymous key; the second round signs in as a
    // user.
    for (const std::optional<std::string>& token : {std::optional<std::string>{}, std::optional(userToken("u1"))}) {
        const auto r = call("POST", "rpc/" + t + "_saldo", R"({"valor":-1})", {}, token);
        EXPECT_EQ(r.status, 400) << r.text;
        EXPECT_EQ(r.body().value("code", ""), "22023");
        EXPECT_EQ(r.body().value("message", ""), "Saldo invalido.");
        // A missing header reads as "". Its presence would tell the client to authenticate again,
        // though the token was fine.
        EXPECT_EQ(r.header("WWW-Authenticate"), "");
        EXPECT_EQ(call("POST", "rpc/" + t + "_saldo", R"({"valor":2})", {}, token).body(), 2);
    }
    // A purchase save with no purchase, refused for its input.
    const auto company = vt::createCompany();
    const auto r =
        call("POST", "rpc/salvar_compra_produtos", R"({"p_compra":[],"p_itens":[]})", {}, company.admin.signIn());
    EXPECT_EQ(r.status, 400) << r.text;
}

TEST_F(RestApi, BadTokensAreUnauthorized)
{
    const std::string t = uniqueName("rest_tokens");
    createTables("create table public." + t + " (id int)");
    // Each token fails for a different reason: another secret, a past expiry, two segments where
    // three are needed, a changed payload, and an unsigned algorithm. Any anonymous call could
    // read the table, so a 401 here is about the token and not about rights.
    const std::vector<std::pair<std::string, std::string>> tokens{
        {"forged", vb::signJwt(json{{"role", "service_role"}, {"exp", vb::nowSeconds() + 600}}, "outro segredo")},
        {"expired", vb::signJwt(json{{"role", "authenticated"}, {"exp", vb::nowSeconds() - 10}}, env().jwtSecret)},
        {"garbage", "abc.def"},
        {"tampered",
         [] {
             // A genuine anonymous token whose payload was edited to claim the service role.
             const std::string anon = env().anonKey;
             // A token is header.payload.signature, so the payload lies between the first and the
             // last dot.
             const auto d1 = anon.find('.'), d2 = anon.rfind('.');
             json payload = json::parse(*vb::base64UrlDecode(anon.substr(d1 + 1, d2 - d1 - 1)));
             payload["role"] = "service_role";
             // The old header and signature are kept around the new payload. The signature covers
             // the payload, so it no longer matches.
             return anon.substr(0, d1 + 1) + vb::base64UrlEncode(payload.dump()) + anon.substr(d2);
         }()},
        {"alg none", vb::base64UrlEncode(R"({"alg":"none","typ":"JWT"})") + "." +
                         vb::base64UrlEncode(R"({"role":"service_role"})") + "."},
    };
    for (const auto& [what, token] : tokens) {
        const auto r = call("GET", t, "", {}, token);
        EXPECT_EQ(r.status, 401) << what << ": " << r.text;
    }
    // A validly signed token for a role the database does not know.
    for (int i = 0; i < 20; ++i) {
        const auto r =
            call("GET", t, "", {},
                 vb::signJwt(json{{"role", "nao_existe"}, {"exp", vb::nowSeconds() + 600}}, env().jwtSecret));
        ASSERT_EQ(r.status, 401) << r.text;
        EXPECT_EQ(r.body()["code"], "22023");
    }
    // The pooled connections those requests used still serve others.
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(call("GET", t).status, 200);
}

// The reload a NOTIFY asks for is asynchronous, as PostgREST's is: a client sees the change within moments.
TEST_F(RestApi, CatalogueChangesAreSeenWithoutRestart)
{
    const std::string t = uniqueName("rest_catalogo");
    createTables("create table public." + t + " (id int primary key); insert into public." + t + " values (1)");
    ASSERT_EQ(call("GET", t).status, 200);
    // Polls every 50 ms until the status appears or 10 seconds pass, and returns the last reply
    // either way, so the caller still has to check it.
    const auto within10s = [&](const std::string& path, int status) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        auto r = call("GET", path);
        while (r.status != status && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            r = call("GET", path);
        }
        return r;
    };
    // This goes through sql and not createTables, which would wait for the reload and hide the
    // delay being tested. The default also fills the existing row, hence "novo" for id 1.
    sql("alter table public." + t + " add column nome text default 'novo'; NOTIFY pgrst, 'reload schema'");
    const auto r = within10s(t + "?select=id,nome", 200);
    ASSERT_EQ(r.status, 200) << r.text;
    EXPECT_EQ(r.body(), json::parse(R"([{"id":1,"nome":"novo"}])"));
    sql("drop table public." + t + "; NOTIFY pgrst, 'reload schema'");
    EXPECT_EQ(within10s(t, 404).status, 404);
}

// The server keeps the statements of repeated reads: a repeat still follows its own headers and the catalogue.
TEST_F(RestApi, RepeatedReadsFollowTheirHeadersAndTheCatalogue)
{
    const std::string obra = uniqueName("rest_repete_obra");
    const std::string item = uniqueName("rest_repete_item");
    createTables("create table public." + obra + " (id int primary key); create table public." + item +
                 " (id int primary key, obra_id int references public." + obra + "); insert into public." + obra +
                 " values (1), (2), (3); insert into public." + item + " values (10, 1)");
    // The embed and the wildcard tie this query to the catalogue: both the columns and the
    // relationship have to be looked up to build it.
    const std::string path = obra + "?select=*," + item + "(*)&order=id";
    // Enough times for every I/O thread to have kept it.
    for (int i = 0; i < 12; ++i) {
        const auto r = call("GET", path);
        ASSERT_EQ(r.status, 200) << r.text;
        EXPECT_EQ(ids(r.body()), (std::vector<long long>{1, 2, 3}));
    }
    struct Case
    {
        httplib::Headers headers;
        std::vector<long long> expected;
        std::string contentRange;
    };
    // The same path is sent with different headers, so a kept statement must not bring along the
    // range or count of an earlier request. Range 1-1 is the second row, id 2; without a count the
    // total reads '*'.
    const std::vector<Case> cases = {
        {{{"Range", "1-1"}}, {2}, "1-1/*"},
        {{{"Prefer", "count=exact"}}, {1, 2, 3}, "0-2/3"},
        {{{"Range", "2-"}, {"Prefer", "count=exact"}}, {3}, "2-2/3"},
        {{}, {1, 2, 3}, "0-2/*"},
    };
    // Several rounds make each header set follow another one, including the plain request right
    // after a ranged and counted one.
    for (int round = 0; round < 3; ++round)
        for (const auto& c : cases) {
            const auto r = call("GET", path, "", c.headers);
            ASSERT_LT(r.status, 300) << r.text;
            EXPECT_EQ(ids(r.body()), c.expected) << c.contentRange;
            EXPECT_EQ(r.header("Content-Range"), c.contentRange);
        }

    // Without its relationship the embed is refused, by every thread, though the join would still run.
    sql("alter table public." + item + " drop constraint " + item + "_obra_id_fkey; NOTIFY pgrst, 'reload schema'");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Waits up to 10 seconds for the first refusal. The loop after it then demands 400 on each of
    // 12 requests, so a single thread still using the old statement would fail the test.
    while (call("GET", path).status == 200 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    for (int i = 0; i < 12; ++i) {
        const auto r = call("GET", path);
        EXPECT_EQ(r.status, 400) << r.text;
    }
}

TEST_F(RestApi, ValuesWithReservedCharactersRoundTrip)
{
    const std::string t = uniqueName("rest_valores");
    createTables("create table public." + t + " (id int primary key, nome text)");
    // The values contain characters that mean something in a filter or a URL: commas, parentheses,
    // quotes, dots, '&', '%' and '*', besides letters outside ASCII.
    const std::vector<std::string> names{"Silva, João", "Obra (fase 2)", "diz \"oi\"",  "Conceição & Ávila",
                                         "a.b.c",       "it's",          "100% *certo*"};
    json rows = json::array();
    for (size_t i = 0; i < names.size(); ++i)
        rows.push_back({{"id", i + 1}, {"nome", names[i]}});
    ASSERT_EQ(call("POST", t, rows.dump()).status, 201);

    for (size_t i = 0; i < names.size(); ++i) {
        const long long id = static_cast<long long>(i + 1);
        std::string quoted;
        // Inside a quoted value, quotes and backslashes need a backslash before them, so diz "oi"
        // becomes "diz \"oi\"".
        for (char c : names[i]) {
            if (c == '"' || c == '\\')
                quoted += '\\';
            quoted += c;
        }
        quoted = "\"" + quoted + "\"";
        // A plain eq takes the rest of the parameter as its value and needs no quotes. In a list
        // or an or group a comma or parenthesis would end the value, so there it is quoted. The
        // extra zzz and id 999 match nothing, which leaves exactly the one row expected.
        for (const std::string& q : {"nome=eq." + encode(names[i], true), "nome=in.(" + encode(quoted, true) + ",zzz)",
                                     "or=(nome.eq." + encode(quoted, true) + ",id.eq.999)"}) {
            const auto r = call("GET", t + "?select=id,nome&" + q);
            ASSERT_EQ(r.status, 200) << q << ": " << r.text;
            EXPECT_EQ(r.body(), json::array({{{"id", id}, {"nome", names[i]}}})) << q;
        }
    }
}

TEST_F(RestApi, RowLevelSecurityDecidesWhatEachUserSees)
{
    const std::string t = uniqueName("rest_rls");
    const std::string ana = "6f1c1c6a-0000-4000-8000-000000000001", beto = "6f1c1c6a-0000-4000-8000-000000000002";
    // The policy covers both directions: `using` hides rows of other owners, `with check` refuses
    // writing a row for another owner. It applies to authenticated alone, so anonymous callers
    // have no policy that lets a row through. The two rows are inserted as superuser, whom
    // policies do not bind.
    createTables("create table public." + t +
                 " (id int primary key, dono uuid default auth.uid(), nota text);"
                 "alter table public." +
                 t +
                 " enable row level security;"
                 "create policy dono_le on public." +
                 t +
                 " for all to authenticated using (dono = auth.uid()) "
                 "with check (dono = auth.uid());"
                 "insert into public." +
                 t + " values (1, '" + ana + "', 'da Ana'), (2, '" + beto + "', 'do Beto')");
    auto r = call("GET", t + "?select=id,nota", "", {}, userToken(ana));
    ASSERT_EQ(r.status, 200) << r.text;
    EXPECT_EQ(r.body(), json::parse(R"([{"id":1,"nota":"da Ana"}])"));
    r = call("GET", t + "?select=id,nota", "", {}, userToken(beto));
    EXPECT_EQ(r.body(), json::parse(R"([{"id":2,"nota":"do Beto"}])"));

    // Beto can neither change nor delete Ana's row, nor write one in her name.
    r = call("PATCH", t + "?id=eq.1", R"({"nota":"invadido"})", {{"Prefer", "return=representation"}}, userToken(beto));
    EXPECT_EQ(r.body(), json::array());
    // An insert has no existing row to hide, so here the check fails openly and the answer is 403.
    r = call("POST", t, R"({"id":3,"dono":")" + ana + R"(","nota":"falsa"})", {}, userToken(beto));
    EXPECT_EQ(r.status, 403);
    // 204 says that the statement ran, not that a row was deleted; Ana's read below shows that
    // hers is still there, unchanged.
    EXPECT_EQ(call("DELETE", t + "?id=eq.1", "", {}, userToken(beto)).status, 204);
    r = call("GET", t + "?select=nota", "", {}, userToken(ana));
    EXPECT_EQ(r.body(), json::parse(R"([{"nota":"da Ana"}])"));
    // Without a user token: the anonymous role sees nothing.
    EXPECT_EQ(call("GET", t).body(), json::array());
}

// A write lets its row locks go at COMMIT without waiting for the disk, but is answered only once the log is on
// disk past it. A trigger notes where the log stood right after each row was written.
TEST_F(RestApi, WritesAreAnsweredOnlyOnceOnDisk)
{
    const std::string t = uniqueName("rest_disco");
    // The trigger stores the log position in a companion table under the row's id. The commit
    // record comes later in the log than this position, so a flush that covers the commit covers
    // it too. The search path is empty, hence the full names inside the function. The last
    // function writes through a call, to cover that route as well.
    createTables("create table public." + t + " (id int primary key);" + "create table public." + t +
                 "_lsn (id int primary key, lsn pg_lsn not null);" + "create function public." + t +
                 "_anota() returns trigger language plpgsql security definer set search_path = '' as $$ begin"
                 " insert into public." +
                 t + "_lsn values (new.id, pg_catalog.pg_current_wal_insert_lsn())" +
                 " on conflict (id) do update set lsn = excluded.lsn; return null; end $$;" +
                 "create trigger anota after insert or update on public." + t +
                 " for each row execute function public." + t + "_anota();" + "create function public." + t +
                 "_grava(n int) returns int language sql as $$ insert into public." + t +
                 " values (n) returning id $$");
    struct Case
    {
        std::string method, path, body;
        httplib::Headers headers;
        int status, id;
    };
    const httplib::Headers singular{{"Accept", "application/vnd.pgrst.object+json"},
                                    {"Prefer", "return=representation"}};
    // Each case ends with an id of its own in the companion table. The PATCH renumbers row 1 to 3,
    // so the trigger notes it under 3 and leaves the entry for 1 alone.
    const std::vector<Case> cases{
        {"POST", t, R"({"id":1})", {}, 201, 1},
        {"POST", t, R"({"id":2})", singular, 201, 2}, // a single object is written on a worker
        {"PATCH", t + "?id=eq.1", R"({"id":3})", {}, 204, 3},
        {"POST", "rpc/" + t + "_grava", R"({"n":4})", {}, 200, 4},
    };
    // Opened before the first request so that the check can follow the answer at once. The time to
    // connect would give the log a chance to reach the disk by itself and hide an early answer.
    vb::PgConn db(env().superuserConninfo);
    for (const auto& c : cases) {
        const auto r = call(c.method, c.path, c.body, c.headers);
        // The flush position is read before the reply is checked, for the same reason: as little
        // time as possible should pass between the answer and this query.
        const auto flushed = db.exec("select pg_catalog.pg_current_wal_flush_lsn() >= lsn from public." + t +
                                     "_lsn where id = " + std::to_string(c.id));
        ASSERT_EQ(r.status, c.status) << c.method << " " << c.path << ": " << r.text;
        // Exactly one row proves that the trigger ran; without it there would be no position to
        // compare.
        ASSERT_EQ(flushed.rows(), 1) << c.path;
        EXPECT_EQ(std::string(flushed.get(0, 0)), "t") << c.method << " " << c.path << " answered before the flush";
    }
}

// A write that fails, in its statement or at COMMIT, is rolled back and answered with its error, as before.
TEST_F(RestApi, FailedWritesAreRolledBackAndAnswered)
{
    const std::string t = uniqueName("rest_falha");
    // The deferred constraint lets both duplicates in and checks them at COMMIT, so the failure
    // comes after the statement itself has succeeded. The function instead fails in the middle,
    // after its insert.
    createTables("create table public." + t + " (id int, unique (id) deferrable initially deferred);" +
                 "create function public." + t +
                 "_falha(n int) returns void language plpgsql as $$ begin insert into public." + t +
                 " values (n); raise exception 'Nao gravou.' using errcode = '22023'; end $$");
    struct Case
    {
        std::string path, body;
        int status;
        std::string code;
    };
    const std::vector<Case> cases{
        {"rpc/" + t + "_falha", R"({"n":1})", 400, "22023"},
        {t, R"([{"id":1},{"id":1}])", 409, "23505"}, // refused only at COMMIT
    };
    // The table must be empty again after each case, so the cases do not depend on each other.
    for (const auto& c : cases) {
        const auto r = call("POST", c.path, c.body);
        EXPECT_EQ(r.status, c.status) << c.path << ": " << r.text;
        EXPECT_EQ(r.body().value("code", ""), c.code) << c.path;
        EXPECT_EQ(call("GET", t + "?select=id").body(), json::array()) << c.path;
    }
    // Id 1 appeared in both failed writes. That it can be inserted now, and is then the one row,
    // shows that nothing of them stayed.
    EXPECT_EQ(call("POST", t, R"({"id":1})").status, 201);
    EXPECT_EQ(ids(call("GET", t + "?select=id").body()), (std::vector<long long>{1}));
}

// A call that wrote nothing has nothing to flush: it takes no transaction id for a flush. Other tests take ids
// meanwhile, so the check waits for a call during which no id was taken at all.
TEST_F(RestApi, CallsThatWriteNothingTakeNoFlush)
{
    const std::string t = uniqueName("rest_leitura");
    createTables("create table public." + t + " (id int);" + "create function public." + t +
                 "_conta() returns int language sql stable as 'select count(*)::int from public." + t + "'");
    vb::PgConn db(env().superuserConninfo);
    // The snapshot's upper bound moves on when a transaction that took an id completes. Reading it
    // takes no id, so two equal readings mean that no such transaction completed in between.
    const auto nextXid = [&] {
        return std::string(db.exec("select pg_catalog.pg_snapshot_xmax(pg_catalog.pg_current_snapshot())").get(0, 0));
    };
    vt::Http http;
    http.keepAlive();
    bool quiet = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // One quiet round is enough to prove the point. A changed number proves nothing, since another
    // session may have caused it, so the round is repeated for up to 20 seconds.
    while (!quiet && std::chrono::steady_clock::now() < deadline) {
        const std::string before = nextXid();
        const auto r = http.post("/rest/v1/rpc/" + t + "_conta", json::object(), vt::anonHeaders());
        ASSERT_EQ(r.status, 200) << r.body;
        quiet = nextXid() == before;
    }
    EXPECT_TRUE(quiet) << "every call took a transaction id";
}

} // namespace

namespace {

TEST(PgStatementCache, KeepsAtMostItsLimitOnTheServerToo)
{
    // With a single connection in the pool, the second acquire gets the same session back, and
    // with it the statements prepared there.
    vb::PgPool pool(vt::TestEnv::get().superuserConninfo, 1);
    // Going 40 past the limit forces the cache to let older statements go.
    const size_t distinct = vb::PgConn::kMaxPrepared + 40;
    {
        auto conn = pool.acquire();
        // The number is part of the text, so each round is a different statement to the cache,
        // while the parameter stays 1.
        for (size_t i = 0; i < distinct; ++i)
            conn->pipeline({{"select " + std::to_string(i) + " + $1::int", {"1"}}});
        EXPECT_EQ(conn->preparedCount(), vb::PgConn::kMaxPrepared);
        EXPECT_LE(conn->preparedBytes(), vb::PgConn::kMaxPreparedBytes);
        // Texts past the size limit run unnamed and are not kept.
        const std::string big = "select $1::text as v" + std::string(vb::PgConn::kMaxPreparedText, ' ');
        EXPECT_EQ(conn->pipeline({{big, {"x"}}}).at(0).get(0, 0), "x");
        EXPECT_EQ(conn->preparedCount(), vb::PgConn::kMaxPrepared);
    }
    // Back in the pool, the statements the cache let go are freed on the server as well.
    auto conn = pool.acquire();
    // This view lists the statements of the current session, so it shows what the server holds and
    // not what the client believes it holds.
    const auto r = conn->exec("select count(*) from pg_prepared_statements");
    EXPECT_EQ(std::string(r.get(0, 0)), std::to_string(vb::PgConn::kMaxPrepared));
    // The most recent ones are still served from the cache and answer correctly.
    EXPECT_EQ(conn->pipeline({{"select " + std::to_string(distinct - 1) + " + $1::int", {"1"}}}).at(0).get(0, 0),
              std::to_string(distinct));
}

} // namespace
