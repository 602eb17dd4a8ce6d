// The quote save and the conversion into a service order in the backend: one transaction each, applied once per
// operation, with rights and ids checked in the database. Statements run as the API role of each login.
#include "company_factory.h"
#include "dies_after_first_call.h"
#include "qt_test_support.h"
#include "screen_test.h"
#include "sql_value.h"
#include "test_env.h"

#include "backend/supabase_client.h"
#include "core/offline_service.h"
#include "orcamentos/core/orcamentos_offline.h"
#include "pg.h"
#include "platform/app_paths.h"
#include "platform/connectivity.h"

#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

using nlohmann::json;

namespace {

using vt::SqlResult;

// Ids are taken from the database before the save, as a device picks them before sending. That
// lets a test send the same quote or operation twice.
std::string uuid()
{
    return vt::sqlValue("select gen_random_uuid()::text");
}

// A company with an administrator, an employee holding `orcamentos`, one without keys and an inactive
// technician, and one row of each catalogue a quote points at.
class OrcamentosBackend : public testing::Test
{
protected:
    // The tests reach the employees by index: 0 holds the key, 1 has none and 2 is inactive. Keep
    // this order when adding one.
    void SetUp() override
    {
        empresa = vt::createCompany(
            {.employees = {{.permissoes = {"orcamentos"}}, {.permissoes = {}}, {.status = "INATIVO", .ativo = false}}});
        // This is the login's id, used to run statements as that user. A technician is named by
        // empresaUsuarioId instead, and the two aren't interchangeable.
        admin = empresa.admin.authUserId;
        catalogo = criarCatalogo(empresa);
    }

    // The ids are kept as text because they are passed as statement parameters and compared with
    // text read back.
    struct Catalogo
    {
        std::string cliente, servico, produto, forma;
    };

    // Static and given its company, so a test can make the same catalogue for a second company and
    // try its ids on the first one's quotes. Calling it again for the same company adds new rows.
    static Catalogo criarCatalogo(const vt::TestCompany& c)
    {
        Catalogo k;
        k.cliente = vt::sqlValue(
            "insert into public.clientes (empresa_id, nome) values ($1, 'CLIENTE ORC') returning id::text", {c.id});
        k.servico =
            vt::sqlValue("insert into public.servicos (empresa_id, nome, valor_padrao) values ($1, 'INSTALACAO', 100) "
                         "returning id::text",
                         {c.id});
        k.produto = vt::sqlValue("insert into public.produtos (empresa_id, nome, estoque_atual, custo, preco_venda) "
                                 "values ($1, 'CABO PP', 4, 2.5, 10) returning id::text",
                                 {c.id});
        k.forma = vt::sqlValue(
            "insert into public.formas_pagamento (empresa_id, nome) values ($1, 'PIX') returning id::text", {c.id});
        return k;
    }

    // The quote document as the editor builds it, with its client-side totals (the backend ignores them).
    json orcamento(const std::string& id, const json& extra = json::object()) const
    {
        // Several values are sent untidy on purpose: spaces around the title, a blank description,
        // a discount as text and totals of 1. What is stored then shows what the backend corrects.
        json o{{"id", id},
               {"empresa_id", empresa.id},
               {"cliente_id", catalogo.cliente},
               {"forma_pagamento_id", catalogo.forma},
               {"exibir_valores_unitarios", true},
               {"titulo", "  INSTALACAO DE SPLIT  "},
               {"descricao", "  "},
               {"introducao_orcamento", "Segue a proposta."},
               {"condicoes_comerciais", nullptr},
               {"texto_garantia", "90 dias"},
               {"status", "APROVADO"},
               {"validade_ate", "2027-01-31"},
               {"subtotal", 1},
               {"desconto_valor", "10"},
               {"valor_total", 1}};
        // The extra keys replace those of the same name and add the rest, so a case states only
        // what differs from the common quote.
        o.update(extra);
        return o;
    }
    // The line total of 999 and the position 7 are wrong on purpose: the backend works out the
    // total and numbers the lines by their place in the array. The unit value is a json, so a case
    // can send text or a negative number.
    json servico(double quantidade, const json& valor) const
    {
        return {{"empresa_id", empresa.id},
                {"tipo", "SERVICO"},
                {"item_ref_id", catalogo.servico},
                {"descricao", "INSTALACAO"},
                {"quantidade", quantidade},
                {"valor_unitario", valor},
                {"valor_total", 999},
                {"custo_unitario", 0},
                {"observacao", nullptr},
                {"ordem", 7}};
    }
    // This line carries no total at all, so the stored one can only have been worked out by the
    // backend.
    json produto(double quantidade) const
    {
        return {{"empresa_id", empresa.id}, {"tipo", "PRODUTO"},        {"item_ref_id", catalogo.produto},
                {"descricao", "CABO PP"},   {"quantidade", quantidade}, {"valor_unitario", 10},
                {"custo_unitario", 2.5},    {"observacao", "3 METROS"}, {"ordem", 0}};
    }
    // The usual two lines: 1 x 100.01 plus 3 x 10 is 130.01, and 120.01 after the common discount
    // of 10.
    json itens() const { return json::array({servico(1, 100.01), produto(3)}); }

    // One call to the backend. The operation id is what makes a resend recognisable, so a test
    // that repeats a call keeps the same Envio and changes only what it is about.
    struct Envio
    {
        std::string op;
        json orcamento;
        // A quote without lines is valid, and tests that don't look at the lines leave this empty.
        json itens = json::array();
        std::string base; // empty: none
        // The direct save and the queued one take the same four arguments, so switching the name
        // is enough to replay a call through the queue's function.
        std::string funcao = "salvar_orcamento";
    };

    // Calls the function as the given login and returns the result, refusals included. The name is
    // joined into the text because SQL can't take an identifier as a parameter; the values are
    // bound. An empty base becomes null, which means that no check against a known version is
    // asked for.
    static SqlResult enviar(const std::string& user, const Envio& e)
    {
        return vt::sqlAsUser(user,
                             "select public." + e.funcao +
                                 "($1::uuid, $2::jsonb, $3::jsonb, nullif($4, '')::timestamptz)::text as r",
                             {e.op, e.orcamento.dump(), e.itens.dump(), e.base});
    }
    // For saves that must succeed: it runs as the administrator, records a failure with the
    // backend's message and returns the stored quote. Use enviar() where a refusal is expected.
    json salvar(const Envio& e) const
    {
        const SqlResult r = enviar(admin, e);
        EXPECT_TRUE(r.ok) << r.message;
        return r.ok ? json::parse(r.rows.at(0)["r"].get<std::string>()) : json();
    }
    // An empty technician is sent as null, so the case without a technician goes through the same
    // call.
    static SqlResult converter(const std::string& user, const std::string& id, const std::string& tecnico)
    {
        return vt::sqlAsUser(user, "select public.converter_orcamento_em_os($1::uuid, nullif($2, '')::uuid)::text as r",
                             {id, tecnico});
    }

    // The "column" may be an SQL expression. The cast binds to its last operand only, which is
    // enough for a concatenation such as "status || ' ' || ordem_servico_id", since the whole is
    // text already.
    static std::string campo(const std::string& id, const std::string& coluna)
    {
        return vt::sqlValue("select " + coluna + "::text from public.orcamentos where id = $1", {id});
    }
    // Writes the lines as one string, for example "0:SERVICO:1.000x100.01=100.01", so a single
    // comparison covers their number, order, quantities and totals. A quote with no lines gives an
    // empty string.
    static std::string linhas(const std::string& id)
    {
        return vt::sqlValue(
            "select string_agg(ordem || ':' || tipo || ':' || quantidade || 'x' || valor_unitario || '=' "
            "|| valor_total, ' ' order by ordem) from public.orcamento_itens where orcamento_id = $1",
            {id});
    }
    static std::string contarOrdens(const std::string& empresaId)
    {
        return vt::sqlValue("select count(*)::text from public.ordens_servico where empresa_id = $1", {empresaId});
    }

    vt::TestCompany empresa;
    std::string admin;
    Catalogo catalogo;
};

// The first call and its repeat through the queue's function share the operation id. The repeat
// must store nothing new and give the first answer back.
TEST_F(OrcamentosBackend, SameOperationTwiceStoresOneQuoteNumberedWithItsLinesInOrder)
{
    const std::string id = uuid(), op = uuid();
    // The last two lines come to half a cent each: each line rounds up, and the subtotal is their sum.
    json enviados = itens();
    enviados.push_back(servico(1.5, 0.33));
    enviados.push_back(servico(0.5, 0.01));
    Envio e{op, orcamento(id), enviados};
    const json primeiro = salvar(e);
    e.funcao = "sincronizar_orcamento_offline"; // the queued resend after a lost answer
    // The whole answer is compared, so a second write that changed a time stamp or took another
    // number would show.
    EXPECT_EQ(salvar(e), primeiro);
    EXPECT_EQ(primeiro["id"], id);
    EXPECT_EQ(primeiro["numero"], 1);
    EXPECT_EQ(vt::sqlValue("select count(*)::text from public.orcamentos where id = $1", {id}), "1");
    // 1.5 x 0.33 = 0.495 is stored as 0.50 and 0.5 x 0.01 = 0.005 as 0.01. The subtotal adds the
    // rounded lines: 100.01 + 30.00 + 0.50 + 0.01 = 130.52, and 120.52 after the discount. The
    // positions run from 0, although the lines were sent with 7 and 0.
    EXPECT_EQ(linhas(id), "0:SERVICO:1.000x100.01=100.01 1:PRODUTO:3.000x10.00=30.00 2:SERVICO:1.500x0.33=0.50 "
                          "3:SERVICO:0.500x0.01=0.01");
    // Totals come from the lines, to the cent, whatever the device sent; texts trimmed, blank ones null.
    EXPECT_EQ(campo(id, "subtotal || ' ' || desconto_valor || ' ' || valor_total"), "130.52 10.00 120.52");
    EXPECT_EQ(campo(id, "titulo || '|' || coalesce(descricao, 'null') || '|' || status"),
              "INSTALACAO DE SPLIT|null|APROVADO");
    // The product's cost and note are kept with the line; the cost has four decimals where the
    // line's price has two.
    EXPECT_EQ(vt::sqlValue("select custo_unitario::text || ' ' || observacao from public.orcamento_itens "
                           "where orcamento_id = $1 and tipo = 'PRODUTO'",
                           {id}),
              "2.5000 3 METROS");

    // Numbers follow per company; a second company starts at 1 again.
    EXPECT_EQ(salvar({uuid(), orcamento(uuid())})["numero"], 2);
    const vt::TestCompany outra = vt::createCompany();
    const Catalogo deles = criarCatalogo(outra);
    // This document carries no empresa_id, unlike the common one, and is still saved and numbered
    // for the company of the login that sends it.
    const SqlResult r = enviar(
        outra.admin.authUserId,
        {uuid(), {{"id", uuid()}, {"cliente_id", deles.cliente}, {"titulo", "OUTRA"}, {"validade_ate", "2027-01-01"}}});
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(json::parse(r.rows.at(0)["r"].get<std::string>())["numero"], 1);
}

// A second save under a new operation id is an edit. Its lines take the place of the old ones,
// while the number, the creation time and the link to an order stay the server's.
TEST_F(OrcamentosBackend, ResaveReplacesTheLinesAndKeepsNumberAndServerColumns)
{
    const std::string id = uuid();
    const json criado = salvar({uuid(), orcamento(id), itens()});
    // Number, order link and creation time are sent with made-up values, which must not be stored.
    // The status in small letters is accepted and stored in capitals.
    const json editado = salvar({uuid(),
                                 orcamento(id, {{"numero", 99},
                                                {"ordem_servico_id", uuid()},
                                                {"created_at", "2020-01-01T00:00:00Z"},
                                                {"status", "enviado"},
                                                {"desconto_valor", 500}}),
                                 json::array({produto(1)})});
    EXPECT_EQ(editado["numero"], criado["numero"]);
    EXPECT_EQ(editado["created_at"], criado["created_at"]);
    EXPECT_TRUE(editado["ordem_servico_id"].is_null());
    EXPECT_EQ(editado["status"], "ENVIADO");
    // The two lines of the first save are gone and the one sent starts again at position 0.
    EXPECT_EQ(linhas(id), "0:PRODUTO:1.000x10.00=10.00");
    // A discount above the subtotal leaves the total at 0 with the discount as entered.
    EXPECT_EQ(campo(id, "subtotal || ' ' || desconto_valor || ' ' || valor_total"), "10.00 500.00 0.00");
    // A discount with more decimals is taken in cents, as stored.
    salvar({uuid(), orcamento(id, {{"desconto_valor", 3.335}}), json::array({produto(1)})});
    // 3.335 is rounded to 3.34 before it is subtracted, so 10.00 - 3.34 = 6.66 agrees with the
    // discount shown.
    EXPECT_EQ(campo(id, "subtotal || ' ' || desconto_valor || ' ' || valor_total"), "10.00 3.34 6.66");
    // An empty list removes the lines that are there; it doesn't mean "leave them as they are".
    salvar({uuid(), orcamento(id), json::array()});
    EXPECT_EQ(linhas(id), "");
}

// The base is the updated_at that the device saw when it opened the quote. The test covers three
// cases: a base overtaken by another save, no base at all, and a repeat of an operation that has
// itself moved the time stamp.
TEST_F(OrcamentosBackend, StaleBaseIsRefusedAResaveWithoutBaseAppliesAndASentEditOfTheSameOperationApplies)
{
    const std::string id = uuid();
    const std::string aberto = salvar({uuid(), orcamento(id), itens()})["updated_at"];
    // This save moves updated_at on, which makes the time kept in "aberto" stale for the queued
    // edit below.
    salvar({uuid(), orcamento(id, {{"titulo", "EDITADO ONLINE"}}), itens()});

    const std::string op = uuid();
    Envio fila{op, orcamento(id, {{"titulo", "EDITADO NO APARELHO"}}), itens(), aberto,
               "sincronizar_orcamento_offline"};
    const SqlResult r = enviar(admin, fila);
    EXPECT_FALSE(r.ok);
    // PostgREST turns a code of the form PTxyz into the HTTP status xyz, so this conflict reaches
    // the client as 409.
    EXPECT_EQ(r.sqlstate, "PT409");
    EXPECT_EQ(r.message, "Orcamento alterado em outro aparelho. Atualize a tela e refaca a edicao.");
    EXPECT_EQ(campo(id, "titulo"), "EDITADO ONLINE");

    // Saving the pending quote again sends no base: the way out of the refusal.
    fila.base.clear();
    // The operation id is the one just refused. A refusal doesn't count as applied, otherwise this
    // call would change nothing.
    salvar(fila);
    EXPECT_EQ(campo(id, "titulo"), "EDITADO NO APARELHO");

    // Sent, then edited on the device under the same operation and base time: applied as the newer edit.
    const std::string base = campo(id, "(to_jsonb(updated_at) #>> '{}')");
    const std::string op2 = uuid();
    // The base is read as the JSON form of the time stamp, so it has the shape of the value that a
    // device receives in an answer.
    Envio segunda{op2, orcamento(id, {{"titulo", "PRIMEIRO ENVIO"}}), itens(), base, "sincronizar_orcamento_offline"};
    salvar(segunda);
    // The first send changed updated_at, so the base is now older than the row. The edit still
    // goes in, because the version on the server came from this same operation, and because its
    // content differs it isn't taken for a plain resend.
    segunda.orcamento["titulo"] = "EDITADO DEPOIS DO ENVIO";
    segunda.itens = json::array({servico(2, 50)});
    salvar(segunda);
    EXPECT_EQ(campo(id, "titulo"), "EDITADO DEPOIS DO ENVIO");
    EXPECT_EQ(linhas(id), "0:SERVICO:2.000x50.00=100.00");
}

// Each case breaks one thing in an otherwise valid quote, so the message shows which rule refused
// it.
TEST_F(OrcamentosBackend, BadInputIsRefusedAndNothingIsWritten)
{
    struct Case
    {
        const char* nome;
        json orcamento;
        json itens;
        const char* mensagem;
    };
    // The cases share one quote id, so the single count at the end covers them together.
    const std::string id = uuid();
    // "1.234,56" is refused as unreadable and not guessed at, since the backend takes numbers with
    // a decimal point. CONVERTIDO is refused as a status sent by a device: a quote gets it through
    // the conversion only.
    const Case cases[] = {
        {"negative discount", orcamento(id, {{"desconto_valor", -1}}), itens(), "O desconto nao pode ser negativo."},
        {"negative unit value", orcamento(id), json::array({servico(1, -0.01)}),
         "O valor unitario de cada item deve ser zero ou maior."},
        {"zero quantity", orcamento(id), json::array({servico(0, 10)}),
         "A quantidade de cada item deve ser maior que zero."},
        {"unreadable value", orcamento(id), json::array({servico(1, "1.234,56")}),
         "Valor invalido em valor unitario: 1.234,56."},
        {"blank title", orcamento(id, {{"titulo", "  "}}), itens(), "Informe o titulo do orcamento."},
        {"no customer", orcamento(id, {{"cliente_id", nullptr}}), itens(), "Selecione o cliente do orcamento."},
        {"no validity", orcamento(id, {{"validade_ate", ""}}), itens(), "Informe a validade do orcamento."},
        {"converted from the device", orcamento(id, {{"status", "CONVERTIDO"}}), itens(),
         "Status de orcamento invalido: CONVERTIDO."},
        {"unknown line type", orcamento(id), json::array({json{{"tipo", "KIT"}, {"item_ref_id", uuid()}}}),
         "Tipo de item invalido: KIT."},
    };
    for (const Case& c : cases) {
        // A new operation id for each case keeps one refusal from being mistaken for the repeat of
        // another.
        const SqlResult r = enviar(admin, {uuid(), c.orcamento, c.itens});
        EXPECT_FALSE(r.ok) << c.nome;
        EXPECT_EQ(r.message, c.mensagem) << c.nome;
    }
    EXPECT_EQ(vt::sqlValue("select count(*)::text from public.orcamentos where id = $1", {id}), "0");
}

// The conversion copies the quote into an order: the title becomes the reported defect, the
// description the customer's note, and each line goes to the table of its kind.
TEST_F(OrcamentosBackend, ConversionMakesOneOpenOrderWithTheQuotesDataAndMarksTheQuote)
{
    const std::string id = uuid();
    salvar({uuid(), orcamento(id, {{"descricao", "Levar escada"}}), itens()});
    // The technician is given by the id of the user within the company, which is also what the
    // order stores.
    const SqlResult r = converter(admin, id, empresa.employees[0].empresaUsuarioId);
    ASSERT_TRUE(r.ok) << r.message;
    const std::string os = r.rows.at(0)["r"];
    EXPECT_EQ(campo(id, "status || ' ' || ordem_servico_id"), "CONVERTIDO " + os);
    // concat_ws() skips nulls, so tipo_recebimento is written out as 'null'; otherwise its field
    // would vanish and the rest move up by one. The "t" is the check that the order opens on the
    // local day. The final value is 100.01 + 30.00 - 10.00 = 120.01.
    EXPECT_EQ(vt::sqlValue("select concat_ws('|', empresa_id, cliente_id, tecnico_id, forma_pagamento_id, status, "
                           "coalesce(tipo_recebimento, 'null'), data_abertura = public.hoje_local(), defeito_relatado, "
                           "observacao_cliente, desconto_valor, valor_servicos, valor_produtos, valor_final) "
                           "from public.ordens_servico where id = $1",
                           {os}),
              empresa.id + "|" + catalogo.cliente + "|" + empresa.employees[0].empresaUsuarioId + "|" + catalogo.forma +
                  "|ABERTA|null|t|INSTALACAO DE SPLIT|Levar escada|10.00|100.01|30.00|120.01");
    // The order's lines keep unit values with four decimals, so 100.01 reads as 100.0100 here.
    EXPECT_EQ(vt::sqlValue("select servico_id || ' ' || quantidade || 'x' || valor_unitario from "
                           "public.ordem_servico_servicos where ordem_servico_id = $1",
                           {os}),
              catalogo.servico + " 1.000x100.0100");
    EXPECT_EQ(vt::sqlValue("select produto_id || ' ' || quantidade || 'x' || valor_unitario || ' ' || custo_unitario "
                           "|| ' ' || observacao from public.ordem_servico_produtos where ordem_servico_id = $1",
                           {os}),
              catalogo.produto + " 3.000x10.0000 2.5000 3 METROS");

    // Repeated: refused, still one order. A converted quote is never saved over nor deleted.
    const SqlResult again = converter(admin, id, empresa.admin.empresaUsuarioId);
    EXPECT_FALSE(again.ok);
    EXPECT_EQ(again.message, "Orcamento ja convertido em OS.");
    EXPECT_EQ(contarOrdens(empresa.id), "1");
    const SqlResult resave = enviar(admin, {uuid(), orcamento(id, {{"status", "APROVADO"}}), itens()});
    EXPECT_FALSE(resave.ok);
    EXPECT_EQ(campo(id, "status"), "CONVERTIDO");
    const SqlResult del = vt::sqlAsUser(admin, "delete from public.orcamentos where id = $1", {id});
    // The delete isn't an error: the row is simply not among those this user may delete, so the
    // statement succeeds and touches nothing. The count has to be checked as well as the result.
    EXPECT_TRUE(del.ok) << del.message;
    EXPECT_EQ(del.affected, 0);
}

// Only an approved quote can be converted, and only for an active technician of the same company.
TEST_F(OrcamentosBackend, ConversionRefusesOtherStatusesAndTechniciansNotActiveHere)
{
    const vt::TestCompany outra = vt::createCompany();
    struct Case
    {
        const char* status;
        std::string tecnico;
        const char* mensagem;
    };
    // The first three cases pair a good technician with a wrong status and the last three an
    // approved quote with a bad technician, so each refusal has a single cause.
    const Case cases[] = {
        {"RASCUNHO", empresa.admin.empresaUsuarioId, "Somente orcamentos aprovados podem ser convertidos em OS."},
        {"ENVIADO", empresa.admin.empresaUsuarioId, "Somente orcamentos aprovados podem ser convertidos em OS."},
        {"RECUSADO", empresa.admin.empresaUsuarioId, "Somente orcamentos aprovados podem ser convertidos em OS."},
        {"APROVADO", empresa.employees[2].empresaUsuarioId, "Tecnico nao encontrado ou inativo nesta empresa."},
        {"APROVADO", outra.admin.empresaUsuarioId, "Tecnico nao encontrado ou inativo nesta empresa."},
        {"APROVADO", "", "Tecnico nao encontrado ou inativo nesta empresa."},
    };
    for (const Case& c : cases) {
        const std::string id = uuid();
        salvar({uuid(), orcamento(id, {{"status", c.status}}), itens()});
        const SqlResult r = converter(admin, id, c.tecnico);
        EXPECT_FALSE(r.ok) << c.status;
        EXPECT_EQ(r.message, c.mensagem) << c.status;
        // The status is still the one saved, so a refused conversion leaves the quote as it was.
        EXPECT_EQ(campo(id, "status"), c.status);
    }
    EXPECT_EQ(contarOrdens(empresa.id), "0");
}

// A second call made while the first holds the quote waits for it, then finds the quote converted.
TEST_F(OrcamentosBackend, ConcurrentConversionsMakeOneOrder)
{
    const std::string id = uuid();
    salvar({uuid(), orcamento(id), itens()});
    // A connection of its own is needed to hold a transaction open between statements, which is
    // what keeps the first conversion unfinished while the second one starts.
    vb::PgConn primeira(vt::TestEnv::get().superuserConninfo);
    primeira.execScript("begin");
    // The third argument makes both settings local to this transaction. They give the connection
    // the role and the claims of the administrator's login, and they end with the commit.
    primeira.exec("select set_config('role', 'authenticated', true), set_config('request.jwt.claims', $1, true)",
                  {json{{"role", "authenticated"}, {"sub", admin}}.dump()});
    // The conversion is done but not committed. Until the commit below, the quote is held and
    // other connections don't see the order.
    primeira.exec("select public.converter_orcamento_em_os($1::uuid, $2::uuid)", {id, empresa.admin.empresaUsuarioId});

    // The second call blocks in the database, so it needs a thread of its own; launch::async makes
    // sure that it starts at once and not at get().
    auto segunda = std::async(std::launch::async, [&] { return converter(admin, id, empresa.admin.empresaUsuarioId); });
    const auto prazo = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Waits until the database reports the second call as blocked on a lock, so the two really
    // overlap. The last condition leaves this query itself out, since its own text contains the
    // function's name. After 30 seconds the loop gives up, so the commit still runs and get() can
    // return.
    while (vt::sqlValue("select count(*)::text from pg_stat_activity where wait_event_type = 'Lock' "
                        "and query like '%converter_orcamento_em_os%' and query not like '%pg_stat_activity%'") !=
               "1" &&
           std::chrono::steady_clock::now() < prazo)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    primeira.execScript("commit");
    const SqlResult r = segunda.get();
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message, "Orcamento ja convertido em OS.");
    // One order, the first call's: the second found the quote converted when it went on after the
    // wait.
    EXPECT_EQ(contarOrdens(empresa.id), "1");
}

// Rights are checked on each way in: the two save functions, the conversion, and plain statements
// on the tables.
TEST_F(OrcamentosBackend, OtherCompaniesAndUsersWithoutTheKeyCannotTouchTheseQuotes)
{
    const std::string id = uuid();
    salvar({uuid(), orcamento(id), itens()});
    const vt::TestCompany outra = vt::createCompany();
    const Catalogo deles = criarCatalogo(outra);
    const std::string deles_admin = outra.admin.authUserId;
    const std::string semChave = empresa.employees[1].authUserId;
    struct Case
    {
        const char* nome;
        std::string user;
        Envio envio;
        const char* sqlstate;
    };
    // Saving over another company's quote answers "not found" (PT404). The other cases give 42501,
    // PostgreSQL's code for insufficient privilege. The ids used are real rows of the other
    // company, so they are refused for whose they are and not for being unknown.
    const Case cases[] = {
        {"save over another company's quote",
         deles_admin,
         {uuid(), {{"id", id}, {"cliente_id", deles.cliente}, {"titulo", "TOMADO"}, {"validade_ate", "2027-01-01"}}},
         "PT404"},
        {"save naming another company",
         deles_admin,
         {uuid(), orcamento(uuid(), {{"cliente_id", deles.cliente}, {"forma_pagamento_id", deles.forma}})},
         "42501"},
        {"foreign customer", admin, {uuid(), orcamento(uuid(), {{"cliente_id", deles.cliente}})}, "42501"},
        {"foreign payment method", admin, {uuid(), orcamento(uuid(), {{"forma_pagamento_id", deles.forma}})}, "42501"},
        {"foreign product",
         admin,
         {uuid(), orcamento(uuid()),
          json::array({json{{"tipo", "PRODUTO"},
                            {"item_ref_id", criarCatalogo(outra).produto},
                            {"quantidade", 1},
                            {"valor_unitario", 1}}})},
         "42501"},
        {"no orcamentos key", semChave, {uuid(), orcamento(uuid())}, "42501"},
        {"no orcamentos key, queued",
         semChave,
         {uuid(), orcamento(uuid()), {}, "", "sincronizar_orcamento_offline"},
         "42501"},
        {"anonymous", "", {uuid(), orcamento(uuid())}, "42501"},
    };
    for (const Case& c : cases) {
        const SqlResult r = enviar(c.user, c.envio);
        EXPECT_FALSE(r.ok) << c.nome;
        EXPECT_EQ(r.sqlstate, c.sqlstate) << c.nome << ": " << r.message;
    }
    // The first case tried to rename this quote; the title is still the original one.
    EXPECT_EQ(campo(id, "titulo"), "INSTALACAO DE SPLIT");

    EXPECT_FALSE(converter(deles_admin, id, outra.admin.empresaUsuarioId).ok);
    EXPECT_FALSE(converter(semChave, id, empresa.admin.empresaUsuarioId).ok);
    // A delete without the right raises no error, it finds no row to delete; that is why the
    // number of rows is compared and not the result.
    EXPECT_EQ(vt::sqlAsUser(deles_admin, "delete from public.orcamentos where id = $1", {id}).affected, 0);
    EXPECT_EQ(vt::sqlAsUser(semChave, "delete from public.orcamentos where id = $1", {id}).affected, 0);
    // Even the administrator can't change a quote or remove its lines by a plain statement. Those
    // writes go through the functions, which keep the totals and the lines in step.
    EXPECT_FALSE(vt::sqlAsUser(admin, "update public.orcamentos set titulo = 'X' where id = $1", {id}).ok);
    EXPECT_FALSE(vt::sqlAsUser(admin, "delete from public.orcamento_itens where orcamento_id = $1", {id}).ok);
    // Reading is filtered in the same way: the other company gets an empty result and not an
    // error.
    EXPECT_EQ(
        vt::sqlAsUser(deles_admin, "select * from public.orcamento_itens where orcamento_id = $1", {id}).rows.size(),
        0u);
    EXPECT_EQ(campo(id, "status"), "APROVADO");

    // The employee with the key deletes it, its lines with it.
    const SqlResult del =
        vt::sqlAsUser(empresa.employees[0].authUserId, "delete from public.orcamentos where id = $1", {id});
    EXPECT_EQ(del.affected, 1) << del.message;
    // The lines are never deleted by a statement of their own; removing the quote takes them
    // along.
    EXPECT_EQ(vt::sqlValue("select count(*)::text from public.orcamento_itens where orcamento_id = $1", {id}), "0");
}

// The device sends, the answer is lost with the process; the restarted queue sends the same operation again.
TEST_F(OrcamentosBackend, CrashBetweenCallAndQueueRowDeleteIsAppliedOnce)
{
    // The queue needs this handler to know how to send a quote. It is registered once, before
    // either of the two services is created.
    registerOrcamentosOfflineHandler();
    vt::initScreenTestClient();
    // Both services run on this one folder. It stands for the device's storage, which outlives the
    // process, so the second one finds what the first left in the queue.
    QTemporaryDir device;
    AppPaths::setRootForTests(device.path());
    vt::wait(sb::SupabaseClient::instance().auth().signInWithPassword(QString::fromStdString(empresa.admin.email),
                                                                      QString::fromStdString(empresa.admin.password)));

    // The device starts without a network, so the operation stays in the queue until the test
    // turns the connection on.
    FakeConnectivity net({QStringLiteral("none")});
    auto* never = new QTimer; // never fires: the first process never gets past the call
    auto firstEnv = std::make_unique<DiesAfterFirstCall>(never);
    // The service takes ownership of the environment, so a plain pointer is kept to see when the
    // call has been applied. It stays valid because the service is released and not destroyed.
    auto* first = firstEnv.get();
    auto dying = OfflineService::createForTests(std::move(firstEnv), &net);
    vt::wait(dying->initialize());
    const std::string id = uuid(), op = uuid();
    // The payload has the four parts that the backend function takes. The operation id is in it as
    // well as on the queue row, and the resend carries it again.
    const json payload{{"operacao_id", op},
                       {"documento", orcamento(id)},
                       {"itens", json::array({servico(2, 75.5)})},
                       {"base_updated_at", nullptr}};
    const QJsonObject queued = QJsonDocument::fromJson(QByteArray::fromStdString(payload.dump())).object();
    vt::wait(dying->enqueue(queued, QString::fromStdString(empresa.id), QStringLiteral("SALVAR"),
                            QString::fromStdString(op), QStringLiteral("ORCAMENTO")));
    // Turning the connection on starts the sending.
    net.simulate({QStringLiteral("wifi")});
    // The wait ends when the backend has applied the call but the first service hasn't yet removed
    // its queue row, which is the moment the test is about.
    ASSERT_TRUE(QTest::qWaitFor([&] { return first->applied; }, 30000));
    (void)dying.release(); // the process ends here

    // The second service gets the application's real environment, so this time the call can finish
    // and the row be removed.
    auto restarted = OfflineService::createForTests(makeApplicationOfflineEnvironment(), &net);
    vt::wait(restarted->initialize());
    // Both conditions are needed: an idle service may still have rows waiting, and the queue
    // counts as done only when it is empty too.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !restarted->isSynchronizing() && restarted->state().pendingCount == 0; }, 30000))
        << restarted->state().lastError.toStdString();
    // The operation reached the backend twice and left one quote, one line, the number 1 and one
    // record of the applied operation.
    EXPECT_EQ(vt::sqlValue("select count(*)::text from public.orcamentos where id = $1", {id}), "1");
    EXPECT_EQ(linhas(id), "0:SERVICO:2.000x75.50=151.00");
    EXPECT_EQ(campo(id, "numero"), "1");
    EXPECT_EQ(
        vt::sqlValue("select count(*)::text from public.operacoes_offline_aplicadas where operacao_id = $1", {op}),
        "1");
}

} // namespace
