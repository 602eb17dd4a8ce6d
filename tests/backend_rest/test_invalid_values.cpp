// Amounts and dates a column cannot sensibly hold: every numeric column a signed-in user may write through REST
// and every numeric parameter of the API's functions, read from the catalogue, refuses NaN, Infinity and
// -Infinity with a 400 and writes nothing; business dates outside 2000-2100 or missing from the calendar too.
#include "company_factory.h"
#include "http_client.h"
#include "sql_value.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Sent as JSON strings because a JSON number has no form for them; PostgreSQL's numeric and float
// types read these spellings as real values, so a column stores them unless something refuses.
const std::vector<std::string> kNonFinite{"NaN", "Infinity", "-Infinity"};

// Asks the database, so a call costs a query and gives a new value.
std::string uuid()
{
    return vt::sqlValue("select gen_random_uuid()::text");
}

// Names of the tables or functions the migrations create, as a PostgreSQL array literal: other test programs
// make tables and functions of their own in the same schema while this one runs.
std::string migrationNames(const std::string& kind)
{
    // `kind` is pasted into the pattern as it is, so it must be a plain word such as "table". Just
    // names qualified with public. match, in upper or lower case: "create or replace function
    // public.salvar_despesa(" yields salvar_despesa through group 1. A table dropped by a later
    // migration still matches, which does no harm: the queries use this list to filter catalogue
    // rows, not as proof that something exists.
    const std::regex create(R"(create\s+(?:or\s+replace\s+)?)" + kind + R"(\s+(?:if\s+not\s+exists\s+)?public\.(\w+))",
                            std::regex::icase);
    // A function replaced by several migrations is found several times; the set keeps it once and
    // gives a sorted, repeatable list.
    std::set<std::string> names;
    // Reads the folder itself, not its subfolders, and throws if it is missing, which fails the
    // calling test or the suite's setup instead of yielding an empty list.
    for (const auto& e : fs::directory_iterator(fs::path(VANTIRO_SOURCE_DIR) / "supabase/migrations")) {
        std::stringstream text;
        text << std::ifstream(e.path()).rdbuf();
        // The regex iterators point into this string, so it needs a name and must outlive the loop
        // below; iterating over a temporary would leave them dangling.
        const std::string s = text.str();
        for (std::sregex_iterator it(s.begin(), s.end(), create), end; it != end; ++it)
            names.insert((*it)[1]);
    }
    // The opening brace makes the size 1 before the first name, so the comma starts with the
    // second: names a and b give {a,b}. Names matched by \w+ need no quoting in an array literal.
    // With no names the result is {}, which matches nothing; the minimum counts asserted in the
    // tests catch that.
    std::string out = "{";
    for (const auto& n : names)
        out += (out.size() > 1 ? "," : "") + n;
    return out + "}";
}

std::string migrationTables()
{
    return migrationNames("table");
}

// One company and one signed-in token serve all the tests here, and their valid rows pile up in
// it. So a test can't assume an empty company: it takes a fingerprint just before a bad request
// and compares it just after. The three statics are pointers because their values need a running
// backend, which static initialisation can't count on.
class InvalidValues : public testing::Test
{
protected:
    // Runs once, before the first test of the fixture. The company must exist before the sign-in,
    // and the fingerprint query is built here so that later calls just run it.
    static void SetUpTestSuite()
    {
        empresa = new vt::TestCompany(vt::createCompany());
        token = new std::string(empresa->admin.signIn());
        fingerprintSql = new std::string;
        // Takes ordinary tables that have an empresa_id column, since the fingerprint filters on
        // it; a write to a table without that column would go unnoticed by the comparison.
        for (const auto& r : vt::sqlAsSuperuser("select c.relname from pg_class c join pg_attribute a on"
                                                " a.attrelid = c.oid and a.attname = 'empresa_id'"
                                                " where c.relnamespace = 'public'::regnamespace"
                                                " and c.relkind = 'r' and c.relname = any($1::text[]) order by 1",
                                                {migrationTables()})) {
            // Adds one select per table, giving a row with the table's name and a hash of its
            // rows. The whole row is cast to text, so a change in any column changes the hash, and
            // sorting by that text keeps the physical order of rows out of it. string_agg gives
            // null for no rows, hence the coalesce: an empty table still has a hash to compare.
            // $1, the company, is shared by all the selects.
            const std::string t = r["relname"];
            *fingerprintSql += (fingerprintSql->empty() ? "" : " union all ") + std::string("select '") + t +
                               "' as t, md5(coalesce(string_agg(x::text, '|' order by x::text), '')) as h"
                               " from public." +
                               t + " x where x.empresa_id = $1";
        }
    }

    // Asks for the stored row in the answer, because created() reads the new id from it.
    static vt::HttpResponse post(const std::string& path, const json& body)
    {
        auto h = vt::userHeaders(*token);
        h.emplace_back("Prefer", "return=representation");
        return vt::Http().post(path, body, h);
    }
    // Has no Prefer header: its caller looks at the refusal and needs no row back.
    static vt::HttpResponse patch(const std::string& path, const json& body)
    {
        return vt::Http().patch(path, body, vt::userHeaders(*token));
    }
    // Every row of the company, table by table: what "nothing written" compares.
    static json fingerprint() { return vt::sqlAsSuperuser(*fingerprintSql, {empresa->id}); }

    // A failed insert marks the test as failed and returns an empty id instead of throwing on a
    // body that holds no row, so the caller goes on; the column test checks for that empty id
    // before it tries an update.
    static std::string created(const vt::HttpResponse& r)
    {
        EXPECT_EQ(r.status, 201) << r.body;
        return r.status == 201 ? r.json.at(0).at("id").get<std::string>() : std::string();
    }

    static inline vt::TestCompany* empresa = nullptr;
    static inline std::string* token = nullptr;
    static inline std::string* fingerprintSql = nullptr;
};

// A refusal of a bad value: a 400 the application shows in Portuguese. The functions and the tables' checks word
// it themselves (P0001, or 22023 for some functions' own input checks, which an infinity may meet first); a number
// beyond a column's size fails while PostgreSQL reads it (22003), and the client words that one.
void expectRefused(const vt::HttpResponse& r, const std::string& valor)
{
    EXPECT_EQ(r.status, 400) << r.body;
    // value() throws on anything but an object, so another kind of body counts as an empty code
    // and fails the checks below with the body printed.
    const std::string code = r.json.is_object() ? r.json.value("code", "") : "";
    // A numeric column of any declared size can hold NaN, so PostgreSQL reads it without complaint
    // and the application's own check has to answer. An infinity doesn't fit a numeric with a
    // declared precision and may fail earlier, while being read, hence the wider set of codes.
    if (valor == "NaN") {
        EXPECT_EQ(code, "P0001") << r.body;
    } else {
        EXPECT_TRUE(code == "P0001" || code == "22023" || code == "22003") << r.body;
    }
}

// Starts from a row known to be valid and spoils one column at a time, so a refusal can be put
// down to that column. The columns come from the catalogue, and a new writable one in a table
// listed below is tried with no change here.
TEST_F(InvalidValues, EveryNumericColumnWritableThroughRestRefusesNonFiniteValues)
{
    // A contract refers to a client, so one has to be stored before the valid rows are described.
    const std::string cliente = created(post("/rest/v1/clientes", {{"empresa_id", empresa->id}, {"nome", "CLIENTE"}}));
    // A valid row of each table; a new writable table needs one here.
    const std::map<std::string, json> base{
        {"produtos", {{"nome", "PRODUTO"}}},
        {"servicos", {{"nome", "SERVICO"}}},
        {"formas_pagamento", {{"nome", "PIX"}}},
        {"contratos",
         {{"cliente_id", cliente},
          {"titulo", "MANUTENCAO"},
          {"data_inicio", "2027-01-01"},
          {"dia_vencimento", 10},
          {"valor_recorrente", 100}}},
        {"ordens_servico_bancada", {{"equipamento", "NOTEBOOK"}}},
    };
    // Lists the numeric and float columns that a REST role may insert or update. attnum > 0 leaves
    // out system columns, and attisdropped those removed but still in the catalogue. The
    // privileges are cast to text, so the code compares them with "true", not with a boolean.
    const json columns = vt::sqlAsSuperuser(R"SQL(
select c.relname, a.attname,
  has_column_privilege('authenticated', c.oid, a.attname, 'INSERT')::text as ins,
  has_column_privilege('authenticated', c.oid, a.attname, 'UPDATE')::text as upd
from pg_class c join pg_attribute a on a.attrelid = c.oid and a.attnum > 0 and not a.attisdropped
where c.relnamespace = 'public'::regnamespace and c.relkind in ('r', 'p') and c.relname = any($1::text[])
  and a.atttypid in ('numeric'::regtype, 'float8'::regtype, 'float4'::regtype)
  and (has_column_privilege('authenticated', c.oid, a.attname, 'INSERT')
       or has_column_privilege('authenticated', c.oid, a.attname, 'UPDATE')
       or has_column_privilege('anon', c.oid, a.attname, 'INSERT')
       or has_column_privilege('anon', c.oid, a.attname, 'UPDATE'))
order by 1, 2)SQL",
                                            {migrationTables()});
    // A floor, not the exact count: if the query or the migration list came back empty, the loop
    // would try nothing and the test would pass.
    ASSERT_GE(columns.size(), 10u);
    std::map<std::string, std::string> rowOf; // one stored row per table, for the updates
    for (const auto& c : columns) {
        const std::string tabela = c["relname"], coluna = c["attname"];
        SCOPED_TRACE(tabela + "." + coluna);
        auto b = base.find(tabela);
        if (b == base.end()) {
            // A writable table with no valid row here fails the test, but the loop goes on to
            // report the other tables too.
            ADD_FAILURE() << "no valid row of " << tabela << " in this test";
            continue;
        }
        json linha = b->second;
        linha["empresa_id"] = empresa->id;
        // Stored on the table's first column and reused for the rest. It must come before the
        // fingerprint, or this valid insert would look like something the refused request wrote. A
        // failed insert leaves an empty id in the map, so it isn't tried again.
        if (!rowOf.count(tabela))
            rowOf[tabela] = created(post("/rest/v1/" + tabela, linha));
        for (const auto& valor : kNonFinite) {
            SCOPED_TRACE(valor);
            const json antes = fingerprint();
            if (c["ins"] == "true") {
                json ruim = linha;
                // Replaces the column if the valid row has it and adds it if not, as with the
                // prices of produtos, whose row holds just a name and the company.
                ruim[coluna] = valor;
                const auto r = post("/rest/v1/" + tabela, ruim);
                expectRefused(r, valor);
                // The wording is fixed for NaN alone; an infinity may be refused by PostgreSQL
                // itself, with another text.
                if (valor == "NaN" && r.json.is_object()) {
                    EXPECT_EQ(r.json.value("message", ""), "Valor invalido em " + coluna + ": NaN.");
                }
            }
            // An empty id means the insert above failed; a PATCH with it would test the filter,
            // not the value.
            if (c["upd"] == "true" && !rowOf[tabela].empty())
                expectRefused(patch("/rest/v1/" + tabela + "?id=eq." + rowOf[tabela], {{coluna, valor}}), valor);
            // Covers both requests: neither the insert nor the update may leave a trace in the
            // company's tables.
            EXPECT_EQ(fingerprint(), antes);
        }
    }
}

// The same method as for the columns: valid arguments, one spoiled at a time, nothing written.
// Then the valid arguments are sent unspoiled, to show that nothing else in them was being
// refused.
TEST_F(InvalidValues, EveryNumericParameterOfTheApiRefusesNonFiniteValues)
{
    const std::string funcionario = empresa->admin.empresaUsuarioId;
    const std::string produto =
        created(post("/rest/v1/produtos", {{"empresa_id", empresa->id}, {"nome", "CABO"}, {"estoque_atual", 0}}));
    const std::string conta = vt::sqlValue(
        "insert into public.contas (empresa_id, nome) values ($1, 'CAIXA') returning id::text", {empresa->id});
    const json despesa{{"descricao", "ALUGUEL"}, {"valor_total", 100},         {"valor_pago", 0},
                       {"status", "PENDENTE"},   {"vencimento", "2027-03-05"}, {"data_despesa", "2027-03-01"},
                       {"conta_id", conta}};
    // Two: one paid in part below, one edited.
    const auto salva =
        post("/rest/v1/rpc/salvar_despesa", {{"p_operacao_id", uuid()}, {"p_despesa", despesa}, {"p_quantidade", 2}});
    // Fatal, because the two ids below are read from this answer.
    ASSERT_EQ(salva.status, 200) << salva.body;
    const std::string despesaId = salva.json.at(0).at("id"), editada = salva.json.at(1).at("id");
    // With 100 to receive and nothing received, there is room for the valid receipts of 10 made
    // below, one after each numeric parameter of the function.
    const std::string receber = vt::sqlValue(
        "insert into public.contas_receber (empresa_id, descricao, vencimento, valor_total, valor_recebido)"
        " values ($1, 'SERVICO', '2027-04-10', 100, 0) returning id::text",
        {empresa->id});
    // Shared by the two commission functions; the arguments that just one of them takes are added
    // further down.
    const json periodo{{"p_funcionario_id", funcionario}, {"p_inicio", "2027-01-01"},
                       {"p_fim", "2027-01-31"},           {"p_base", "TOTAL"},
                       {"p_liquido_taxa", false},         {"p_percentual", 10}};
    // Valid arguments of each function (a p_operacao_id is new on every call); a new function needs them here.
    std::map<std::string, json> base{
        {"ajustar_estoque", {{"p_produto_id", produto}, {"p_novo_saldo", 5}, {"p_motivo", "CONTAGEM"}}},
        {"calcular_comissao_funcionario", periodo},
        {"gerar_despesa_comissao", periodo},
        {"registrar_pagamento_despesa",
         {{"p_despesa_id", despesaId}, {"p_valor", 10}, {"p_data_pagamento", "2027-03-05"}, {"p_conta_id", conta}}},
        {"registrar_recebimento_conta_receber",
         {{"p_conta_receber_id", receber},
          {"p_valor_recebido", 10},
          {"p_data_recebimento", "2027-04-02"},
          {"p_conta_id", conta}}},
        {"salvar_despesa", {{"p_despesa", despesa}, {"p_quantidade", 1}, {"p_valor_pago_lido", 0}}},
    };
    // Names the second expense, which no call here pays, so the p_valor_pago_lido of 0 stays true.
    // The first one gains 10 with each valid payment.
    base["salvar_despesa"]["p_despesa"]["id"] = editada;
    base["calcular_comissao_funcionario"]["p_empresa_id"] = empresa->id;
    // update() merges these keys into the period's arguments and keeps the ones already there.
    base["gerar_despesa_comissao"].update(
        {{"p_descricao", "COMISSAO"}, {"p_vencimento", "2027-02-10"}, {"p_pago", false}});
    // The key alone matters: call() sees it and puts a new id in its place before sending.
    for (const char* f : {"gerar_despesa_comissao", "registrar_pagamento_despesa",
                          "registrar_recebimento_conta_receber", "salvar_despesa"})
        base[f]["p_operacao_id"] = "";

    // Pairs argument names with types by position. proargnames can also hold the names of output
    // columns, while proargtypes holds inputs alone, so the names are cut to the first pronargs
    // before the two are unnested side by side.
    const json params = vt::sqlAsSuperuser(R"SQL(
select p.proname, a.name
from pg_proc p cross join lateral unnest(p.proargnames[1:p.pronargs], p.proargtypes::oid[]) as a(name, tipo)
where p.pronamespace = 'public'::regnamespace and p.proname = any($1::text[])
  and (has_function_privilege('authenticated', p.oid, 'EXECUTE') or has_function_privilege('anon', p.oid, 'EXECUTE'))
  and a.tipo in ('numeric'::regtype, 'float8'::regtype, 'float4'::regtype)
order by 1, 2)SQL",
                                           {migrationNames("function")});
    // Guards against an empty list, with which both loops below would pass without a single call.
    ASSERT_GE(params.size(), 5u);
    // A numeric parameter not named above gets a plain 1, so the others are tried with all of them given.
    for (const auto& p : params)
        if (auto b = base.find(p["proname"]); b != base.end() && !b->second.contains(p["name"]))
            b->second[p["name"].get<std::string>()] = 1;
    for (const auto& p : params) {
        const std::string funcao = p["proname"], parametro = p["name"];
        SCOPED_TRACE(funcao + "(" + parametro + ")");
        auto b = base.find(funcao);
        if (b == base.end()) {
            // Makes a new function with a numeric parameter fail here until valid arguments are
            // written for it, while the others are still tried.
            ADD_FAILURE() << "no valid arguments of " << funcao << " in this test";
            continue;
        }
        // Takes the arguments by value, so the new operation id goes into the copy and the stored
        // valid arguments stay as they are for the next call.
        auto call = [&](json args) {
            if (args.contains("p_operacao_id"))
                args["p_operacao_id"] = uuid();
            return post("/rest/v1/rpc/" + funcao, args);
        };
        for (const auto& valor : kNonFinite) {
            SCOPED_TRACE(valor);
            json ruim = b->second;
            ruim[parametro] = valor;
            // Taken afresh for each value, since valid calls for earlier parameters have already
            // changed the company's rows.
            const json antes = fingerprint();
            expectRefused(call(ruim), valor);
            EXPECT_EQ(fingerprint(), antes);
        }
        // The same arguments with a finite value pass every check: the refusals above were the value's.
        const auto ok = call(b->second);
        if (funcao == "gerar_despesa_comissao") { // nothing sold in the period: refused for that, not a value
            // Told apart by words in the body: the refusal has to mention "zero" and must not
            // contain "invalid", the stem of the bad-value messages.
            EXPECT_EQ(ok.body.find("invalid"), std::string::npos) << ok.body;
            EXPECT_NE(ok.body.find("zero"), std::string::npos) << ok.body;
        } else {
            // 204 is the answer of a function that returns nothing.
            EXPECT_TRUE(ok.status == 200 || ok.status == 204) << ok.body;
        }
    }
}

// Dates: the calendar's own refusals (31/02) arrive as 22008, which the client words; a date the calendar has
// but no business does (year 99999, 1900) is refused by name.
TEST_F(InvalidValues, BusinessDatesOutsideTheCalendarOrTheWindowAreRefused)
{
    const std::string cliente = created(post("/rest/v1/clientes", {{"empresa_id", empresa->id}, {"nome", "DATAS"}}));
    // Complete and valid as it stands: the cases replace data_inicio in a copy, and the end of the
    // test sends it unchanged and expects 201.
    const json contrato{{"empresa_id", empresa->id},   {"cliente_id", cliente}, {"titulo", "DATAS"},
                        {"data_inicio", "2027-01-01"}, {"dia_vencimento", 10},  {"valor_recorrente", 50}};
    const std::string conta = vt::sqlValue(
        "insert into public.contas (empresa_id, nome) values ($1, 'BANCO') returning id::text", {empresa->id});
    const std::string receber = vt::sqlValue(
        "insert into public.contas_receber (empresa_id, descricao, vencimento, valor_total, valor_recebido)"
        " values ($1, 'DATAS', '2027-04-10', 100, 0) returning id::text",
        {empresa->id});
    // Leaves out p_data_recebimento on purpose; each case that uses this body supplies it, and so
    // does the valid call at the end.
    const json recebimento{{"p_conta_receber_id", receber}, {"p_valor_recebido", 10}, {"p_conta_id", conta}};
    const auto despesa = post("/rest/v1/rpc/salvar_despesa", {{"p_operacao_id", uuid()},
                                                              {"p_despesa",
                                                               {{"descricao", "LUZ"},
                                                                {"valor_total", 80},
                                                                {"status", "PENDENTE"},
                                                                {"vencimento", "2027-03-05"},
                                                                {"data_despesa", "2027-03-01"}}}});
    // Fatal, because the payment body below needs this expense's id.
    ASSERT_EQ(despesa.status, 200) << despesa.body;
    const json pagamento{{"p_operacao_id", uuid()},
                         {"p_despesa_id", despesa.json.at(0).at("id")},
                         {"p_valor", 10},
                         {"p_conta_id", conta}};
    const json comissao{{"p_empresa_id", empresa->id}, {"p_funcionario_id", empresa->admin.empresaUsuarioId},
                        {"p_inicio", "2027-01-01"},    {"p_fim", "2027-01-31"},
                        {"p_base", "TOTAL"},           {"p_liquido_taxa", false},
                        {"p_percentual", 10}};
    const json periodo{{"p_empresa_id", empresa->id}, {"p_inicio", "2027-01-01"}, {"p_fim", "2027-01-31"}};
    // One request: `data` is put under the key `campo` at the top level of a copy of `body`, then
    // sent to `path`.
    struct Case
    {
        std::string path;
        json body;
        std::string campo, data;
        std::string code, message; // message empty: PostgreSQL's own, worded by the client
    };
    // The message names a parameter without its p_ prefix and repeats the date as sent:
    // p_data_recebimento with 99999-12-31 gives "Data invalida em data_recebimento: 99999-12-31."
    // A day the calendar lacks, such as 2026-02-31, fails while PostgreSQL reads it, before a
    // check of the application could name the field, so its message is left empty and isn't
    // compared.
    const std::vector<Case> cases{
        {"/rest/v1/contratos", contrato, "data_inicio", "99999-01-01", "P0001",
         "Data invalida em data_inicio: 99999-01-01."},
        {"/rest/v1/contratos", contrato, "data_inicio", "1900-01-01", "P0001",
         "Data invalida em data_inicio: 1900-01-01."},
        {"/rest/v1/contratos", contrato, "data_inicio", "2026-02-31", "22008", ""},
        {"/rest/v1/rpc/registrar_recebimento_conta_receber", recebimento, "p_data_recebimento", "99999-12-31", "P0001",
         "Data invalida em data_recebimento: 99999-12-31."},
        {"/rest/v1/rpc/registrar_recebimento_conta_receber", recebimento, "p_data_recebimento", "2026-02-31", "22008",
         ""},
        {"/rest/v1/rpc/calcular_comissao_funcionario", comissao, "p_inicio", "99999-01-01", "P0001",
         "Data invalida em inicio: 99999-01-01."},
        {"/rest/v1/rpc/registrar_pagamento_despesa", pagamento, "p_data_pagamento", "99999-12-31", "P0001",
         "Data invalida em data_pagamento: 99999-12-31."},
        // A period from year 1, or an endless one, made each call read the whole history.
        {"/rest/v1/rpc/indicadores_empresa", periodo, "p_inicio", "0001-01-01", "P0001",
         "Data invalida em inicio: 0001-01-01."},
        {"/rest/v1/rpc/indicadores_lucratividade", periodo, "p_inicio", "-infinity", "P0001",
         "Data invalida em inicio: -infinity."},
        {"/rest/v1/rpc/indicadores_lucratividade", periodo, "p_fim", "infinity", "P0001",
         "Data invalida em fim: infinity."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path + " " + c.campo + "=" + c.data);
        json body = c.body;
        body[c.campo] = c.data;
        // Needed for the indicator and commission calls as well: a refused call has to leave the
        // tables alone whether or not the function is meant to write.
        const json antes = fingerprint();
        const auto r = post(c.path, body);
        EXPECT_EQ(r.status, 400) << r.body;
        EXPECT_EQ(r.json.value("code", ""), c.code) << r.body;
        if (!c.message.empty()) {
            EXPECT_EQ(r.json.value("message", ""), c.message);
        }
        EXPECT_EQ(fingerprint(), antes);
    }
    // The same bodies with a date of the window are taken: the refusals above were the dates'.
    EXPECT_EQ(post("/rest/v1/contratos", contrato).status, 201);
    // A copy, completed with the date that `recebimento` lacks.
    json ok = recebimento;
    ok["p_data_recebimento"] = "2027-04-02";
    EXPECT_EQ(post("/rest/v1/rpc/registrar_recebimento_conta_receber", ok).status, 200);
    EXPECT_EQ(post("/rest/v1/rpc/indicadores_lucratividade", periodo).status, 200);
}

// Numbers and dates inside a JSON payload end in a table's checked column: a purchase, with year 99999, 31/02
// and non-finite quantities and prices, received or not.
TEST_F(InvalidValues, PurchasePayloadRefusesNonFiniteNumbersAndImpossibleDates)
{
    // The purchase needs a supplier and a product of the same company; without them it could be
    // refused for a missing reference instead of the value under test.
    const std::string fornecedor = vt::sqlValue(
        "insert into public.fornecedores (empresa_id, nome) values ($1, 'FORN') returning id::text", {empresa->id});
    const std::string produto = created(post("/rest/v1/produtos", {{"empresa_id", empresa->id}, {"nome", "TUBO"}}));
    const json compra{{"fornecedor_id", fornecedor}, {"data_compra", "2027-03-10"}, {"status", "RECEBIDA"},
                      {"tipo_pagamento", "A_VISTA"}, {"quantidade_parcelas", 1},    {"ativo", true}};
    const json item{{"produto_id", produto}, {"quantidade", 2}, {"valor_unitario", 5}};
    // `onde` picks the object to spoil, "compra" for the header and anything else for the item. An
    // empty `code` hands the answer to expectRefused, which accepts several codes; an empty
    // `message` isn't compared.
    struct Case
    {
        std::string onde, campo;
        json valor;
        std::string code, message;
    };
    std::vector<Case> cases{
        {"compra", "data_compra", "99999-01-01", "P0001", "Data invalida em data_compra: 99999-01-01."},
        {"compra", "data_recebimento", "99999-01-01", "P0001", "Data invalida em data_recebimento: 99999-01-01."},
        {"compra", "data_compra", "2026-02-31", "22008", ""},
    };
    // Adds two fields times three values, six cases, to the three dates above. NaN has to give
    // P0001; for an infinity the code stays empty, since the column's size may refuse it first.
    for (const auto& campo : {"quantidade", "valor_unitario"})
        for (const auto& valor : kNonFinite)
            cases.push_back({"item", campo, valor, valor == "NaN" ? "P0001" : "", ""});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.onde + "." + c.campo + "=" + c.valor.dump());
        // Fresh copies for each case, so one bad value doesn't carry over to the next; the line
        // below writes into one of the two.
        json cabecalho = compra, linha = item;
        (c.onde == "compra" ? cabecalho : linha)[c.campo] = c.valor;
        const json antes = fingerprint();
        // The inner braces around `linha` make p_itens an array of one item.
        const auto r = post("/rest/v1/rpc/salvar_compra_produtos", {{"p_compra", cabecalho}, {"p_itens", {linha}}});
        if (c.code.empty()) {
            expectRefused(r, c.valor.get<std::string>());
        } else {
            EXPECT_EQ(r.status, 400) << r.body;
            EXPECT_EQ(r.json.value("code", ""), c.code) << r.body;
        }
        if (!c.message.empty()) {
            EXPECT_EQ(r.json.value("message", ""), c.message);
        }
        EXPECT_EQ(fingerprint(), antes);
    }
    // The unspoiled purchase has to be accepted, or the refusals above could have had another
    // cause.
    const auto ok = post("/rest/v1/rpc/salvar_compra_produtos", {{"p_compra", compra}, {"p_itens", {item}}});
    EXPECT_EQ(ok.status, 200) << ok.body;
}

// Every amount and business date a table stores is checked by its trigger; the ledger is rebuilt from them.
TEST_F(InvalidValues, EveryAmountAndDateColumnIsChecked)
{
    // Lists the columns that no valores_validos trigger names among its arguments. tgargs stores
    // the arguments as bytes, each ended by a zero byte, which encode() writes as the text \000:
    // valor and data become valor\000data\000, the trim drops the ending, and the split gives
    // {valor,data}. rtrim strips a set of characters, not a suffix, so a last argument ending in
    // the digit 0 would lose that digit too.
    const json missing = vt::sqlAsSuperuser(R"SQL(
select c.relname, a.attname from pg_class c
join pg_attribute a on a.attrelid = c.oid and a.attnum > 0 and not a.attisdropped
where c.relnamespace = 'public'::regnamespace and c.relkind in ('r', 'p') and c.relname = any($1::text[])
  and c.relname <> 'lancamentos_financeiros'
  and a.atttypid in ('numeric'::regtype, 'float8'::regtype, 'float4'::regtype, 'date'::regtype)
  and not exists (
    select 1 from pg_trigger t
    where t.tgrelid = c.oid and t.tgfoid = 'public.valores_validos'::regproc and not t.tgisinternal
      and a.attname = any(string_to_array(rtrim(encode(t.tgargs, 'escape'), '\000'), '\000')))
order by 1, 2)SQL",
                                            {migrationTables()});
    // No row may come back; the dump names each table and column still without a check.
    EXPECT_TRUE(missing.empty()) << missing.dump(1);
}

// Rows stored before the checks existed: the repair sets their NaN amounts to 0, keeps every other value and
// row, and leaves a row whose check refuses 0 (a receipt must be positive) as it was, reported.
TEST_F(InvalidValues, StoredNaNIsRepairedToZero)
{
    // The repair takes no company argument, so a second company shows that sound rows elsewhere
    // are left alone too.
    const vt::TestCompany outra = vt::createCompany();
    const auto produtoDe = [](const std::string& empresaId) {
        return vt::sqlValue("insert into public.produtos (empresa_id, nome, custo, preco_venda, estoque_atual)"
                            " values ($1, 'PRODUTO', 2.5, 10, 3) returning id::text",
                            {empresaId});
    };
    // The first product gets the NaN values; the other two, one in each company, must come through
    // the repair untouched.
    const std::string produto = produtoDe(empresa->id), intacto = produtoDe(empresa->id), deOutra = produtoDe(outra.id);
    const std::string receber = vt::sqlValue(
        "insert into public.contas_receber (empresa_id, descricao, vencimento, valor_total, valor_recebido)"
        " values ($1, 'SERVICO', '2027-04-10', 100, 40) returning id::text",
        {empresa->id});
    // A receipt of 40, matching the 40 received above. Its amount is the one the repair can't set
    // to 0.
    const std::string recebimento = vt::sqlValue(
        "insert into public.conta_receber_recebimentos (empresa_id, conta_receber_id, valor, data_recebimento)"
        " values ($1, $2, 40, '2027-04-01') returning id::text",
        {empresa->id, receber});
    // As an old database holds them: the triggers that now refuse NaN set aside for this write only.
    vt::sqlAsSuperuser("do $$ begin perform set_config('session_replication_role', 'replica', true);"
                       " update public.produtos set preco_venda = 'NaN', estoque_atual = 'NaN' where id = '" +
                       produto + "'; update public.contas_receber set valor_recebido = 'NaN' where id = '" + receber +
                       "'; update public.conta_receber_recebimentos set valor = 'NaN' where id = '" + recebimento +
                       "'; end $$");
    // xmin is the transaction that wrote the row's current version. An update that stores the same
    // values still changes it, so comparing it shows whether a row was rewritten, which the row's
    // text alone can't.
    const std::string rowsSql = "select x::text as linha, x.xmin::text as versao from public.produtos x"
                                " where x.id in ($1, $2) order by x.id";
    const json outrasAntes = vt::sqlAsSuperuser(rowsSql, {intacto, deOutra});
    // tgenabled tells whether and when each trigger fires, so a trigger left disabled by the
    // repair, or lost, changes this string.
    const std::string gatilhosSql = "select string_agg(tgname || ':' || tgenabled::text, ',' order by tgname)"
                                    " from pg_trigger where tgrelid = 'public.produtos'::regclass";
    const std::string gatilhosAntes = vt::sqlValue(gatilhosSql);

    // Joins each report row into one text, such as produtos.preco_venda=true, where true means the
    // values were set to 0 and false that they were left. The number of rows is selected just to
    // appear in the failure output.
    const json relatorio = vt::sqlAsSuperuser(
        "select tabela || '.' || coluna || '=' || corrigida as r, linhas::text from public.limpar_valores_invalidos()");
    std::set<std::string> itens;
    for (const auto& r : relatorio)
        itens.insert(r["r"].get<std::string>());
    // Checks that these four are in the report, not that it holds nothing else: the function
    // covers the whole database, where other rows may need repair.
    for (const auto* esperado : {"produtos.preco_venda=true", "produtos.estoque_atual=true",
                                 "contas_receber.valor_recebido=true", "conta_receber_recebimentos.valor=false"})
        EXPECT_TRUE(itens.count(esperado)) << esperado << " in " << relatorio.dump();

    // Compared as text, so the zeros show each column's scale. custo, which held a good value in
    // the same row, has to keep its 2.5.
    EXPECT_EQ(vt::sqlAsSuperuser("select custo::text, preco_venda::text, estoque_atual::text from public.produtos"
                                 " where id = $1",
                                 {produto}),
              json::parse(R"([{"custo":"2.5000","preco_venda":"0.0000","estoque_atual":"0.000"}])"));
    // The total is still 100 although the amount received beside it went from NaN to 0.
    EXPECT_EQ(
        vt::sqlValue("select valor_total || '/' || valor_recebido from public.contas_receber where id = $1", {receber}),
        "100.00/0.00");
    // Zero is refused here, so the repair has to leave the NaN in place, as its report says with
    // false.
    EXPECT_EQ(vt::sqlValue("select valor::text from public.conta_receber_recebimentos where id = $1", {recebimento}),
              "NaN");
    // Rows without a bad value are not even rewritten, and the tables' triggers are back as they were.
    EXPECT_EQ(vt::sqlAsSuperuser(rowsSql, {intacto, deOutra}), outrasAntes);
    // The repair has to get past triggers that refuse bad rows; this shows that none stays
    // switched off afterwards.
    EXPECT_EQ(vt::sqlValue(gatilhosSql), gatilhosAntes);
    // A second run finds nothing more to repair in these rows.
    for (const auto& r : vt::sqlAsSuperuser("select tabela from public.limpar_valores_invalidos() where corrigida"))
        EXPECT_NE(r["tabela"], "produtos");
    // No repair can mend this receipt, so it is deleted here; otherwise the NaN would stay in the
    // database and turn up in later reports.
    vt::sqlAsSuperuser("delete from public.conta_receber_recebimentos where id = $1", {recebimento});
    // None of the API's roles may run the repair. has_function_privilege also counts rights
    // granted to PUBLIC, so a default grant left in place would fail here too.
    for (const auto* papel : {"anon", "authenticated", "service_role"})
        EXPECT_EQ(
            vt::sqlValue("select has_function_privilege($1, 'public.limpar_valores_invalidos()', 'execute')::text",
                         {papel}),
            "false")
            << papel;
}

} // namespace
