// The stock monitor's rules: which movements offer a reversal, how a count is read, the search and the figures.
#include "quantidades_digitadas.h"

#include "estoque/core/estoque_regras.h"

#include <gtest/gtest.h>

namespace R = EstoqueRegras;

namespace {

// Feeds hand-built JSON movements, typed texts and stock balances to the EstoqueRegras functions
// and compares the answers with expected values held in the tests, so no database or window takes
// part. The tests share no state and can run in any order. The movement helper turns a null origin
// into JSON null and gives the same id each time, which is enough where only type and origin
// decide; the test on documents already given back builds its own movements with distinct ids.
QJsonObject mov(const char* tipo, const char* origem)
{
    return {{"tipo", tipo}, {"origem_tipo", origem ? QJsonValue(origem) : QJsonValue()}, {"origem_id", "x"}};
}

TEST(EstoqueRegras, OnlyASalesExitAndAPurchasesEntryOfferAReversal)
{
    // Type and origin count as a pair: SAIDA_VENDA offers its button with VENDA_BALCAO but not
    // with COMPRA_PRODUTOS, and a null origin offers none.
    const struct
    {
        const char* tipo;
        const char* origem;
        const char* botao; // empty: none
        const char* rpc;
    } casos[] = {
        {"SAIDA_VENDA", "VENDA_BALCAO", "Estornar", "estornar_venda_balcao"},
        {"ENTRADA_COMPRA", "COMPRA_PRODUTOS", "Devolver", "devolver_compra_estoque"},
        {"ENTRADA_ESTORNO_VENDA", "VENDA_BALCAO", "", ""},
        {"SAIDA_DEVOLUCAO_COMPRA", "COMPRA_PRODUTOS", "", ""},
        {"ENTRADA_AJUSTE", "AJUSTE", "", ""},
        {"SAIDA_AJUSTE", "AJUSTE", "", ""},
        {"SAIDA_VENDA", "COMPRA_PRODUTOS", "", ""},
        {"ENTRADA_COMPRA", nullptr, "", ""},
        {"SAIDA_OS", "ORDEM_SERVICO", "", ""},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(std::string(c.tipo) + " " + (c.origem ? c.origem : "null"));
        const auto r = R::reversao(mov(c.tipo, c.origem));
        EXPECT_EQ(r.has_value(), *c.botao != '\0');
        // EXPECT_EQ does not stop the test, so this guard keeps an unexpectedly empty result from
        // being dereferenced.
        if (r) {
            EXPECT_EQ(r->botao, QString::fromUtf8(c.botao));
            EXPECT_EQ(r->rpc, QString::fromUtf8(c.rpc));
        }
    }
}

TEST(EstoqueRegras, ADocumentAlreadyGivenBackOffersNoReversal)
{
    const auto de = [](const char* tipo, const char* origem, const char* id) {
        return QJsonObject{{"tipo", tipo}, {"origem_tipo", origem}, {"origem_id", id}};
    };
    const QList<QJsonObject> movimentos = {
        de("ENTRADA_ESTORNO_VENDA", "VENDA_BALCAO", "v1"),     de("ENTRADA_CANCELAMENTO_VENDA", "VENDA_BALCAO", "v2"),
        de("SAIDA_DEVOLUCAO_COMPRA", "COMPRA_PRODUTOS", "c1"), de("ENTRADA_EDICAO_VENDA", "VENDA_BALCAO", "v3"),
        de("ENTRADA_ESTORNO_VENDA", "COMPRA_PRODUTOS", "v4"),
    };
    // The undone documents are gathered once from the list and handed to each reversao call. Kind
    // and id both matter: the reversal for v4 carries COMPRA_PRODUTOS, so the sale v4 stays
    // reversible.
    const QSet<QString> desfeitos = R::documentosDesfeitos(movimentos);
    const struct
    {
        QJsonObject movimento;
        bool oferece;
    } casos[] = {
        {de("SAIDA_VENDA", "VENDA_BALCAO", "v1"), false},       // reversed
        {de("SAIDA_VENDA", "VENDA_BALCAO", "v2"), false},       // cancelled
        {de("ENTRADA_COMPRA", "COMPRA_PRODUTOS", "c1"), false}, // returned
        {de("SAIDA_VENDA", "VENDA_BALCAO", "v3"), true},        // only edited
        {de("SAIDA_VENDA", "VENDA_BALCAO", "v4"), true},        // another document's kind, same id
        {de("ENTRADA_COMPRA", "COMPRA_PRODUTOS", "c2"), true},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.movimento.value("origem_id").toString().toStdString());
        EXPECT_EQ(R::reversao(c.movimento, desfeitos).has_value(), c.oferece);
    }
}

TEST(EstoqueRegras, ACountMustReadAsANumberOfZeroOrMore)
{
    // A comma or a lone dot can mark decimals; with both, the dot groups thousands, so "1.234,5"
    // is 1234.5. Blank text is refused instead of counting as zero.
    const struct
    {
        const char* texto;
        std::optional<double> valor;
    } casos[] = {
        {"12,5", 12.5},         {"12.5", 12.5},          {"1.234,5", 1234.5}, {"0", 0.0},
        {" 3 ", 3.0},           {"-1", std::nullopt},    {"", std::nullopt},  {"   ", std::nullopt},
        {"doze", std::nullopt}, {"1,2,3", std::nullopt},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.texto);
        // Comparing the optionals keeps a refused text apart from a count of 0, since nullopt
        // equals only nullopt.
        EXPECT_EQ(R::lerContagem(QString::fromUtf8(c.texto)), c.valor);
    }
    // Typed quantities read as in every quantity field ("1.500" refused).
    for (const vt::QuantidadeDigitada& c : vt::quantidadesDigitadas()) {
        SCOPED_TRACE(c.texto);
        EXPECT_EQ(R::lerContagem(c.digitado()), c.valor);
    }
}

TEST(EstoqueRegras, SearchFilterAndFigures)
{
    // The balances differ in shape on purpose: a null code, a cost sent as text and, in the last
    // one, missing keys. The figures must cope: 16 + 3.5 = 19.5 and 2 + 0.5 = 2.5.
    const QList<QJsonObject> saldos{
        {{"nome", "CABO"}, {"codigo_interno", "C-1"}, {"estoque_baixo", false}, {"valor_custo", 16}, {"reservado", 2}},
        {{"nome", "LAMPADA"},
         {"codigo_interno", QJsonValue()},
         {"estoque_baixo", true},
         {"valor_custo", "3.5"},
         {"reservado", 0.5}},
        {{"nome", "FITA"}, {"estoque_baixo", true}},
    };
    // The texts run parallel to the balances by index, and filtrar answers with those indices.
    QList<QString> textos;
    for (const auto& s : saldos)
        textos << R::textoBusca(s);
    EXPECT_EQ(R::filtrar(saldos, textos, false, QString()), (QList<int>{0, 1, 2}));
    EXPECT_EQ(R::filtrar(saldos, textos, true, QString()), (QList<int>{1, 2}));
    EXPECT_EQ(R::filtrar(saldos, textos, false, QStringLiteral(" C-1 ")), (QList<int>{0}));
    // CABO matches the text but is not low on stock, so both conditions must hold.
    EXPECT_EQ(R::filtrar(saldos, textos, true, QStringLiteral("cabo")), (QList<int>{}));
    EXPECT_EQ(R::filtrar(saldos, textos, true, QStringLiteral("a")), (QList<int>{1, 2}));
    const R::Resumo r = R::resumo(saldos);
    EXPECT_DOUBLE_EQ(r.valorCusto, 19.5);
    EXPECT_EQ(r.emAlerta, 2);
    EXPECT_DOUBLE_EQ(r.reservado, 2.5);
}

} // namespace
