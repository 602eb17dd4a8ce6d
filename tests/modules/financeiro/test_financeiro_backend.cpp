// Expense saves and payments, receipts, the overdue job and the ledger in the backend: each payment once, in its
// own account, under the row lock; rights and ids checked in the database. Statements run as the API role of
// each login.
#include "company_factory.h"
#include "http_client.h"
#include "sql_value.h"

#include <gtest/gtest.h>

#include <future>
#include <string>

using nlohmann::json;

namespace {

using vt::SqlResult;

// Runs the expense, receivable and ledger rules against a real database: statements go in as a
// chosen login, and the tables are then read back as text and compared. Before each test the
// fixture makes a company with an admin, two employees and two accounts; the helpers create an
// expense or receivable, settle it through the stored functions and render its ledger entries as
// one string. Operation ids drawn here tell a resend from a new action, so a test that repeats a
// call must keep the id, and one that wants a second action must draw another.
std::string uuid()
{
    return vt::sqlValue("select gen_random_uuid()::text");
}

// SetUp runs before each test, so totals and counts filtered by empresa_id see only the rows of
// that test, whatever other tests left in the database.
class FinanceiroBackend : public testing::Test
{
protected:
    void SetUp() override
    {
        // The order matters: employees[0] holds the "despesas" key and employees[1] holds none,
        // and the permission tests pick them by these positions.
        empresa = vt::createCompany({.employees = {{.permissoes = {"despesas"}}, {.permissoes = {}}}});
        admin = empresa.admin.authUserId;
        contaA = conta(empresa.id, "CAIXA");
        contaB = conta(empresa.id, "BANCO X");
    }

    // Takes the company id as an argument, not from the fixture, so that a test can also make an
    // account in another company.
    static std::string conta(const std::string& empresaId, const std::string& nome)
    {
        return vt::sqlValue("insert into public.contas (empresa_id, nome) values ($1, $2) returning id::text",
                            {empresaId, nome});
    }

    // The last argument is the amount paid that the form had read before editing. Left empty it
    // reaches the function as NULL, so the save makes no statement about what it read; given, a
    // differing stored amount can refuse the edit. The result comes back unchecked so callers can
    // assert refusals.
    static SqlResult salvar(const std::string& user, const std::string& op, const json& despesa, int quantidade = 1,
                            const std::string& pagoLido = "")
    {
        return vt::sqlAsUser(user,
                             "select public.salvar_despesa($1::uuid, $2::jsonb, $3::integer, "
                             "nullif($4, '')::numeric)::text as r",
                             {op, despesa.dump(), std::to_string(quantidade), pagoLido});
    }
    // Uses EXPECT because a fatal gtest assertion cannot be used in a function that returns a
    // value. After a failed save it returns an empty array, and a caller's at(0) then throws,
    // which ends that test. An empty op draws a new id, making the save a new operation.
    json salvarOk(const json& despesa, int quantidade = 1, const std::string& op = "") const
    {
        const SqlResult r = salvar(admin, op.empty() ? uuid() : op, despesa, quantidade);
        EXPECT_TRUE(r.ok) << r.message;
        return r.ok ? json::parse(r.rows.at(0)["r"].get<std::string>()) : json::array();
    }
    // An empty account becomes NULL, a payment without an account. The default date, 2025-03-10,
    // is the day seen in many of the expected ledger strings, so changing it breaks them.
    static SqlResult pagar(const std::string& user, const std::string& op, const std::string& despesa,
                           const std::string& valor, const std::string& conta = "",
                           const std::string& data = "2025-03-10")
    {
        return vt::sqlAsUser(user,
                             "select public.registrar_pagamento_despesa($1::uuid, $2::uuid, $3::numeric, $4::date, "
                             "nullif($5, '')::uuid)::text as r",
                             {op, despesa, valor, data, conta});
    }
    // The receipt date is fixed at 2025-04-02. Argument order differs from pagar: the account is
    // $3 and the operation id $4. Either may be empty and then goes as NULL, so a receipt can be
    // registered without an operation id.
    static SqlResult receber(const std::string& user, const std::string& conta, const std::string& valor,
                             const std::string& op = "", const std::string& contaId = "")
    {
        return vt::sqlAsUser(user,
                             "select public.registrar_recebimento_conta_receber($1::uuid, $2::numeric, "
                             "'2025-04-02'::date, nullif($3, '')::uuid, nullif($4, '')::uuid)::text as r",
                             {conta, valor, contaId, op});
    }
    // Builds a pending expense due on 2025-03-05 and lets extra overwrite single fields, for
    // example the status to CANCELADO. It saves as the admin through salvarOk under a new
    // operation id and returns the id of the one row made.
    std::string despesa(const std::string& total, const json& extra = json::object()) const
    {
        json d{{"descricao", "ALUGUEL"}, {"valor_total", total},       {"valor_pago", 0},
               {"status", "PENDENTE"},   {"vencimento", "2025-03-05"}, {"data_despesa", "2025-03-01"}};
        d.update(extra);
        return salvarOk(d).at(0)["id"];
    }
    // The expression is pasted into the statement, so it can be a concatenation or even a subquery
    // over the row; only the id is bound. Callers join several columns into one string to check
    // them in a single read.
    static std::string campo(const std::string& id, const std::string& expr)
    {
        return vt::sqlValue("select " + expr + " from public.despesas where id = $1", {id});
    }
    // The ledger entries of one source, in a fixed order, without their own ids.
    static std::string entradas(const std::string& origemId)
    {
        // concat_ws skips nulls, so a missing account is turned into "-" to keep its column
        // visible. The order is date, status, amount, account: on the same day PENDENTE comes
        // before RECEBIDO. With no entries the aggregate has no rows, and the tests compare the
        // result with an empty string.
        return vt::sqlValue(
            "select string_agg(concat_ws('|', tipo, origem, status, valor, valor_pago, data_lancamento, "
            "coalesce(conta_id::text, '-')), ' ' order by data_lancamento, status, valor, conta_id)"
            " from public.lancamentos_financeiros where origem_id = $1",
            {origemId});
    }
    // Inserts the row directly, leaving status and account to the columns' own defaults. The
    // ledger shows such a receivable with "-" as its account until a receipt brings one.
    std::string receivable(const std::string& total, const std::string& vencimento = "2025-04-10") const
    {
        return vt::sqlValue("insert into public.contas_receber (empresa_id, descricao, vencimento, valor_total, "
                            "valor_recebido) values ($1, 'SERVICO AVULSO', $2, $3, 0) returning id::text",
                            {empresa.id, vencimento, total});
    }

    vt::TestCompany empresa;
    std::string admin, contaA, contaB;
};

TEST_F(FinanceiroBackend, ASeriesSentTwiceStoresItsRowsOnceMonthByMonth)
{
    // Both sends below share this id, which is what makes the second one a repeat. It must return
    // the very same rows as the first answer.
    const std::string op = uuid();
    const json d{{"empresa_id", empresa.id},
                 {"descricao", " INTERNET "},
                 {"valor_total", "99.90"},
                 {"valor_pago", "99.90"},
                 {"status", "PAGO"},
                 {"conta_id", contaA},
                 {"vencimento", "2025-01-31"},
                 {"data_despesa", "2025-01-15"},
                 {"data_pagamento", "2025-01-31"}};
    const json primeiro = salvarOk(d, 4, op);
    EXPECT_EQ(salvarOk(d, 4, op), primeiro);
    ASSERT_EQ(primeiro.size(), 4u);
    // Each date is counted in months from the first row, not from the row before: 31 January gives
    // 28 February and then 31 March again. Stepping from February would have left March on the
    // 28th. April has 30 days, so it ends on the 30th.
    EXPECT_EQ(vt::sqlValue("select string_agg(vencimento || '/' || data_despesa || '/' || data_pagamento, ' ' "
                           "order by vencimento) from public.despesas where empresa_id = $1",
                           {empresa.id}),
              "2025-01-31/2025-01-15/2025-01-31 2025-02-28/2025-02-15/2025-02-28 "
              "2025-03-31/2025-03-15/2025-03-31 2025-04-30/2025-04-15/2025-04-30");
    // Each row paid in full once, on its own date and account.
    EXPECT_EQ(vt::sqlValue("select count(*) || ' ' || sum(valor) from public.despesa_pagamentos where empresa_id = $1",
                           {empresa.id}),
              "4 399.60");
    // The second row is the February one, so this shows that a later row of the series gets its
    // own payment day in the ledger. Being paid in full, it has one settled entry and no open one.
    const std::string id = primeiro.at(1)["id"];
    EXPECT_EQ(entradas(id), "SAIDA|DESPESA|PAGO|99.90|99.90|2025-02-28|" + contaA);

    struct Caso
    {
        const char* nome;
        json extra;
        int quantidade;
        const char* erro;
    };
    // Each case changes one thing in the valid form above, so the refusal can only come from that
    // change. 121 is the first quantity over the limit, and a missing due date matters here
    // because two rows are asked for.
    for (const auto& c : std::vector<Caso>{
             {"above_120", json::object(), 121, "Informe uma quantidade entre 1 e 120."},
             {"series_without_due_date",
              {{"vencimento", nullptr}},
              2,
              "Informe um vencimento valido para gerar despesas subsequentes."},
             {"negative_amount", {{"valor_total", "-1"}}, 1, "Valor negativo em valor_total."},
             {"blank_description", {{"descricao", "  "}}, 1, "Informe a descricao."},
         }) {
        SCOPED_TRACE(c.nome);
        json e = d;
        e.update(c.extra);
        const SqlResult r = salvar(admin, uuid(), e, c.quantidade);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.message, c.erro);
    }
    // A missing expense date stays missing.
    const json sem = salvarOk({{"descricao", "SEM DATA"}, {"valor_total", 10}, {"data_despesa", ""}});
    EXPECT_TRUE(sem.at(0)["data_despesa"].is_null());
}

TEST_F(FinanceiroBackend, PaymentsFromTwoConnectionsAddUpUnderTheLockAndCentsCoverTheTotal)
{
    const std::string id = despesa("100");
    // If both calls read 0 as the amount paid and wrote their own sum, the expense would end at 40
    // or 60. The lock makes the second add to the first. A future from std::async waits in its
    // destructor, so the captured references stay valid even if an assertion leaves the test
    // early.
    auto a = std::async(std::launch::async, [&] { return pagar(admin, uuid(), id, "40", contaA); });
    auto b = std::async(std::launch::async, [&] { return pagar(admin, uuid(), id, "60", contaB, "2025-03-12"); });
    ASSERT_TRUE(a.get().ok);
    ASSERT_TRUE(b.get().ok);
    // Either call may finish first, yet the expected text is the same, because the payment day
    // kept is the later of the two, 12 March.
    EXPECT_EQ(campo(id, "valor_pago || ' ' || status || ' ' || data_pagamento"), "100.00 PAGO 2025-03-12");
    // Two accounts, two settled entries, each under its own account; nothing left open.
    EXPECT_EQ(entradas(id), "SAIDA|DESPESA|PAGO|40.00|40.00|2025-03-10|" + contaA +
                                " SAIDA|DESPESA|PAGO|60.00|60.00|2025-03-12|" + contaB);

    // 0.10 + 0.20 is not exactly 0.30 in binary floating point, so these amounts would expose such
    // a sum. In exact cents the second payment covers the total and the status moves from PARCIAL
    // to PAGO.
    const std::string centavos = despesa("0.30");
    ASSERT_TRUE(pagar(admin, uuid(), centavos, "0.10").ok);
    EXPECT_EQ(campo(centavos, "status"), "PARCIAL");
    ASSERT_TRUE(pagar(admin, uuid(), centavos, "0.20").ok);
    EXPECT_EQ(campo(centavos, "valor_pago || ' ' || status || ' ' || coalesce(conta_id::text, '-')"), "0.30 PAGO -");

    // The same operation sent again applies once.
    const std::string outra = despesa("50"), op = uuid();
    ASSERT_TRUE(pagar(admin, op, outra, "20", contaA).ok);
    ASSERT_TRUE(pagar(admin, op, outra, "20", contaA).ok);
    EXPECT_EQ(campo(outra, "valor_pago || ' ' || status || ' ' || conta_id"), "20.00 PARCIAL " + contaA);
    // The open rest, 50 - 20 = 30, stands on the due date, while the settled part stands on the
    // day it was paid. The rest carries the account stored on the expense, which the payment set.
    EXPECT_EQ(entradas(outra), "SAIDA|DESPESA|PENDENTE|30.00|0.00|2025-03-05|" + contaA +
                                   " SAIDA|DESPESA|PAGO|20.00|20.00|2025-03-10|" + contaA);
    // A payment dated before the last one leaves the expense's payment day where it was.
    ASSERT_TRUE(pagar(admin, uuid(), outra, "10", contaA, "2025-03-01").ok);
    EXPECT_EQ(campo(outra, "valor_pago || ' ' || data_pagamento"), "30.00 2025-03-10");
}

// Amounts paid or received before payments had rows of their own keep their day and account in the ledger when
// a payment with another account follows; a receipt without an account keeps the receivable's.
TEST_F(FinanceiroBackend, AmountsSettledWithoutRowsKeepTheirDayAndAccountWhenMoreIsSettled)
{
    // The row goes in with 30 already received and no receipt rows behind it. No receipt day is
    // known, so the ledger dates the settled part on the due date, beside the open 70.
    const std::string cr = vt::sqlValue(
        "insert into public.contas_receber (empresa_id, descricao, vencimento, valor_total, valor_recebido, status, "
        "conta_id) values ($1, 'SERVICO AVULSO', '2025-04-10', 100, 30, 'PARCIAL', $2) returning id::text",
        {empresa.id, contaA});
    EXPECT_EQ(entradas(cr), "ENTRADA|CONTA_RECEBER|PENDENTE|70.00|0.00|2025-04-10|" + contaA +
                                " ENTRADA|CONTA_RECEBER|RECEBIDO|30.00|30.00|2025-04-10|" + contaA);
    // The receipt moves the receivable to contaB, and the open part, 100 - 30 - 20 = 50, follows
    // it. The older 30 must stay under contaA; otherwise money would change accounts in the ledger
    // afterwards.
    ASSERT_TRUE(receber(admin, cr, "20", uuid(), contaB).ok);
    EXPECT_EQ(entradas(cr), "ENTRADA|CONTA_RECEBER|RECEBIDO|20.00|20.00|2025-04-02|" + contaB +
                                " ENTRADA|CONTA_RECEBER|PENDENTE|50.00|0.00|2025-04-10|" + contaB +
                                " ENTRADA|CONTA_RECEBER|RECEBIDO|30.00|30.00|2025-04-10|" + contaA);
    // No account is passed, so contaB from the receipt before remains. The sum counts the older
    // part too: 30 + 20 + 10 = 60.
    ASSERT_TRUE(receber(admin, cr, "10", uuid()).ok);
    EXPECT_EQ(vt::sqlValue("select valor_recebido || ' ' || conta_id from public.contas_receber where id = $1", {cr}),
              "60.00 " + contaB);

    // The same situation for an expense, with one difference: the row has a payment date, so the
    // settled 30 stands on 2025-03-03 and not on the due date.
    const std::string d = vt::sqlValue(
        "insert into public.despesas (empresa_id, descricao, data_despesa, vencimento, data_pagamento, valor_total, "
        "valor_pago, status, conta_id) values ($1, 'ALUGUEL', '2025-03-01', '2025-03-05', '2025-03-03', 100, 30, "
        "'PARCIAL', $2) returning id::text",
        {empresa.id, contaA});
    EXPECT_EQ(entradas(d), "SAIDA|DESPESA|PAGO|30.00|30.00|2025-03-03|" + contaA +
                               " SAIDA|DESPESA|PENDENTE|70.00|0.00|2025-03-05|" + contaA);
    ASSERT_TRUE(pagar(admin, uuid(), d, "20", contaB).ok);
    // The first payment keeps its day and account, the open 50 takes the account of the new
    // payment, and the new 20 has an entry of its own.
    EXPECT_EQ(entradas(d), "SAIDA|DESPESA|PAGO|30.00|30.00|2025-03-03|" + contaA +
                               " SAIDA|DESPESA|PENDENTE|50.00|0.00|2025-03-05|" + contaB +
                               " SAIDA|DESPESA|PAGO|20.00|20.00|2025-03-10|" + contaB);
}

TEST_F(FinanceiroBackend, PaymentsAreRefusedOnCancelledInactiveOrForeignExpensesAndWithoutTheKey)
{
    const std::string cancelada = despesa("80", {{"status", "CANCELADO"}});
    const std::string inativa = despesa("80", {{"ativo", false}});
    const std::string boa = despesa("80");
    // This second company supplies both an outsider admin and an account that does not belong to
    // the first company.
    const vt::TestCompany outra = vt::createCompany();
    const std::string contaAlheia = conta(outra.id, "ALHEIA");
    struct Caso
    {
        const char* nome;
        std::string user, despesa, valor, conta, sqlstate;
    };
    // The codes tell the reasons apart: P0001 is a refusal raised by the function, PT404 treats
    // another company's expense as not found, 23503 is a foreign key violation for the foreign
    // account, and 42501 is a missing right. The amount 0.004 is above zero as sent but is nothing
    // in cents.
    for (const auto& c : std::vector<Caso>{
             {"cancelled", admin, cancelada, "10", "", "P0001"},
             {"inactive", admin, inativa, "10", "", "P0001"},
             {"zero", admin, boa, "0.004", "", "P0001"},
             {"other_company_admin", outra.admin.authUserId, boa, "10", "", "PT404"},
             {"foreign_account", admin, boa, "10", contaAlheia, "23503"},
             {"employee_without_key", empresa.employees[1].authUserId, boa, "10", "", "42501"},
         }) {
        SCOPED_TRACE(c.nome);
        const SqlResult r = pagar(c.user, uuid(), c.despesa, c.valor, c.conta);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.sqlstate, c.sqlstate) << r.message;
    }
    // One read after the loop covers the four cases aimed at this expense: none of them may have
    // left a payment or changed its status.
    EXPECT_EQ(campo(boa, "valor_pago || ' ' || status"), "0.00 PENDENTE");
    // The same call by the employee who holds the key succeeds, so the refusal of the other
    // employee was about the key and not about being an employee.
    EXPECT_TRUE(pagar(empresa.employees[0].authUserId, uuid(), boa, "10").ok);
    // A cancelled expense's open rest is a cancelled entry.
    EXPECT_EQ(entradas(cancelada), "SAIDA|DESPESA|CANCELADO|80.00|0.00|2025-03-05|-");
    // An inactive expense has no entries at all, unlike the cancelled one, which stays visible in
    // the ledger.
    EXPECT_EQ(entradas(inativa), "");
}

// A payment above what is open is refused naming both amounts, and the stored totals stay what the screens add up.
TEST_F(FinanceiroBackend, APaymentAboveTheOpenBalanceIsRefusedAndTheTotalsStay)
{
    // After the first payment 1500 - 1234.50 = 265.50 is open, so sending the same amount again
    // under a new operation id is a second payment and too large.
    const std::string id = despesa("1500");
    ASSERT_TRUE(pagar(admin, uuid(), id, "1234.50", contaA).ok);
    // Kept to show that the refused payment leaves the ledger exactly as it was.
    const std::string antes = entradas(id);
    const SqlResult acima = pagar(admin, uuid(), id, "1234.50", contaA);
    EXPECT_FALSE(acima.ok);
    // The amounts in the message are in Brazilian format, with a dot for thousands and a comma for
    // decimals.
    EXPECT_EQ(acima.message, "Valor pago de R$ 1.234,50 maior que o saldo aberto de R$ 265,50.");
    // The count of payment rows is read along with the total, since a refused payment could leave
    // a row behind even when the sum looks right.
    EXPECT_EQ(campo(id, "valor_pago || ' ' || status || ' ' || (select count(*) from public.despesa_pagamentos p "
                        "where p.despesa_id = despesas.id)"),
              "1234.50 PARCIAL 1");
    EXPECT_EQ(entradas(id), antes);
    // The open balance itself settles it; a cent more afterwards is refused the same way.
    ASSERT_TRUE(pagar(admin, uuid(), id, "265.50", contaA).ok);
    EXPECT_EQ(campo(id, "valor_pago || ' ' || status"), "1500.00 PAGO");
    // A settled expense gets the same message with 0,00 open; even one cent is too much.
    EXPECT_EQ(pagar(admin, uuid(), id, "0.01", contaA).message,
              "Valor pago de R$ 0,01 maior que o saldo aberto de R$ 0,00.");
}

// A new expense or receivable is held to its total as a payment is: paid above it is refused with the same message,
// paid in full is stored.
TEST_F(FinanceiroBackend, ANewRowPaidAboveItsTotalIsRefused)
{
    struct Caso
    {
        const char* nome;
        const char* tabela;
        const char* pago;
        const char* mensagem; // empty: stored
    };
    for (const Caso& c : std::vector<Caso>{
             {"expense_above", "despesas", "100.01", "Valor pago de R$ 100,01 maior que o saldo aberto de R$ 100,00."},
             {"expense_far_above", "despesas", "1234.50",
              "Valor pago de R$ 1.234,50 maior que o saldo aberto de R$ 100,00."},
             {"expense_in_full", "despesas", "100", ""},
             {"receivable_above", "contas_receber", "100.50",
              "Valor recebido de R$ 100,50 maior que o saldo aberto de R$ 100,00."},
             {"receivable_in_full", "contas_receber", "100", ""},
         }) {
        SCOPED_TRACE(c.nome);
        // The case name makes the description unique, so the count at the end finds only the row
        // this case tried to store.
        const std::string descricao = std::string("NOVA ") + c.nome;
        SqlResult r;
        if (std::string(c.tabela) == "despesas") {
            r = salvar(admin, uuid(),
                       {{"descricao", descricao},
                        {"valor_total", "100"},
                        {"valor_pago", c.pago},
                        {"status", *c.mensagem ? "PARCIAL" : "PAGO"},
                        {"conta_id", contaA},
                        {"vencimento", "2025-03-05"},
                        {"data_despesa", "2025-03-01"},
                        {"data_pagamento", "2025-03-02"}});
        } else {
            // The receivable is inserted as superuser without any API function, so the refusal has
            // to come from the table itself. This helper reports errors by throwing, and the catch
            // turns that into the same result type as the expense path.
            try {
                vt::sqlAsSuperuser("insert into public.contas_receber (empresa_id, descricao, vencimento, valor_total, "
                                   "valor_recebido) values ($1, $2, '2025-04-10', 100, $3)",
                                   {empresa.id, descricao, c.pago});
                r = {.ok = true};
            } catch (const std::exception& e) {
                r = {.ok = false, .message = e.what()};
            }
        }
        if (*c.mensagem) {
            EXPECT_FALSE(r.ok);
            // Looks for the message inside the text, because what() of an exception may carry more
            // than the sentence raised by the database.
            EXPECT_NE(r.message.find(c.mensagem), std::string::npos) << r.message;
        } else {
            EXPECT_TRUE(r.ok) << r.message;
        }
        // A table name cannot be a bound parameter, so it is joined into the statement; it comes
        // only from the table of cases above.
        EXPECT_EQ(vt::sqlValue("select count(*) from public." + std::string(c.tabela) +
                                   " where empresa_id = $1 and descricao = $2",
                               {empresa.id, descricao}),
                  *c.mensagem ? "0" : "1");
    }
}

// A total lowered under what was already paid or received is refused naming the new total and what was paid (not
// as a payment above an open balance), and nothing is written; lowered to what was paid it is stored. A payment
// that grows past a lowered total still above what was paid before is an overpayment.
TEST_F(FinanceiroBackend, ATotalLoweredUnderWhatWasPaidIsRefusedNamingBoth)
{
    struct Caso
    {
        const char* nome;
        const char* tabela;
        const char* total;
        const char* pago;
        const char* mensagem; // empty: stored
        const char* estado;   // total, paid, payment rows and status afterwards
    };
    // The state before each save below: total 100, paid 80 in one payment. A refusal must leave
    // exactly this.
    const char* const intacta = "100.00 80.00 1 PARCIAL";
    // The new total is held against the 80 already stored, not against the amount in the form: 50
    // with 90 paid still names 80. With total 90 and paid 95 the total is acceptable, so the
    // growth of 95 - 80 = 15 is held against the open 90 - 80 = 10 and refused as an overpayment.
    for (const Caso& c : std::vector<Caso>{
             {"expense_under_paid", "despesas", "50", "80",
              "Valor total de R$ 50,00 menor que o valor já pago de R$ 80,00.", intacta},
             {"expense_a_cent_under", "despesas", "79.99", "80",
              "Valor total de R$ 79,99 menor que o valor já pago de R$ 80,00.", intacta},
             {"expense_paid_up_total_under_paid", "despesas", "50", "90",
              "Valor total de R$ 50,00 menor que o valor já pago de R$ 80,00.", intacta},
             {"expense_paid_up_total_down", "despesas", "90", "95",
              "Valor pago de R$ 15,00 maior que o saldo aberto de R$ 10,00.", intacta},
             {"expense_to_what_was_paid", "despesas", "80", "80", "", "80.00 80.00 1 PAGO"},
             {"receivable_under_received", "contas_receber", "50", "80",
              "Valor total de R$ 50,00 menor que o valor já recebido de R$ 80,00.", intacta},
             {"receivable_to_what_was_received", "contas_receber", "80", "80", "", "80.00 80.00 1 PARCIAL"},
         }) {
        SCOPED_TRACE(c.nome);
        const bool despesas = std::string(c.tabela) == "despesas";
        std::string id;
        SqlResult r;
        if (despesas) {
            id = despesa("100");
            ASSERT_TRUE(pagar(admin, uuid(), id, "80", contaA).ok);
            // The final "80" states the paid amount as it is stored, so the check for an edit made
            // elsewhere cannot refuse first and hide the rule tested here.
            r = salvar(admin, uuid(),
                       {{"id", id},
                        {"descricao", "ALUGUEL"},
                        {"valor_total", c.total},
                        {"valor_pago", c.pago},
                        {"status", *c.mensagem ? "PARCIAL" : "PAGO"},
                        {"conta_id", contaA},
                        {"vencimento", "2025-03-05"},
                        {"data_pagamento", "2025-03-10"}},
                       1, "80");
        } else {
            id = receivable("100");
            ASSERT_TRUE(receber(admin, id, "80", uuid(), contaA).ok);
            try {
                // A plain update as superuser passes through no save function, so it is the table
                // that refuses the lower total.
                vt::sqlAsSuperuser("update public.contas_receber set valor_total = $2 where id = $1", {id, c.total});
                r = {.ok = true};
            } catch (const std::exception& e) {
                r = {.ok = false, .message = e.what()};
            }
        }
        // Only the columns and payment table differ between the two kinds. The subquery refers to
        // the alias x, which the statement below must give to the outer table.
        const std::string pagos = despesas ? "valor_pago || ' ' || (select count(*) from public.despesa_pagamentos p "
                                             "where p.despesa_id = x.id)"
                                           : "valor_recebido || ' ' || (select count(*) from "
                                             "public.conta_receber_recebimentos p where p.conta_receber_id = x.id)";
        if (*c.mensagem) {
            EXPECT_FALSE(r.ok);
            EXPECT_NE(r.message.find(c.mensagem), std::string::npos) << r.message;
        } else {
            EXPECT_TRUE(r.ok) << r.message;
        }
        EXPECT_EQ(vt::sqlValue("select valor_total || ' ' || " + pagos + " || ' ' || status from public." + c.tabela +
                                   " x where id = $1",
                               {id}),
                  c.estado);
    }
}

// Hostile numbers sent over the API to the payment, the receipt and the expense form are refused with a sentence
// in Portuguese, whether PostgreSQL cannot read them, the columns cannot hold them or the functions refuse them;
// nothing is written.
TEST_F(FinanceiroBackend, HostileAmountsOfPaymentsAndReceiptsAreRefusedInPortuguese)
{
    const std::string id = despesa("100"), cr = receivable("100");
    // These calls go over HTTP with a real sign-in, so the amounts travel as JSON and pass through
    // the API's own conversion, which the SQL helpers skip.
    const vt::Headers h = vt::userHeaders(empresa.admin.signIn());
    const std::string pagoLimite = "Valor pago acima do limite de R$ 999.999.999.999,99.";
    const std::string recebidoLimite = "Valor recebido acima do limite de R$ 999.999.999.999,99.";
    const std::string despesaLimite = "Valor acima do limite de R$ 999.999.999.999,99 em valor_pago.";
    struct Caso
    {
        const char* nome;
        json valor;
        std::string pagamento, recebimento, despesa; // the refusal of each path
    };
    // Three stages can refuse. 1e999999 is too large for numeric itself, so the payment and
    // receipt get a general message, while 1e400 is readable and meets the limit. NaN and Infinity
    // are valid numeric values in PostgreSQL and need a check of their own. The expense takes its
    // amount inside a JSON object, so its message can name the field.
    for (const Caso& c : std::vector<Caso>{
             {"huge", 1e20, pagoLimite, recebidoLimite, despesaLimite},
             {"huge_text", "1e400", pagoLimite, recebidoLimite, despesaLimite},
             {"beyond_numeric", "1e999999", "Valor fora do limite aceito.", "Valor fora do limite aceito.",
              despesaLimite},
             {"nan", "NaN", "Informe um valor pago valido.", "Informe um valor recebido valido.",
              "Valor invalido em valor_pago: NaN."},
             {"infinity", "Infinity", "Informe um valor pago valido.", "Informe um valor recebido valido.",
              "Valor invalido em valor_pago: Infinity."},
             {"text", "abc", "Valor invalido.", "Valor invalido.", "Valor invalido em valor_pago: abc."},
         }) {
        SCOPED_TRACE(c.nome);
        // The message is held by reference; that works because the case it points into lives for
        // the whole turn of the outer loop.
        const struct
        {
            const char* caminho;
            json corpo;
            const std::string& mensagem;
        } chamadas[] = {
            {"registrar_pagamento_despesa",
             {{"p_operacao_id", uuid()},
              {"p_despesa_id", id},
              {"p_valor", c.valor},
              {"p_data_pagamento", "2025-03-10"}},
             c.pagamento},
            {"registrar_recebimento_conta_receber",
             {{"p_operacao_id", uuid()},
              {"p_conta_receber_id", cr},
              {"p_valor_recebido", c.valor},
              {"p_data_recebimento", "2025-04-02"},
              {"p_conta_id", nullptr}},
             c.recebimento},
            {"salvar_despesa",
             {{"p_operacao_id", uuid()},
              {"p_despesa",
               {{"descricao", "HOSTIL"}, {"valor_total", "100"}, {"valor_pago", c.valor}, {"status", "PARCIAL"}}}},
             c.despesa},
        };
        for (const auto& k : chamadas) {
            SCOPED_TRACE(k.caminho);
            const vt::HttpResponse r = vt::Http().post(std::string("/rest/v1/rpc/") + k.caminho, k.corpo, h);
            EXPECT_EQ(r.status, 400) << r.body;
            // If the reply is not a JSON object the raw body is compared instead, so a failure
            // shows what the server really sent.
            EXPECT_EQ(r.json.is_object() ? r.json.value("message", "") : r.body, k.mensagem);
        }
    }
    // The one expense counted is the one made at the start. A stored HOSTIL row would raise the
    // count, and an accepted payment would change the sum or the last figure.
    EXPECT_EQ(vt::sqlValue("select count(*) || ' ' || sum(valor_pago) || ' ' || (select count(*) from "
                           "public.despesa_pagamentos p where p.empresa_id = $1) from public.despesas "
                           "where empresa_id = $1",
                           {empresa.id}),
              "1 0.00 0");
    EXPECT_EQ(vt::sqlValue("select valor_recebido || ' ' || (select count(*) from public.conta_receber_recebimentos "
                           "r where r.empresa_id = $1) from public.contas_receber where id = $2",
                           {empresa.id, cr}),
              "0.00 0");
}

TEST_F(FinanceiroBackend, AnEditAfterAPaymentElsewhereIsRefusedOtherStaleEditsApply)
{
    const std::string id = despesa("100");
    // The form as someone loaded it before the payment below: it still says nothing was paid.
    json edicao{{"id", id},
                {"descricao", "ALUGUEL MARCO"},
                {"valor_total", "120"},
                {"valor_pago", "0"},
                {"status", "PENDENTE"},
                {"vencimento", "2025-03-06"},
                {"categoria", "FIXAS"}};
    ASSERT_TRUE(pagar(admin, uuid(), id, "30", contaA).ok);
    // The form read 0 but 30 is stored by now, so the whole save is refused. Applying it would
    // have written the old paid amount over the payment; not even the new total is kept.
    const SqlResult recusada = salvar(admin, uuid(), edicao, 1, "0");
    EXPECT_EQ(recusada.sqlstate, "PT409");
    EXPECT_EQ(recusada.message, "Despesa alterada em outro lugar. Atualize a lista.");
    EXPECT_EQ(campo(id, "valor_total || ' ' || valor_pago"), "100.00 30.00");

    // Loaded after the payment: applied, last writer wins on the other columns.
    edicao["valor_pago"] = "30";
    // The amount read now matches the stored 30, and the amount paid in the form is the same 30,
    // so the edit changes the other columns without adding a payment.
    ASSERT_TRUE(salvar(admin, uuid(), edicao, 1, "30").ok);
    EXPECT_EQ(campo(id, "descricao || ' ' || valor_total || ' ' || valor_pago || ' ' || categoria"),
              "ALUGUEL MARCO 120.00 30.00 FIXAS");
    // A raised amount paid becomes a payment of the difference on the form's date and account.
    edicao.update({{"valor_pago", "50"}, {"data_pagamento", "2025-03-20"}, {"conta_id", contaB}});
    // From 30 to 50 makes one new payment of 20, dated 20 March under contaB. The earlier payment
    // keeps its own day.
    ASSERT_TRUE(salvar(admin, uuid(), edicao, 1, "30").ok);
    EXPECT_EQ(vt::sqlValue("select string_agg(valor || '@' || data_pagamento, ' ' order by created_at) "
                           "from public.despesa_pagamentos where despesa_id = $1",
                           {id}),
              "30.00@2025-03-10 20.00@2025-03-20");
    // The open rest is 120 - 50 = 70 and stands on the edited due date, 6 March, under the account
    // the form set. The first payment remains under contaA.
    EXPECT_EQ(entradas(id), "SAIDA|DESPESA|PENDENTE|70.00|0.00|2025-03-06|" + contaB +
                                " SAIDA|DESPESA|PAGO|30.00|30.00|2025-03-10|" + contaA +
                                " SAIDA|DESPESA|PAGO|20.00|20.00|2025-03-20|" + contaB);
}

// An expense's amounts sent with more decimals are read in cents: an edit repeating the paid amount so adds no
// payment.
TEST_F(FinanceiroBackend, ExpenseAmountsSentWithMoreDecimalsAreReadInCents)
{
    const json d = salvarOk({{"descricao", "ALUGUEL"},
                             {"valor_total", "100.005"},
                             {"valor_pago", "10.004"},
                             {"status", "PARCIAL"},
                             {"vencimento", "2025-03-05"},
                             {"data_despesa", "2025-03-01"},
                             {"data_pagamento", "2025-03-02"}})
                       .at(0);
    const std::string id = d["id"];
    // Amounts are rounded to cents: 100.005 becomes 100.01 and 10.004 becomes 10.00.
    EXPECT_EQ(campo(id, "valor_total || ' ' || valor_pago"), "100.01 10.00");
    // The edit starts from the stored row as returned, which includes its id, so the save updates
    // that row instead of making another.
    json editada = d;
    editada["descricao"] = "ALUGUEL MARCO";
    // Compared without rounding, 10.004 exceeds the stored 10.00 by 0.004 and would look like a
    // raised amount. In cents there is no difference, so the single payment of 10.00 remains.
    editada["valor_pago"] = "10.004";
    const SqlResult r = salvar(admin, uuid(), editada);
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(vt::sqlValue("select string_agg(valor || '@' || data_pagamento, ' ' order by created_at) "
                           "from public.despesa_pagamentos where despesa_id = $1",
                           {id}),
              "10.00@2025-03-02");
}

TEST_F(FinanceiroBackend, AReceiptSentTwiceCountsOnceAndSettledOrCancelledReceivablesRefuseMore)
{
    const std::string cr = receivable("200"), op = uuid();
    ASSERT_TRUE(receber(admin, cr, "50", op, contaA).ok);
    // Repeated with the same operation id, amount and account, the call must succeed without
    // counting again; otherwise 100.00 would be received.
    const SqlResult repetida = receber(admin, cr, "50", op, contaA);
    ASSERT_TRUE(repetida.ok) << repetida.message;
    auto estado = [&] {
        return vt::sqlValue("select valor_recebido || ' ' || status from public.contas_receber where id = $1", {cr});
    };
    EXPECT_EQ(estado(), "50.00 PARCIAL");
    EXPECT_EQ(entradas(cr), "ENTRADA|CONTA_RECEBER|RECEBIDO|50.00|50.00|2025-04-02|" + contaA +
                                " ENTRADA|CONTA_RECEBER|PENDENTE|150.00|0.00|2025-04-10|" + contaA);
    // This receipt carries no operation id and is still accepted. 50 + 150 reaches the total of
    // 200, so the status becomes RECEBIDO.
    ASSERT_TRUE(receber(admin, cr, "150", "", contaB).ok);
    EXPECT_EQ(estado(), "200.00 RECEBIDO");
    EXPECT_EQ(receber(admin, cr, "1").message, "Conta a receber cancelada ou ja recebida.");
    // The key for expenses does not cover receivables, so this employee is refused with 42501.
    EXPECT_EQ(receber(empresa.employees[0].authUserId, receivable("10"), "1").sqlstate, "42501");
    // For the admin of another company the receivable counts as not found, not as forbidden.
    EXPECT_EQ(receber(vt::createCompany().admin.authUserId, receivable("10"), "1").sqlstate, "PT404");
}

TEST_F(FinanceiroBackend, ReceiptsOfNothingOrOnInactiveOrCancelledReceivablesAreRefusedWithNothingWritten)
{
    const std::string aberta = receivable("80"), inativa = receivable("80"), cancelada = receivable("80");
    // One statement prepares all three rows: the first stays as it was, the second is only
    // switched off and the third is only cancelled. The cancelled one remains active, so its
    // refusal rests on the status alone.
    vt::sqlAsSuperuser("update public.contas_receber set ativo = (id = $1 or id = $3), "
                       "status = case when id = $3 then 'CANCELADO' else status end where id in ($1, $2, $3)",
                       {aberta, inativa, cancelada});
    struct Caso
    {
        const char* nome;
        std::string conta, valor, mensagem;
    };
    // 0.004 is above zero as sent but rounds to nothing in cents, so it is refused like 0. 80.01
    // is one cent more than the open 80.
    for (const Caso& c : std::vector<Caso>{
             {"zero", aberta, "0", "Informe um valor recebido maior que zero."},
             {"less than half a cent", aberta, "0.004", "Informe um valor recebido maior que zero."},
             {"inactive", inativa, "10", "Conta a receber cancelada ou ja recebida."},
             {"cancelled", cancelada, "10", "Conta a receber cancelada ou ja recebida."},
             {"above what is open", aberta, "80.01",
              "Valor recebido de R$ 80,01 maior que o saldo aberto de R$ 80,00."},
         }) {
        const SqlResult r = receber(admin, c.conta, c.valor, uuid(), contaA);
        EXPECT_FALSE(r.ok) << c.nome;
        EXPECT_EQ(r.message, c.mensagem) << c.nome;
        // Checked inside the loop so that a receipt written despite its refusal is pinned to the
        // case that caused it.
        EXPECT_EQ(vt::sqlValue("select coalesce(valor_recebido, 0) || ' ' || (select count(*) from "
                               "public.conta_receber_recebimentos r where r.conta_receber_id = c.id) "
                               "from public.contas_receber c where c.id = $1",
                               {c.conta}),
                  "0.00 0")
            << c.nome;
    }
    // An inactive receivable is out of the ledger.
    EXPECT_EQ(entradas(inativa), "");
}

TEST_F(FinanceiroBackend, AnOperationSentAgainWithOtherContentIsTheNewerEditOrARefusalNeverTheFirstAnswer)
{
    // Gives the number of rows with this description and their total and paid amounts, so both a
    // second row and a lost correction show up in one string.
    auto linhas = [&](const std::string& descricao) {
        return vt::sqlValue(
            "select count(*) || ' ' || coalesce(string_agg(valor_total || '/' || valor_pago, ' '), '-') "
            "from public.despesas where empresa_id = $1 and descricao = $2",
            {empresa.id, descricao});
    };
    // A new expense whose answer was lost, sent again as it was and then corrected: one row, the correction kept.
    const std::string op = uuid();
    // The form has no id, because the client never saw the answer; only the operation id can lead
    // the resend back to the row.
    json d{{"descricao", "LUZ"}, {"valor_total", "100"}, {"valor_pago", "0"}, {"status", "PENDENTE"}};
    const json primeiro = salvarOk(d, 1, op);
    EXPECT_EQ(salvarOk(d, 1, op), primeiro);
    EXPECT_EQ(linhas("LUZ"), "1 100.00/0.00");
    d.update({{"valor_total", "120"}, {"valor_pago", "20"}, {"status", "PARCIAL"}});
    // Other content under the same operation updates the row already made: the id is the same and
    // the total is the corrected 120.
    const json corrigido = salvarOk(d, 1, op);
    EXPECT_EQ(corrigido.at(0)["id"], primeiro.at(0)["id"]);
    EXPECT_EQ(corrigido.at(0)["valor_total"], 120);
    EXPECT_EQ(linhas("LUZ"), "1 120.00/20.00");
    // The first form again (a late resend of the older content) is the newer edit now: never a second row.
    d.update({{"valor_total", "100"}, {"valor_pago", "0"}, {"status", "PENDENTE"}});
    salvarOk(d, 1, op);
    EXPECT_EQ(linhas("LUZ"), "1 100.00/0.00");

    // An edit with the amount paid read before it, sent again with a higher amount paid: applied as the newer
    // edit, the payments add up to it.
    const std::string id = despesa("100"), opEdicao = uuid();
    json edicao{
        {"id", id}, {"descricao", "ALUGUEL"}, {"valor_total", "100"}, {"valor_pago", "30"}, {"status", "PARCIAL"}};
    // The first save reads 0 and pays 30.
    ASSERT_TRUE(salvar(admin, opEdicao, edicao, 1, "0").ok);
    edicao["valor_pago"] = "40";
    // It still states 0 as the amount read, although 30 is stored by now. Under a new operation
    // that would be refused as changed elsewhere; under the same one the 30 is its own work, so
    // the edit applies. The payments end at 40, not at 30 + 40 = 70.
    const SqlResult editada = salvar(admin, opEdicao, edicao, 1, "0");
    ASSERT_TRUE(editada.ok) << editada.message;
    EXPECT_EQ(vt::sqlValue("select sum(valor)::text from public.despesa_pagamentos where despesa_id = $1", {id}),
              "40.00");
    EXPECT_EQ(campo(id, "valor_pago::text"), "40.00");

    // A series is not rewritten from one form: refused, the rows stay.
    const std::string opSerie = uuid();
    // Three rows come from this form, so a changed total under the same id does not say which of
    // them is meant.
    json serie{{"descricao", "PLANO"}, {"valor_total", "50"}, {"vencimento", "2025-01-10"}};
    salvarOk(serie, 3, opSerie);
    serie["valor_total"] = "55";
    const SqlResult s2 = salvar(admin, opSerie, serie, 3);
    EXPECT_EQ(s2.sqlstate, "PT409");
    EXPECT_EQ(s2.message, "Estas despesas ja foram lancadas com outros dados. Atualize a lista e edite cada uma.");
    EXPECT_EQ(linhas("PLANO"), "3 50.00/0.00 50.00/0.00 50.00/0.00");

    // A payment or a receipt registered: the same again answers once; another amount, day or account under the
    // same operation is refused with what was registered.
    const std::string paga = despesa("100"), opPag = uuid();
    ASSERT_TRUE(pagar(admin, opPag, paga, "20", contaA).ok);
    ASSERT_TRUE(pagar(admin, opPag, paga, "20", contaA).ok);
    const std::string cr = receivable("2000"), opRec = uuid();
    // 1234.5 and 1234.50 are the same amount, so the second call is a plain repeat and not a
    // change of content.
    ASSERT_TRUE(receber(admin, cr, "1234.5", opRec, contaA).ok);
    ASSERT_TRUE(receber(admin, cr, "1234.50", opRec, contaA).ok);
    const std::string pagamentoFeito =
        "Este pagamento ja foi registrado: R$ 20,00 em 10/03/2025. Atualize a lista e lance a diferenca como um "
        "novo pagamento.";
    const std::string recebimentoFeito =
        "Este recebimento ja foi registrado: R$ 1.234,50 em 02/04/2025. Atualize a lista e registre a diferenca "
        "como um novo recebimento.";
    struct Caso
    {
        const char* nome;
        SqlResult r;
        std::string mensagem;
    };
    // The calls run while this list is being built, before the loop begins; the loop only checks
    // the results. Each call differs from the registered one in a single point. Even another
    // expense under the same operation id is answered with what was registered first.
    for (const auto& c : std::vector<Caso>{
             {"payment_amount", pagar(admin, opPag, paga, "25", contaA), pagamentoFeito},
             {"payment_day", pagar(admin, opPag, paga, "20", contaA, "2025-03-11"), pagamentoFeito},
             {"payment_account", pagar(admin, opPag, paga, "20", contaB), pagamentoFeito},
             {"payment_other_expense", pagar(admin, opPag, despesa("100"), "20", contaA), pagamentoFeito},
             {"receipt_amount", receber(admin, cr, "1234.6", opRec, contaA), recebimentoFeito},
             {"receipt_account", receber(admin, cr, "1234.5", opRec, contaB), recebimentoFeito},
         }) {
        SCOPED_TRACE(c.nome);
        EXPECT_FALSE(c.r.ok);
        EXPECT_EQ(c.r.sqlstate, "PT409");
        EXPECT_EQ(c.r.message, c.mensagem);
    }
    EXPECT_EQ(campo(paga, "valor_pago || ' ' || status"), "20.00 PARCIAL");
    // The repeat and the four refused payments leave a single payment row.
    EXPECT_EQ(vt::sqlValue("select count(*)::text from public.despesa_pagamentos where despesa_id = $1", {paga}), "1");
    EXPECT_EQ(vt::sqlValue("select valor_recebido || ' ' || status from public.contas_receber where id = $1", {cr}),
              "1234.50 PARCIAL");
}

TEST_F(FinanceiroBackend, AReceivableWithCentsReceivedInPartStaysOpenForTheCents)
{
    const std::string cr = receivable("100.40");
    auto estado = [&] {
        return vt::sqlValue("select valor_recebido || ' ' || status from public.contas_receber where id = $1", {cr});
    };
    // The open 0.40 is less than one unit. A status decided on rounded whole amounts would close
    // the receivable here, so it must stay PARCIAL with the cents open in the ledger.
    ASSERT_TRUE(receber(admin, cr, "100.00", uuid(), contaA).ok);
    EXPECT_EQ(estado(), "100.00 PARCIAL");
    EXPECT_EQ(entradas(cr), "ENTRADA|CONTA_RECEBER|RECEBIDO|100.00|100.00|2025-04-02|" + contaA +
                                " ENTRADA|CONTA_RECEBER|PENDENTE|0.40|0.00|2025-04-10|" + contaA);
    // Receiving exactly the open cents closes it.
    ASSERT_TRUE(receber(admin, cr, "0.40", uuid(), contaA).ok);
    EXPECT_EQ(estado(), "100.40 RECEBIDO");
}

TEST_F(FinanceiroBackend, TheOverdueJobMarksOnlyPendingReceivablesDueBeforeTheDay)
{
    // One receivable is due on 10 May; the other is due earlier and partly received below, which
    // must keep it from being marked.
    const std::string cr = receivable("80", "2025-05-10"), parcial = receivable("80", "2025-05-01");
    ASSERT_TRUE(receber(admin, parcial, "10").ok);
    auto status = [](const std::string& id) {
        return vt::sqlValue("select status from public.contas_receber where id = $1", {id});
    };
    // The day is passed in, so the result does not depend on when the test runs. On its own due
    // date a receivable is not yet overdue; the run for 11 May is the first to mark it.
    vt::sqlAsSuperuser("select jobs.marcar_contas_vencidas('2025-05-10')");
    EXPECT_EQ(status(cr), "PENDENTE");
    vt::sqlAsSuperuser("select jobs.marcar_contas_vencidas('2025-05-11')");
    EXPECT_EQ(status(cr), "VENCIDO");
    // Its due date of 1 May passed in both runs, yet a receivable received in part keeps PARCIAL.
    EXPECT_EQ(status(parcial), "PARCIAL");
    // Only the status of the entry changes; it stays on the due date, with the full amount open.
    EXPECT_EQ(entradas(cr), "ENTRADA|CONTA_RECEBER|VENCIDO|80.00|0.00|2025-05-10|-");
    // The schedule runs the job at minute 23 of each hour, and the command passes no day, unlike
    // the calls above.
    EXPECT_EQ(vt::sqlValue("select schedule || ' ' || command from cron.job where jobname = 'marcar-contas-vencidas'"),
              "23 * * * * select jobs.marcar_contas_vencidas()");
}

TEST_F(FinanceiroBackend, TheRebuildGivesTheTriggersResultAndIsStable)
{
    const std::string cliente = vt::sqlValue(
        "insert into public.clientes (empresa_id, nome) values ($1, 'CLIENTE') returning id::text", {empresa.id});
    const std::string forma = vt::sqlValue(
        "insert into public.formas_pagamento (empresa_id, nome) values ($1, 'PIX') returning id::text", {empresa.id});
    // The number goes in as 0 and is read back from the table further down, so the test does not
    // assume which number the order ends up with.
    const std::string os = vt::sqlValue(
        "insert into public.ordens_servico (empresa_id, numero_os, cliente_id, forma_pagamento_id, conta_id, "
        "status, tipo_recebimento, data_execucao, valor_final) values ($1, 0, $2, $3, $4, 'CONCLUIDA', 'A_VISTA', "
        "'2025-06-01', 250) returning id::text",
        {empresa.id, cliente, forma, contaA});
    // 22:30 at offset -03 is already 3 June in UTC. The ledger must show 2 June, so the day has to
    // be taken in local time.
    const std::string venda = vt::sqlValue("insert into public.vendas_balcao (empresa_id, valor_total, data_venda) "
                                           "values ($1, 35, '2025-06-02 22:30-03') returning id::text",
                                           {empresa.id});
    // A part-paid expense has two entries, one settled and one open. With the order, the sale and
    // the receipt this makes five, which the damage done below relies on.
    const std::string paga = despesa("100");
    ASSERT_TRUE(pagar(admin, uuid(), paga, "60", contaB).ok);
    ASSERT_TRUE(receber(admin, receivable("90"), "90", "", contaA).ok);

    EXPECT_EQ(entradas(os), "ENTRADA|ORDEM_SERVICO|RECEBIDO|250.00|250.00|2025-06-01|" + contaA);
    EXPECT_EQ(entradas(venda), "ENTRADA|VENDA_RAPIDA|RECEBIDO|35.00|35.00|2025-06-02|-");
    EXPECT_EQ(vt::sqlValue("select descricao from public.lancamentos_financeiros where origem_id = $1", {venda}),
              "Venda rápida de 02/06/2025 22:30"); // a sale has no number: when it was made, never its id
    EXPECT_EQ(vt::sqlValue("select descricao from public.lancamentos_financeiros where origem_id = $1", {os}),
              "OS " + vt::sqlValue("select numero_os::text from public.ordens_servico where id = $1", {os}));

    // Reads all the entries of the company in a fixed order. The entry's own id is left out, so
    // the comparison rests on content alone; the active flag is not shown either and is checked
    // apart.
    const std::string todas = "select string_agg(concat_ws('|', tipo, origem, origem_id, movimento_id, descricao, "
                              "cliente_id, fornecedor_id, conta_id, forma_pagamento_id, valor, valor_pago, status, "
                              "data_lancamento), ' ' order by origem_id, movimento_id, status, valor)"
                              " from public.lancamentos_financeiros where empresa_id = $1";
    // Taken before any rebuild, this is the ledger as the triggers wrote it, and it is the
    // reference for the comparisons below.
    const std::string dosGatilhos = vt::sqlValue(todas, {empresa.id});
    // Runs as the admin because the function checks who calls it. The second run must change
    // nothing that the first one left.
    auto rebuild = [&] {
        const SqlResult r = vt::sqlAsUser(
            admin, "select public.sync_lancamentos_financeiros_empresa($1::uuid)::text as r", {empresa.id});
        EXPECT_TRUE(r.ok) << r.message;
    };
    rebuild();
    EXPECT_EQ(vt::sqlValue(todas, {empresa.id}), dosGatilhos);
    rebuild();
    EXPECT_EQ(vt::sqlValue(todas, {empresa.id}), dosGatilhos);
    // A ledger gone astray (an entry lost, one changed, one doubled, one switched off) is set right.
    const std::string primeira = "(select id from public.lancamentos_financeiros where empresa_id = $1 "
                                 "order by origem_id, movimento_id, status, valor limit 1 offset ";
    vt::sqlAsSuperuser("delete from public.lancamentos_financeiros where id = " + primeira + "0)", {empresa.id});
    vt::sqlAsSuperuser("update public.lancamentos_financeiros set valor = valor + 1 where id = " + primeira + "1)",
                       {empresa.id});
    vt::sqlAsSuperuser("update public.lancamentos_financeiros set ativo = false where id = " + primeira + "2)",
                       {empresa.id});
    vt::sqlAsSuperuser("insert into public.lancamentos_financeiros (empresa_id, tipo, origem, origem_id, "
                       "movimento_id, descricao, cliente_id, fornecedor_id, conta_id, forma_pagamento_id, valor, "
                       "valor_pago, status, data_lancamento) select empresa_id, tipo, origem, origem_id, "
                       "movimento_id, descricao, cliente_id, fornecedor_id, conta_id, forma_pagamento_id, valor, "
                       "valor_pago, status, data_lancamento from public.lancamentos_financeiros where id = " +
                           primeira + "3)",
                       {empresa.id});
    // Makes sure the damage really happened; without it, the comparison after the rebuild could
    // pass on an untouched ledger.
    ASSERT_NE(vt::sqlValue(todas, {empresa.id}), dosGatilhos);
    rebuild();
    EXPECT_EQ(vt::sqlValue(todas, {empresa.id}), dosGatilhos);
    // The comparison above does not show the active flag, so an entry left switched off needs this
    // count to be noticed.
    EXPECT_EQ(vt::sqlValue("select count(*)::text from public.lancamentos_financeiros where empresa_id = $1 "
                           "and not ativo",
                           {empresa.id}),
              "0");

    // A cancelled sale, an order reopened and a deactivated expense leave the ledger at once.
    vt::sqlAsSuperuser("update public.vendas_balcao set ativo = false where id = $1", {venda});
    vt::sqlAsSuperuser("update public.ordens_servico set status = 'EM_ANDAMENTO' where id = $1", {os});
    // The admin may change this column directly, so the expense leaves the ledger without any save
    // function being called.
    const SqlResult off = vt::sqlAsUser(admin, "update public.despesas set ativo = false where id = $1", {paga});
    ASSERT_TRUE(off.ok) << off.message;
    // The three results are joined, so an entry left by any one of them makes the text non-empty.
    EXPECT_EQ(entradas(venda) + entradas(os) + entradas(paga), "");

    // Another company's rebuild, or one without the key, is refused.
    EXPECT_EQ(vt::sqlAsUser(vt::createCompany().admin.authUserId,
                            "select public.sync_lancamentos_financeiros_empresa($1::uuid)", {empresa.id})
                  .sqlstate,
              "42501");
    EXPECT_EQ(vt::sqlAsUser(empresa.employees[0].authUserId,
                            "select public.sync_lancamentos_financeiros_empresa($1::uuid)", {empresa.id})
                  .sqlstate,
              "42501");
}

TEST_F(FinanceiroBackend, APurchasesInstalmentsFollowItsPaymentsAndItsCancellation)
{
    const std::string fornecedor = vt::sqlValue(
        "insert into public.fornecedores (empresa_id, nome) values ($1, 'DISTRIBUIDORA') returning id::text",
        {empresa.id});
    const std::string produto = vt::sqlValue(
        "insert into public.produtos (empresa_id, nome) values ($1, 'CABO') returning id::text", {empresa.id});
    // Not constant, because the last part gives it a new id. The lambda that reads the entries
    // captures it by reference and then looks at the new purchase.
    std::string compra = uuid();
    json c{{"id", compra},
           {"fornecedor_id", fornecedor},
           {"numero_documento", "NF 7"},
           {"status", "RECEBIDA"},
           {"tipo_pagamento", "FATURADA"},
           {"quantidade_parcelas", 3},
           {"data_compra", "2025-05-02"},
           {"primeiro_vencimento", "2025-05-10"}};
    const json itens = json::array({{{"produto_id", produto}, {"quantidade", 3}, {"valor_unitario", 100}}});
    // A fatal assertion inside a lambda leaves only the lambda, not the test, so the checks after
    // a failed save still run.
    auto salvarCompra = [&] {
        const SqlResult r = vt::sqlAsUser(admin, "select public.salvar_compra_produtos($1::jsonb, $2::jsonb)::text",
                                          {c.dump(), itens.dump()});
        ASSERT_TRUE(r.ok) << r.message;
    };
    // The purchase's entries: per instalment, status, amounts, date and account.
    auto daCompra = [&] {
        return vt::sqlValue(
            "select string_agg(concat_ws('|', l.tipo, l.origem, l.status, l.valor, l.valor_pago, l.data_lancamento, "
            "coalesce(l.conta_id::text, '-'), (l.fornecedor_id = $2)::text), ' ' order by l.data_lancamento, l.status)"
            " from public.lancamentos_financeiros l join public.despesas d on d.id = l.origem_id"
            " where d.compra_id = $1",
            {compra, fornecedor});
    };
    salvarCompra();
    // 3 units at 100 make 300, split into three instalments of 100, one month apart from the first
    // due date.
    EXPECT_EQ(daCompra(), "SAIDA|COMPRA_PRODUTOS|PENDENTE|100.00|0.00|2025-05-10|-|true "
                          "SAIDA|COMPRA_PRODUTOS|PENDENTE|100.00|0.00|2025-06-10|-|true "
                          "SAIDA|COMPRA_PRODUTOS|PENDENTE|100.00|0.00|2025-07-10|-|true");

    // The first instalment paid into the bank: settled under it on the day paid.
    const std::string primeira =
        vt::sqlValue("select id::text from public.despesas where compra_id = $1 order by vencimento limit 1", {compra});
    // Paid one day before it is due, so the entry must move from 10 May to 9 May and take the
    // bank's account. The other two instalments keep their dates and have no account.
    const SqlResult pago = pagar(admin, uuid(), primeira, "100", contaB, "2025-05-09");
    ASSERT_TRUE(pago.ok) << pago.message;
    EXPECT_EQ(daCompra(), "SAIDA|COMPRA_PRODUTOS|PAGO|100.00|100.00|2025-05-09|" + contaB + "|true " +
                              "SAIDA|COMPRA_PRODUTOS|PENDENTE|100.00|0.00|2025-06-10|-|true "
                              "SAIDA|COMPRA_PRODUTOS|PENDENTE|100.00|0.00|2025-07-10|-|true");

    // Switched off (a received purchase cannot be cancelled): its goods stay in stock, so the open instalments stay
    // owed, and so does the payment made; a rebuild of the ledger agrees.
    const SqlResult off =
        vt::sqlAsUser(admin, "update public.compras_produtos set ativo = false where id = $1", {compra});
    ASSERT_TRUE(off.ok) << off.message;
    const std::string desligada = daCompra();
    EXPECT_EQ(desligada, "SAIDA|COMPRA_PRODUTOS|PAGO|100.00|100.00|2025-05-09|" + contaB + "|true " +
                             "SAIDA|COMPRA_PRODUTOS|PENDENTE|100.00|0.00|2025-06-10|-|true "
                             "SAIDA|COMPRA_PRODUTOS|PENDENTE|100.00|0.00|2025-07-10|-|true");
    // A rebuild works the ledger out again, so it must reach the same entries for a switched-off
    // purchase as the triggers did.
    const SqlResult rebuild =
        vt::sqlAsUser(admin, "select public.sync_lancamentos_financeiros_empresa($1::uuid)::text", {empresa.id});
    ASSERT_TRUE(rebuild.ok) << rebuild.message;
    EXPECT_EQ(daCompra(), desligada);

    // A purchase not yet received and cancelled: the purchase's save removes its unpaid instalment, so nothing of
    // it stays open.
    compra = uuid();
    c["id"] = compra;
    c["status"] = "PENDENTE";
    c["quantidade_parcelas"] = 1;
    salvarCompra();
    EXPECT_EQ(daCompra(), "SAIDA|COMPRA_PRODUTOS|PENDENTE|300.00|0.00|2025-05-10|-|true");
    c["status"] = "CANCELADA";
    salvarCompra();
    EXPECT_EQ(daCompra(), "");
}

TEST_F(FinanceiroBackend, MethodsAndAccountsInUseAreNotDeletedAndBalancesAreNotTheClientsToWrite)
{
    const std::string forma =
        vt::sqlValue("insert into public.formas_pagamento (empresa_id, nome) values ($1, 'CARTAO') returning id::text",
                     {empresa.id});
    // An order that refers to the payment method is enough to keep the method from being deleted.
    vt::sqlAsSuperuser("insert into public.ordens_servico (empresa_id, numero_os, forma_pagamento_id) "
                       "values ($1, 0, $2)",
                       {empresa.id, forma});
    const std::string id = despesa("10");
    ASSERT_TRUE(pagar(admin, uuid(), id, "10", contaA).ok);
    // Clearing the account on the expense means that the refusal to delete contaA does not rest on
    // the expense row; the payment made above still refers to it.
    vt::sqlAsSuperuser("update public.despesas set conta_id = null where id = $1", {id});
    struct Caso
    {
        const char* nome;
        std::string sql, param, sqlstate;
    };
    // 23503 is the foreign key stopping a deletion of something in use; 42501 means the statement
    // itself is not permitted. The writes are tried as the company's admin on its own rows, so it
    // is not a lack of company access that refuses them.
    for (const auto& c : std::vector<Caso>{
             {"method_used_by_an_order", "delete from public.formas_pagamento where id = $1", forma, "23503"},
             {"account_used_by_a_payment", "delete from public.contas where id = $1", contaA, "23503"},
             {"balance_on_insert", "insert into public.contas (empresa_id, nome, saldo_atual) values ($1, 'X', 10)",
              empresa.id, "42501"},
             {"balance_on_update", "update public.contas set saldo_inicial = 5 where id = $1", contaB, "42501"},
             {"expense_insert", "insert into public.despesas (empresa_id, descricao) values ($1, 'X')", empresa.id,
              "42501"},
             {"expense_amount_update", "update public.despesas set valor_pago = 1 where id = $1", id, "42501"},
             {"payment_insert",
              "insert into public.despesa_pagamentos (empresa_id, despesa_id, valor, data_pagamento) "
              "select empresa_id, id, 1, current_date from public.despesas where id = $1",
              id, "42501"},
             {"ledger_delete", "delete from public.lancamentos_financeiros where origem_id = $1", id, "42501"},
         }) {
        SCOPED_TRACE(c.nome);
        const SqlResult r = vt::sqlAsUser(admin, c.sql, {c.param});
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.sqlstate, c.sqlstate) << r.message;
    }
    // An unused account goes; a new one starts at 0.
    const SqlResult nova =
        vt::sqlAsUser(admin,
                      "insert into public.contas (empresa_id, nome, tipo) values ($1, 'NOVA', 'CAIXA') "
                      "returning saldo_atual::text as s",
                      {empresa.id});
    ASSERT_TRUE(nova.ok) << nova.message;
    EXPECT_EQ(nova.rows.at(0)["s"], "0.00");
    const SqlResult apagada = vt::sqlAsUser(admin, "delete from public.contas where id = $1", {contaB});
    // Row-level security can make a delete match no row and still succeed, so the number of
    // affected rows is checked too.
    EXPECT_TRUE(apagada.ok && apagada.affected == 1) << apagada.message;
}

} // namespace
