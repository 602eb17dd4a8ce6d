// The orders module's pure rules: number reading, search, period, totals, pending merge, copy, stock message.
#include "core/data_br.h"
#include "core/estoque_disponivel.h"
#include "core/numero_br.h"
#include "ordens/core/ordem_servico_dados.h"
#include "ordens/core/ordem_servico_filtro.h"
#include "ordens/core/ordem_servico_status.h"
#include "ordens/core/ordem_servico_totais.h"
#include "ordens/core/ordens_listas.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

// Text that fails to parse gives an empty object rather than an error, so a typo in a literal
// shows up only as a failed expectation further down. The stock cases below also pass "{}" on
// purpose, to say there is no stored order.
QJsonObject obj(const char* json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

// Malformed text ends as an empty array here too, which the rules under test would take for a list
// without rows.
QJsonArray arr(const char* json)
{
    return QJsonDocument::fromJson(QByteArray(json)).array();
}

} // namespace

TEST(NumeroBr, ReadsBrazilianAndDotDecimalTextAndRefusesTheRest)
{
    using E = NumeroBr::Leitura::Estado;
    // One reading per row. The number is checked for refused and blank input as well, so those
    // must come back with 0 and not with a half-read value.
    struct Caso
    {
        QJsonValue entrada;
        E estado;
        double valor;
    };
    // The comma decides how a dot is read. In "1.234,56" a comma follows, so the dot groups
    // thousands and the result is 1234.56; in "150.00" there is none, so the dot is the decimal
    // point and the result is 150. "1,234.56" has them the other way round and is refused rather
    // than guessed.
    const Caso casos[] = {
        {QJsonValue(), E::Vazio, 0},
        {QJsonValue(7), E::Ok, 7},
        {QJsonValue(QStringLiteral("12,5")), E::Ok, 12.5},
        {QJsonValue(QStringLiteral("1.234,56")), E::Ok, 1234.56},
        {QJsonValue(QStringLiteral("abc")), E::Invalido, 0},
        {QJsonValue(QStringLiteral("150.00")), E::Ok, 150},
        {QJsonValue(QStringLiteral("  ")), E::Vazio, 0},
        {QJsonValue(QStringLiteral("1.234.567")), E::Invalido, 0}, // dots alone are a decimal point: only one
        {QJsonValue(QStringLiteral("12,5,1")), E::Invalido, 0},
        {QJsonValue(QStringLiteral("1,234.56")), E::Invalido, 0},
        {QJsonValue(QStringLiteral("-3")), E::Ok, -3}, // read; the sign is the caller's rule
        {QJsonValue(true), E::Invalido, 0},
    };
    for (const Caso& c : casos) {
        const NumeroBr::Leitura l = NumeroBr::ler(c.entrada);
        // A failed EXPECT does not stop the loop, so the input is printed to tell the rows apart.
        // The null row prints as empty text.
        EXPECT_EQ(l.estado, c.estado) << c.entrada.toVariant().toString().toStdString();
        EXPECT_DOUBLE_EQ(l.valor, c.valor) << c.entrada.toVariant().toString().toStdString();
    }
}

TEST(NumeroBr, FormatsMoneyAndShortNumbers)
{
    EXPECT_EQ(NumeroBr::moeda(1234.5), QStringLiteral("R$ 1.234,50"));
    // The minus sign stands between the currency symbol and the digits, not in front of the
    // symbol.
    EXPECT_EQ(NumeroBr::moeda(-5), QStringLiteral("R$ -5,00"));
    // In binary the sum is 0.30000000000000004; rounding to two places must hide that tail.
    EXPECT_EQ(NumeroBr::moeda(0.1 + 0.2), QStringLiteral("R$ 0,30"));
    // The short form keeps a dot and at least one decimal, unlike the money form. The stock
    // messages tested below show their figures the same way, as in "4.0".
    EXPECT_EQ(NumeroBr::curto(5), QStringLiteral("5.0"));
    EXPECT_EQ(NumeroBr::curto(2.5), QStringLiteral("2.5"));
    EXPECT_EQ(NumeroBr::quantidade(2), QStringLiteral("2"));
    EXPECT_EQ(NumeroBr::decimais(10.5, 2), QStringLiteral("10,50"));
    // Years below 1000 are padded to four digits, so the ISO text keeps its fixed width and still
    // sorts by date.
    EXPECT_EQ(DataBr::iso(QDate(987, 3, 5)), QStringLiteral("0987-03-05"));
}

TEST(OrdemServicoFiltro, SearchFoldsAccentsUsesStoredStatusAndSkipsMissingCustomers)
{
    OrdemServicoFiltro f;
    // The second order names a customer and a technician that are in neither list, while the first
    // and third share technician t1. Those broken links drive the fallback cases below.
    f.setDados(arr(R"([
        {"id":"o1","numero_os":11,"status":"EM_ANDAMENTO","equipamento":"Café","cliente_id":"c1","tecnico_id":"t1"},
        {"id":"o2","numero_os":12,"status":"ABERTA","cliente_id":"sumiu","tecnico_id":"t9"},
        {"id":"o3","numero_os":13,"status":"CONCLUIDA","cliente_id":"c2","tecnico_id":"t1"}])"),
               arr(R"([{"id":"c1","nome":"João da Silva","telefone":"(11) 2345-6789"},
                       {"id":"c2","nome":"Maria","cidade":"São Paulo"}])"),
               arr(R"([{"id":"t1","nome":"Técnico Um"}])"));
    struct Caso
    {
        QString busca;
        // Positions in the array of orders given to setDados, in that order, not order ids or
        // numbers.
        QVector<int> esperado;
    };
    // Status is searched as stored: "andamento" is part of EM_ANDAMENTO, but "em andamento" has a
    // blank where the stored text has an underscore and finds nothing. The last row finds only
    // order number 12. João's phone would contain 12 if its digits were run together (1123456789),
    // so the row also pins that this search does not match it that way.
    const Caso casos[] = {
        {QStringLiteral("JOAO"), {0}},       {QStringLiteral("cafe"), {0}},
        {QStringLiteral("andamento"), {0}},  {QStringLiteral("em andamento"), {}},
        {QStringLiteral("encontrado"), {1}}, // the missing technician's text is searched
        {QStringLiteral("sumiu"), {}},       // a missing customer contributes nothing
        {QStringLiteral("sao paulo"), {2}},  {QStringLiteral("tecnico um"), {0, 2}},
        {QStringLiteral("  "), {0, 1, 2}},   {QStringLiteral("12"), {1}},
    };
    // The empty braces are a period with both ends open, so the search text alone decides.
    for (const Caso& c : casos)
        EXPECT_EQ(f.filtrar(c.busca, {}), c.esperado) << c.busca.toStdString();
    EXPECT_EQ(f.nomeTecnico(QJsonValue(QStringLiteral("t9"))), QStringLiteral("Técnico não encontrado"));
    // A customer that is not in the list comes back as a null pointer, so the result has to be
    // tested before it is used.
    EXPECT_EQ(f.cliente(f.ordem(1)), nullptr);
}

TEST(OrdemServicoFiltro, PeriodHasOpenEndsCarriesDaysOverAndDropsUndatedOrders)
{
    // February 2024 has 29 days, so day 31 runs two days over and lands on 2 March.
    EXPECT_EQ(DataBr::lerComTransporte(QStringLiteral("31/02/2024")), QDate(2024, 3, 2));
    // Only the day as written counts; the time and the zone mark behind it do not move it.
    EXPECT_EQ(DataBr::lerComTransporte(QStringLiteral("2024-03-05T10:00:00Z")), QDate(2024, 3, 5));
    EXPECT_EQ(DataBr::lerComTransporte(QStringLiteral("ontem")), std::nullopt);
    OrdemServicoFiltro f;
    // Each order settles on one date. The first uses its execution date, 10 March, over its
    // opening date; the second has an unreadable execution date and falls back to 1 February; the
    // third carries 31 February over to 2 March; the fourth has no date at all.
    f.setDados(arr(R"([
        {"id":"a","data_execucao":"2024-03-10","data_abertura":"2024-01-01"},
        {"id":"b","data_execucao":"nao sei","data_abertura":"2024-02-01"},
        {"id":"c","data_abertura":"31/02/2024"},
        {"id":"d"}])"),
               {}, {});
    using P = OrdemServicoFiltro::Periodo;
    struct Caso
    {
        P periodo;
        QVector<int> esperado;
    };
    // With no bounds even the undated order stays, but a single bound is enough to drop it. Both
    // bounds are inclusive: a period from 2 March to 2 March still finds the order dated that day.
    const Caso casos[] = {
        {P{}, {0, 1, 2, 3}},
        {P{QDate(2024, 3, 2), std::nullopt}, {0, 2}},
        {P{std::nullopt, QDate(2024, 3, 1)}, {1}},
        {P{QDate(2024, 3, 2), QDate(2024, 3, 2)}, {2}},
        {P{QDate(2025, 1, 1), std::nullopt}, {}},
    };
    for (const Caso& c : casos)
        EXPECT_EQ(f.filtrar(QString(), c.periodo), c.esperado);
}

TEST(OrdemServicoTotais, DiscountsApplyToTheSumAndNeverGoBelowZero)
{
    // The line without a total counts as 0, so services come to 100. The product total is text and
    // still counts as 50, which makes 150 the sum all the cases start from.
    const QJsonArray servicos = arr(R"([{"valor_total":60},{"valor_total":40},{"descricao":"sem total"}])");
    const QJsonArray produtos = arr(R"([{"valor_total":"50"}])");
    struct Caso
    {
        // Discount in percent, discount as an amount, and the grand total expected after both.
        double pct, valor, total;
    };
    // The percentage is taken from the whole 150 and the amount comes off as well: 150 - 15 - 20 =
    // 115. With an amount of 200 the result would be -65 and is held at 0, as is a discount of 150
    // percent. A negative percentage is not cut to zero: -10 adds 15 and gives 165.
    const Caso casos[] = {{10, 20, 115}, {10, 200, 0}, {0, 0, 150}, {150, 0, 0}, {-10, 0, 165}};
    for (const Caso& c : casos)
        EXPECT_DOUBLE_EQ(OrdemServicoTotais::de(servicos, produtos, c.pct, c.valor).totalGeral(), c.total);
}

TEST(OrdensListas, PendingSavesHeadTheListOldestFirstWithTheirOwnLines)
{
    OrdensListas d;
    d.ordens = arr(R"([{"id":"b2"},{"id":"b1"}])");
    // One line belongs to the order that has a pending edit and one to an order nobody touched, to
    // show which of them the merge replaces.
    d.osServicos =
        arr(R"([{"ordem_servico_id":"b1","descricao":"velha"},{"ordem_servico_id":"b2","descricao":"fica"}])");
    // Newest first, as the queue answers.
    d.mesclarPendentes(arr(R"([
        {"id":8,"data":{"operacao_id":"op-new","documento":{"id":"n1"},"servicos":[],"produtos":[]}},
        {"id":5,"data":{"operacao_id":"op-b1","base_updated_at":"2024-01-01T00:00:00Z","documento":{"id":"b1"},
                        "servicos":[{"ordem_servico_id":"b1","descricao":"nova"}],"produtos":[]}}])"));
    // ASSERT leaves the test here if the size is wrong, before the indexing below. Two stored
    // orders and two pending saves make three, because the edit of b1 takes the place of the
    // stored b1 instead of standing beside it.
    ASSERT_EQ(d.ordens.size(), 3);
    // Queue numbers 5 and then 8 come first, the reverse of how the queue answered, followed by
    // the stored order without a pending save.
    EXPECT_EQ(d.ordens[0].toObject().value("id").toString(), QStringLiteral("b1"));
    EXPECT_EQ(d.ordens[1].toObject().value("id").toString(), QStringLiteral("n1"));
    EXPECT_EQ(d.ordens[2].toObject().value("id").toString(), QStringLiteral("b2"));
    const QJsonObject p = d.ordens[0].toObject();
    // The merge marks the order with its queue entry: the number comes from the entry itself, the
    // operation id from the data inside it.
    EXPECT_TRUE(p.value("_offline_pending").toBool());
    EXPECT_EQ(p.value("_offline_queue_id").toInt(), 5);
    EXPECT_EQ(p.value("_offline_operation_id").toString(), QStringLiteral("op-b1"));
    QStringList linhas;
    // The pending save brings the full set of lines for its order, so "velha" is dropped and not
    // kept next to "nova". Lines of other orders stay, ahead of the pending ones.
    for (const QJsonValue& l : d.osServicos)
        linhas.append(l.toObject().value("descricao").toString());
    EXPECT_EQ(linhas, (QStringList{QStringLiteral("fica"), QStringLiteral("nova")}));
    // A trip through the cache must give back the merged orders unchanged, offline marks included.
    EXPECT_EQ(OrdensListas::deCache(d.paraCache()).ordens, d.ordens);
}

TEST(OrdemServicoDados, CopyIsANewOpenOrderOfToday)
{
    // The source is a concluded order that still carries offline marks, so that everything a copy
    // must not inherit is present. Today is passed in, which keeps the result independent of the
    // clock.
    const QJsonObject c = OrdemServicoDados::copiaParaDuplicar(
        obj(R"({"id":"x","created_at":"t","updated_at":"t","status":"CONCLUIDA","cliente_id":"c","agendamento_id":"a",
                "data_execucao":"2024-01-02","tipo_recebimento":"A_PRAZO","_offline_pending":true,
                "_offline_queue_id":3,"_offline_operation_id":"op"})"),
        QDate(2026, 5, 1));
    // These keys must be gone, not merely null: a copy that kept them would pass for the stored
    // order or for its queued save.
    for (const char* k : {"id", "created_at", "updated_at", "_offline_queue_id", "_offline_operation_id"})
        EXPECT_FALSE(c.contains(QLatin1String(k))) << k;
    EXPECT_EQ(c.value("status").toString(), QStringLiteral("ABERTA"));
    // isNull is false for a key that is absent, so this asks for more than the loop above: the key
    // must be there and hold null.
    EXPECT_TRUE(c.value("agendamento_id").isNull());
    EXPECT_TRUE(c.value("tipo_recebimento").isNull());
    EXPECT_EQ(c.value("data_abertura").toString(), QStringLiteral("2026-05-01"));
    // With the id removed, this key is what still ties the copy to the order it came from.
    EXPECT_EQ(c.value("_duplicar_de_id").toString(), QStringLiteral("x"));
    EXPECT_EQ(c.value("cliente_id").toString(), QStringLiteral("c"));
}

TEST(OrdemServicoDados, CustomerSuggestionsMatchTextsAndPhoneDigits)
{
    const QJsonArray clientes = arr(R"([{"id":"1","nome":"Ana","telefone":"(11) 2345-6789"},
                                        {"id":"2","nome":"Bruno","logradouro":"Rua X","numero":"45"}])");
    struct Caso
    {
        QString texto;
        QStringList ids;
    };
    // "2345-6" is found in the phone as written. "23456" is not, because of the dash, and matches
    // only once the phone is reduced to 1123456789. "rua x 45" spans two fields, so street and
    // number must be searched as one text. A blank search returns every customer.
    const Caso casos[] = {
        {QStringLiteral("2345-6"), {QStringLiteral("1")}},
        {QStringLiteral("23456"), {QStringLiteral("1")}},
        {QStringLiteral("456"), {}}, // three digits: only the phone text itself counts
        {QStringLiteral("rua x 45"), {QStringLiteral("2")}},
        {QStringLiteral(" "), {QStringLiteral("1"), QStringLiteral("2")}},
    };
    for (const Caso& c : casos) {
        QStringList ids;
        // The ids are compared as a list, so the suggestions must also keep the order of the
        // customers passed in.
        for (const QJsonValue& v : OrdemServicoDados::filtrarClientes(clientes, c.texto))
            ids.append(v.toObject().value("id").toString());
        EXPECT_EQ(ids, c.ids) << c.texto.toStdString();
    }
    QJsonArray muitos;
    // All thirty customers match "cli", whatever the case, so the size below shows the cap of 20
    // and not the number of matches.
    for (int i = 0; i < 30; ++i)
        muitos.append(QJsonObject{{"id", QString::number(i)}, {"nome", "CLIENTE"}});
    EXPECT_EQ(OrdemServicoDados::filtrarClientes(muitos, QStringLiteral("cli")).size(), 20);
    // The empty document number is skipped together with its separator, so no dash is left at the
    // end.
    EXPECT_EQ(OrdemServicoDados::textoClienteBusca(obj(R"({"nome":"Ana","telefone":"11","cpf_cnpj":""})")),
              QStringLiteral("Ana - 11"));
}

TEST(OrdemServicoDados, StockMessageNamesTheFirstShortProduct)
{
    // Quantities add up per product across lines, and text counts as a number: p needs 3 + 2 = 5.
    // The last line has no product id and asks for nothing, in spite of its 9.
    const QJsonArray linhas = arr(R"([{"produto_id":"p","quantidade":3},{"produto_id":"p","quantidade":"2"},
                                      {"produto_id":"q","quantidade":1},{"descricao":"sem produto","quantidade":9}])");
    // p has 4 against the 5 needed and is named, though q comes first in the figures; q has
    // exactly the 1 it needs and is not short.
    EXPECT_EQ(EstoqueDisponivel::falta(linhas, arr(R"([{"produto_id":"q","nome":"Q","disponivel":1},
                                                        {"produto_id":"p","nome":"CABO","disponivel":4}])")),
              QStringLiteral("O produto CABO nao possui estoque disponivel. Disponivel: 4.0, necessario: 5.0."));
    // Having exactly the needed amount is enough, 5 for 5. An empty text means nothing is short.
    EXPECT_EQ(EstoqueDisponivel::falta(linhas, arr(R"([{"produto_id":"p","nome":"CABO","disponivel":5},
                                                        {"produto_id":"q","nome":"Q","disponivel":1}])")),
              QString());
    // A product the figures left out (a key that cannot read them) is unknown, never available.
    const QJsonArray semLeitura = arr(R"([{"produto_id":"p","descricao":"CABO","quantidade":1},
                                          {"produto_id":"q","descricao":"TOMADA","quantidade":1}])");
    EXPECT_EQ(EstoqueDisponivel::falta(semLeitura, arr(R"([{"produto_id":"p","nome":"CABO","disponivel":5}])")),
              QStringLiteral("Nao foi possivel conferir o estoque do produto TOMADA."));
    // With no figures at all both products are unknown, and the first line's product is the one
    // reported.
    EXPECT_EQ(EstoqueDisponivel::falta(semLeitura, QJsonArray()),
              QStringLiteral("Nao foi possivel conferir o estoque do produto CABO."));
}

// An edit asks only what it adds to what the stored order holds: 9 available and 1 held give the order 10.
TEST(OrdemServicoDados, AnEditAsksOnlyWhatItAddsToWhatTheOrderHolds)
{
    const QJsonArray saldos = arr(R"([{"produto_id":"p","nome":"CABO","disponivel":9}])");
    const QJsonArray guardadas = arr(R"([{"produto_id":"p","quantidade":1}])");
    // Stored active orders in ABERTA or EM_ANDAMENTO hold their 1, so an edit may ask for 9 + 1 =
    // 10 and fails at 11. A cancelled or inactive stored order holds nothing, so bringing it back
    // with 10 meets only 9. A concluded order that already took its stock gets that 1 counted
    // back. An order being saved as cancelled or inactive asks for nothing, so even 50 passes.
    const struct
    {
        const char* caso;
        const char* ordem;
        // The order as stored before this save; "{}" stands for a new one.
        const char* guardada;
        double quantidade;
        // Empty when the save should go through.
        const char* falta;
    } casos[] = {
        {"new", R"({"status":"ABERTA"})", "{}", 10,
         "O produto CABO nao possui estoque disponivel. Disponivel: 9.0, necessario: 10.0."},
        {"edit up within", R"({"status":"ABERTA"})", R"({"status":"ABERTA","ativo":true})", 10, ""},
        {"edit up", R"({"status":"ABERTA"})", R"({"status":"EM_ANDAMENTO","ativo":true})", 11,
         "O produto CABO nao possui estoque disponivel. Disponivel: 10.0, necessario: 11.0."},
        {"reopen", R"({"status":"ABERTA"})", R"({"status":"CANCELADA","ativo":true})", 10,
         "O produto CABO nao possui estoque disponivel. Disponivel: 9.0, necessario: 10.0."},
        {"switched on", R"({"status":"ABERTA","ativo":true})", R"({"status":"ABERTA","ativo":false})", 10,
         "O produto CABO nao possui estoque disponivel. Disponivel: 9.0, necessario: 10.0."},
        {"concluded, took 1", R"({"status":"CONCLUIDA"})", R"({"status":"CONCLUIDA","estoque_baixado":true})", 10, ""},
        {"cancelled", R"({"status":"CANCELADA"})", "{}", 50, ""},
        {"switched off", R"({"status":"ABERTA","ativo":false})", "{}", 50, ""},
    };
    for (const auto& c : casos) {
        const QJsonArray linhas = {QJsonObject{{"produto_id", "p"}, {"quantidade", c.quantidade}}};
        const QJsonObject guardada = obj(c.guardada);
        // A new order has no stored version and so holds nothing; produtosRetidos is asked only
        // when there is one.
        const QJsonArray retidas =
            guardada.isEmpty() ? QJsonArray() : OrdemServicoDados::produtosRetidos(guardada, guardadas);
        // produtosPedidos decides from the order's state whether its lines ask for stock at all,
        // and the held lines raise what is available. That is why the "edit up" message reads 10.0
        // while the figures say 9.
        EXPECT_EQ(EstoqueDisponivel::falta(OrdemServicoDados::produtosPedidos(obj(c.ordem), linhas), saldos, retidas),
                  QString::fromUtf8(c.falta))
            << c.caso;
    }
}

TEST(OrdemServicoStatus, LabelsAndColoursFallBackToOpen)
{
    // Case does not matter, and the accented spelling below is recognised as well. Only a status
    // it does not know falls back to the open label.
    EXPECT_EQ(OrdemServicoStatus::rotulo(QStringLiteral("em_andamento")), QStringLiteral("EM ANDAMENTO"));
    EXPECT_EQ(OrdemServicoStatus::rotulo(QStringLiteral("CONCLUÍDA")), QStringLiteral("CONCLUÍDA"));
    EXPECT_EQ(OrdemServicoStatus::rotulo(QStringLiteral("XYZ")), QStringLiteral("ABERTA"));
    // An empty status still gets a colour, so a caller never has to handle empty text here.
    EXPECT_EQ(OrdemServicoStatus::cor(QString()), QStringLiteral("#3154D8"));
    EXPECT_EQ(OrdemServicoStatus::cor(QStringLiteral("CANCELADA")), QStringLiteral("#DC2626"));
}

TEST(OrdemServicoDados, QueuedPayloadCarriesTheOrderIdInEveryLine)
{
    // The two ids are plain strings next to each other, so swapping them would still compile.
    // Giving them different values lets the check on the line's order id catch it.
    const QJsonArray s = OrdemServicoDados::linhasServico(arr(R"([{"servico_id":"s","quantidade":1}])"), "e", "o");
    // The order object comes without an id, which is passed separately; the payload has to write
    // it into the document and mark the document as pending.
    const QJsonObject p = OrdemServicoDados::payloadOffline("op", obj(R"({"empresa_id":"e"})"), "o", s, {},
                                                            obj(R"({"tipo":null,"parcelas":1})"), QJsonValue());
    EXPECT_EQ(p.value("operacao_id").toString(), QStringLiteral("op"));
    const QJsonObject doc = p.value("documento").toObject();
    EXPECT_EQ(doc.value("id").toString(), QStringLiteral("o"));
    EXPECT_TRUE(doc.value("_offline_pending").toBool());
    EXPECT_EQ(doc.value("_offline_operation_id").toString(), QStringLiteral("op"));
    EXPECT_EQ(p.value("servicos")[0].toObject().value("ordem_servico_id").toString(), QStringLiteral("o"));
    // The input line had no such key, so this holds only if the line builder writes it out as
    // null.
    EXPECT_TRUE(p.value("servicos")[0].toObject().value("observacao").isNull());
    // With no base the key stays in the payload as null instead of being left out.
    EXPECT_TRUE(p.value("base_updated_at").isNull());
}
