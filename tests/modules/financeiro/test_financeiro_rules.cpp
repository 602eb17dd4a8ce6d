// The finance screens' pure rules: expenses' status, filter, order and totals; periods and the monthly step;
// money; the summary's fee, totals, quick-sale merge and descriptions; the receivables' open total.
#include "core/data_br.h"
#include "core/fuso_empresa.h"
#include "core/numero_br.h"
#include "financeiro/core/financeiro_regras.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <cstdlib>

namespace F = FinanceiroRegras;

namespace {

// A document that fails to parse comes back null, and its object() is an empty object. A typo in a
// literal therefore raises no error here; the rule under test simply sees a row with no fields.
QJsonObject obj(const char* json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

// Same behaviour as obj: malformed text or a non-array root gives an empty array, so a broken
// literal shows up as missing rows in the expectations, not as a parse error.
QJsonArray arr(const char* json)
{
    return QJsonDocument::fromJson(QByteArray(json)).array();
}

// A fixed "today" passed into the rules, so the overdue results don't depend on the day the tests
// run.
const QDate kHoje(2025, 3, 10);

} // namespace

TEST(FinanceiroDespesas, ShownStatusFollowsStoredStatusBalanceAndDueDate)
{
    struct Caso
    {
        const char* linha;
        const char* status;
    };
    // The rows pin down which fact wins. A covered balance reads PAGO even if the stored status is
    // PENDENTE, and a stored "pago" wins in any case with nothing paid. PARCIAL and CANCELADO
    // survive a past due date. Only a due date strictly before today is overdue: 9 March is
    // VENCIDO on the 10th, while 10 March itself is still PENDENTE. A row with no status and no
    // due date falls back to PENDENTE.
    const Caso casos[] = {
        {R"({"status":"PENDENTE","valor_total":100,"valor_pago":100})", "PAGO"},
        {R"({"status":"PENDENTE","valor_total":100,"valor_pago":120})", "PAGO"},
        {R"({"status":"PARCIAL","valor_total":100,"valor_pago":10,"vencimento":"2025-01-01"})", "PARCIAL"},
        {R"({"status":"PENDENTE","valor_total":100,"valor_pago":0,"vencimento":"2025-03-09"})", "VENCIDO"},
        {R"({"status":"PENDENTE","valor_total":100,"valor_pago":0,"vencimento":"2025-03-10"})", "PENDENTE"},
        {R"({"status":"pago","valor_total":100,"valor_pago":0})", "PAGO"},
        {R"({"valor_total":"50,5","valor_pago":"0"})", "PENDENTE"},
        {R"({"status":"CANCELADO","valor_total":100,"valor_pago":0,"vencimento":"2024-01-01"})", "CANCELADO"},
    };
    // The row's JSON is streamed into the failure message, since all the cases share this one
    // assertion.
    for (const auto& c : casos)
        EXPECT_EQ(F::statusVisual(obj(c.linha), kHoje), QString::fromUtf8(c.status)) << c.linha;
}

// What is left to pay, offered in the payment dialog and summed in the open total: in cents, never below zero.
TEST(FinanceiroDespesas, TheOpenBalanceIsInCentsAndNeverBelowZero)
{
    struct Caso
    {
        const char* linha;
        double saldo;
    };
    // An overpayment of 20 gives 0, not -20, so it can't reduce the open total of other expenses.
    // Amounts may arrive as numbers or as text, and a missing valor_pago counts as nothing paid.
    const Caso casos[] = {
        {R"({"valor_total":100,"valor_pago":120})", 0},
        {R"({"valor_total":0.3,"valor_pago":0.1})", 0.2},
        {R"({"valor_total":"100.10","valor_pago":"40.05"})", 60.05},
        {R"({"valor_total":50})", 50},
    };
    for (const auto& c : casos)
        EXPECT_DOUBLE_EQ(F::saldoDespesa(obj(c.linha)), c.saldo) << c.linha;
}

TEST(FinanceiroDespesas, FilterSearchOrderAndTotalsLeaveCancelledOutOfTheOpenTotal)
{
    // Each row carries one peculiarity: 1 is overdue, 2 is partly paid and the only one with an
    // account and a payment date, 3 is cancelled with a past due date, 4 has no date at all, and 5
    // has only an expense date and an empty supplier id.
    const QJsonArray despesas = arr(R"([
      {"id":"1","descricao":"ALUGUEL","status":"PENDENTE","valor_total":1000,"valor_pago":0,
       "vencimento":"2025-03-05","data_despesa":"2025-03-01","fornecedor_id":"f1"},
      {"id":"2","descricao":"INTERNET","status":"PARCIAL","valor_total":100,"valor_pago":40,
       "vencimento":"2025-03-20","data_pagamento":"2025-03-02","conta_id":"c1"},
      {"id":"3","descricao":"MULTA","status":"CANCELADO","valor_total":70,"valor_pago":0,"vencimento":"2025-02-01"},
      {"id":"4","descricao":"SEM DATA","status":"PENDENTE","valor_total":10,"valor_pago":0},
      {"id":"5","descricao":"ENERGIA","status":"PENDENTE","valor_total":200,"valor_pago":0,
       "data_despesa":"2025-03-15","fornecedor_id":""}
    ])");
    // The rows hold only ids; these lists supply the names. Row 2's c1 resolves to CAIXA here,
    // which is why a search for "SEM CONTA" leaves it out.
    F::ListasDespesas listas;
    listas.fornecedores.setLista(arr(R"([{"id":"f1","nome":"IMOBILIARIA"}])"));
    listas.contas.setLista(arr(R"([{"id":"c1","nome":"CAIXA"}])"));
    // filtrarDespesas returns positions in the original array, already in display order. Joining
    // the ids into one string lets a single comparison check both which rows were kept and their
    // order.
    auto ids = [&](const F::FiltroDespesas& f) {
        QStringList out;
        for (int i : F::filtrarDespesas(despesas, f, listas, kHoje))
            out << despesas[i].toObject().value(QStringLiteral("id")).toString();
        return out.join(QLatin1Char(','));
    };
    struct Caso
    {
        const char* nome;
        F::FiltroDespesas filtro;
        const char* esperado;
    };
    F::FiltroDespesas todos;
    F::FiltroDespesas vencidas;
    vencidas.status = QStringLiteral("VENCIDO");
    // "SEM" is a reserved filter value for expenses without a supplier. Row 5's empty
    // fornecedor_id counts the same as the missing field in rows 2, 3 and 4.
    F::FiltroDespesas semFornecedor;
    semFornecedor.fornecedor = QStringLiteral("SEM");
    // f9 is not in the supplier list. A filter left pointing at such a supplier is ignored and
    // shows every row, instead of emptying the list.
    F::FiltroDespesas fornecedorSumido;
    fornecedorSumido.fornecedor = QStringLiteral("f9");
    // campoData chooses which date the period is compared with. The period's name and its bounds
    // are separate fields, so both are filled in. Rows without a payment date drop out, even row
    // 1, whose due date is in March.
    F::FiltroDespesas pagamentoMarco;
    pagamentoMarco.periodo = QStringLiteral("MES_ATUAL");
    pagamentoMarco.campoData = QStringLiteral("data_pagamento");
    pagamentoMarco.intervalo = F::aplicarPeriodo(QStringLiteral("MES_ATUAL"), kHoje, {});
    F::FiltroDespesas semConta;
    semConta.busca = QStringLiteral("SEM CONTA");
    // The search sees the due date in its stored ISO form. Row 5 is not found, although its
    // expense date is 2025-03-15: the date that stands in for ordering is not searched as a due
    // date.
    F::FiltroDespesas porMes;
    porMes.busca = QStringLiteral("2025-03");
    // Unfiltered, the sort dates are 20 March (2), 15 March from the expense date (5), 5 March (1)
    // and 1 February (3), with 4 undated. The overdue filter works on the shown status, so
    // cancelled row 3 stays out despite its February due date.
    const Caso casos[] = {
        // Latest due date first, the expense date standing in for a missing one, undated rows last.
        {"all", todos, "2,5,1,3,4"},
        {"overdue", vencidas, "1"},
        {"without_supplier", semFornecedor, "2,5,3,4"},
        {"supplier_gone", fornecedorSumido, "2,5,1,3,4"},
        {"payment_date_period", pagamentoMarco, "2"},
        {"account_name", semConta, "5,1,3,4"},
        {"stored_due_date", porMes, "2,1"},
    };
    for (const auto& c : casos)
        EXPECT_EQ(ids(c.filtro), QString::fromUtf8(c.esperado)) << c.nome;

    // The totals take the full array plus the positions to add up, so they follow whatever the
    // filter kept.
    const auto t = F::totaisDespesas(despesas, F::filtrarDespesas(despesas, todos, listas, kHoje), kHoje);
    // The overall total does include the cancelled row: 1000 + 100 + 70 + 10 + 200. Only the open
    // and overdue sums leave it out.
    EXPECT_DOUBLE_EQ(t.total, 1380);
    EXPECT_DOUBLE_EQ(t.pago, 40);
    EXPECT_DOUBLE_EQ(t.aberto, 1000 + 60 + 10 + 200); // the cancelled 70 left out
    EXPECT_DOUBLE_EQ(t.vencido, 1000);
}

TEST(FinanceiroPeriodos, PeriodsAroundTodayAndPickedBounds)
{
    struct Caso
    {
        const char* periodo;
        QDate hoje, inicio, fim;
    };
    const Caso casos[] = {
        {"MES_ATUAL", QDate(2024, 2, 10), QDate(2024, 2, 1), QDate(2024, 2, 29)},
        {"TRIMESTRE", QDate(2025, 5, 15), QDate(2025, 4, 1), QDate(2025, 6, 30)},
        {"TRIMESTRE", QDate(2025, 11, 3), QDate(2025, 10, 1), QDate(2025, 12, 31)},
        {"ANO", QDate(2025, 11, 3), QDate(2025, 1, 1), QDate(2025, 12, 31)},
        {"HOJE", QDate(2025, 11, 3), QDate(2025, 11, 3), QDate(2025, 11, 3)},
        {"TODOS", QDate(2025, 11, 3), QDate(2020, 1, 1), QDate(2020, 1, 2)},
    };
    for (const auto& c : casos) {
        const auto r = F::aplicarPeriodo(QString::fromUtf8(c.periodo), c.hoje, {QDate(2020, 1, 1), QDate(2020, 1, 2)});
        EXPECT_EQ(r.inicio, c.inicio) << c.periodo;
        EXPECT_EQ(r.fim, c.fim) << c.periodo;
    }
    // The flag says which bound the picked date replaces: true moves the end, false moves the
    // start.
    const F::Intervalo atual{QDate(2025, 3, 1), QDate(2025, 3, 31)};
    EXPECT_EQ(F::escolherData(atual, true, QDate(2025, 4, 5)).fim, QDate(2025, 4, 5));
    EXPECT_EQ(F::escolherData(atual, false, QDate(2025, 2, 5)).inicio, QDate(2025, 2, 5));
}

TEST(FinanceiroPeriodos, MonthlyStepKeepsTheDayOrTakesTheMonthsLast)
{
    // Each date is computed from the original one, i months ahead, and not from the previous
    // result. Chaining would lose the day: 31 January becomes 28 February, and the next step would
    // give 28 March instead of the 31st.
    auto serie = [](QDate d, int n) {
        QStringList out;
        for (int i = 0; i < n; ++i)
            out << DataBr::iso(F::somarMesesMantendoDia(d, i));
        return out;
    };
    EXPECT_EQ(serie(QDate(2025, 1, 31), 4), (QStringList{"2025-01-31", "2025-02-28", "2025-03-31", "2025-04-30"}));
    // The thirteenth item is twelve months on, where 29 February doesn't exist and the 28th is
    // used.
    EXPECT_EQ(serie(QDate(2024, 2, 29), 13).last(), QStringLiteral("2025-02-28"));
    EXPECT_EQ(serie(QDate(2024, 12, 31), 3), (QStringList{"2024-12-31", "2025-01-31", "2025-02-28"}));
    EXPECT_EQ(DataBr::lerComTransporte(QStringLiteral("2024-03-05T14:20:00")), QDate(2024, 3, 5));
    // A day past the month's end carries over instead of being rejected: February 2024 has 29
    // days, so the 31st runs two days into March. Text that is no date at all gives an empty
    // result.
    EXPECT_EQ(DataBr::lerComTransporte(QStringLiteral("31/02/2024")), QDate(2024, 3, 2));
    EXPECT_FALSE(DataBr::lerComTransporte(QStringLiteral("ontem")));
    EXPECT_EQ(DataBr::texto(std::nullopt, F::kSemData), QStringLiteral("--/--/----"));
}

TEST(FinanceiroDinheiro, AmountsReadAsPeopleTypeThemAndMoneyPrintsWithComma)
{
    // When both marks appear, the dot groups thousands and the comma starts the cents. A dot on
    // its own, as in "1500.50" below, is read as the decimal mark.
    EXPECT_DOUBLE_EQ(NumeroBr::ler(QStringLiteral("1.234,56")).valor, 1234.56);
    EXPECT_DOUBLE_EQ(NumeroBr::ler(QStringLiteral("1500,50")).valor, 1500.5);
    EXPECT_DOUBLE_EQ(NumeroBr::ler(QStringLiteral("1500.50")).valor, 1500.5);
    // Unreadable text is flagged through invalido(), so callers can tell it apart from a typed
    // zero.
    EXPECT_TRUE(NumeroBr::ler(QStringLiteral("abc")).invalido());
    EXPECT_EQ(NumeroBr::moeda(1234.5), QStringLiteral("R$ 1.234,50"));
    EXPECT_DOUBLE_EQ(F::valor(QJsonValue(QStringLiteral("12.50"))), 12.5);
}

TEST(FinanceiroResumo, FeeTotalsAndCancelledEntries)
{
    // Payment methods are keyed by id, as entries refer to them. The three differ in whether the
    // fee is deducted at all and in the sign of the percentage.
    QHash<QString, QJsonObject> formas{
        {QStringLiteral("cartao"),
         obj(R"({"id":"cartao","taxa_percentual":3.5,"taxa_fixa":0.5,"descontar_taxa_financeiro":true})")},
        {QStringLiteral("sem"),
         obj(R"({"id":"sem","taxa_percentual":3.5,"taxa_fixa":0.5,"descontar_taxa_financeiro":false})")},
        {QStringLiteral("neg"),
         obj(R"({"id":"neg","taxa_percentual":-10,"taxa_fixa":0,"descontar_taxa_financeiro":true})")}};
    struct Caso
    {
        const char* entrada;
        double base, taxa;
    };
    // The fee is the percentage plus the fixed part: 3.5 + 0.5 = 4 on 100. It is capped at the
    // base, so 0.30 pays 0.30 and not 0.51, and never drops below zero, so -10% gives 0. A method
    // that is unknown or not marked for deduction costs nothing, and a zero base doesn't incur the
    // fixed part.
    const Caso casos[] = {
        {R"({"forma_pagamento_id":"cartao"})", 100, 4},      {R"({"forma_pagamento_id":"sem"})", 100, 0},
        {R"({"forma_pagamento_id":"cartao"})", 0.30, 0.30},  {R"({"forma_pagamento_id":"neg"})", 100, 0},
        {R"({"forma_pagamento_id":"outra"})", 100, 0},       {R"({"forma_pagamento_id":"cartao"})", 0, 0},
        {R"({"forma_pagamento_id":"cartao"})", 10.10, 0.85}, // 0.8535, in cents as the entry shows it
    };
    for (const auto& c : casos)
        EXPECT_NEAR(F::taxaCartao(obj(c.entrada), c.base, formas), c.taxa, 1e-9) << c.entrada << " " << c.base;

    // Both spellings, CANCELADO and CANCELADA, must be left out; either 999 leaking in would be
    // obvious in the sums.
    const QJsonArray lancamentos = arr(R"([
      {"tipo":"ENTRADA","status":"RECEBIDO","valor":100,"valor_pago":100,"forma_pagamento_id":"cartao"},
      {"tipo":"ENTRADA","status":"PENDENTE","valor":100,"valor_pago":30},
      {"tipo":"ENTRADA","status":"PENDENTE","valor":100,"valor_pago":120},
      {"tipo":"SAIDA","status":"PAGO","valor":40,"valor_pago":0},
      {"tipo":"SAIDA","status":"PENDENTE","valor":25},
      {"tipo":"SAIDA","status":"CANCELADO","valor":999},
      {"tipo":"ENTRADA","status":"CANCELADA","valor":999}
    ])");
    QList<int> todas;
    for (int i = 0; i < lancamentos.size(); ++i)
        todas << i;
    const auto t = F::totaisResumo(lancamentos, todas, formas);
    // Only the settled entry counts as income. The 30 already paid on the pending one is not added
    // here; it only lowers what is still to be received.
    EXPECT_DOUBLE_EQ(t.entradas, 100);
    EXPECT_DOUBLE_EQ(t.taxas, 4);
    // A paid expense counts by its valor, even though valor_pago is still 0.
    EXPECT_DOUBLE_EQ(t.saidas, 40);
    EXPECT_DOUBLE_EQ(t.saldo(), 56);
    // 100 - 30 leaves 70, and the entry paid 120 against 100 adds 0 instead of taking 20 away.
    EXPECT_DOUBLE_EQ(t.aReceber, 70);
    EXPECT_DOUBLE_EQ(t.aPagar, 25);
    // The forecast is the balance plus what is to come in, less what is to go out: 56 + 70 - 25.
    EXPECT_DOUBLE_EQ(t.previsto(), 101);

    // Each entry's fee shows in cents; the card adds what the entries show.
    const QJsonArray doisCartoes = arr(R"([
      {"tipo":"ENTRADA","status":"RECEBIDO","valor":10.10,"valor_pago":10.10,"forma_pagamento_id":"cartao"},
      {"tipo":"ENTRADA","status":"RECEBIDO","valor":10.10,"valor_pago":10.10,"forma_pagamento_id":"cartao"}
    ])");
    // Rounding happens per entry, before adding: 0.85 twice is 1.70. Adding the raw 0.8535 twice
    // and rounding afterwards would show 1.71.
    EXPECT_NEAR(F::totaisResumo(doisCartoes, {0, 1}, formas).taxas, 1.70, 1e-9);
}

TEST(FinanceiroResumo, QuickSalesWithoutAnEntryAreMergedOnTheirLocalDay)
{
    const QString comEntrada = QStringLiteral("0b7f9a52-1c3d-4e5f-8a9b-0c1d2e3f4a5b");
    const QString semEntrada = QStringLiteral("1c8fab63-2d4e-4f60-9bac-1d2e3f4a5b6c");
    // This entry has no origem_id, so its only link to the sale is the id inside the description.
    // The merge has to recognise it there, or the sale would be counted twice.
    const QJsonArray lancamentos{
        QJsonObject{{"origem", "VENDA_RAPIDA"},
                    {"descricao", "Venda rápida #" + comEntrada},
                    {"data_lancamento", "2024-03-01"}},
        QJsonObject{{"origem", "DESPESA"}, {"descricao", "X"}, {"data_lancamento", "2024-03-04"}}};
    const QJsonArray vendas{
        QJsonObject{{"id", comEntrada}, {"valor_total", 10}, {"data_venda", "2024-03-01T10:00:00-03:00"}},
        // 22:30 in Brasília is already the next day in UTC; the entry keeps the local day.
        QJsonObject{{"id", semEntrada},
                    {"valor_total", 35.5},
                    {"forma_pagamento_id", "cartao"},
                    {"data_venda", "2024-03-06T01:30:00+00:00"}}};
    const QJsonArray m = F::mesclarVendas(lancamentos, vendas, QTimeZone(QByteArrayLiteral("America/Sao_Paulo")));
    // Two existing entries plus one row built for the sale that had none.
    ASSERT_EQ(m.size(), 3);
    // An entry names its sale by origin (its description carries the sale's time, not its id): no second row.
    const QJsonArray porOrigem{QJsonObject{{"origem", "VENDA_RAPIDA"},
                                           {"origem_id", comEntrada},
                                           {"descricao", "Venda rápida de 01/03/2024 10:00"},
                                           {"data_lancamento", "2024-03-01"}}};
    EXPECT_EQ(F::mesclarVendas(porOrigem, vendas, QTimeZone(QByteArrayLiteral("America/Sao_Paulo"))).size(), 2);
    // The merged list runs from newest to oldest, so the added sale of 5 March comes before the
    // entry of the 4th.
    const QJsonObject nova = m[0].toObject();
    // The prefix marks the row as built from a sale and keeps its id distinct from the sale's own.
    EXPECT_EQ(nova.value("id").toString(), "venda_rapida_" + semEntrada);
    EXPECT_EQ(nova.value("data_lancamento").toString(), QStringLiteral("2024-03-05"));
    // A quick sale counts as fully received: valor_pago takes the sale's whole valor_total.
    EXPECT_EQ(nova.value("status").toString(), QStringLiteral("RECEBIDO"));
    EXPECT_DOUBLE_EQ(nova.value("valor_pago").toDouble(), 35.5);
    EXPECT_EQ(m[1].toObject().value("data_lancamento").toString(), QStringLiteral("2024-03-04"));
    EXPECT_EQ(F::dataLocalVenda(QStringLiteral("2024-03-05T14:20:00"), QTimeZone::utc()), QStringLiteral("2024-03-05"));
}

// The company's zone places a sale, never the device's: this program also runs under TZ=Asia/Tokyo.
TEST(FinanceiroResumo, ASalesDayIsTheCompanysWhateverTheDevicesZone)
{
    // The same instant can fall on different days: 15:30 UTC is 12:30 in São Paulo but 00:30 the
    // next day in Tokyo, and 03:30 UTC is still 23:30 the day before in Manaus. The texts also
    // vary in form: offset, Z, fractions of three or six digits, and a space with no offset at
    // all.
    const struct
    {
        const char* fuso;
        const char* dataVenda;
        const char* dia;
    } casos[] = {
        {"America/Sao_Paulo", "2024-03-06T01:30:00+00:00", "2024-03-05"},
        {"America/Sao_Paulo", "2024-03-05T22:30:00-03:00", "2024-03-05"},
        {"America/Sao_Paulo", "2024-03-05T15:30:00.250Z", "2024-03-05"},
        {"Asia/Tokyo", "2024-03-05T15:30:00Z", "2024-03-06"},
        {"America/Manaus", "2024-03-06T03:30:00+00:00", "2024-03-05"},
        {"Sem/Fuso", "2024-03-06T01:30:00+00:00", "2024-03-05"}, // unknown: the default zone
        {"America/Sao_Paulo", "2024-03-05 23:59:00", "2024-03-05"},
        // The sale the sales list and its receipt show at 20:19 on the 5th.
        {"America/Sao_Paulo", "2026-03-05T23:19:00.123456+00:00", "2026-03-05"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(std::string(c.fuso) + " " + c.dataVenda);
        const QTimeZone fuso = FusoEmpresa::peloNome(QString::fromLatin1(c.fuso));
        EXPECT_EQ(F::dataLocalVenda(QString::fromLatin1(c.dataVenda), fuso), QString::fromLatin1(c.dia));
        // With no entries to match, the sale becomes row 0 of the merge. This checks that the
        // merged row carries the same day as the direct call above.
        const QJsonArray vendas{QJsonObject{{"id", "1c8fab63-2d4e-4f60-9bac-1d2e3f4a5b6c"},
                                            {"valor_total", 10},
                                            {"data_venda", QString::fromLatin1(c.dataVenda)}}};
        EXPECT_EQ(F::mesclarVendas({}, vendas, fuso)[0].toObject().value("data_lancamento").toString(),
                  QString::fromLatin1(c.dia));
    }
}

TEST(FinanceiroResumo, FilterKeepsTypeStatusPeriodAndSearchOverPreparedEntries)
{
    // The dates sit just around May 2024: its last day, the first of June, the last of April with
    // a time attached, and one row with none.
    const QJsonArray lancamentos = arr(R"([
      {"tipo":"ENTRADA","status":"RECEBIDO","valor":150.5,"descricao":"Servico","data_lancamento":"2024-05-31"},
      {"tipo":"SAIDA","status":"pago","valor":40,"descricao":"Aluguel","conta_id":"c1","data_lancamento":"2024-06-01"},
      {"tipo":"SAIDA","status":"PAGO","valor":10,"descricao":"Sem data"},
      {"tipo":"ENTRADA","status":"PENDENTE","valor":5,"descricao":"Abril","data_lancamento":"2024-04-30T23:00:00"}
    ])");
    // Filtering works on prepared entries, in the same order as the rows, so the positions it
    // returns are valid for both.
    QList<F::EntradaResumo> entradas;
    for (const auto& v : lancamentos) {
        const QJsonObject e = v.toObject();
        F::EntradaResumo r = F::prepararEntrada(e, {});
        // The search text is set separately because it needs the person's and account's names,
        // which the row itself doesn't hold.
        r.busca = F::textoBusca(e, QStringLiteral("Sem pessoa"),
                                e.contains("conta_id") ? QStringLiteral("Caixa") : QStringLiteral("Sem conta"));
        entradas.append(r);
    }
    struct Caso
    {
        const char *tipo, *status, *periodo, *busca;
        QList<int> kept;
    };
    const Caso casos[] = {
        {"TODOS", "TODOS", "TODOS", "", {0, 1, 2, 3}},
        {"SAIDA", "TODOS", "TODOS", "", {1, 2}},
        {"TODOS", "PAGO", "TODOS", "", {2}}, // exact status, case included
        {"TODOS", "TODOS", "MES_ATUAL", "", {0}},
        {"TODOS", "TODOS", "TODOS", "sem conta", {0, 2, 3}},
        {"TODOS", "TODOS", "TODOS", "2024-05", {0}},
        {"TODOS", "TODOS", "TODOS", "150.5", {0}},
        {"TODOS", "TODOS", "TODOS", "150,50", {}},
        {"TODOS", "TODOS", "TODOS", "caixa", {1}},
        {"TODOS", "TODOS", "TODOS", "despesa", {}}, // origin label of none of them
        {"TODOS", "TODOS", "TODOS", "lancamento", {0, 1, 2, 3}},
        {"TODOS", "TODOS", "TODOS", "aluguel", {1}},
    };
    for (const auto& c : casos) {
        F::FiltroResumo f;
        f.tipo = QString::fromUtf8(c.tipo);
        f.status = QString::fromUtf8(c.status);
        f.periodo = QString::fromUtf8(c.periodo);
        f.intervalo = {QDate(2024, 5, 1), QDate(2024, 5, 31)};
        f.busca = QString::fromUtf8(c.busca);
        EXPECT_EQ(F::filtrarResumo(entradas, f), c.kept) << c.tipo << c.status << c.periodo << c.busca;
    }
    // The totals over prepared entries are the totals over the rows.
    const auto t = F::totaisResumo(entradas, {0, 1, 2, 3});
    EXPECT_DOUBLE_EQ(t.entradas, 150.5);
    // 40 + 10: the totals accept the lower-case "pago" that the exact status filter above passes
    // over.
    EXPECT_DOUBLE_EQ(t.saidas, 50);
    EXPECT_DOUBLE_EQ(t.aReceber, 5);
}

TEST(FinanceiroBusca, AmountsWithCentsAreFoundAsTypedOnExpensesAndTheSummary)
{
    // These amounts have no exact binary form, so a search text built from the raw double could
    // differ from what a person types. Both screens must find the amount as curto writes it.
    for (const double valor : {19.99, 0.1, 1234.56}) {
        const QString typed = NumeroBr::curto(valor);
        SCOPED_TRACE(typed.toStdString());
        QJsonObject despesa{{QStringLiteral("id"), QStringLiteral("1")},
                            {QStringLiteral("descricao"), QStringLiteral("X")},
                            {QStringLiteral("status"), QStringLiteral("PENDENTE")},
                            {QStringLiteral("valor_total"), valor},
                            {QStringLiteral("valor_pago"), 0}};
        F::FiltroDespesas f;
        f.busca = typed;
        EXPECT_EQ(F::filtrarDespesas(QJsonArray{despesa}, f, {}, kHoje).size(), 1);
        // The negative check shows that the search really narrows the list and the match above is
        // not just an unfiltered result.
        f.busca = QStringLiteral("99999");
        EXPECT_TRUE(F::filtrarDespesas(QJsonArray{despesa}, f, {}, kHoje).isEmpty());

        const QJsonObject lancamento{{QStringLiteral("tipo"), QStringLiteral("SAIDA")},
                                     {QStringLiteral("status"), QStringLiteral("PAGO")},
                                     {QStringLiteral("valor"), valor}};
        F::EntradaResumo r = F::prepararEntrada(lancamento, {});
        r.busca = F::textoBusca(lancamento, QString(), QString());
        F::FiltroResumo fr;
        fr.busca = typed;
        EXPECT_EQ(F::filtrarResumo({r}, fr), QList<int>{0});
    }
    EXPECT_EQ(NumeroBr::curto(19.99), QStringLiteral("19.99"));
}

TEST(FinanceiroResumo, ReadableDescriptions)
{
    const QString id = QStringLiteral("0b7f9a52-1c3d-4e5f-8a9b-0c1d2e3f4a5b");
    struct Caso
    {
        QString origem, descricao, esperado;
    };
    // Ids are meaningless to readers, so they are taken out, whatever their case. An instalment
    // keeps its number, a text that held nothing but the id becomes the origin's label, and the
    // gap left by a removed id closes to one space. A description without an id is kept as
    // written.
    const Caso casos[] = {
        {"CONTA_RECEBER", "OS " + id + " - Parcela 1/3", "OS parcelada - Parcela 1/3"},
        {"ORDEM_SERVICO", "os #" + id.toUpper(), QStringLiteral("Ordem de serviço")},
        {"DESPESA", "Despesa " + id + "  aluguel", "Despesa aluguel"},
        {"VENDA_RAPIDA", "Venda rapida #" + id, QStringLiteral("Venda rápida")},
        {"VENDA_RAPIDA", QStringLiteral("Outra coisa"), QStringLiteral("Outra coisa")},
    };
    for (const auto& c : casos)
        EXPECT_EQ(F::descricaoAmigavel(QJsonObject{{"origem", c.origem}, {"descricao", c.descricao}}), c.esperado)
            << c.descricao.toStdString();
    EXPECT_EQ(F::origemLabel(QStringLiteral("COMPRA_PRODUTOS")), QStringLiteral("Compra de Produtos"));
    // An entry without an origin still gets a generic label instead of a blank.
    EXPECT_EQ(F::origemLabel(QString()), QStringLiteral("Lancamento"));
}

TEST(FinanceiroReceber, OpenTotalLeavesCancelledOutAndNeverGoesBelowZero)
{
    const QJsonArray contas = arr(R"([
      {"status":"PENDENTE","valor_total":200,"valor_recebido":50},
      {"status":"CANCELADO","valor_total":80,"valor_recebido":0},
      {"status":"PARCIAL","valor_total":100,"valor_recebido":130},
      {"status":"VENCIDO","valor_total":"40.10","valor_recebido":null}
    ])");
    // 150 + 40.10: the cancelled 80 is skipped and the row with 130 received against 100 adds 0,
    // not -30. The last row's amount is text and its null received value counts as zero.
    EXPECT_NEAR(F::totalAbertoReceber(contas, {0, 1, 2, 3}), 190.10, 1e-9);
    EXPECT_DOUBLE_EQ(F::saldoReceber(contas[2].toObject()), 0);
}
