// The quotes' pure rules: dates, money, the queue merge, the search and the actions each status offers.
#include "core/numero_br.h"
#include "orcamentos/core/orcamentos_dados.h"
#include "orcamentos/core/orcamentos_regras.h"

#include "core/data_br.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

// extra is taken by value, so the id goes into a copy and replaces any "id" the caller had put
// there.
QJsonObject orc(const char* id, QJsonObject extra = {})
{
    extra.insert("id", QString::fromLatin1(id));
    return extra;
}

// Builds a queue row in the shape mesclarPendentes reads: the row's number in "id", the quote and
// its lines under "data". The operation id is derived from the number, so row 1 carries "op-1",
// which the merge test expects to find on the quote.
QJsonObject operacao(qint64 fila, const char* id, const QJsonArray& itens)
{
    return QJsonObject{{"id", fila},
                       {"ultimo_erro", QJsonValue()},
                       {"data", QJsonObject{{"operacao_id", QStringLiteral("op-%1").arg(fila)},
                                            {"documento", orc(id, {{"titulo", "PENDENTE"}})},
                                            {"itens", itens},
                                            {"base_updated_at", QJsonValue()}}}};
}

// A missing or non-text value gives an empty string instead of being skipped, so the list keeps
// one entry per element and a lost id shows in the comparison.
QStringList ids(const QJsonArray& a, const char* chave = "id")
{
    QStringList out;
    for (const QJsonValue& v : a)
        out << v.toObject().value(QLatin1String(chave)).toString();
    return out;
}

// QDate() in the table stands for a refused text. 29/02 is read in 2028, a leap year, and refused
// in 2027; blanks around a date are ignored, while a letter after it refuses the whole text.
TEST(OrcamentosRegras, StrictBrazilianDatesThenIso)
{
    const struct
    {
        const char* texto;
        QDate esperado;
    } casos[] = {{"31/01/2027", QDate(2027, 1, 31)},
                 {" 29/02/2028 ", QDate(2028, 2, 29)},
                 {"29/02/2027", QDate()},
                 {"31/04/2027", QDate()},
                 {"1/2/2027", QDate(2027, 2, 1)},
                 {"01/13/2027", QDate()},
                 {"01/02/2027x", QDate()},
                 {"2027-03-05", QDate(2027, 3, 5)},
                 {"", QDate()},
                 {"amanha", QDate()}};
    for (const auto& c : casos) {
        const auto lido = DataBr::ler(QString::fromUtf8(c.texto));
        // value_or turns "nothing read" into the invalid QDate(), so accepted and refused texts
        // share one comparison.
        EXPECT_EQ(lido.value_or(QDate()), c.esperado) << c.texto;
    }
    // The way back to the screen: null or unreadable stored text becomes an empty string, not an
    // error.
    EXPECT_EQ(DataBr::deIso(QJsonValue("2027-03-05")), "05/03/2027");
    EXPECT_EQ(DataBr::deIso(QJsonValue()), "");
    EXPECT_EQ(DataBr::deIso(QJsonValue("lixo")), "");
}

TEST(OrcamentosRegras, MoneyAndNumbers)
{
    // Symbol and figure are joined by a no-break space; an ordinary space in the expected text
    // would not compare equal.
    const QString nbsp(QChar(0x00A0));
    EXPECT_EQ(OrcamentosRegras::moeda(1234.5), "R$" + nbsp + "1.234,50");
    EXPECT_EQ(OrcamentosRegras::moeda(0), "R$" + nbsp + "0,00");
    EXPECT_EQ(OrcamentosRegras::moeda(1234567.891), "R$" + nbsp + "1.234.567,89");
    // A number may also arrive as text. Null and unreadable text count as 0.
    EXPECT_EQ(NumeroBr::valor(QJsonValue("12.5")), 12.5);
    EXPECT_EQ(NumeroBr::valor(QJsonValue("x")), 0);
    EXPECT_EQ(NumeroBr::valor(QJsonValue()), 0);
    // Mixes numbers and numeric texts on purpose: 2 x 10.5 + 1 x 3 = 24.
    EXPECT_EQ(OrcamentosRegras::subtotal(QJsonArray{QJsonObject{{"quantidade", 2}, {"valor_unitario", "10.5"}},
                                                    QJsonObject{{"quantidade", "1"}, {"valor_unitario", 3}}}),
              24);
}

// A queued first, B second (the queue answers newest first): A, B, then the backend's quotes; a queued edit of
// a stored quote takes its place at the top and its lines replace the stored ones.
TEST(OrcamentosRegras, QueueMergeOrder)
{
    OrcamentosDados d;
    d.orcamentos = {orc("x", {{"numero", 2}}), orc("y", {{"numero", 1}})};
    d.itens = {QJsonObject{{"orcamento_id", "y"}, {"id", "ly"}}, QJsonObject{{"orcamento_id", "x"}, {"id", "lx"}}};
    // Rows 3, 2, 1, newest first. The merge has to turn them round, or b would end up above a.
    const QJsonArray fila{operacao(3, "y", {QJsonObject{{"orcamento_id", "y"}, {"id", "novo-y"}}}),
                          operacao(2, "b", {}), operacao(1, "a", {})};
    d.mesclarPendentes(fila);
    // y stood below x in the stored list; its queued edit lifts it above x, after the older queue
    // rows a and b.
    EXPECT_EQ(ids(d.orcamentos), (QStringList{"a", "b", "y", "x"}));
    const QJsonObject a = d.orcamentos.at(0).toObject();
    EXPECT_TRUE(a.value("_offline_pending").toBool());
    EXPECT_EQ(a.value("_offline_queue_id").toInteger(), 1);
    EXPECT_EQ(a.value("_offline_operation_id").toString(), "op-1");
    // The stored line "ly" is gone and "novo-y" comes after the untouched line of x.
    EXPECT_EQ(ids(d.itens), (QStringList{"lx", "novo-y"}));

    // A device save replaces in place, or goes on top.
    d.aplicarPendente(orc("x", {{"titulo", "EDITADO"}}), {});
    // x was already listed, so it keeps its last place, unlike y in the queue merge.
    EXPECT_EQ(ids(d.orcamentos), (QStringList{"a", "b", "y", "x"}));
    // The save of x came with no lines, which removes its stored "lx" instead of leaving it
    // behind.
    EXPECT_EQ(ids(d.itens), (QStringList{"novo-y"}));
    d.aplicarPendente(orc("z"), {QJsonObject{{"orcamento_id", "z"}, {"id", "lz"}}});
    EXPECT_EQ(ids(d.orcamentos).first(), "z");
    // Compares two cache forms, so what paraCache writes must survive being read and written again
    // unchanged.
    EXPECT_EQ(OrcamentosDados::deCache(d.paraCache()).paraCache(), d.paraCache());
}

TEST(OrcamentosRegras, SearchCustomerNameAndCardTexts)
{
    OrcamentosDados d;
    d.clientes = {QJsonObject{{"id", "c1"}, {"nome", "Maria 12"}}};
    // Quote 1 points at a customer that is not in the list and quote 3 has no customer field; both
    // must count as "Sem cliente".
    d.orcamentos = {orc("1", {{"numero", 112}, {"titulo", "Alarme"}, {"status", "RASCUNHO"}, {"cliente_id", "c9"}}),
                    orc("2", {{"numero", 3}, {"titulo", " "}, {"status", "APROVADO"}, {"cliente_id", "c1"}}),
                    orc("3", {{"numero", 4}, {"titulo", "Cerca"}, {"status", "ENVIADO"}})};
    auto achados = [&](const char* busca) {
        QStringList out;
        for (const QJsonObject& o : d.filtrar(QString::fromUtf8(busca)))
            out << o.value("id").toString();
        return out;
    };
    // A search of blanks alone filters nothing.
    EXPECT_EQ(achados("   "), (QStringList{"1", "2", "3"}));
    EXPECT_EQ(achados("12"), (QStringList{"1", "2"})); // number 112, and the name "Maria 12"
    // Lower case finds the status "APROVADO", and part of the word is enough.
    EXPECT_EQ(achados("aprov"), (QStringList{"2"}));
    // The fallback text is searchable too, though no record contains it.
    EXPECT_EQ(achados("sem cliente"), (QStringList{"1", "3"}));
    EXPECT_EQ(d.clienteNome("c9"), "Sem cliente");
    const QJsonObject semTitulo = d.orcamentos.at(1).toObject();
    // A title of blanks is treated as missing, and without an expiry date the label stays with
    // nothing after it.
    EXPECT_EQ(OrcamentosRegras::detalhe(semTitulo), QStringLiteral("Sem título\nAPROVADO  •  Válido até "));
    EXPECT_EQ(OrcamentosRegras::badge(semTitulo), "3");
    // A queued quote without a number shows an empty badge; without the pending flag the same gap
    // shows "-".
    EXPECT_EQ(OrcamentosRegras::badge(QJsonObject{{"_offline_pending", true}}), "");
    EXPECT_EQ(OrcamentosRegras::badge(QJsonObject{}), "-");
}

TEST(OrcamentosRegras, ActionsByStatusAndPendingFlag)
{
    // Flattens the offered actions into one text, in order, with "-" after a disabled one, so
    // order, presence and state are checked together.
    auto oferta = [](const char* status, bool pendente) {
        QJsonObject o{{"status", QString::fromLatin1(status)}};
        if (pendente)
            o.insert("_offline_pending", true);
        QStringList out;
        for (const OrcamentosRegras::Acao& a : OrcamentosRegras::acoes(o))
            out << a.valor + (a.habilitada ? "" : "-");
        return out.join(',');
    };
    EXPECT_EQ(oferta("RASCUNHO", false), "documento,editar,excluir");
    EXPECT_EQ(oferta("RECUSADO", false), "documento,editar,excluir");
    EXPECT_EQ(oferta("EXPIRADO", false), "documento,editar,excluir");
    EXPECT_EQ(oferta("ENVIADO", false), "documento,assinatura,editar,excluir");
    EXPECT_EQ(oferta("APROVADO", false), "documento,assinatura,editar,converter,excluir");
    // While the quote waits in the queue, three actions stay listed but disabled; editing and
    // deleting remain enabled.
    EXPECT_EQ(oferta("APROVADO", true), "documento-,assinatura-,editar,converter-,excluir");
    // Once converted, the quote offers abrir_os in place of editing and converting.
    EXPECT_EQ(oferta("CONVERTIDO", false), "documento,assinatura,abrir_os,excluir");
}

// Two lines of 2,5 x 3,33: each 8,33 as the quote stores it, 16,66 in all on the screen, the device copy and
// the PDF (which print the document's and the lines' stored figures).
TEST(OrcamentosRegras, TheSubtotalIsTheSumOfLinesRoundedAsTheQuoteStoresThem)
{
    // 2.5 x 3.33 = 8.325, rounded to 8.33. Two rounded lines make 16.66; rounding only the sum
    // would give 16.65.
    const QJsonObject linha{{"tipo", "SERVICO"}, {"quantidade", 2.5}, {"valor_unitario", 3.33}};
    const QJsonArray linhas{linha, linha};
    EXPECT_DOUBLE_EQ(OrcamentosRegras::totalLinha(linha), 8.33);
    EXPECT_DOUBLE_EQ(OrcamentosRegras::subtotal(linhas), 16.66);
    // The stored records must add up to the same figure as subtotal, or screen and stored quote
    // would differ by a cent.
    const QJsonArray r = OrcamentosRegras::linhasRegistro(linhas, "e", "o");
    EXPECT_DOUBLE_EQ(r[0].toObject().value("valor_total").toDouble() + r[1].toObject().value("valor_total").toDouble(),
                     16.66);
}

TEST(OrcamentosRegras, LineRecordsAreNumberedAndCarryTheirTotals)
{
    const QJsonArray linhas{
        QJsonObject{
            {"tipo", "SERVICO"}, {"item_ref_id", "s"}, {"descricao", "A"}, {"quantidade", 2}, {"valor_unitario", 10.5}},
        QJsonObject{{"tipo", "PRODUTO"},
                    {"item_ref_id", "p"},
                    {"descricao", "B"},
                    {"quantidade", 1.5},
                    {"valor_unitario", 4},
                    {"custo_unitario", 2},
                    {"observacao", "obs"}}};
    const QJsonArray r = OrcamentosRegras::linhasRegistro(linhas, "e", "o");
    // Stops the test here on a wrong count, before the elements are indexed.
    ASSERT_EQ(r.size(), 2);
    EXPECT_EQ(r[0].toObject().value("ordem").toInt(), 0);
    EXPECT_EQ(r[0].toObject().value("valor_total").toDouble(), 21);
    EXPECT_EQ(r[0].toObject().value("custo_unitario").toDouble(), 0);
    // isNull is false for an absent key, so the record must hold an explicit null.
    EXPECT_TRUE(r[0].toObject().value("observacao").isNull());
    EXPECT_EQ(r[1].toObject().value("ordem").toInt(), 1);
    // 1.5 x 4 = 6: the total uses the sale price and leaves the cost of 2 out.
    EXPECT_EQ(r[1].toObject().value("valor_total").toDouble(), 6);
    EXPECT_EQ(r[1].toObject().value("orcamento_id").toString(), "o");
    EXPECT_EQ(r[1].toObject().value("empresa_id").toString(), "e");
}

} // namespace
