// The counter sale's rules without a screen or a backend: the cart's stock rules, the catalogue filters, the
// history's texts and the receipt read back from its PDF.
#include "docs_test_support.h"
#include "test_images.h"

#include "core/fuso_empresa.h"
#include "core/numero_br.h"
#include "core/texto_json.h"
#include "platform/clock.h"
#include "vendas/core/recibo_venda_pdf.h"
#include "vendas/core/vendas_regras.h"

#include <QFile>
#include <QJsonDocument>
#include <QScopeGuard>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace VendasRegras;

namespace {

QJsonObject produto(const char* id, const char* nome, QJsonValue estoque, const char* codigo = nullptr)
{
    QJsonObject p{{"id", id}, {"nome", nome}, {"preco_venda", 12.5}, {"estoque_atual", estoque}};
    if (codigo)
        p.insert("codigo_interno", codigo);
    return p;
}

TEST(VendasRegras, ProductsEnterTheCartWithinTheirStockAndServicesWithoutLimit)
{
    Carrinho c;
    EXPECT_EQ(c.adicionarProduto(produto("p0", "CABO", 0)), "O produto CABO consta em falta.");
    EXPECT_EQ(c.adicionarProduto(produto("p1", "CABO", "-1")), "O produto CABO consta em falta.");
    // Stock between 0 and 1 has no whole unit: refused at once, with the stock as the server gave it.
    EXPECT_EQ(c.adicionarProduto(produto("meio", "FITA", 0.5)), "Estoque insuficiente para FITA. Disponivel: 0.5.");
    EXPECT_TRUE(c.vazio());
    EXPECT_EQ(c.adicionarProduto(produto("um", "FITA", 1.5)), "");
    EXPECT_EQ(c.adicionarProduto(produto("um", "FITA", 1.5)), "Estoque insuficiente para FITA. Disponivel: 1.5.");
    const QJsonObject dois = produto("p2", "FILTRO", 2);
    EXPECT_EQ(c.adicionarProduto(dois), "");
    EXPECT_EQ(c.adicionarProduto(dois), "");
    EXPECT_EQ(c.adicionarProduto(dois), "Estoque insuficiente para FILTRO. Disponivel: 2.0.");
    EXPECT_EQ(c.alterarQuantidade(1, 1), "O produto FILTRO consta em falta para esta quantidade. Disponivel: 2.0.");
    ASSERT_EQ(c.itens().size(), 2);
    EXPECT_EQ(c.itens()[1].quantidade, 2);
    EXPECT_EQ(c.itens()[1].precoTexto, "12,50");

    const QJsonObject servico{{"id", "s1"}, {"nome", "INSTALACAO"}, {"valor_padrao", 100}};
    for (int i = 0; i < 5; ++i)
        c.adicionarServico(servico);
    EXPECT_EQ(c.alterarQuantidade(2, 1), "");
    EXPECT_EQ(c.itens()[2].quantidade, 6);
    // The minus button on one unit removes the line.
    EXPECT_EQ(c.alterarQuantidade(0, -1), "");
    ASSERT_EQ(c.itens().size(), 2);
    EXPECT_EQ(c.itens()[0].itemId(), "p2");
}

TEST(VendasRegras, PricesAreReadAsTypedInBrazilAndBadOnesAreRefused)
{
    struct Case
    {
        const char* texto;
        std::optional<double> preco;
    };
    const Case cases[] = {{"10,5", 10.5},        {"10.5", 10.5},       {"1.234,56", 1234.56},   {"", 0.0},
                          {"abc", std::nullopt}, {"-1", std::nullopt}, {"1,2,3", std::nullopt}, {"  7,00 ", 7.0}};
    for (const Case& k : cases) {
        ItemVenda i{produto("p", "X", 5), "PRODUTO", 1, k.texto};
        EXPECT_EQ(i.precoUnitarioEmReais(), k.preco) << k.texto;
    }
    Carrinho c;
    c.adicionarProduto(produto("p", "X", 5));
    c.setPrecoTexto(0, "10,5");
    EXPECT_EQ(moeda(c.total()), "R$ 10,50");
    c.setPrecoTexto(0, "abc");
    EXPECT_EQ(c.precoInvalido(), 0);
    c.setPrecoTexto(0, "1.234,56");
    const QJsonObject linha = c.linhas().at(0).toObject();
    EXPECT_EQ(QJsonDocument(linha).toJson(QJsonDocument::Compact),
              R"({"produto_id":"p","quantidade":1,"servico_id":null,"tipo":"PRODUTO","valor_unitario":1234.56})");
}

// What the cart shows, what the device copy and the receipt carry and what the sale stores agree to the cent: a
// third decimal is refused under the price, each line is rounded, then summed.
TEST(VendasRegras, TheCartTotalIsTheSumOfLinesRoundedAsTheSaleStoresThem)
{
    Carrinho c;
    c.adicionarProduto(produto("p", "X", 500));
    c.setPrecoTexto(0, "0,125");
    EXPECT_EQ(c.precoInvalido(), 0);
    EXPECT_EQ(c.itens()[0].erroPreco(), "Use 1500 ou 1.500,00");
    // Quantities with decimals come with a saved sale opened again.
    c.limpar();
    c.retomar({produto("p", "X", 500), "PRODUTO", 2.5, "3,33"});
    c.retomar({QJsonObject{{"id", "s"}, {"nome", "Y"}}, "SERVICO", 2.5, "3,33"});
    EXPECT_EQ(c.precoInvalido(), -1);
    EXPECT_DOUBLE_EQ(c.itens()[0].total(), 8.33); // 8.325, as the sale rounds it
    EXPECT_EQ(moeda(c.total()), "R$ 16,66");
    const QJsonObject copia{{"itens", c.linhas()}};
    EXPECT_EQ(tituloPendente(copia), "2 produto(s) - R$ 16,66");
}

// The device's copy of the stock, the catalogue shows, takes off every queued sale of a product, not only the last
// one; the sale being edited is left out, since its quantities are back in the cart.
TEST(VendasRegras, TheCatalogueStockTakesOffEveryQueuedSale)
{
    auto venda = [](const char* id, QJsonArray itens) {
        return QJsonObject{{"id", id}, {"data", QJsonObject{{"itens", itens}}}};
    };
    auto linha = [](const char* produtoId, double quantidade) {
        return QJsonObject{{"produto_id", produtoId}, {"quantidade", quantidade}};
    };
    const QJsonArray pendentes{venda("op1", {linha("cabo", 2), linha("fita", 1)}), venda("op2", {linha("cabo", 3)}),
                               venda("op3", {QJsonObject{{"servico_id", "visita"}, {"quantidade", 4}}})};
    const QList<QJsonObject> produtos{produto("cabo", "CABO", 10), produto("fita", "FITA", "2.5"),
                                      produto("tomada", "TOMADA", 7)};
    struct Caso
    {
        const char* nome;
        QJsonArray pendentes;
        QJsonValue exceto;
        QList<double> estoques; // cabo, fita, tomada
    };
    for (const Caso& c : {Caso{"none queued", {}, QJsonValue(), {10, 2.5, 7}},
                          Caso{"one queued", {pendentes[0]}, QJsonValue(), {8, 1.5, 7}},
                          Caso{"two sales of one product", pendentes, QJsonValue(), {5, 1.5, 7}},
                          Caso{"the edited one left out", pendentes, QJsonValue("op1"), {7, 2.5, 7}}}) {
        SCOPED_TRACE(c.nome);
        const QList<QJsonObject> lidos = estoqueAposPendentes(produtos, c.pendentes, c.exceto);
        ASSERT_EQ(lidos.size(), 3);
        for (int k = 0; k < 3; ++k)
            EXPECT_DOUBLE_EQ(NumeroBr::valor(lidos[k].value("estoque_atual")), c.estoques[k]) << k;
    }
}

// One sale at 23:19 UTC on 5 March, 20:19 in the company's zone (São Paulo): the sales list and a signed
// receipt's instant read it on the company's clock, whatever the computer's zone (this program runs again under
// TZ=Asia/Tokyo, where it is already the 6th); so does the receipt's "today". The financial summary's day for the
// same sale is in test_financeiro_rules.
TEST(VendasRegras, ASalesTimeIsTheCompanysInTheListTheReceiptAndTheSummary)
{
    const QJsonValue quando("2026-03-05T23:19:00.123456+00:00");
    EXPECT_EQ(formatarDataVenda(quando), "05/03/2026 às 20:19");
    EXPECT_EQ(momentoLocal(quando), "05/03/2026 20:19");
    Clock::setForTests([] { return QDateTime(QDate(2026, 3, 6), QTime(1, 0), QTimeZone::utc()).toLocalTime(); });
    const auto relogio = qScopeGuard([] { Clock::setForTests({}); });
    EXPECT_EQ(FusoEmpresa::hoje(), QDate(2026, 3, 5));
}

TEST(VendasRegras, CatalogueFiltersFlagsAndHistoryTexts)
{
    const QList<QJsonObject> produtos{produto("1", "parafuso", 1, "PX-9"), produto("2", "Abraçadeira", 1),
                                      produto("3", "CABO", 1, "AB-1")};
    QStringList nomes;
    for (const QJsonObject& p : produtosFiltrados(produtos, QStringLiteral(" ab ")))
        nomes << p.value("nome").toString();
    EXPECT_EQ(nomes, (QStringList{"Abraçadeira", "CABO"})) << "by name or code, sorted by lower-cased name";
    const QList<QJsonObject> servicos{{{"nome", "VISITA"}}, {{"nome", "INSTALACAO"}}, {{"nome", "REVISAO"}}};
    EXPECT_EQ(servicosFiltrados(servicos, "").size(), 3);
    EXPECT_EQ(servicosFiltrados(servicos, "isi").at(0).value("nome"), "VISITA");

    struct Flags
    {
        QJsonObject flags;
        const char* titulo;
    };
    for (const Flags& f : {Flags{{}, "Produtos"}, Flags{{{"permitirServicos", true}}, "Produtos e serviços"},
                           Flags{{{"permitirServicos", true}, {"permitirProdutos", false}}, "Serviços"},
                           Flags{{{"permitirServicos", false}, {"permitirProdutos", false}}, "Produtos"}})
        EXPECT_EQ(tituloCatalogo(f.flags), f.titulo);

    EXPECT_EQ(idCurto(QJsonValue("abcdef12")), "abcdef12");
    EXPECT_EQ(idCurto(QJsonValue("3f2a9c1b-0000-4000-8000-000000000000")), "3F2A9C1B");
    EXPECT_EQ(formatarDataVenda(QJsonValue()), "Data não informada");
    EXPECT_EQ(formatarDataVenda(QJsonValue("ontem")), "Data não informada");
    EXPECT_EQ(formatarDataVenda(QJsonValue("2026-03-05T13:07:00+00:00")), "05/03/2026 às 10:07");
    EXPECT_EQ(
        tituloPendente(QJsonObject{{"itens", QJsonArray{QJsonObject{{"quantidade", 2}, {"valor_unitario", "7.5"}},
                                                        QJsonObject{{"quantidade", 1}, {"valor_unitario", 10}}}}}),
        "2 produto(s) - R$ 25,00");
}

// The receipt as printed, read back from the PDF's text.
class ReciboVenda : public testing::Test
{
protected:
    static ReciboVendaEntrada entrada()
    {
        ReciboVendaEntrada e;
        e.empresa = {{"nome_fantasia", "REFRIGERACAO POLAR"},
                     {"cpf_cnpj", "12.345.678/0001-90"},
                     {"telefone", "-"},
                     {"celular", "(11) 98888-7777"},
                     {"cidade", "CAMPINAS"},
                     {"uf", "SP"}};
        e.linhas = QJsonArray{
            QJsonObject{{"nome", "GAS R410"}, {"quantidade", 2.0}, {"valor_unitario", 10.0}, {"valor_total", 20.0}},
            QJsonObject{{"nome", "CABO PP"}, {"quantidade", 2.5}, {"valor_unitario", 4.0}, {"valor_total", 10.0}}};
        e.total = 30;
        e.hoje = QDate(2026, 12, 15);
        return e;
    }
    static QString texto(const ReciboVendaEntrada& e)
    {
        return dt::pdfPagesText(ReciboVendaPdf::montar(e)).join(QLatin1Char(' ')).simplified();
    }
};

TEST_F(ReciboVenda, FinalConsumerWithoutMethodNorObservation)
{
    const QString t = texto(entrada());
    for (const char* esperado :
         {"REFRIGERACAO POLAR", "CPF/CNPJ: 12.345.678/0001-90", "Telefone: (11) 98888-7777", "Endereco: CAMPINAS, SP",
          "Data 15/12/2026", "Nome: Consumidor final", "GAS R410 2 R$ 10,00 R$ 20,00", "CABO PP 2,50 R$ 4,00 R$ 10,00",
          "Meio de pagamento: Nao informado", "Forma pagto. Nao informado", "Total R$ 30,00",
          "Agradecemos a preferencia."})
        EXPECT_TRUE(t.contains(QLatin1String(esperado))) << esperado << "\n" << t.toStdString();
    EXPECT_FALSE(t.contains(QLatin1String("Telefone: -")));
    EXPECT_FALSE(t.contains(QLatin1String("Observacao")));
    EXPECT_FALSE(t.contains(QLatin1String("Nome: Consumidor final Telefone")));
}

TEST_F(ReciboVenda, CustomerMethodObservationAndLogos)
{
    ReciboVendaEntrada e = entrada();
    e.cliente = QJsonObject{{"nome", "MARIA"}, {"telefone", QJsonValue()}};
    e.formaPagamento = QJsonObject{{"nome", "PIX"}};
    e.observacao = "  ENTREGAR SEXTA ";
    e.empresa.remove("cidade");
    e.empresa.remove("uf");
    const QString t = texto(e);
    if (qEnvironmentVariableIsSet("VANTIRO_SCREENSHOT_DIR")) {
        QFile f(qEnvironmentVariable("VANTIRO_SCREENSHOT_DIR") + QStringLiteral("/recibo_venda.pdf"));
        if (f.open(QIODevice::WriteOnly))
            f.write(ReciboVendaPdf::montar(e));
    }
    for (const char* esperado :
         {"Nome: MARIA", "Telefone: -", "Meio de pagamento: PIX", "Forma pagto. PIX", "Observacao ENTREGAR SEXTA"})
        EXPECT_TRUE(t.contains(QLatin1String(esperado))) << esperado << "\n" << t.toStdString();
    EXPECT_FALSE(t.contains(QLatin1String("Endereco:")));
    // A real logo takes the name's place in the box; bytes that are no image leave the name there.
    e.logo = vt::png(300, 120, Qt::blue);
    EXPECT_EQ(texto(e).count(QLatin1String("REFRIGERACAO POLAR")), 2);
    e.logo = QByteArray("<html>nao e imagem</html>");
    EXPECT_EQ(texto(e).count(QLatin1String("REFRIGERACAO POLAR")), 3);
}

} // namespace
