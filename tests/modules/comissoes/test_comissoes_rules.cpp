// The commission page's own rules: the typed percentage, document lines and the expense's texts.
#include "comissoes/core/comissoes_regras.h"
#include "core/numero_br.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace ComissoesRegras;

namespace {

// Checks the rules as plain functions, with no page or database: literal JSON goes in through this
// helper and the exact Portuguese text or number is compared. Text that does not parse becomes an
// empty object, so a typing slip in a literal looks like missing fields.
QJsonObject json(const char* texto)
{
    return QJsonDocument::fromJson(texto).object();
}

TEST(ComissoesRegras, TypedPercentageReadsACommaAsThePointAndRefusesGroupedNumbers)
{
    // What cannot be read gives 0 and no separate error, the same value the page refuses as a
    // percentage.
    const std::pair<const char*, double> casos[] = {{"5,5", 5.5}, {"10", 10}, {"1.234,5", 0}, {"", 0}, {"abc", 0}};
    for (const auto& [texto, valor] : casos)
        EXPECT_EQ(percentualDigitado(QString::fromUtf8(texto)), valor) << texto;
    // A number sent as JSON text uses the point as decimal mark, unlike a typed one; null counts
    // as 0.
    EXPECT_EQ(NumeroBr::valor(QJsonValue("12.5")), 12.5);
    EXPECT_EQ(NumeroBr::valor(QJsonValue()), 0);
    EXPECT_EQ(contagem(QJsonValue()), QStringLiteral("0"));
    EXPECT_EQ(contagem(QJsonValue(3)), QStringLiteral("3"));
    EXPECT_EQ(moeda(1234.5), QStringLiteral("R$ 1.234,50"));
}

TEST(ComissoesRegras, ExpenseTextsComeFromTheResultsOwnParameters)
{
    Parametros p;
    p.inicio = QDate(2024, 5, 1);
    p.fim = QDate(2024, 5, 31);
    p.base = QStringLiteral("TOTAL");
    p.liquidoTaxa = true;
    // The name and percentage come from the result, while the period, base and fee flag come from
    // the parameters.
    const QJsonObject r = json(R"({"funcionario": {"nome": "TECNICO UM"}, "parametros": {"percentual": 10}})");
    EXPECT_EQ(descricaoDespesa(r, p), QStringLiteral("Comissão TECNICO UM — 01/05/2024 a 31/05/2024"));
    EXPECT_EQ(observacaoDespesa(r, p), QStringLiteral("Comissão de 10% sobre total das vendas, líquido da taxa de "
                                                      "cartão. Período 01/05/2024 a 31/05/2024."));
    p.base = QStringLiteral("SERVICOS");
    p.liquidoTaxa = false;
    // Without a name in the result, the description falls back to the word "funcionário".
    EXPECT_EQ(descricaoDespesa({}, p), QStringLiteral("Comissão funcionário — 01/05/2024 a 31/05/2024"));
    EXPECT_EQ(observacaoDespesa(json(R"({"parametros": {"percentual": 5.5}})"), p),
              QStringLiteral("Comissão de 5,5% sobre somente serviços. Período 01/05/2024 a 31/05/2024."));
}

TEST(ComissoesRegras, DocumentLinesShowOnlyThePartsThatExist)
{
    struct Caso
    {
        const char* doc;
        const char* subtitulo;
    };
    // A zero fee, an unreadable date and an empty payment method each drop out together with their
    // separator.
    const Caso casos[] = {
        {R"({"data": "2024-05-10", "forma_pagamento": "CARTAO", "taxa": 7.5})",
         "10/05/2024  •  CARTAO  •  taxa R$ 7,50"},
        {R"({"data": "ontem", "forma_pagamento": "PIX", "taxa": 0})", "PIX"},
        {R"({"data": null, "forma_pagamento": ""})", ""},
    };
    for (const Caso& c : casos)
        EXPECT_EQ(subtituloDocumento(json(c.doc)), QString::fromUtf8(c.subtitulo)) << c.doc;
    EXPECT_EQ(tituloDocumento(json(R"({"numero": 12, "cliente": "ANA"})"), true), QStringLiteral("OS 12 • ANA"));
    EXPECT_EQ(tituloDocumento(json(R"({"cliente": "ANA"})"), false), QStringLiteral("Venda • ANA"));
    // Unlike the subtitle, the title keeps its separator when the client is missing.
    EXPECT_EQ(tituloDocumento({}, false), QStringLiteral("Venda • "));
}

} // namespace
