// The company's header lines that the sale and service-order receipts print.
#include "core/documento_pdf.h"

#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

// Checks the text that printed documents take from loosely filled JSON records. Company objects go
// through the name and header-line helpers, single values through the formatting ones, and address
// objects through the joining ones; the footer test adds a second object whose switches choose the
// parts shown. A recurring rule is that a value with nothing to print is left out together with
// its label or separator, so no stray punctuation remains.
struct Caso
{
    const char* nome;
    QJsonObject empresa;
    QString separador;
    QString nomeEsperado;
    QStringList linhas;
};

TEST(DocumentoPdf, CompanyHeaderLines)
{
    // Mixes filled and unfilled values on purpose. The dash in telefone and the blanks in
    // telefone_empresa count as unfilled, so the phone line comes from celular; the empty bairro
    // drops out of the address, the tax number loses its outer blanks, and numero is a JSON number
    // instead of text.
    const QJsonObject completa{{"nome_fantasia", "POLAR"},
                               {"razao_social", "POLAR LTDA"},
                               {"cpf_cnpj", " 12.345.678/0001-90 "},
                               {"telefone", "-"},
                               {"telefone_empresa", "  "},
                               {"celular", "(11) 98888-7777"},
                               {"email", "contato@polar.com"},
                               {"logradouro", "RUA A"},
                               {"numero", 10},
                               {"bairro", ""},
                               {"cidade", "CAMPINAS"},
                               {"uf", "SP"}};
    // The first two rows share one company, so only the separator between the address parts may
    // differ. The name falls back from nome_fantasia to razao_social and then to the word Empresa,
    // and a company with nothing filled gives an empty list, not labels without values.
    const Caso casos[] = {
        {"order receipt",
         completa,
         " - ",
         "POLAR",
         {"CPF/CNPJ: 12.345.678/0001-90", "Telefone: (11) 98888-7777", "E-mail: contato@polar.com",
          "Endereco: RUA A - 10 - CAMPINAS - SP"}},
        {"sale receipt",
         completa,
         ", ",
         "POLAR",
         {"CPF/CNPJ: 12.345.678/0001-90", "Telefone: (11) 98888-7777", "E-mail: contato@polar.com",
          "Endereco: RUA A, 10, CAMPINAS, SP"}},
        {"legal name only", {{"nome_fantasia", QJsonValue()}, {"razao_social", "POLAR LTDA"}}, ", ", "POLAR LTDA", {}},
        {"nothing filled", {{"whatsapp", " "}, {"uf", "-"}}, " - ", "Empresa", {}},
        {"phone from a later column", {{"fone", "3333-4444"}}, " - ", "Empresa", {"Telefone: 3333-4444"}},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        EXPECT_EQ(DocumentoPdf::nomeEmpresa(c.empresa), c.nomeEsperado);
        EXPECT_EQ(DocumentoPdf::dadosEmpresa(c.empresa, c.separador), c.linhas);
    }
}

TEST(DocumentoPdf, ValuesAsPrinted)
{
    // A single value always prints something: null and blank text become a dash, unlike in the
    // joined lines, where they vanish.
    EXPECT_EQ(DocumentoPdf::textoPdf(QJsonValue()), "-");
    EXPECT_EQ(DocumentoPdf::textoPdf(QStringLiteral("  ")), "-");
    EXPECT_EQ(DocumentoPdf::textoPdf(QStringLiteral(" MARIA ")), "MARIA");
    EXPECT_EQ(DocumentoPdf::textoPdf(12.5), "12.5");
    // Whole numbers lose their decimals, while others get two and a decimal comma: 2.5 prints as
    // 2,50. textoPdf above keeps the point, as in 12.5.
    EXPECT_EQ(DocumentoPdf::numeroPdf(2.0), "2");
    EXPECT_EQ(DocumentoPdf::numeroPdf(2.5), "2,50");
    EXPECT_TRUE(DocumentoPdf::ligado(true));
    // The text "true" does not count as on, and neither does null; a setting stored as text
    // therefore leaves its part switched off.
    EXPECT_FALSE(DocumentoPdf::ligado(QStringLiteral("true")));
    EXPECT_FALSE(DocumentoPdf::ligado(QJsonValue()));
}

TEST(DocumentoPdf, JoinedValuesAddressAndContact)
{
    // Null and empty entries are dropped before joining, so the four values give one comma and not
    // three.
    EXPECT_EQ(DocumentoPdf::juntar({QJsonValue(" a "), QJsonValue(), QJsonValue(""), QJsonValue(3)}), "a, 3");
    const QJsonObject endereco{
        {"logradouro", "RUA A"}, {"numero", 10},    {"bairro", "CENTRO"},    {"cidade", "SAO PAULO"}, {"uf", "SP"},
        {"cep", "01000-000"},    {"telefone", " "}, {"email", "a@polar.com"}};
    // The state follows the city after a dash, while the other parts are joined by commas. With no
    // city the state stands alone, without a leading dash, as the next check shows.
    EXPECT_EQ(DocumentoPdf::enderecoCompleto(endereco), "RUA A, 10, CENTRO, SAO PAULO - SP, 01000-000");
    EXPECT_EQ(DocumentoPdf::enderecoCompleto({{"uf", "SP"}}), "SP");
    EXPECT_EQ(DocumentoPdf::enderecoCompleto({}), "");
    // The phone holds only a blank, so the contact falls through to the e-mail.
    EXPECT_EQ(DocumentoPdf::contato(endereco), "a@polar.com");
}

// One footer case: empresa supplies the values, configuracao the switches, and linha is the whole
// line, empty when no part is left.
struct CasoRodape
{
    const char* nome;
    QJsonObject empresa;
    QJsonObject configuracao;
    QString linha;
};

TEST(DocumentoPdf, FooterLine)
{
    // The district is filled so that its absence from the expected footer means something;
    // enderecoCompleto does print it.
    const QJsonObject polar{{"email", "contato@polar.com.br"},
                            {"telefone", "(11) 3333-4444"},
                            {"logradouro", "RUA A"},
                            {"numero", "10"},
                            {"bairro", "CENTRO"},
                            {"cidade", "SAO PAULO"},
                            {"uf", "SP"}};
    const QJsonObject tudo{
        {"exibir_endereco_rodape", true}, {"exibir_telefone_rodape", true}, {"exibir_email_rodape", true}};
    // The parts keep the order address, phone, e-mail, whatever the order of the keys. A part
    // needs both its switch and a value: with everything on but only a blank e-mail, the line is
    // empty, without any bar.
    const CasoRodape casos[] = {
        {"everything switched on", polar, tudo, "RUA A, 10, SAO PAULO, SP  |  (11) 3333-4444  |  contato@polar.com.br"},
        // Only the boolean true switches a part on.
        {"phone off, address as text",
         polar,
         {{"exibir_endereco_rodape", "true"}, {"exibir_telefone_rodape", false}, {"exibir_email_rodape", true}},
         "contato@polar.com.br"},
        {"only blanks", {{"email", " "}}, tudo, ""},
        {"district and postcode never show",
         {{"logradouro", "RUA"}, {"bairro", "B"}, {"cep", "1"}},
         {{"exibir_endereco_rodape", true}, {"exibir_telefone_rodape", "true"}},
         "RUA"},
        // Stray blanks of a typed address or phone do not reach the page.
        {"blanks around each part",
         {{"logradouro", " RUA A "}, {"numero", 10}, {"uf", " SP"}, {"telefone", " (11) 3333-4444 "}},
         tudo,
         "RUA A, 10, SP  |  (11) 3333-4444"},
    };
    for (const CasoRodape& c : casos) {
        SCOPED_TRACE(c.nome);
        EXPECT_EQ(DocumentoPdf::rodape(c.empresa, c.configuracao), c.linha);
    }
}

} // namespace
