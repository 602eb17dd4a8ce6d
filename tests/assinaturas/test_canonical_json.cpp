// The canonical JSON text that signature digests are taken over, and the digest of fixed inputs.
#include "core/canonical_json.h"
#include "core/documento_assinatura_service.h"
#include "core/documento_config_service.h"

#include <gtest/gtest.h>

using CanonicalJson::Value;

namespace {

// One row of the table below: `entrada` is parsed and written back, and the result must equal
// `esperado` byte for byte. `nome` also becomes the test's suffix, so it must be unique and hold
// only letters, digits and underscores.
struct Caso
{
    const char* nome;
    QByteArray entrada; // JSON as a backend would send it
    QByteArray esperado;
};

class TextoCanonico : public testing::TestWithParam<Caso>
{
};

TEST_P(TextoCanonico, WritesTheCanonicalForm)
{
    EXPECT_EQ(CanonicalJson::canonicalText(CanonicalJson::parse(GetParam().entrada)), GetParam().esperado);
}

// Numbers keep the kind they were read with: 10 stays `10`, while 150.00 is a double and becomes
// `150.0`. The exponent appears only at the extremes: 1e-6 is spelled out but 1.5e-7 is not, and
// 1e20 is written in full with `.0` while 1e21 becomes `1e+21`.
INSTANTIATE_TEST_SUITE_P(
    Casos, TextoCanonico,
    testing::Values(
        Caso{"OrdinalKeyOrder", R"({"id":1,"data":2,"_x":3,"Nome":4})", R"({"Nome":4,"_x":3,"data":2,"id":1})"},
        Caso{"KeyBeforeItsExtensions", R"({"abc":1,"a":2,"ab":3})", R"({"a":2,"ab":3,"abc":1})"},
        // UTF-16 order: a surrogate pair (U+1F600) sorts before U+FF21, unlike code point or UTF-8 order.
        Caso{"SupplementaryKeyBeforeFullwidthA", R"({"\uff21":1,"\ud83d\ude00":2})",
             "{\"\xF0\x9F\x98\x80\":2,\"\xEF\xBC\xA1\":1}"},
        Caso{"NestedMapsAndLists", R"({"b":[{"z":1,"a":2},[3,{"y":null,"x":true}]],"a":{"d":false,"c":"t"},"e":{}})",
             R"({"a":{"c":"t","d":false},"b":[{"a":2,"z":1},[3,{"x":true,"y":null}]],"e":{}})"},
        Caso{"Escapes", R"(["\"\\\b\t\n\f\r\u0001\u001f/\u00e7"])",
             "[\"\\\"\\\\\\b\\t\\n\\f\\r\\u0001\\u001f/\xC3\xA7\"]"},
        Caso{"Integers", "[10,-3,0]", "[10,-3,0]"},
        Caso{"DecimalsKeepTheirKind", "[10.50,150.00,0.5,0.0,-2.25]", "[10.5,150.0,0.5,0.0,-2.25]"},
        Caso{"SmallAndLargeDoubles", "[1e-6,1.5e-7,1e21,1e20,123456789.125]",
             "[0.000001,1.5e-7,1e+21,100000000000000000000.0,123456789.125]"}),
    [](const testing::TestParamInfo<Caso>& info) { return info.param.nome; });

TEST(CanonicalJson, TextsOutsideJsonAndDoublesMadeInCode)
{
    // A lone surrogate has no UTF-8 form, so the writer must fall back to a lowercase escape; a
    // proper pair, as in the table above, is written as plain UTF-8.
    const QString soltaBaixa(QChar(0xDC00));
    const QString soltaAlta = QStringLiteral("a") + QChar(0xD800);
    EXPECT_EQ(CanonicalJson::write(Value::fromText(soltaBaixa)), "\"\\udc00\"");
    EXPECT_EQ(CanonicalJson::write(Value::fromText(soltaAlta)), "\"a\\ud800\"");
    // This sum is not the double nearest to 0.3, so 17 significant digits are needed to read the
    // same number back.
    EXPECT_EQ(CanonicalJson::write(Value::fromDouble(0.1 + 0.2)), "0.30000000000000004");
    // The factory decides the text: the same ten gives `10` here and `10.0` from fromDouble, and
    // so two different digests.
    EXPECT_EQ(CanonicalJson::write(Value::fromInteger(10)), "10");
    EXPECT_EQ(CanonicalJson::write(Value::fromDouble(10)), "10.0");
    EXPECT_THROW(CanonicalJson::parse("{nao e json"), std::runtime_error);
}

TEST(CanonicalJson, DigestsOfFixedInputs)
{
    EXPECT_EQ(CanonicalJson::sha256Hex(CanonicalJson::canonicalText(CanonicalJson::parse(
                  R"({"personalizacao":{},"itens":{"servicos":[]},"documento":{"valor":150.00,"id":"a"}})"))),
              "20e364986a9200e65458c7648d5f45b1d5a31f4eeffac957e79d3c14f56aea43");
    EXPECT_EQ(
        CanonicalJson::sha256Hex(CanonicalJson::canonicalText(CanonicalJson::parse(
            "{\"id\":10,\"data\":\"2024-05-10\",\"_x\":[1,2.50,null,true],\"Nome\":\"\xC3\x87\xC3\xA3o \\\"x\\\"\"}"))),
        "bca0ce7d68df66866a57b0ecdbccdfb0a38f166ce8d1f66a921d41dd8c01dd47");
}

// What the signer accepted: bookkeeping and workflow columns, line ids and times and the settings row's own
// columns stay out; lines are ordered by their text whatever order they were read in.
TEST(CanonicalJson, OrderDigestLeavesBookkeepingOut)
{
    const auto& d = DocumentoAssinaturaService::descritor(QStringLiteral("ORDEM_SERVICO"));
    DocumentoAssinaturaService::Conteudo c;
    c.documento = CanonicalJson::parse(R"({"id":"d1","valor_final":150.00,"status":"CONCLUIDA","ativo":false,
        "estoque_baixado":true,"created_at":"2026-01-01T10:00:00","updated_at":"2026-01-02T10:00:00"})");
    // Without `id` and `created_at` the first line's text starts `{"descricao":"B"` and the
    // second's `{"descricao":"A"`, so the line read second is hashed first.
    c.linhas.push_back(CanonicalJson::parse(R"([{"id":"l2","descricao":"B","valor_total":2,"created_at":"x"},
        {"id":"l1","descricao":"A","valor_total":10.50,"created_at":"y"}])")
                           .items);
    c.linhas.push_back({});
    // The expected digest also covers these default settings, so changing a default changes it.
    c.personalizacao = DocumentoConfigService::defaults();
    c.personalizacao.insert(QStringLiteral("id"), QStringLiteral("cfg"));
    c.personalizacao.insert(QStringLiteral("updated_at"), QStringLiteral("2026-01-03T00:00:00"));
    EXPECT_EQ(DocumentoAssinaturaService::hashDe(d, c),
              "f5584175235387fd06f62501c16b76c03c67711b88f8b3184ac629d748ccec2e");

    // Any other type is a contract, in every step.
    EXPECT_EQ(DocumentoAssinaturaService::descritor(QStringLiteral("QUALQUER")).tabela, "contratos");
    EXPECT_EQ(DocumentoAssinaturaService::descritor(QStringLiteral("QUALQUER")).pasta, "contrato");
    EXPECT_EQ(DocumentoAssinaturaService::descritor(QStringLiteral("ORCAMENTO")).titulo, "Assinar orcamento");
}

// Quote items: `ordem` descending with nulls last; items sharing an `ordem` by their text.
TEST(CanonicalJson, QuoteItemsOrderedByOrdemThenText)
{
    const auto& d = DocumentoAssinaturaService::descritor(QStringLiteral("ORCAMENTO"));
    DocumentoAssinaturaService::Conteudo c;
    c.documento = CanonicalJson::parse(R"({"id":"o1"})");
    // Expected order: 2 first, then the two items with 1, where `{"d":"a"` sorts before `{"d":"z"`
    // although z was read earlier, then the null.
    c.linhas.push_back(
        CanonicalJson::parse(R"([{"ordem":null,"d":"n"},{"ordem":1,"d":"z"},{"ordem":2,"d":"b"},{"ordem":1,"d":"a"}])")
            .items);
    const Value v = DocumentoAssinaturaService::conteudoAssinado(d, c);
    // The lines are nested twice: `itens` of the signed content holds a map from list name to
    // list, and a quote's list is itself called `itens`.
    EXPECT_EQ(CanonicalJson::canonicalText(*v.find(QStringLiteral("itens"))),
              R"({"itens":[{"d":"b","ordem":2},{"d":"a","ordem":1},{"d":"z","ordem":1},{"d":"n","ordem":null}]})");
}

} // namespace
