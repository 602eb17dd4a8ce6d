// The counter sale in the backend: registered, edited and cancelled in one transaction each, applied once per
// sale and operation, stock moved once and never below zero. Statements run as the API role of each login.
#include "company_factory.h"
#include "dies_after_first_call.h"
#include "qt_test_support.h"
#include "screen_test.h"
#include "sql_value.h"
#include "test_env.h"

#include "backend/supabase_client.h"
#include "core/offline_service.h"
#include "platform/app_paths.h"
#include "platform/connectivity.h"
#include "vendas/core/vendas_offline.h"

#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

using nlohmann::json;

namespace {

using vt::SqlResult;

// Runs the counter sale's database functions as chosen users and compares the stored rows with
// exact text. The fixture gives each test its own company and catalogue, so stock starts at known
// figures and counts are taken per company. Calls go through registrar, vender, editar and
// cancelar, and the state is then read back as compact strings by estoque, linhas, movimentos and
// campo. Refusals are checked by message or SQL state, followed in most tests by proof that stock
// and lines stayed as they were. The last test sends its sale through the offline queue instead of
// direct SQL.
std::string uuid()
{
    return vt::sqlValue("select gen_random_uuid()::text");
}

// A company with an administrator, an employee holding `venda_rapida` and one without keys; two products
// (stock 10 and 5), a service, a customer and a payment method.
class VendasBackend : public testing::Test
{
protected:
    void SetUp() override
    {
        // Tests pick employees by position: index 0 holds the key and index 1 has none. Reordering
        // this list would swap the roles in the cancel and permission tests. The catalogue comes
        // after the company because its rows carry the company's id.
        empresa = vt::createCompany({.employees = {{.permissoes = {"venda_rapida"}}, {.permissoes = {}}}});
        admin = empresa.admin.authUserId;
        k = criarCatalogo(empresa);
    }

    struct Catalogo
    {
        std::string cliente, forma, cabo, filtro, servico;
    };

    // The stock is passed as text and cast to numeric, so it never goes through a binary float.
    // The fixed price of 10 does not decide what a sale costs, because the lines send their own
    // unit value.
    static std::string produto(const std::string& empresaId, const std::string& nome, const std::string& estoque)
    {
        return vt::sqlValue("insert into public.produtos (empresa_id, nome, estoque_atual, preco_venda) "
                            "values ($1, $2, $3::numeric, 10) returning id::text",
                            {empresaId, nome, estoque});
    }

    static Catalogo criarCatalogo(const vt::TestCompany& c)
    {
        Catalogo r;
        r.cliente = vt::sqlValue(
            "insert into public.clientes (empresa_id, nome) values ($1, 'CLIENTE BALCAO') returning id::text", {c.id});
        r.forma = vt::sqlValue(
            "insert into public.formas_pagamento (empresa_id, nome) values ($1, 'PIX') returning id::text", {c.id});
        r.cabo = produto(c.id, "CABO PP", "10");
        r.filtro = produto(c.id, "FILTRO", "5");
        r.servico = vt::sqlValue("insert into public.servicos (empresa_id, nome, valor_padrao) "
                                 "values ($1, 'INSTALACAO', 100) returning id::text",
                                 {c.id});
        return r;
    }

    // Quantity and value are json rather than numbers, so a test can send 0.335 as a number,
    // "10.33" as a string or the unreadable "1.234,56" through the same helper.
    static json linhaProduto(const std::string& id, const json& quantidade, const json& valor)
    {
        return {{"tipo", "PRODUTO"},
                {"produto_id", id},
                {"servico_id", nullptr},
                {"quantidade", quantidade},
                {"valor_unitario", valor}};
    }
    json linhaServico(const json& quantidade, const json& valor) const
    {
        return {{"tipo", "SERVICO"},
                {"produto_id", nullptr},
                {"servico_id", k.servico},
                {"quantidade", quantidade},
                {"valor_unitario", valor}};
    }

    // Tests fill this by position, so the order of the fields is part of its use: a new field in
    // the middle would shift the values in existing initializers. Fields left out at the end keep
    // their defaults. The default note has spaces on both sides so that the stored "ENTREGAR NA
    // LOJA" proves the trimming.
    struct Venda
    {
        json itens;
        std::string venda; // empty: none
        std::string op;    // empty: none
        std::string cliente;
        std::string forma;
        std::string observacao = "  ENTREGAR NA LOJA  ";
        std::string empresaId; // empty: the test company
        std::string vendedor;  // empty: the caller's own company-user row is not sent
    };

    // Sends one sale as the given user and returns the raw result, so refusals can be examined.
    // Both functions take the same named arguments, so only the name changes; it is joined into
    // the SQL text because a parameter cannot stand for a function name.
    SqlResult registrar(const std::string& user, const Venda& v,
                        const std::string& funcao = "registrar_venda_rapida_configuravel") const
    {
        // The positions here must match $1 to $8 below, and they differ from the field order of
        // Venda: the seller is third here but last in the struct. Optional ids travel as empty
        // strings and become null through nullif, since an empty string does not cast to uuid.
        const std::vector<std::string> params{v.empresaId.empty() ? empresa.id : v.empresaId,
                                              v.cliente,
                                              v.vendedor,
                                              v.forma,
                                              v.observacao,
                                              v.itens.dump(),
                                              v.venda,
                                              v.op};
        const std::string args =
            "p_empresa_id => $1::uuid, p_cliente_id => nullif($2, '')::uuid, p_vendedor_id => nullif($3, '')::uuid, "
            "p_forma_pagamento_id => nullif($4, '')::uuid, p_observacao => $5, p_itens => $6::jsonb, "
            "p_venda_id => nullif($7, '')::uuid, p_operacao_id => nullif($8, '')::uuid";
        return vt::sqlAsUser(user, "select public." + funcao + "(" + args + ")::text as r", params);
    }
    // Registers as the administrator and returns the id the function answers. A refusal marks the
    // test as failed but does not stop it; the caller then goes on with an empty id.
    std::string vender(const Venda& v, const std::string& funcao = "registrar_venda_rapida_configuravel") const
    {
        const SqlResult r = registrar(admin, v, funcao);
        EXPECT_TRUE(r.ok) << r.message;
        return r.ok ? r.rows.at(0)["r"].get<std::string>() : std::string();
    }
    // The note is fixed to 'EDITADA' and the payment method to null, so a test can tell from the
    // row whether an edit went in. An empty customer is sent as null.
    static SqlResult editar(const std::string& user, const std::string& venda, const json& itens,
                            const std::string& cliente = "")
    {
        return vt::sqlAsUser(user,
                             "select public.editar_venda_rapida_configuravel(p_venda_id => $1::uuid, "
                             "p_cliente_id => nullif($2, '')::uuid, p_forma_pagamento_id => null, "
                             "p_observacao => 'EDITADA', p_itens => $3::jsonb)",
                             {venda, cliente, itens.dump()});
    }
    // The reason goes through untouched, blanks included, so that the function's own check and
    // trimming are what is tested.
    static SqlResult cancelar(const std::string& user, const std::string& venda, const std::string& motivo)
    {
        return vt::sqlAsUser(user, "select public.cancelar_venda_rapida_configuravel($1::uuid, $2)", {venda, motivo});
    }

    // trim_scale drops trailing zeros, so a stock held as 7.000 reads "7" and 3.500 reads "3.5".
    // Expected values must be written in that short form.
    static std::string estoque(const std::string& produtoId)
    {
        return vt::sqlValue("select trim_scale(estoque_atual)::text from public.produtos where id = $1", {produtoId});
    }
    // Amounts keep their stored scale here, unlike in estoque: three units at 0.34 read
    // "0:PRODUTO:3.000x0.34=1.02". This makes rounding visible, and the position starts at 0.
    static std::string linhas(const std::string& venda)
    {
        return vt::sqlValue(
            "select string_agg(ordem || ':' || tipo || ':' || quantidade || 'x' || valor_unitario || "
            "'=' || valor_total, ' ' order by ordem) from public.venda_balcao_itens where venda_id = $1",
            {venda});
    }
    // The sale's movements, oldest first: kind, product name, quantity, before and after.
    static std::string movimentos(const std::string& venda)
    {
        // Movements with the same created_at fall back to the kind in descending order, which puts
        // SAIDA_VENDA before ENTRADA_EDICAO_VENDA. Within one edit the text order is therefore not
        // the order of the balances; read the before and after figures for that.
        return vt::sqlValue(
            "select string_agg(m.tipo || ':' || p.nome || ':' || trim_scale(m.quantidade) || ':' || "
            "trim_scale(m.estoque_anterior) || '>' || trim_scale(m.estoque_posterior), ' ' order by m.created_at, "
            "m.tipo desc, p.nome) from public.estoque_movimentos m join public.produtos p on p.id = m.produto_id "
            "where m.origem_tipo = 'VENDA_BALCAO' and m.origem_id = $1",
            {venda});
    }
    // The column is joined into the SQL, so a whole expression such as concat_ws works too. Mind
    // the two forms of a boolean: cast alone it reads "true" or "false", inside concat_ws it reads
    // "t" or "f". concat_ws also skips nulls, so a missing value leaves no empty slot between the
    // bars.
    static std::string campo(const std::string& venda, const std::string& coluna)
    {
        return vt::sqlValue("select " + coluna + "::text from public.vendas_balcao where id = $1", {venda});
    }
    std::string vendasDaEmpresa() const
    {
        return vt::sqlValue("select count(*)::text from public.vendas_balcao where empresa_id = $1", {empresa.id});
    }

    vt::TestCompany empresa;
    std::string admin;
    Catalogo k;
};

TEST_F(VendasBackend, RegisterStoresTheSaleItsLinesInCentsAndTakesTheStockOnce)
{
    // The last three lines come to half a cent each: each rounds up, and the total is the sum of the lines.
    const std::string venda =
        vender({json::array({linhaProduto(k.cabo, 3, 0.335), linhaProduto(k.filtro, "1.5", "10.33"),
                             linhaServico(1, "100.01"), linhaServico("1.5", "0.33"), linhaServico("0.5", "0.01")}),
                "", "", k.cliente, k.forma});
    ASSERT_FALSE(venda.empty());
    // The unit price is rounded before multiplying: 0.335 becomes 0.34, and 3 x 0.34 = 1.02, where
    // the raw price would give 1.005. Then 1.5 x 10.33 = 15.495 is stored as 15.50, 1.5 x 0.33 =
    // 0.495 as 0.50 and 0.5 x 0.01 = 0.005 as 0.01.
    EXPECT_EQ(linhas(venda), "0:PRODUTO:3.000x0.34=1.02 1:PRODUTO:1.500x10.33=15.50 2:SERVICO:1.000x100.01=100.01 "
                             "3:SERVICO:1.500x0.33=0.50 4:SERVICO:0.500x0.01=0.01");
    // The rounded lines add up to 1.02 + 15.50 + 100.01 + 0.50 + 0.01 = 117.04; adding before
    // rounding would give 117.03. No seller was sent, yet the administrator's company-user id is
    // stored. The last flag compares the sale's time with the database clock, within a minute.
    EXPECT_EQ(campo(venda, "concat_ws('|', empresa_id, cliente_id, vendedor_id, forma_pagamento_id, valor_total, "
                           "observacao, ativo, estoque_estornado, abs(extract(epoch from now() - data_venda)) < 60)"),
              empresa.id + "|" + k.cliente + "|" + empresa.admin.empresaUsuarioId + "|" + k.forma +
                  "|117.04|ENTREGAR NA LOJA|t|f|t");
    EXPECT_EQ(estoque(k.cabo), "7");
    EXPECT_EQ(estoque(k.filtro), "3.5");
    const std::string mov = movimentos(venda);
    EXPECT_NE(mov.find("SAIDA_VENDA:CABO PP:3:10>7"), std::string::npos) << mov;
    EXPECT_NE(mov.find("SAIDA_VENDA:FILTRO:1.5:5>3.5"), std::string::npos) << mov;
    // Five lines leave two movements, because the three service lines move no stock.
    EXPECT_EQ(vt::sqlValue("select count(*)::text from public.estoque_movimentos where origem_id = $1", {venda}), "2");
}

TEST_F(VendasBackend, TheSameIdsTwiceAnswerOneSaleAndOtherLinesReplaceItAsAnEdit)
{
    // Both ids are made by the caller, which is what lets a repeated send be recognised. The first
    // send uses the direct function and the repeats use the queue's function, so the two must
    // share the same record of applied operations.
    const std::string id = uuid(), op = uuid();
    Venda v{json::array({linhaProduto(k.cabo, 2, 10)}), id, op};
    EXPECT_EQ(vender(v), id);
    // Online answer lost, queued with the same ids, then the queue sends it again after a crash.
    EXPECT_EQ(vender(v, "sincronizar_venda_rapida_configuravel_offline"), id);
    EXPECT_EQ(vender(v, "sincronizar_venda_rapida_configuravel_offline"), id);
    EXPECT_EQ(vendasDaEmpresa(), "1");
    EXPECT_EQ(estoque(k.cabo), "8");
    EXPECT_EQ(movimentos(id), "SAIDA_VENDA:CABO PP:2:10>8");

    // The same sale sent under another operation id with its stored content: answered, nothing moves.
    v.op = uuid();
    EXPECT_EQ(vender(v, "sincronizar_venda_rapida_configuravel_offline"), id);
    EXPECT_EQ(estoque(k.cabo), "8");

    // Edited on the device after it was sent: the lines are replaced and the stock nets out.
    v.op = op;
    // The old 2 units come back before the new lines are taken: CABO PP goes 8 + 2 - 1 = 9 and
    // FILTRO 5 - 4 = 1. The total becomes 1 x 10 + 4 x 2.50 = 20.00.
    v.itens = json::array({linhaProduto(k.cabo, 1, 10), linhaProduto(k.filtro, 4, "2.5")});
    EXPECT_EQ(vender(v, "sincronizar_venda_rapida_configuravel_offline"), id);
    EXPECT_EQ(vendasDaEmpresa(), "1");
    EXPECT_EQ(linhas(id), "0:PRODUTO:1.000x10.00=10.00 1:PRODUTO:4.000x2.50=10.00");
    EXPECT_EQ(campo(id, "valor_total"), "20.00");
    EXPECT_EQ(estoque(k.cabo), "9");
    EXPECT_EQ(estoque(k.filtro), "1");
    // The operation id has been sent four times by now, the last time with other lines, and must
    // still have a single row tied to this sale.
    EXPECT_EQ(vt::sqlValue("select count(*)::text from public.operacoes_offline_aplicadas where operacao_id = $1 "
                           "and recurso = 'VENDA_RAPIDA' and registro_id = $2",
                           {op, id}),
              "1");

    // An operation id is tied to its sale.
    const SqlResult outra = registrar(admin, {v.itens, uuid(), op});
    EXPECT_FALSE(outra.ok);
    EXPECT_EQ(outra.message, "Operacao ja aplicada a outro registro.");
}

// A pending sale edited on the device after it was sent goes again under its operation id; if the sale was
// changed since in "Vendas finalizadas", that stale resend is refused and the finished sale's lines stay.
TEST_F(VendasBackend, AStaleResendOfASentSaleDoesNotUndoALaterEdit)
{
    const std::string id = uuid(), op = uuid();
    Venda v{json::array({linhaProduto(k.cabo, 2, 10)}), id, op};
    EXPECT_EQ(vender(v, "sincronizar_venda_rapida_configuravel_offline"), id);
    // This edit carries no operation id, so the sale moves on without the device's operation
    // knowing. It returns the 2 CABO PP, giving 10, and takes 1 FILTRO, giving 4. The same kind of
    // resend was accepted in the test before because no such edit lay in between.
    ASSERT_TRUE(editar(admin, id, json::array({linhaProduto(k.filtro, 1, 30)})).ok);
    const std::string depoisDaEdicao = linhas(id);

    // Had this resend been applied, CABO PP would drop to 5 and FILTRO would return to 5. The
    // stock checks below tell that apart from a refusal that left the sale alone.
    v.itens = json::array({linhaProduto(k.cabo, 5, 10)});
    const SqlResult r = registrar(admin, v, "sincronizar_venda_rapida_configuravel_offline");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message, "Venda alterada em outro aparelho. Atualize a tela e refaca a edicao.");
    EXPECT_EQ(linhas(id), depoisDaEdicao);
    EXPECT_EQ(campo(id, "observacao"), "EDITADA");
    EXPECT_EQ(estoque(k.cabo), "10");
    EXPECT_EQ(estoque(k.filtro), "4");

    // What the sale holds now, sent again under that operation, is answered as it is.
    v.itens = json::array({linhaProduto(k.filtro, 1, 30)});
    // The note is set to what editar stored, so the resend matches the sale as it stands. Customer
    // and payment method are empty on both sides already.
    v.observacao = "EDITADA";
    EXPECT_EQ(vender(v, "sincronizar_venda_rapida_configuravel_offline"), id);
    EXPECT_EQ(linhas(id), depoisDaEdicao);
}

TEST_F(VendasBackend, ShortageNamesTheProductAndBadLinesAreRefusedWithNothingWritten)
{
    struct Case
    {
        const char* nome;
        json itens;
        const char* mensagem;
    };
    // Lines of one product are judged together: 3 + 3 FILTRO is 6 against a stock of 5, although
    // each line alone would fit. In the third case the short product sits between two CABO PP
    // lines that are in stock, and the message must still name FILTRO. A service line ahead of the
    // shortage does not change the answer.
    const Case cases[] = {
        {"shortage", json::array({linhaServico(1, 10), linhaProduto(k.filtro, 6, 10)}),
         "Estoque insuficiente para FILTRO. Disponivel: 5.0."},
        {"shortage over two lines", json::array({linhaProduto(k.filtro, 3, 10), linhaProduto(k.filtro, 3, 10)}),
         "Estoque insuficiente para FILTRO. Disponivel: 5.0."},
        {"shortage between lines in stock",
         json::array({linhaProduto(k.cabo, 2, 10), linhaProduto(k.filtro, 6, 10), linhaProduto(k.cabo, 1, 10)}),
         "Estoque insuficiente para FILTRO. Disponivel: 5.0."},
        {"zero quantity", json::array({linhaProduto(k.cabo, 0, 10)}),
         "A quantidade de cada item deve ser maior que zero."},
        {"negative price", json::array({linhaProduto(k.cabo, 1, -0.01)}),
         "O valor unitario de cada item deve ser zero ou maior."},
        {"both ids",
         json::array({json{{"tipo", "PRODUTO"},
                           {"produto_id", k.cabo},
                           {"servico_id", k.servico},
                           {"quantidade", 1},
                           {"valor_unitario", 1}}}),
         "Cada item da venda deve ter um produto ou um servico."},
        {"neither id", json::array({json{{"tipo", "PRODUTO"}, {"quantidade", 1}, {"valor_unitario", 1}}}),
         "Cada item da venda deve ter um produto ou um servico."},
        {"kind against id",
         json::array({json{{"tipo", "SERVICO"}, {"produto_id", k.cabo}, {"quantidade", 1}, {"valor_unitario", 1}}}),
         "Tipo de item invalido: SERVICO."},
        {"no lines", json::array(), "Adicione pelo menos um produto."},
        {"unreadable price", json::array({linhaProduto(k.cabo, 1, "1.234,56")}),
         "Valor invalido em valor unitario: 1.234,56."},
    };
    for (const Case& c : cases) {
        // Fresh ids for each case keep a refusal from being mistaken for one about an operation
        // already applied.
        const SqlResult r = registrar(admin, {c.itens, uuid(), uuid()});
        EXPECT_FALSE(r.ok) << c.nome;
        EXPECT_EQ(r.message, c.mensagem) << c.nome;
    }
    // Checked once after the loop, so a leftover from any case shows up here. CABO PP still at 10
    // also proves that the lines in stock beside a short one took nothing.
    EXPECT_EQ(vendasDaEmpresa(), "0");
    EXPECT_EQ(estoque(k.cabo), "10");
    EXPECT_EQ(estoque(k.filtro), "5");
    EXPECT_EQ(vt::sqlValue("select count(*)::text from public.estoque_movimentos m join public.produtos p on "
                           "p.id = m.produto_id where p.empresa_id = $1",
                           {empresa.id}),
              "0");
}

TEST_F(VendasBackend, EditNetsTheStockAndCancelGivesItBackOnce)
{
    // Sells the whole FILTRO stock on purpose: with 0 left on the shelf, the following edit can
    // succeed only if the sale's own units count as available.
    const std::string venda = vender({json::array({linhaProduto(k.cabo, 3, 10), linhaProduto(k.filtro, 5, 1)})});
    EXPECT_EQ(estoque(k.filtro), "0");
    // The sale's own 5 units are available to its edit; one more is not.
    const SqlResult demais = editar(admin, venda, json::array({linhaProduto(k.filtro, 6, 1)}));
    EXPECT_FALSE(demais.ok);
    EXPECT_EQ(demais.message, "Estoque insuficiente para FILTRO. Disponivel: 5.0.");
    EXPECT_EQ(linhas(venda), "0:PRODUTO:3.000x10.00=30.00 1:PRODUTO:5.000x1.00=5.00");

    // CABO PP is dropped from the sale, so its stock goes 7 + 3 = 10. FILTRO goes 0 + 5 - 4 = 1,
    // and the total is 4 x 1 + 2 x 50 = 104.00. The seller is not part of an edit and must stay
    // the one who registered the sale.
    const SqlResult r =
        editar(admin, venda, json::array({linhaProduto(k.filtro, 4, 1), linhaServico(2, 50)}), k.cliente);
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(estoque(k.cabo), "10");
    EXPECT_EQ(estoque(k.filtro), "1");
    EXPECT_EQ(linhas(venda), "0:PRODUTO:4.000x1.00=4.00 1:SERVICO:2.000x50.00=100.00");
    EXPECT_EQ(campo(venda, "concat_ws('|', valor_total, cliente_id, observacao, vendedor_id)"),
              "104.00|" + k.cliente + "|EDITADA|" + empresa.admin.empresaUsuarioId);
    const std::string mov = movimentos(venda);
    // An edit is recorded as a full return followed by a full withdrawal, not as the difference:
    // FILTRO goes 0>5 and then 5>1, rather than a single return of 1.
    EXPECT_NE(mov.find("ENTRADA_EDICAO_VENDA:CABO PP:3:7>10"), std::string::npos) << mov;
    EXPECT_NE(mov.find("ENTRADA_EDICAO_VENDA:FILTRO:5:0>5"), std::string::npos) << mov;
    EXPECT_NE(mov.find("SAIDA_VENDA:FILTRO:4:5>1"), std::string::npos) << mov;

    // Cancel: the reason is required; the stock comes back once; the sale stays, inactive.
    EXPECT_EQ(cancelar(admin, venda, "   ").message, "Informe o motivo do cancelamento.");
    EXPECT_EQ(campo(venda, "ativo"), "true");
    // Both cancels must answer ok, so repeating one is harmless to the caller. The stock goes 1 +
    // 4 = 5 once; a second return would make it 9. The employee cancels a sale registered by the
    // administrator, which shows in cancelada_por below.
    for (int i = 0; i < 2; ++i) {
        const SqlResult c = cancelar(empresa.employees[0].authUserId, venda, "  CLIENTE DESISTIU ");
        ASSERT_TRUE(c.ok) << c.message;
    }
    EXPECT_EQ(estoque(k.filtro), "5");
    EXPECT_EQ(campo(venda, "concat_ws('|', ativo, estoque_estornado, motivo_cancelamento, cancelada_por, "
                           "cancelada_em is not null)"),
              "f|t|CLIENTE DESISTIU|" + empresa.employees[0].empresaUsuarioId + "|t");
    // One movement is expected because FILTRO is the only product left after the edit; the service
    // line returns nothing.
    EXPECT_EQ(vt::sqlValue("select count(*)::text from public.estoque_movimentos where origem_id = $1 and "
                           "tipo = 'ENTRADA_CANCELAMENTO_VENDA'",
                           {venda}),
              "1");
    const SqlResult depois = editar(admin, venda, json::array({linhaProduto(k.filtro, 1, 1)}));
    EXPECT_FALSE(depois.ok);
    EXPECT_EQ(depois.message, "Venda cancelada nao pode ser alterada.");
    EXPECT_EQ(estoque(k.filtro), "5");
}

// An edit that gives back and takes the same quantity of a product records both moves and leaves its stock; the
// other product nets out beside it.
TEST_F(VendasBackend, AnEditKeepingAProductsQuantityRecordsBothMovesAndLeavesItsStock)
{
    const std::string venda = vender({json::array({linhaProduto(k.cabo, 3, 10), linhaProduto(k.filtro, 2, 1)})});
    // CABO PP is split into lines of 1 and 2, which add up to the 3 it had. The movements below
    // show one withdrawal of 3 for it, so lines of the same product are summed before the stock
    // moves.
    const SqlResult r =
        editar(admin, venda,
               json::array({linhaProduto(k.cabo, 1, 10), linhaProduto(k.filtro, 1, 1), linhaProduto(k.cabo, 2, 10)}));
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(estoque(k.cabo), "7");
    EXPECT_EQ(estoque(k.filtro), "4");
    // Equal times sort the withdrawals first, although the balances show the returns came before
    // them: 7>10 and then 10>7 for CABO PP, 3>5 and then 5>4 for FILTRO.
    EXPECT_EQ(movimentos(venda), "SAIDA_VENDA:CABO PP:3:10>7 SAIDA_VENDA:FILTRO:2:5>3 SAIDA_VENDA:CABO PP:3:10>7 "
                                 "SAIDA_VENDA:FILTRO:1:5>4 ENTRADA_EDICAO_VENDA:CABO PP:3:7>10 "
                                 "ENTRADA_EDICAO_VENDA:FILTRO:2:3>5");
}

// A reversal made on the stock screen has given the stock back already: no edit, and a cancel returns nothing.
TEST_F(VendasBackend, AfterAReversalTheSaleCannotBeEditedAndItsCancelReturnsNoStock)
{
    const std::string venda = vender({json::array({linhaProduto(k.cabo, 4, 10)})});
    // The reversal is imitated by its two effects, the 4 units put back and the flag set. Both are
    // needed: with the flag alone, the stock would end at 6 instead of 10.
    vt::sqlAsSuperuser("update public.produtos set estoque_atual = estoque_atual + 4 where id = $1", {k.cabo});
    vt::sqlAsSuperuser("update public.vendas_balcao set estoque_estornado = true where id = $1", {venda});
    const SqlResult e = editar(admin, venda, json::array({linhaProduto(k.cabo, 1, 10)}));
    EXPECT_FALSE(e.ok);
    EXPECT_EQ(e.message, "Venda com estoque estornado nao pode ser alterada.");
    ASSERT_TRUE(cancelar(admin, venda, "ESTORNADA").ok);
    // The stock was 10 - 4 + 4 = 10 before the cancel; returning the units again would give 14.
    // The single movement below confirms that the cancel recorded none.
    EXPECT_EQ(estoque(k.cabo), "10");
    EXPECT_EQ(campo(venda, "ativo"), "false");
    EXPECT_EQ(movimentos(venda), "SAIDA_VENDA:CABO PP:4:10>6");
}

TEST_F(VendasBackend, TenParallelOneUnitSalesOverStockFiveLetExactlyFiveThrough)
{
    std::vector<std::future<SqlResult>> vendas;
    // std::launch::async forces real threads. With the default policy the calls might be deferred
    // until get() and run one after the other, and nothing would compete for the stock.
    for (int i = 0; i < 10; ++i)
        vendas.push_back(std::async(std::launch::async, [&] {
            return registrar(admin, {json::array({linhaProduto(k.filtro, 1, 10)}), uuid(), uuid()});
        }));
    int aceitas = 0;
    for (auto& f : vendas) {
        // Results are checked here on the test's own thread; the workers just return them. A
        // one-unit sale can be short only when nothing is left, so a refusal must report 0.0 and
        // never a balance read before another sale finished.
        const SqlResult r = f.get();
        if (r.ok)
            ++aceitas;
        else
            EXPECT_EQ(r.message, "Estoque insuficiente para FILTRO. Disponivel: 0.0.");
    }
    EXPECT_EQ(aceitas, 5);
    EXPECT_EQ(estoque(k.filtro), "0");
    EXPECT_EQ(vendasDaEmpresa(), "5");
}

// Sales naming the same products in opposite orders never wait on each other in a cycle: each goes through or
// meets the shortage, and every product's movements chain from one balance to the next.
TEST_F(VendasBackend, ParallelSalesOfTheSameProductsInOppositeOrdersNeverDeadlock)
{
    std::vector<std::future<SqlResult>> vendas;
    // Even turns name CABO PP first and odd turns FILTRO first, the pattern in which two
    // transactions could each hold the row the other wants.
    for (int i = 0; i < 12; ++i) {
        json itens = json::array({linhaProduto(k.cabo, 1, 10), linhaProduto(k.filtro, 1, 10)});
        if (i % 2)
            itens = json::array({itens[1], itens[0]});
        // The lines are captured by value because itens ends with this turn of the loop while the
        // thread may still be using it.
        vendas.push_back(std::async(std::launch::async, [this, itens] { return registrar(admin, {itens}); }));
    }
    int aceitas = 0;
    for (auto& f : vendas) {
        const SqlResult r = f.get();
        // A deadlock would come back as a refusal with a different message, so the comparison
        // below would catch it.
        if (r.ok)
            ++aceitas;
        else
            EXPECT_EQ(r.message, "Estoque insuficiente para FILTRO. Disponivel: 0.0.");
    }
    // FILTRO, with 5 units, is the limit for the 12 sales. CABO PP must end at 10 - 5 = 5: the
    // seven refused sales give up the unit they would have taken, in whichever order they named
    // it.
    EXPECT_EQ(aceitas, 5);
    EXPECT_EQ(estoque(k.cabo), "5");
    EXPECT_EQ(estoque(k.filtro), "0");
    // Per product, each sale's movement starts where the one before ended.
    EXPECT_EQ(vt::sqlValue("select string_agg(p.nome || ':' || trim_scale(m.estoque_anterior) || '>' || "
                           "trim_scale(m.estoque_posterior), ' ' order by p.nome, m.estoque_anterior desc) "
                           "from public.estoque_movimentos m join public.produtos p on p.id = m.produto_id "
                           "where p.empresa_id = $1",
                           {empresa.id}),
              "CABO PP:10>9 CABO PP:9>8 CABO PP:8>7 CABO PP:7>6 CABO PP:6>5 "
              "FILTRO:5>4 FILTRO:4>3 FILTRO:3>2 FILTRO:2>1 FILTRO:1>0");
}

// The lines' amounts are finite whoever writes them: the sale's function reads them so, and a direct write is
// refused by the table.
TEST_F(VendasBackend, ALineWithANonFiniteAmountIsRefusedByTheTable)
{
    const std::string venda = vender({json::array({linhaProduto(k.cabo, 1, 10)})});
    const std::string antes = linhas(venda);
    // PostgreSQL's numeric type accepts NaN and sorts it above every other number, so a plain
    // "zero or more" comparison lets it through. The three columns therefore have to be tried one
    // by one.
    for (const char* coluna : {"quantidade", "valor_unitario", "valor_total"}) {
        SCOPED_TRACE(coluna);
        // Starts as "accepted" so that a write that goes through fails the comparison with a
        // readable text. The superuser is used because role permissions do not hold it back, which
        // leaves the table itself to refuse.
        std::string erro = "accepted";
        try {
            vt::sqlAsSuperuser(std::string("update public.venda_balcao_itens set ") + coluna +
                                   " = 'NaN' where venda_id = $1",
                               {venda});
        } catch (const std::exception& e) {
            erro = e.what();
        }
        EXPECT_EQ(erro, std::string("Valor invalido em ") + coluna + ": NaN.");
    }
    EXPECT_EQ(linhas(venda), antes);
}

TEST_F(VendasBackend, OtherCompaniesSellersAndUsersWithoutTheKeyCannotTouchTheseSales)
{
    const std::string venda = vender({json::array({linhaProduto(k.cabo, 1, 10)}), uuid(), uuid()});
    const vt::TestCompany outra = vt::createCompany();
    const Catalogo deles = criarCatalogo(outra);
    const std::string delesAdmin = outra.admin.authUserId;
    const std::string semChave = empresa.employees[1].authUserId;
    const json minha = json::array({linhaProduto(k.cabo, 1, 10)});
    struct Case
    {
        const char* nome;
        std::string user;
        Venda venda;
        const char* funcao;
        const char* sqlstate;
    };
    // Each case changes one thing from a sale that would pass, so the refusal can be traced to it.
    // The empty strings are the skipped fields of Venda, in its order. In the sync case the other
    // administrator uses their own company and product, so the sale id alone is foreign. 42501 is
    // PostgreSQL's insufficient privilege; PT404 is the form PostgREST turns into HTTP 404, so
    // another company's sale answers as not found.
    const Case cases[] = {
        {"foreign company",
         admin,
         {minha, "", "", "", "", "", outra.id},
         "registrar_venda_rapida_configuravel",
         "42501"},
        {"foreign seller",
         admin,
         {minha, "", "", "", "", "", "", outra.admin.empresaUsuarioId},
         "registrar_venda_rapida_configuravel",
         "42501"},
        {"another seller of the company",
         admin,
         {minha, "", "", "", "", "", "", empresa.employees[0].empresaUsuarioId},
         "registrar_venda_rapida_configuravel",
         "42501"},
        {"foreign customer", admin, {minha, "", "", deles.cliente}, "registrar_venda_rapida_configuravel", "42501"},
        {"foreign method", admin, {minha, "", "", "", deles.forma}, "registrar_venda_rapida_configuravel", "42501"},
        {"foreign product",
         admin,
         {json::array({linhaProduto(deles.cabo, 1, 1)})},
         "registrar_venda_rapida_configuravel",
         "42501"},
        {"sync into this company's sale",
         delesAdmin,
         {json::array({linhaProduto(deles.cabo, 1, 1)}), venda, uuid(), "", "", "", outra.id},
         "sincronizar_venda_rapida_configuravel_offline",
         "PT404"},
        {"no venda_rapida key", semChave, {minha}, "registrar_venda_rapida_configuravel", "42501"},
        {"no venda_rapida key, queued",
         semChave,
         {minha, uuid(), uuid()},
         "sincronizar_venda_rapida_configuravel_offline",
         "42501"},
        {"anonymous", "", {minha}, "registrar_venda_rapida_configuravel", "42501"},
    };
    for (const Case& c : cases) {
        const SqlResult r = registrar(c.user, c.venda, c.funcao);
        EXPECT_FALSE(r.ok) << c.nome;
        EXPECT_EQ(r.sqlstate, c.sqlstate) << c.nome << ": " << r.message;
    }
    EXPECT_EQ(registrar(admin, {minha, "", "", "", "", "", "", empresa.employees[1].empresaUsuarioId}).message,
              "Acesso negado");
    // The one sale is the one registered at the start, and it accounts for 10 - 1 = 9 in stock.
    EXPECT_EQ(vendasDaEmpresa(), "1");
    EXPECT_EQ(estoque(k.cabo), "9");

    EXPECT_EQ(editar(delesAdmin, venda, json::array({linhaProduto(deles.cabo, 1, 1)})).sqlstate, "PT404");
    EXPECT_EQ(editar(semChave, venda, minha).sqlstate, "42501");
    EXPECT_EQ(cancelar(delesAdmin, venda, "INTRUSO").sqlstate, "PT404");
    EXPECT_EQ(cancelar(semChave, venda, "SEM CHAVE").sqlstate, "42501");
    EXPECT_EQ(campo(venda, "ativo"), "true");
    EXPECT_EQ(linhas(venda), "0:PRODUTO:1.000x10.00=10.00");

    // Reads: the company's holders of the key see its sale and lines; a colleague without it and another company
    // neither.
    EXPECT_EQ(vt::sqlAsUser(admin, "select id from public.venda_balcao_itens where venda_id = $1", {venda}).rows.size(),
              1u);
    // A reader without access gets an empty result rather than an error here, so the number of
    // rows is what must be compared.
    EXPECT_EQ(
        vt::sqlAsUser(semChave, "select id from public.venda_balcao_itens where venda_id = $1", {venda}).rows.size(),
        0u);
    EXPECT_EQ(
        vt::sqlAsUser(delesAdmin, "select id from public.venda_balcao_itens where venda_id = $1", {venda}).rows.size(),
        0u);
    // No direct client writes, not even by the company's administrator.
    for (const std::string& sql :
         {std::string("insert into public.vendas_balcao (empresa_id, valor_total) values ('") + empresa.id + "', 1)",
          std::string("update public.vendas_balcao set valor_total = 0 where id = '") + venda + "'",
          std::string("delete from public.vendas_balcao where id = '") + venda + "'",
          std::string("update public.venda_balcao_itens set quantidade = 99 where venda_id = '") + venda + "'",
          std::string("insert into public.venda_balcao_itens (venda_id, tipo, produto_id, quantidade, valor_unitario, "
                      "valor_total) values ('") +
              venda + "', 'PRODUTO', '" + k.cabo + "', 1, 1, 1)"}) {
        // An error is required, not just an unchanged table: an update or delete that row
        // filtering reduced to zero rows would still answer ok and fail this check.
        const SqlResult r = vt::sqlAsUser(admin, sql);
        EXPECT_FALSE(r.ok) << sql;
    }
    EXPECT_EQ(linhas(venda), "0:PRODUTO:1.000x10.00=10.00");
}

// The device sends, the answer is lost with the process; the restarted queue sends the same operation again.
TEST_F(VendasBackend, CrashBetweenCallAndQueueRowDeleteRegistersOnceAndTakesTheStockOnce)
{
    registerVendasOfflineHandler();
    vt::initScreenTestClient();
    QTemporaryDir device;
    // Both services below run with this same root. The restarted one is handed nothing of the
    // first one's queue, so it has to find the pending operation in what was stored.
    AppPaths::setRootForTests(device.path());
    vt::wait(sb::SupabaseClient::instance().auth().signInWithPassword(QString::fromStdString(empresa.admin.email),
                                                                      QString::fromStdString(empresa.admin.password)));

    // The device starts without a network, so the sale can be queued first; the later switch to
    // wifi is what lets it be sent.
    FakeConnectivity net({QStringLiteral("none")});
    auto* never = new QTimer; // never fires: the first process never gets past the call
    auto firstEnv = std::make_unique<DiesAfterFirstCall>(never);
    // Keeps a plain pointer because the ownership moves into the service on the next line. It
    // stays valid since that service is released and never destroyed.
    auto* first = firstEnv.get();
    auto dying = OfflineService::createForTests(std::move(firstEnv), &net);
    vt::wait(dying->initialize());
    const std::string id = uuid(), op = uuid();
    // The operation id in the payload is the same one given to enqueue, and the sale id is made on
    // the device. Sending the stored payload again therefore repeats both ids, which is what the
    // backend needs to recognise it.
    const json payload{{"operacao_id", op},
                       {"documento_id", id},
                       {"empresa_id", empresa.id},
                       {"cliente_id", k.cliente},
                       {"vendedor_id", empresa.admin.empresaUsuarioId},
                       {"forma_pagamento_id", nullptr},
                       {"observacao", "BALCAO"},
                       {"itens", json::array({linhaProduto(k.filtro, 2, 7.5), linhaServico(1, 30)})},
                       {"controla_estoque", true}};
    const QJsonObject queued = QJsonDocument::fromJson(QByteArray::fromStdString(payload.dump())).object();
    vt::wait(dying->enqueue(queued, QString::fromStdString(empresa.id), QStringLiteral("SALVAR"),
                            QString::fromStdString(op), QStringLiteral("VENDA_RAPIDA")));
    net.simulate({QStringLiteral("wifi")});
    // qWaitFor keeps the event loop running while it waits, so the queue can work on this thread.
    // The restart must not come earlier, or the backend might not have applied the sale and
    // nothing would be repeated.
    ASSERT_TRUE(QTest::qWaitFor([&] { return first->applied; }, 30000));
    (void)dying.release(); // the process ends here

    auto restarted = OfflineService::createForTests(makeApplicationOfflineEnvironment(), &net);
    vt::wait(restarted->initialize());
    // Both conditions are needed: the queue must be empty and the run over before the database is
    // compared. On a timeout the service's last error is printed.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !restarted->isSynchronizing() && restarted->state().pendingCount == 0; }, 30000))
        << restarted->state().lastError.toStdString();
    // A second application would show in any of these: two sales, FILTRO at 1 instead of 5 - 2 =
    // 3, or a second movement. The total is 2 x 7.50 + 30 = 45.00.
    EXPECT_EQ(vendasDaEmpresa(), "1");
    EXPECT_EQ(linhas(id), "0:PRODUTO:2.000x7.50=15.00 1:SERVICO:1.000x30.00=30.00");
    EXPECT_EQ(campo(id, "concat_ws('|', cliente_id, observacao, valor_total)"), k.cliente + "|BALCAO|45.00");
    EXPECT_EQ(estoque(k.filtro), "3");
    EXPECT_EQ(movimentos(id), "SAIDA_VENDA:FILTRO:2:5>3");
}

} // namespace
