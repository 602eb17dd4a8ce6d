// The service-order receipt as a pure layout: its text rules, and the text read back from the PDF for the
// declaration, missing lines, discounts, unknown customer and method, logo, signature and a long order.
#include "docs_test_support.h"
#include "test_images.h"

#include "core/documento_config_service.h"
#include "ordens/core/recibo_os_pdf.h"
#include "platform/clock.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

// Text that does not parse becomes an empty object without an error, so a broken literal looks
// like missing data.
QJsonObject obj(const char* json)
{
    return QJsonDocument::fromJson(json).object();
}

QJsonArray arr(const char* json)
{
    return QJsonDocument::fromJson(json).array();
}

// Keeps the PDF for a look by eye when VANTIRO_SCREENSHOT_DIR is set (rendered with pdftoppm).
void guardar(const ReciboOsEntrada& e, const QString& nome)
{
    const QString dir = qEnvironmentVariable("VANTIRO_SCREENSHOT_DIR");
    if (dir.isEmpty())
        return;
    QDir().mkpath(dir);
    QFile f(QDir(dir).filePath(nome + QStringLiteral(".pdf")));
    // A file that cannot be opened is passed over: keeping a copy is a convenience and must not
    // fail a test.
    if (f.open(QIODevice::WriteOnly))
        f.write(ReciboOsPdf::montar(e).bytes);
}

// The whole document's text on one line, blanks collapsed, so wrapped paragraphs read as written.
QString texto(const ReciboOsEntrada& e)
{
    // Pages are joined with a blank so that the last word of one does not run into the first of
    // the next, which would break a search across the page break.
    return dt::pdfPagesText(ReciboOsPdf::montar(e).bytes).join(QLatin1Char(' ')).simplified();
}

// The base order for the layout tests, built afresh on each call, so a test may change its copy
// freely. The lines add up to 90 + 10 = 100, equal to valor_final, and so there is no discount
// until a test changes one of them. The fixed day keeps the dates steady.
ReciboOsEntrada entrada()
{
    ReciboOsEntrada e;
    e.ordem = obj(R"({"id":"o1","numero_os":7,"cliente_id":"c1","valor_final":100.0,"desconto_valor":0,
                     "data_pagamento":"2024-05-10","data_abertura":"2024-05-01"})");
    e.empresa =
        obj(R"({"nome_fantasia":"REFRIGERACAO POLAR","razao_social":"POLAR LTDA","cpf_cnpj":"12.345.678/0001-90",
                       "email":"contato@polar.com.br","telefone":"(11) 3333-4444","logradouro":"RUA A","numero":"10",
                       "bairro":"CENTRO","cidade":"SAO PAULO","uf":"SP"})");
    e.cliente = obj(R"({"id":"c1","nome":"MARIA DA SILVA","telefone":"(11) 9999-0000","cpf_cnpj":"123.456.789-00"})");
    e.formaPagamento = QStringLiteral("PIX");
    e.servicos = arr(R"([{"descricao":"INSTALACAO","valor_total":90}])");
    e.produtos = arr(R"([{"descricao":"CABO PP","quantidade":2,"valor_unitario":5,"valor_total":10}])");
    e.configuracao = DocumentoConfigService::defaults();
    e.hoje = QDate(2026, 12, 14);
    return e;
}

TEST(ReciboOsTexto, DatesNumbersPhonesAddressesFooter)
{
    const QDate hoje(2026, 12, 14);
    // The payment date wins over the opening date. Next in line come the execution date, when the
    // payment is null, and the opening date; the time part is cut off.
    EXPECT_EQ(ReciboOsPdf::dataOsTexto(obj(R"({"data_pagamento":"2024-05-10","data_abertura":"2024-01-01"})"), hoje),
              "10/05/2024");
    EXPECT_EQ(ReciboOsPdf::dataOsTexto(obj(R"({"data_pagamento":null,"data_execucao":"2024-06-01T10:00:00"})"), hoje),
              "01/06/2024");
    EXPECT_EQ(ReciboOsPdf::dataOsTexto(obj(R"({"data_abertura":" 10/05/2024 "})"), hoje), "10/05/2024");
    // Text that is not a full date is printed as it stands instead of being dropped or completed.
    EXPECT_EQ(ReciboOsPdf::dataOsTexto(obj(R"({"data_abertura":"2024-05"})"), hoje), "2024-05");
    // Blank text counts as no date, and with no other date the receipt takes the day passed in.
    EXPECT_EQ(ReciboOsPdf::dataOsTexto(obj(R"({"data_pagamento":"  "})"), hoje), "14/12/2026");
    EXPECT_EQ(ReciboOsPdf::dataOsTexto(QJsonObject(), hoje), "14/12/2026");

    // Whole numbers print without decimals and others with two and a comma. Text is read as a
    // number first, and null prints as 0.
    EXPECT_EQ(ReciboOsPdf::numeroPdf(2), "2");
    EXPECT_EQ(ReciboOsPdf::numeroPdf(1.5), "1,50");
    EXPECT_EQ(ReciboOsPdf::numeroPdf(QStringLiteral("2,5")), "2,50");
    EXPECT_EQ(ReciboOsPdf::numeroPdf(QJsonValue()), "0");

    // A lone dash and a blank both count as no phone, so the search goes on to the next key and
    // trims what it finds. Only when every key fails is the dash itself the answer.
    EXPECT_EQ(ReciboOsPdf::telefoneEmpresa(obj(R"({"telefone":"-","telefone_empresa":" ","celular":" 11 9999 "})")),
              "11 9999");
    EXPECT_EQ(ReciboOsPdf::telefoneEmpresa(obj(R"({"fone":"(11) 1234"})")), "(11) 1234");
    EXPECT_EQ(ReciboOsPdf::telefoneEmpresa(obj(R"({"telefone":null})")), "-");

    // Null and blank parts are left out along with their separators. SP appears twice because the
    // city and the state are both written that way here.
    EXPECT_EQ(ReciboOsPdf::enderecoEmpresa(
                  obj(R"({"logradouro":"RUA A","numero":null,"bairro":" ","cidade":"SP","uf":"SP"})")),
              "RUA A - SP - SP");
    EXPECT_EQ(ReciboOsPdf::enderecoEmpresa(QJsonObject()), "-");
    EXPECT_EQ(ReciboOsPdf::enderecoCliente(std::nullopt), "-");
    // A blank field loses its whole line, label included, rather than printing a label with
    // nothing after it.
    EXPECT_EQ(ReciboOsPdf::dadosEmpresa(obj(R"({"cpf_cnpj":"1","email":" ","telefone":"2"})")),
              QStringList({"CPF/CNPJ: 1", "Telefone: 2"}));
    // The trade name comes first, then the registered name, then a fixed word, so the heading is
    // never empty.
    EXPECT_EQ(ReciboOsPdf::nomeEmpresa(obj(R"({"nome_fantasia":null,"razao_social":"POLAR LTDA"})")), "POLAR LTDA");
    EXPECT_EQ(ReciboOsPdf::nomeEmpresa(QJsonObject()), "Empresa");
}

// Only the order changes between cases. The lines are fixed at 90 for services and 30 for
// products, so each discount is measured against 120.
struct CasoTotais
{
    // Becomes part of the test's name, so it must be unique and made of letters, digits or
    // underscores.
    const char* nome;
    const char* ordem;
    double desconto;
    double total;
};

// Adds nothing of its own; it exists to tie the parameter type to the tests below.
class ReciboOsTotais : public testing::TestWithParam<CasoTotais>
{
};

TEST_P(ReciboOsTotais, AmountsAddUp)
{
    // One total is text with a comma and the other a number, so both forms must be read alike.
    const auto t =
        ReciboOsPdf::totais(obj(GetParam().ordem), arr(R"([{"valor_total":"90,00"}])"), arr(R"([{"valor_total":30}])"));
    EXPECT_DOUBLE_EQ(t.servicos, 90);
    EXPECT_DOUBLE_EQ(t.produtos, 30);
    EXPECT_DOUBLE_EQ(t.desconto, GetParam().desconto);
    EXPECT_DOUBLE_EQ(t.total, GetParam().total);
}

// The discount is the gap between the lines and the final value, not the stored desconto_valor:
// 120 - 100 = 20 although 5 is stored. A final value of 0 is a real one and makes the discount
// 120. Only a missing final value falls back to the sum of the lines, with no discount.
INSTANTIATE_TEST_SUITE_P(
    Casos, ReciboOsTotais,
    testing::Values(CasoTotais{"PercentAndValueTogether", R"({"valor_final":100.0,"desconto_valor":5})", 20, 100},
                    CasoTotais{"NoDiscount", R"({"valor_final":120.0,"desconto_valor":0})", 0, 120},
                    CasoTotais{"ZeroFinalIsTheTotal", R"({"valor_final":0,"desconto_valor":10})", 120, 0},
                    CasoTotais{"NoFinalSumsTheLines", R"({"desconto_valor":10})", 0, 120}),
    [](const testing::TestParamInfo<CasoTotais>& info) { return info.param.nome; });

TEST(ReciboOsPdf, DeclarationCustomerLinesAndTotals)
{
    ReciboOsEntrada e = entrada();
    const QString com = texto(e);
    EXPECT_TRUE(com.contains("Declaramos que recebemos de MARIA DA SILVA o valor de R$ 100,00, referente aos itens e "
                             "servicos descritos abaixo."))
        << com.toStdString();
    // The company address is expected in two forms: joined with dashes and including the district,
    // and joined with commas without it.
    for (const char* s :
         {"Data: 10/05/2024", "CPF/CNPJ: 12.345.678/0001-90", "Telefone: (11) 3333-4444",
          "Endereco: RUA A - 10 - CENTRO - SAO PAULO - SP", "Nome: MARIA DA SILVA", "INSTALACAO", "R$ 90,00", "CABO PP",
          "R$ 5,00", "R$ 10,00", "Meio de pagamento: PIX", "Data de pagamento: 10/05/2024", "Forma pagto.", "R$ 100,00",
          "Agradecemos a preferencia.", "RUA A, 10, SAO PAULO, SP"})
        EXPECT_TRUE(com.contains(QString::fromUtf8(s))) << s;
    // entrada() sets no signature, so its block must be missing altogether.
    EXPECT_FALSE(com.contains("Assinatura do cliente"));
    EXPECT_FALSE(com.contains("Desconto"));
    EXPECT_EQ(com.count("REFRIGERACAO POLAR"), 3); // no logo: left box, right column, closing block

    guardar(e, QStringLiteral("recibo_com_declaracao_sem_assinatura"));
    e.incluirDeclaracao = false;
    // The lines still add up to 100, so a final value of 80 must bring out a discount of 20, on a
    // line that was absent while the two were equal.
    e.ordem.insert("valor_final", 80.0);
    const QString sem = texto(e);
    EXPECT_FALSE(sem.contains("Declaramos"));
    EXPECT_TRUE(sem.contains("Desconto - R$ 20,00")) << sem.toStdString();
}

TEST(ReciboOsPdf, WithoutLinesOfAKindTheirTableGoesButTheTotalsStay)
{
    ReciboOsEntrada e = entrada();
    e.produtos = QJsonArray();
    QString t = texto(e);
    // Only the product table has a unit price column, so this heading tells whether that table was
    // drawn.
    EXPECT_FALSE(t.contains("Vlr unit."));
    // Both tables have this heading; a count of one means exactly one table is left.
    EXPECT_EQ(t.count("Descricao"), 1);
    EXPECT_TRUE(t.contains("Produtos R$ 0,00"));
    e.servicos = QJsonArray();
    // Taken from a fresh entrada(), since this copy had its products emptied above.
    e.produtos = entrada().produtos;
    t = texto(e);
    EXPECT_TRUE(t.contains("Vlr unit."));
    EXPECT_EQ(t.count("Descricao"), 1);
    EXPECT_TRUE(t.contains("Servicos R$ 0,00"));
}

TEST(ReciboOsPdf, UnknownCustomerAndMethodAndNoPaymentDate)
{
    ReciboOsEntrada e = entrada();
    e.cliente.reset();
    e.formaPagamento = QStringLiteral("Nao informado");
    // Without it the receipt's date falls through to the opening date, 1 May 2024, as there is no
    // execution date either.
    e.ordem.remove("data_pagamento");
    const QString t = texto(e);
    EXPECT_TRUE(t.contains("Declaramos que recebemos de - o valor de"));
    // The company has all of these fields filled in, so the dashes can only come from the
    // customer's block.
    for (const char* s : {"Nome: -", "Telefone: -", "CPF/CNPJ: -", "Endereco: -", "Data: 01/05/2024"})
        EXPECT_TRUE(t.contains(s)) << s;
    // The payment method is printed in two places, and both must show the text.
    EXPECT_EQ(t.count("Nao informado"), 2);
    // A missing payment date drops its line instead of showing a dash or the fallback date.
    EXPECT_FALSE(t.contains("Data de pagamento"));
}

// The customer reads every date of the receipt as dd/MM/yyyy, whatever form the backend stored it in.
TEST(ReciboOsPdf, DatesReadAsTheCustomerWritesThem)
{
    const struct
    {
        const char* pagamento;
        const char* mostrado;
    } casos[] = {{"2026-12-16", "Data de pagamento: 16/12/2026"},
                 {"2026-12-16T10:30:00+00:00", "Data de pagamento: 16/12/2026"},
                 {"16/12/2026", "Data de pagamento: 16/12/2026"}};
    for (const auto& c : casos) {
        ReciboOsEntrada e = entrada();
        e.ordem.insert("data_pagamento", c.pagamento);
        const QString t = texto(e);
        EXPECT_TRUE(t.contains(QString::fromUtf8(c.mostrado))) << c.pagamento << " | " << t.toStdString();
        // The date at the top follows the payment date as well, so each stored form has to be
        // converted in both places.
        EXPECT_TRUE(t.contains("Data: 16/12/2026")) << c.pagamento;
        // Catches a spot that prints the stored text directly, even when the converted date also
        // appears.
        EXPECT_FALSE(t.contains("2026-12-16")) << c.pagamento;
    }
}

TEST(ReciboOsPdf, LogoSignatureAndSettingsTexts)
{
    ReciboOsEntrada e = entrada();
    e.logo = vt::png(300, 120, Qt::darkBlue);
    e.configuracao.insert("condicoes_comerciais", "Pagamento em ate 30 dias.");
    e.configuracao.insert("texto_garantia", "Garantia de 90 dias.");
    // The instant is stored in UTC and read in the zone the application shows (here Brasília, three hours behind).
    Clock::setForTests([] { return QDateTime(QDate(2026, 12, 14), QTime(12, 0), QTimeZone("America/Sao_Paulo")); });
    // Puts the clock back when the test ends, even if it leaves early or by an exception. Without
    // this the fixed time would carry over into later tests of the same run.
    struct Relogio
    {
        ~Relogio() { Clock::setForTests({}); }
    } relogio;
    // Stored as 10:00 with a zero offset and microseconds, and expected on the receipt as 07:00,
    // three hours earlier. Printing the stored hour unchanged would fail the check below.
    e.assinatura = DocumentoAssinatura{
        obj(R"({"nome_assinante":"MARIA DA SILVA","assinado_em":"2026-12-14T10:00:00.364053+00:00"})"),
        vt::png(120, 40, Qt::white, true)};
    QString t = texto(e);
    guardar(e, QStringLiteral("recibo_com_assinatura_e_logo"));
    EXPECT_EQ(t.count("REFRIGERACAO POLAR"), 2); // the logo takes the left box
    for (const char* s : {"Pagamento em ate 30 dias.", "Garantia de 90 dias.", "Assinatura do cliente",
                          "Assinado por MARIA DA SILVA em 14/12/2026 07:00", "Declaro que conferi e estou de acordo"})
        EXPECT_TRUE(t.contains(s)) << s;

    // The image is still set, so this shows that the setting alone turns it off; the company name
    // then returns to the left box and the count goes back to 3.
    e.configuracao.insert("exibir_logo", false);
    EXPECT_EQ(texto(e).count("REFRIGERACAO POLAR"), 3);

    // Two digits do not make a colour, and the layout throws instead of falling back to a default.
    e.configuracao.insert("cor_primaria", "#12");
    EXPECT_THROW(ReciboOsPdf::montar(e), std::runtime_error);
    // Three digits, six without the hash sign and eight digits are all accepted. Each insert
    // replaces the refused value, so the colour is valid again after the loop.
    for (const char* cor : {"#abc", "1E3A8A", "#1E3A8A80"}) {
        e.configuracao.insert("cor_primaria", cor);
        EXPECT_NO_THROW(ReciboOsPdf::montar(e)) << cor;
    }
    // With the colour valid by now, the throw expected next can only come from the signature
    // bytes, which are not an image.
    e.assinatura->imagemPng = "nao e imagem";
    EXPECT_THROW(ReciboOsPdf::montar(e), std::runtime_error);
}

TEST(ReciboOsPdf, ALongOrderRunsOverSeveralPages)
{
    // The products and the final value of entrada() stay as they were; only the services are
    // replaced, with enough rows to force page breaks in the table.
    ReciboOsEntrada e = entrada();
    QJsonArray servicos;
    for (int i = 1; i <= 150; ++i)
        servicos.append(QJsonObject{{"descricao", QStringLiteral("SERVICO %1").arg(i)}, {"valor_total", 1}});
    e.servicos = servicos;
    e.incluirDeclaracao = false;
    const auto r = ReciboOsPdf::montar(e);
    guardar(e, QStringLiteral("recibo_150_linhas_sem_declaracao"));
    EXPECT_GE(r.pages, 3);
    const QStringList paginas = dt::pdfPagesText(r.bytes);
    EXPECT_TRUE(paginas.first().contains("SERVICO 10"));
    // The last row must survive the page breaks: a table cut off at the end of a page would lose
    // it.
    EXPECT_TRUE(paginas.join(' ').contains("SERVICO 150"));
    EXPECT_TRUE(paginas.last().contains("REFRIGERACAO POLAR")); // the closing block, once, at the end
}

} // namespace
