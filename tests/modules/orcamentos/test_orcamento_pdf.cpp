// The quote document as a pure layout, read back from the PDF: five or three columns, the quote's own texts,
// "A combinar", the footer, and the signature line or the valid signature.
#include "docs_test_support.h"
#include "test_images.h"

#include "core/documento_config_service.h"
#include "orcamentos/core/orcamento_pdf.h"
#include "platform/clock.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QScopeGuard>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

// Parses a literal into an object. Invalid JSON gives an empty object, which would show in the
// tests as missing texts and not as a parse error.
QJsonObject obj(const char* json)
{
    return QJsonDocument::fromJson(json).object();
}

// Keeps a copy of the PDF for looking at, only when VANTIRO_SCREENSHOT_DIR is set. It lays the
// document out on its own, so it takes no part in the checks, and a file that can't be opened
// doesn't fail the test.
void guardar(const OrcamentoPdfEntrada& e, const QString& nome)
{
    const QString dir = qEnvironmentVariable("VANTIRO_SCREENSHOT_DIR");
    if (dir.isEmpty())
        return;
    QDir().mkpath(dir);
    QFile f(QDir(dir).filePath(nome + QStringLiteral(".pdf")));
    if (f.open(QIODevice::WriteOnly))
        f.write(OrcamentoPdf::montar(e).bytes);
}

// Joins the pages and turns each run of white space into one space, so a phrase that the layout
// broke over two lines is still found whole.
QString texto(const OrcamentoPdfEntrada& e)
{
    return dt::pdfPagesText(OrcamentoPdf::montar(e).bytes).join(QLatin1Char(' ')).simplified();
}

// The common quote that each test adjusts. Its sums agree: 1200 for the service plus 2.5 x 13.8 =
// 34.5 for the cable make the subtotal 1234.5, and the discount of 34.50 leaves 1200. The discount
// is text while the other amounts are numbers, so both kinds go through the layout.
OrcamentoPdfEntrada entrada()
{
    OrcamentoPdfEntrada e;
    e.orcamento = obj(R"({"id":"o1","numero":57,"cliente_id":"c1","titulo":"Instalacao de alarme",
        "descricao":"Visita tecnica inclusa","validade_ate":"2027-01-31","introducao_orcamento":"Prezado cliente, segue a proposta.",
        "condicoes_comerciais":"Pagamento em 30 dias.","texto_garantia":"Garantia de 90 dias.",
        "subtotal":1234.5,"desconto_valor":"34.50","valor_total":1200})");
    e.empresa = obj(R"({"nome_fantasia":null,"razao_social":"POLAR LTDA","cpf_cnpj":"12.345.678/0001-90",
        "email":"contato@polar.com.br","telefone":"(11) 3333-4444","logradouro":"RUA A","numero":"10",
        "bairro":"CENTRO","cidade":"SAO PAULO","uf":"SP","cep":"01000-000"})");
    e.cliente = obj(R"({"nome":"MARIA DA SILVA","cpf_cnpj":"123.456.789-00","telefone":"(11) 9999-0000",
        "logradouro":"RUA B","numero":"5","cidade":"SANTOS","uf":"SP","complemento":"AP 3"})");
    e.linhas = QJsonDocument::fromJson(R"([
        {"tipo":"SERVICO","descricao":"INSTALACAO","quantidade":1,"valor_unitario":1200,"valor_total":1200},
        {"tipo":"PRODUTO","descricao":"CABO PP","quantidade":2.5,"valor_unitario":13.8,"valor_total":34.5}])")
                   .array();
    // With no payment method chosen, the text comes out as "A combinar", which the first test
    // looks for.
    e.formaPagamento = OrcamentoPdf::formaPagamento(QJsonValue(), {});
    e.configuracao = DocumentoConfigService::defaults();
    return e;
}

TEST(OrcamentoPdf, FiveColumnsTheQuotesOwnTextsAndTheSignatureLine)
{
    OrcamentoPdfEntrada e = entrada();
    // The three footer switches are set explicitly, so the expected footer doesn't depend on the
    // defaults.
    e.configuracao.insert("exibir_endereco_rodape", true);
    e.configuracao.insert("exibir_telefone_rodape", true);
    e.configuracao.insert("exibir_email_rodape", false);
    guardar(e, QStringLiteral("orcamento_cinco_colunas"));
    const QString t = texto(e);
    // Amounts are printed with a no-break space after "R$". simplified() counts that character as
    // white space, so the expected texts go through it as well before they are compared.
    const QString nbsp(QChar(0x00A0));
    for (const QString& esperado : {QStringLiteral("POLAR LTDA"),
                                    QStringLiteral("CNPJ/CPF: 12.345.678/0001-90"),
                                    QStringLiteral("RUA A, 10, CENTRO, SAO PAULO - SP, 01000-000"),
                                    e.configuracao.value("titulo_orcamento").toString() + QStringLiteral(" Nº 57"),
                                    QStringLiteral("Prezado cliente, segue a proposta."),
                                    QStringLiteral("DADOS DO CLIENTE"),
                                    QStringLiteral("Endereço: RUA B, 5, SANTOS - SP, AP 3"),
                                    QStringLiteral("Título: Instalacao de alarme"),
                                    QStringLiteral("Válido até: 31/01/2027"),
                                    QStringLiteral("Forma de pagamento: A combinar"),
                                    QStringLiteral("Tipo Descricao Qtd. Unitario Total"),
                                    QStringLiteral("CABO PP 2,5"),
                                    QStringLiteral("Subtotal: R$") + nbsp + QStringLiteral("1.234,50"),
                                    QStringLiteral("Desconto: R$") + nbsp + QStringLiteral("34,50"),
                                    QStringLiteral("TOTAL: R$") + nbsp + QStringLiteral("1.200,00"),
                                    QStringLiteral("Pagamento em 30 dias."),
                                    QStringLiteral("Garantia de 90 dias."),
                                    QStringLiteral("Assinatura do cliente"),
                                    QStringLiteral("MARIA DA SILVA | 123.456.789-00"),
                                    QStringLiteral("RUA A, 10, SAO PAULO, SP | (11) 3333-4444")})
        EXPECT_TRUE(t.contains(esperado.simplified())) << esperado.toStdString() << "\n" << t.toStdString();
    EXPECT_FALSE(t.contains("contato@polar.com.br | ")); // the e-mail's footer switch is off
    // The trade name is null in the common quote, so the legal name takes its place and is also
    // printed as itself.
    EXPECT_EQ(t.count("POLAR LTDA"), 2);                 // no trade name: the legal name twice
}

TEST(OrcamentoPdf, ThreeColumnsWithoutUnitValuesAndTheValidSignature)
{
    OrcamentoPdfEntrada e = entrada();
    // This switch on the quote removes the unit and total columns as well as the subtotal and
    // discount lines. Only the final total stays.
    e.orcamento.insert("exibir_valores_unitarios", false);
    e.configuracao.insert("exibir_endereco_rodape", false);
    e.configuracao.insert("exibir_telefone_rodape", false);
    e.configuracao.insert("exibir_email_rodape", false);
    // The chosen id "f1" is second in the list, so taking the first entry instead of looking the
    // id up would print BOLETO.
    e.formaPagamento = OrcamentoPdf::formaPagamento(
        "f1", QJsonDocument::fromJson(R"([{"id":"f2","nome":"BOLETO"},{"id":"f1","nome":"PIX"}])").array());
    e.logo = vt::png(300, 120, Qt::darkBlue);
    e.configuracao.insert("exibir_logo", true);
    // The instant is printed on the company's clock (São Paulo's), not as stored nor on the computer's (Tokyo's).
    Clock::setForTests([] { return QDateTime(QDate(2026, 12, 15), QTime(12, 0), QTimeZone("Asia/Tokyo")); });
    // The clock is shared by the whole process. The guard puts it back even if the layout throws,
    // so later tests don't run on Tokyo's time.
    const auto relogio = qScopeGuard([] { Clock::setForTests({}); });
    e.assinatura =
        DocumentoAssinatura{obj(R"({"nome_assinante":"MARIA","assinado_em":"2026-12-15T10:00:00.123456+00:00"})"),
                            vt::png(120, 40, Qt::white, true)};
    guardar(e, QStringLiteral("orcamento_tres_colunas_assinado"));
    const QString t = texto(e);
    EXPECT_TRUE(t.contains("Tipo Descricao Qtd.")) << t.toStdString();
    EXPECT_FALSE(t.contains("Unitario"));
    EXPECT_FALSE(t.contains("Subtotal:"));
    EXPECT_FALSE(t.contains("Desconto:"));
    EXPECT_TRUE(t.contains("TOTAL:"));
    EXPECT_TRUE(t.contains("Forma de pagamento: PIX"));
    // 10:00 UTC is 07:00 in São Paulo, three hours behind. It would read 10:00 if printed as
    // stored and 19:00 on Tokyo's clock.
    EXPECT_TRUE(t.contains("Assinado por MARIA em 15/12/2026 07:00")) << t.toStdString();
    EXPECT_TRUE(t.contains(e.configuracao.value("texto_aceite").toString().simplified()));
    // A valid signature takes the place of the blank line, so the two never appear together.
    EXPECT_FALSE(t.contains("Assinatura do cliente"));
}

// A colour that can't be read stops the layout with an exception; no document is made with a
// substitute colour.
TEST(OrcamentoPdf, ValuesAndColoursThatCannotBeRead)
{
    OrcamentoPdfEntrada e = entrada();
    e.configuracao.insert("cor_primaria", "azul");
    EXPECT_THROW(OrcamentoPdf::montar(e), std::runtime_error);
}

} // namespace
