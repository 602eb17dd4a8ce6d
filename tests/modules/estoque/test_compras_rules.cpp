// The purchases' pure rules: the list's texts and search, the picker's search, dates, numbers as typed, the
// total, the instalment split and what a save sends.
#include "quantidades_digitadas.h"

#include "core/numero_br.h"
#include "estoque/core/compras_regras.h"

#include "core/data_br.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

using namespace Compras;

TEST(ComprasRegras, StatusLabelAndColour)
{
    // An unknown code and a missing status both fall back to "Pendente" and its colour, so a row
    // never shows without a label.
    const struct
    {
        QJsonValue status;
        const char* rotulo;
        QColor cor;
    } casos[] = {
        {"RECEBIDA", "Recebida", QColor(0x2E, 0x7D, 0x32)},   {"CANCELADA", "Cancelada", QColor(0xC6, 0x28, 0x28)},
        {"PENDENTE", "Pendente", QColor(0xEF, 0x6C, 0x00)},   {"OUTRO", "Pendente", QColor(0xEF, 0x6C, 0x00)},
        {QJsonValue(), "Pendente", QColor(0xEF, 0x6C, 0x00)},
    };
    for (const auto& c : casos) {
        EXPECT_EQ(statusRotulo(c.status), QString::fromUtf8(c.rotulo));
        EXPECT_EQ(statusCor(c.status), c.cor);
    }
}

TEST(ComprasRegras, RowTextsAndSearch)
{
    // The second supplier has an id but no name; it must read the same as an id that is not in the
    // list.
    const QJsonArray fornecedores = {QJsonObject{{"id", "f1"}, {"nome", "ELETRO SUL"}}, QJsonObject{{"id", "f2"}}};
    EXPECT_EQ(nomeFornecedor(fornecedores, "f1"), "ELETRO SUL");
    EXPECT_EQ(nomeFornecedor(fornecedores, "f2"), "Sem fornecedor"); // no name
    EXPECT_EQ(nomeFornecedor(fornecedores, "f9"), "Sem fornecedor"); // deactivated
    EXPECT_EQ(nomeFornecedor(fornecedores, QJsonValue()), "Sem fornecedor");

    const QJsonObject compra{
        {"status", "RECEBIDA"}, {"valor_total", 89.9}, {"data_compra", "2024-05-03"}, {"numero_documento", "NF 7"}};
    EXPECT_EQ(linhaSecundaria(compra, "ELETRO SUL"), "ELETRO SUL - Recebida - R$ 89,90 - 03/05/2024 - Doc: NF 7");
    // Without a status the row reads "Pendente", and without a document number the "Doc:" part is
    // left out altogether.
    EXPECT_EQ(linhaSecundaria(QJsonObject{{"valor_total", 1234.5}, {"data_compra", "2024-05-03"}}, "X"),
              "X - Pendente - R$ 1.234,50 - 03/05/2024");

    // The date is found in stored and in displayed form. The amount is found as 89.9 but not as
    // the money text 89,90. Case is ignored, and status and supplier match by what this row shows,
    // so "pendente" and "sem fornecedor" find nothing.
    const struct
    {
        const char* busca;
        bool acha;
    } buscas[] = {
        {"", true},       {"recebida", true}, {"2024-05", true}, {"03/05/2024", true},      {"89.9", true},
        {"89,90", false}, {"nf 7", true},     {"eletro", true},  {"sem fornecedor", false}, {"pendente", false}};
    for (const auto& b : buscas)
        EXPECT_EQ(corresponde(compra, "ELETRO SUL", QString::fromUtf8(b.busca)), b.acha) << b.busca;
    // The supplier text searched is the one passed in, so the placeholder for a missing supplier
    // can be found as well.
    EXPECT_TRUE(corresponde(compra, "Sem fornecedor", "sem fornecedor"));
    // Amounts with cents are found as typed.
    for (const double v : {19.99, 0.1, 1234.56})
        EXPECT_TRUE(corresponde(QJsonObject{{"valor_total", v}}, "X", NumeroBr::curto(v))) << v;
}

TEST(ComprasRegras, PickerSearchAndLine)
{
    // The last product has neither unit, cost nor stock, to show the defaults in its line.
    const QJsonArray produtos = {
        QJsonObject{{"id", "1"}, {"nome", "CABO"}, {"unidade", "UN"}, {"custo", 7.5}, {"estoque_atual", 12}},
        QJsonObject{{"id", "2"}, {"nome", "FONTE"}, {"unidade", "CX"}, {"codigo_interno", "777"}, {"custo", 3}},
        QJsonObject{{"id", "3"}, {"nome", "SENSOR UNIVERSAL"}},
    };
    // "un" finds product 1 by its unit and product 3 by its name. "7.5" matches a cost and "12" a
    // stock. "777" finds nothing because the internal code is not searched, and the blanks around
    // "fon" are ignored.
    const struct
    {
        const char* busca;
        QStringList ids;
    } casos[] = {
        {"", {"1", "2", "3"}}, {"un", {"1", "3"}}, {"777", {}}, {"7.5", {"1"}}, {"12", {"1"}}, {" fon ", {"2"}},
    };
    for (const auto& c : casos) {
        QStringList ids;
        for (const QJsonObject& p : produtosFiltrados(produtos, QString::fromUtf8(c.busca)))
            ids << p.value("id").toString();
        EXPECT_EQ(ids, c.ids) << c.busca;
    }
    EXPECT_EQ(linhaProduto(produtos[0].toObject()), "Estoque: 12 UN - Custo: R$ 7,50");
    EXPECT_EQ(linhaProduto(produtos[2].toObject()), "Estoque: 0 UN - Custo: R$ 0,00");
}

TEST(ComprasRegras, DatesAndStoredNumbers)
{
    // Both ISO and day-first dates are read, with or without a time and leading zeros. An
    // impossible date gives no date; it does not roll over into March.
    const struct
    {
        const char* texto;
        QDate data;
    } datas[] = {
        {"2024-05-03", QDate(2024, 5, 3)},
        {"2024-05-03T10:00:00", QDate(2024, 5, 3)},
        {"03/05/2024", QDate(2024, 5, 3)},
        {"3/5/2024", QDate(2024, 5, 3)},
        {"31/02/2024", QDate()},
        {"", QDate()},
        {"amanha", QDate()},
    };
    // A missing result becomes an invalid QDate, which equals the QDate() in the table, so one
    // comparison covers both outcomes.
    for (const auto& d : datas)
        EXPECT_EQ(DataBr::ler(QString::fromUtf8(d.texto)).value_or(QDate()), d.data) << d.texto;
    EXPECT_EQ(DataBr::texto(QDate(2024, 5, 3)), "03/05/2024");
    EXPECT_EQ(DataBr::texto(std::nullopt), "");
    EXPECT_EQ(campoParaIso("03/05/2024"), "2024-05-03");
    EXPECT_EQ(campoParaIso(""), "");

    // Stored numbers lose needless decimals and get a comma, a missing value becomes "0", and a
    // value that is already text is only trimmed.
    EXPECT_EQ(numeroParaTexto(3.0), "3");
    EXPECT_EQ(numeroParaTexto(2.5), "2,5");
    EXPECT_EQ(numeroParaTexto(QJsonValue()), "0");
    EXPECT_EQ(numeroParaTexto(" 4,5 "), "4,5");
}

TEST(ComprasRegras, TypedNumbers)
{
    // The same text goes through three readers with different rules. "61" is too many instalments
    // but a fine quantity. "0" and empty text are no quantity, yet count as an amount of zero.
    // "2,5" is refused only as a number of instalments.
    const struct
    {
        const char* texto;
        std::optional<int> parcelas;
        std::optional<double> quantidade;
        std::optional<double> valor;
    } casos[] = {
        {"", std::nullopt, std::nullopt, 0.0},
        {"0", std::nullopt, std::nullopt, 0.0},
        {"1", 1, 1.0, 1.0},
        {"60", 60, 60.0, 60.0},
        {"61", std::nullopt, 61.0, 61.0},
        {"abc", std::nullopt, std::nullopt, std::nullopt},
        {"-1", std::nullopt, std::nullopt, std::nullopt},
        {"2,5", std::nullopt, 2.5, 2.5},
        {"2.5", std::nullopt, 2.5, 2.5},
        {"1.234,56", std::nullopt, 1234.56, 1234.56},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.texto);
        EXPECT_EQ(lerParcelas(QString::fromUtf8(c.texto)), c.parcelas);
        EXPECT_EQ(lerQuantidade(QString::fromUtf8(c.texto)), c.quantidade);
        EXPECT_EQ(NumeroBr::dinheiro(QString::fromUtf8(c.texto)), c.valor);
    }
    // A line's quantity reads as every quantity field does, and says why "1.500" is refused.
    for (const vt::QuantidadeDigitada& c : vt::quantidadesDigitadas()) {
        SCOPED_TRACE(c.texto);
        EXPECT_EQ(lerQuantidade(c.digitado()), c.valor);
        // A readable quantity gives no error. A refused one gives its own reason if the sample has
        // one, otherwise the text the caller passed. The reason's first character is read for each
        // refused sample, so it must point to a string, even an empty one.
        EXPECT_EQ(erroQuantidade(c.digitado(), QStringLiteral("Informe")),
                  c.valor ? QString() : (*c.motivo ? QString::fromUtf8(c.motivo) : QStringLiteral("Informe")));
    }
}

TEST(ComprasRegras, TotalAndInstalments)
{
    // Each line rounded as the purchase stores it, then summed; a third decimal in the unit price is refused.
    EXPECT_DOUBLE_EQ(total({{"a", "A", "2,5", "3,33"}, {"b", "B", "2,5", "3,33"}}), 16.66);
    // The quantity is cut to three decimals as well: 1,0006 is sent as 1,001, and times 10 that
    // makes 10,01.
    const QJsonArray enviados = itensParaSalvar({{"a", "A", "2,5", "3,33"}, {"b", "B", "1,0006", "10"}});
    EXPECT_DOUBLE_EQ(enviados[0].toObject().value("valor_total").toDouble(), 8.33);
    EXPECT_DOUBLE_EQ(enviados[1].toObject().value("quantidade").toDouble(), 1.001);
    EXPECT_DOUBLE_EQ(enviados[1].toObject().value("valor_total").toDouble(), 10.01);
    EXPECT_EQ(NumeroBr::dinheiro("0,125"), std::nullopt);
    EXPECT_DOUBLE_EQ(total({{"a", "A", "2", "10,50"}, {"b", "B", "1", "3"}}), 24.0);
    // A line that cannot be read, or has no value yet, counts as zero, so a total can be shown
    // while the user is still typing.
    EXPECT_DOUBLE_EQ(total({{"a", "A", "abc", "10"}, {"b", "B", "2", ""}}), 0.0);
    EXPECT_DOUBLE_EQ(total({}), 0.0);
    // Cents that do not divide go one each to the first instalments: 100,00 in 3 leaves one cent
    // over, 100,01 leaves two. The parts therefore add up to the total again, and zero instalments
    // give an empty list.
    const struct
    {
        double total;
        int n;
        QList<double> valores;
    } casos[] = {
        {100.0, 3, {33.34, 33.33, 33.33}},
        {100.01, 3, {33.34, 33.34, 33.33}},
        {10.0, 1, {10.0}},
        {0.05, 2, {0.03, 0.02}},
        {10.0, 0, {}},
    };
    // The lists are compared exactly, so each part must be the very double nearest to its amount
    // in cents.
    for (const auto& c : casos)
        EXPECT_EQ(parcelas(c.total, c.n), c.valores) << c.total << " em " << c.n;
}

TEST(ComprasRegras, WhatASaveSends)
{
    // The form's fields as the user leaves them: dates and numbers are still text, and untrimmed.
    Formulario f;
    f.id = "c1";
    f.fornecedorId = "f1";
    f.numeroDocumento = " nf 10 ";
    f.dataCompra = "09/03/2026";
    f.primeiroVencimento = "10/03/2026"; // the hidden field's opening value
    f.status = "PENDENTE";
    f.tipoPagamento = "A_VISTA";
    f.parcelas = "abc"; // hidden: never read for a cash purchase
    f.observacao = "  ";
    // Cash: one instalment on the purchase date.
    QJsonObject c = compraParaSalvar(f);
    EXPECT_EQ(c.value("id").toString(), "c1");
    EXPECT_EQ(c.value("numero_documento").toString(), "NF 10");
    // A note of blanks only is sent as null, not as empty text, and so is the empty receipt date.
    EXPECT_TRUE(c.value("observacao").isNull());
    EXPECT_TRUE(c.value("data_recebimento").isNull());
    EXPECT_EQ(c.value("quantidade_parcelas").toInt(), 1);
    // Taken from the purchase date of 9 March, although the hidden due date field holds 10 March.
    EXPECT_EQ(c.value("primeiro_vencimento").toString(), "2026-03-09");
    EXPECT_EQ(c.value("data_compra").toString(), "2026-03-09");

    // The same form switched to invoiced: now the instalments and the due date are read, so 10
    // March takes effect.
    f.tipoPagamento = "FATURADA";
    f.parcelas = "3";
    f.dataRecebimento = "11/03/2026";
    c = compraParaSalvar(f);
    EXPECT_EQ(c.value("tipo_pagamento").toString(), "FATURADA");
    EXPECT_EQ(c.value("quantidade_parcelas").toInt(), 3);
    EXPECT_EQ(c.value("primeiro_vencimento").toString(), "2026-03-10");
    EXPECT_EQ(c.value("data_recebimento").toString(), "2026-03-11");

    // An empty unit value does not drop the line; it is sent with a value of 0. In the first line
    // the dot groups thousands: 2,5 x 1000,10 = 2500,25.
    const QJsonArray itens = itensParaSalvar({{"p1", "CABO", "2,5", "1.000,10"}, {"p2", "FONTE", "1", ""}});
    ASSERT_EQ(itens.size(), 2);
    EXPECT_DOUBLE_EQ(itens[0].toObject().value("quantidade").toDouble(), 2.5);
    EXPECT_DOUBLE_EQ(itens[0].toObject().value("valor_unitario").toDouble(), 1000.10);
    EXPECT_DOUBLE_EQ(itens[0].toObject().value("valor_total").toDouble(), 2500.25);
    EXPECT_DOUBLE_EQ(itens[1].toObject().value("valor_unitario").toDouble(), 0.0);
}

TEST(ComprasRegras, InStockStaysReceivedAndIsNotDeleted)
{
    // Being in stock is what binds the status: then only "RECEBIDA" passes. A purchase not yet in
    // stock may take any of the three.
    const struct
    {
        bool emEstoque;
        const char* status;
        bool recusa;
    } casos[] = {
        {false, "PENDENTE", false}, {false, "CANCELADA", false}, {false, "RECEBIDA", false},
        {true, "RECEBIDA", false},  {true, "PENDENTE", true},    {true, "CANCELADA", true},
    };
    for (const auto& c : casos)
        EXPECT_EQ(recusaStatus(c.emEstoque, QString::fromUtf8(c.status)).isEmpty(), !c.recusa) << c.status;
    EXPECT_EQ(recusaStatus(true, "PENDENTE"), "Esta compra ja entrou no estoque e deve permanecer recebida.");
    // Deletion hangs on the stock flag, not on the status: a row marked "RECEBIDA" without the
    // flag is not refused.
    EXPECT_EQ(recusaExclusao(QJsonObject{{"estoque_aplicado", true}}), "Compra recebida nao pode ser excluida.");
    EXPECT_EQ(recusaExclusao(QJsonObject{{"status", "RECEBIDA"}}), "");
}

} // namespace
