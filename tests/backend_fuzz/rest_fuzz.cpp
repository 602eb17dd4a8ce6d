// libFuzzer target over what /rest/v1 does with a request before the database sees it: the query string,
// the select/filter/order parsers, the JSON body and the SQL built from them.
//
// Input: "<query string>\n<body>". Build and run by hand for longer than the ctest smoke run:
//   cmake --build build --target rest_fuzz && build/tests/backend_fuzz/rest_fuzzer -max_total_time=3600 <dir>
// (configured with -DVANTIRO_FUZZ_FLAGS="-O1 -g" it runs faster than the smoke build).
#include "json_body.h"
#include "rest_query.h"
#include "rest_sql.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

using namespace vb;

namespace {

// clientes <- projetos <- tarefas, pessoas referenced twice by mensagens, and one function per result kind.
const SchemaCache& cache()
{
    // Built once, on the first call, and shared by all later inputs; the fuzzer runs the target
    // far too often to rebuild it each time.
    static const SchemaCache c = [] {
        SchemaCache s;
        s.schema = "public";
        // Every column is text, and id is both the primary key and a unique key of each table.
        auto table = [&](const std::string& name, std::vector<std::string> cols) {
            TableInfo t;
            t.name = name;
            for (const auto& col : cols)
                t.columns.push_back({col, "text"});
            t.primaryKey = {"id"};
            t.uniqueKeys.push_back({"id"});
            s.tables[name] = t;
        };
        table("clientes", {"id", "nome", "empresa_id"});
        table("projetos", {"id", "nome", "cliente_id"});
        table("tarefas", {"id", "nome", "projeto_id"});
        table("pessoas", {"id", "nome"});
        table("mensagens", {"id", "de", "para"});
        // Each entry gives the constraint, the referencing table and columns, then the referenced
        // table and columns. The two keys from mensagens to pessoas mean that the table names
        // alone do not settle which relation is meant.
        s.foreignKeys = {{"projetos_cliente_id_fkey", "projetos", {"cliente_id"}, "clientes", {"id"}},
                         {"tarefas_projeto_id_fkey", "tarefas", {"projeto_id"}, "projetos", {"id"}},
                         {"mensagens_de_fkey", "mensagens", {"de"}, "pessoas", {"id"}},
                         {"mensagens_para_fkey", "mensagens", {"para"}, "pessoas", {"id"}}};
        FunctionInfo setof;
        setof.name = "buscar_clientes";
        setof.params = {{"termo", "text"}};
        setof.returnsSet = true;
        setof.kind = FunctionInfo::Returns::Composite;
        setof.returnTable = "clientes";
        // Needs clientes to be registered already: operator[] on a missing name would quietly add
        // an empty table.
        setof.returnColumns = s.tables["clientes"].columns;
        s.functions.emplace(setof.name, setof);
        FunctionInfo scalar;
        scalar.name = "contar";
        scalar.params = {{"a", "integer"}, {"b", "text"}};
        scalar.defaults = 1;
        s.functions.emplace(scalar.name, scalar);
        return s;
    }();
    return c;
}

// Gives -1 for a character that is no hex digit, so that decode() can test both digits before it
// combines them.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Undoes percent encoding and turns '+' into a space. A broken escape is no error: "%4" and "%zz"
// stay as they are.
std::string decode(std::string_view s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && hexValue(s[i + 1]) >= 0 && hexValue(s[i + 2]) >= 0) {
            // "%4A" gives 4 * 16 + 10 = 74, the letter J. Any byte can come out of this, so the
            // result need not be UTF-8 and the target checks it afterwards.
            out += static_cast<char>(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2]));
            i += 2;
        } else {
            out += s[i] == '+' ? ' ' : s[i];
        }
    }
    return out;
}

// Splits at '&' and '=' before decoding, so an encoded %26 or %3D stays part of its name or value.
// Order and repeated names are kept: "a=1&&a=b=c&x" gives (a, 1), (a, b=c) and (x, empty).
std::vector<std::pair<std::string, std::string>> queryPairs(std::string_view q)
{
    std::vector<std::pair<std::string, std::string>> out;
    size_t start = 0;
    // start may equal the size, after a trailing '&' or for an empty query; the part is then
    // empty, is skipped, and the loop ends.
    while (start <= q.size()) {
        const auto amp = q.find('&', start);
        const auto part = q.substr(start, amp == std::string_view::npos ? std::string_view::npos : amp - start);
        const auto eq = part.find('=');
        if (!part.empty())
            out.emplace_back(decode(part.substr(0, eq)),
                             eq == std::string_view::npos ? "" : decode(part.substr(eq + 1)));
        if (amp == std::string_view::npos)
            break;
        start = amp + 1;
    }
    return out;
}

// libFuzzer takes the abort as a crash and saves the input that led to it; the SQL printed first
// shows what was built.
[[noreturn]] void fail(const char* why, const SqlStatement& st)
{
    std::fprintf(stderr, "unsafe SQL (%s): %s\n", why, st.sql.c_str());
    std::abort();
}

// Everything the client sent must reach SQL as a bound parameter or a double-quoted identifier: outside
// those, only the generator's own text may appear (no statement separators, comments or foreign literals).
void checkSql(const SqlStatement& st)
{
    const std::string& s = st.sql;
    if (!isValidUtf8(s))
        fail("not UTF-8", st);
    // The highest placeholder number seen, not how many there are: one parameter may be used
    // several times.
    size_t placeholders = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '"') {
            // Walks to the closing quote. A doubled quote is an escaped one inside the name, so
            // both characters are skipped: in "a""b" the identifier ends only after b. Whatever
            // stands inside is not looked at by the other branches.
            for (++i; i < s.size(); ++i)
                if (s[i] == '"' && !(i + 1 < s.size() && s[i + 1] == '"'))
                    break;
                else if (s[i] == '"')
                    ++i;
            if (i >= s.size())
                fail("unterminated identifier", st);
        } else if (c == '\'') {
            // The only string literal the generator itself writes is '[]'; any other would be a
            // value that should have been bound.
            const auto end = s.find('\'', i + 1);
            if (end == std::string::npos || s.substr(i, end - i + 1) != "'[]'")
                fail("literal", st);
            i = end;
        } else if (c == ';' || (c == '-' && i + 1 < s.size() && s[i + 1] == '-') ||
                   (c == '/' && i + 1 < s.size() && s[i + 1] == '*')) {
            // A lone '-' or '/' passes, so operators such as -> are not mistaken for a comment.
            fail("separator or comment", st);
        } else if (c == '$') {
            size_t n = 0, j = i + 1;
            while (j < s.size() && s[j] >= '0' && s[j] <= '9')
                n = n * 10 + static_cast<size_t>(s[j++] - '0');
            // Refuses a '$' without digits, which also covers dollar quoting, as well as $0 and
            // numbers past the last parameter: with two parameters $2 is fine and $3 is not.
            if (j == i + 1 || n == 0 || n > st.params.size())
                fail("placeholder", st);
            placeholders = std::max(placeholders, n);
        }
    }
    // With three parameters the text must go up to $3. If it stops at $2, a value was bound that
    // the statement does not use.
    if (placeholders != st.params.size())
        fail("unused parameter", st);
}

// A RestError is a proper refusal of the input and counts as a pass. Any other exception leaves
// the target and is reported, and a failed check aborts rather than throws, so the catch cannot
// hide it.
template <class F> void attempt(F&& build)
{
    try {
        checkSql(build());
    } catch (const RestError&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto nl = input.find('\n');
    // Without a newline the whole input is the query string and the body is empty.
    const auto query = queryPairs(input.substr(0, nl));
    const std::string_view bodyText = nl == std::string_view::npos ? std::string_view() : input.substr(nl + 1);
    // The server refuses a target that is not UTF-8 before parsing it.
    for (const auto& [k, v] : query)
        if (!isValidUtf8(k) || !isValidUtf8(v))
            return 0;
    ApiQuery parsed;
    try {
        // Parsed once, outside attempt(), because every plan below uses the result; a refused
        // query leaves nothing to build.
        parsed = parseQuery(query);
    } catch (const RestError&) {
        return 0;
    }
    const auto body = parseJsonBody(bodyText);
    // The other two tables are not read or written directly; they can come in only through the
    // foreign keys.
    for (const char* table : {"clientes", "projetos", "mensagens"}) {
        attempt([&] {
            ReadPlan plan;
            plan.table = table;
            plan.query = parsed;
            // The count and a limit are switched on so that the SQL they add is checked as well.
            plan.count = true;
            plan.limit = 10;
            return buildRead(cache(), plan);
        });
        for (auto kind : {WritePlan::Kind::Insert, WritePlan::Kind::Update, WritePlan::Kind::Delete}) {
            attempt([&] {
                WritePlan plan;
                plan.kind = kind;
                plan.table = table;
                plan.query = parsed;
                plan.representation = true;
                plan.upsert = kind == WritePlan::Kind::Insert;
                // The raw text is passed on even when it did not parse or is no object; in those
                // cases the column list stays empty.
                plan.body = std::string(bodyText);
                if (body && body->is_object())
                    for (const auto& [k, v] : body->items())
                        plan.columns.push_back(k);
                return buildWrite(cache(), plan);
            });
        }
    }
    for (const auto& entry : cache().functions) {
        const FunctionInfo& fn = entry.second;
        attempt([&] {
            RpcPlan plan;
            // Points into the static cache, which outlives the plan.
            plan.function = &fn;
            plan.query = parsed;
            plan.body = body && body->is_object() ? std::string(bodyText) : "{}";
            if (body && body->is_object())
                for (const auto& item : body->items()) {
                    const std::string key = item.key();
                    // Only declared parameters count as arguments: for {"termo":"x","z":1}
                    // buscar_clientes gets termo and contar gets none, while the body keeps both
                    // keys.
                    if (std::any_of(fn.params.begin(), fn.params.end(), [&](const auto& p) { return p.name == key; }))
                        plan.argKeys.push_back(key);
                }
            return buildRpc(cache(), plan);
        });
    }
    return 0;
}
