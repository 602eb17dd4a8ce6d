// An operation id belongs to its company: two companies sending the same one each get their own record, and
// nothing of the other's (before, a quick sale, an expense payment or a receipt with another company's id was
// refused with a key conflict naming the id).
#include "company_factory.h"
#include "http_client.h"

#include <gtest/gtest.h>

#include <functional>

using nlohmann::json;

namespace {

// The statement must return a column named id, cast to text: the first row's value is turned into
// a string, and at() throws when no row or no such column comes back, which fails the test at the
// set-up step.
std::string insertOne(const std::string& sql, const std::vector<std::string>& params)
{
    return vt::sqlAsSuperuser(sql, params).at(0).at("id");
}

std::string uuidFromDatabase()
{
    // The alias is needed because the lookup is by the name id, which a bare function call would
    // not give the column.
    return vt::sqlAsSuperuser("select gen_random_uuid()::text as id").at(0).at("id");
}

// One kind of operation to try for both companies; the test body is the same for each kind, so a
// new one needs only another entry in the list.
struct Case
{
    std::string what;
    // The call for one company, given its id; the stored row's table (with empresa_id and operacao_id).
    std::function<std::pair<std::string, json>(const std::string& empresa)> call;
    // Used unquoted in the count query, so it has to be a plain table name in the public schema.
    std::string table;
};

TEST(TenancyOperacoes, TwoCompaniesUseOneOperationIdEach)
{
    // Shared by all the cases and captured by reference in their lambdas, so it is declared before
    // them and must outlive them.
    const std::string operacao = uuidFromDatabase();
    const std::vector<Case> cases{
        {"quick sale",
         [&](const std::string& empresa) {
             // Each call inserts a new product, so calling the lambda twice for a company gives
             // two different bodies. Stock of 10 covers the one unit sold.
             const std::string produto =
                 insertOne("insert into public.produtos (empresa_id, nome, estoque_atual) values ($1, 'P', 10)"
                           " returning id::text",
                           {empresa});
             return std::pair{
                 std::string("registrar_venda_rapida_configuravel"),
                 json{{"p_empresa_id", empresa},
                      {"p_cliente_id", nullptr},
                      {"p_vendedor_id", nullptr},
                      {"p_forma_pagamento_id", nullptr},
                      {"p_observacao", ""},
                      {"p_operacao_id", operacao},
                      {"p_itens",
                       {{{"tipo", "PRODUTO"}, {"produto_id", produto}, {"quantidade", 1}, {"valor_unitario", 5}}}}}};
         },
         "vendas_balcao"},
        {"expense payment",
         [&](const std::string& empresa) {
             const std::string despesa =
                 insertOne("insert into public.despesas (empresa_id, descricao, valor_total, vencimento)"
                           " values ($1, 'D', 10, '2026-01-10') returning id::text",
                           {empresa});
             // No company id in this body: only the expense and the signed-in user tell the two
             // companies' calls apart. Paying 4 of 10 leaves 6 open.
             return std::pair{std::string("registrar_pagamento_despesa"), json{{"p_operacao_id", operacao},
                                                                               {"p_despesa_id", despesa},
                                                                               {"p_valor", 4},
                                                                               {"p_data_pagamento", "2026-01-10"}}};
         },
         "despesa_pagamentos"},
        {"receipt",
         [&](const std::string& empresa) {
             const std::string conta =
                 insertOne("insert into public.contas_receber (empresa_id, descricao, vencimento, valor_total)"
                           " values ($1, 'R', '2026-01-10', 10) returning id::text",
                           {empresa});
             // As with the expense, 4 of 10 is a partial amount and the company is not named.
             return std::pair{std::string("registrar_recebimento_conta_receber"),
                              json{{"p_conta_receber_id", conta},
                                   {"p_valor_recebido", 4},
                                   {"p_data_recebimento", "2026-01-10"},
                                   {"p_conta_id", nullptr},
                                   {"p_operacao_id", operacao}}};
         },
         "conta_receber_recebimentos"},
    };
    const auto a = vt::createCompany();
    const auto b = vt::createCompany();
    vt::Http http;
    const auto ha = vt::userHeaders(a.admin.signIn());
    const auto hb = vt::userHeaders(b.admin.signIn());
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        // Bodies are built once and kept, because the resend below must carry exactly what A sent
        // first.
        const auto [rpcA, bodyA] = k.call(a.id);
        const auto [rpcB, bodyB] = k.call(b.id);
        const auto ra = http.post("/rest/v1/rpc/" + rpcA, bodyA, ha);
        ASSERT_EQ(ra.status, 200) << ra.body;
        // B comes second on purpose: by now A has a record under this operation id.
        const auto rb = http.post("/rest/v1/rpc/" + rpcB, bodyB, hb);
        ASSERT_EQ(rb.status, 200) << rb.body;
        EXPECT_EQ(rb.body.find(a.id), std::string::npos) << rb.body;
        // Filtering by company makes a record filed under the wrong one show up as a count of 0
        // here. The count is compared as text.
        for (const auto* empresa : {&a.id, &b.id})
            EXPECT_EQ(vt::sqlAsSuperuser("select count(*) as n from public." + k.table +
                                             " where empresa_id = $1 and operacao_id = $2",
                                         {*empresa, operacao})
                          .at(0)
                          .at("n"),
                      "1")
                << *empresa;
        // A's resend still answers A's record.
        const auto again = http.post("/rest/v1/rpc/" + rpcA, bodyA, ha);
        EXPECT_EQ(again.status, 200) << again.body;
        // The whole parsed reply is compared, so any field that differs from the first answer
        // fails.
        EXPECT_EQ(again.json, ra.json);
    }
}

} // namespace
