// Money as typed in every money field, and a document line's total as the database stores it.
#include "quantidades_digitadas.h"

#include "core/numero_br.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <optional>

namespace {

TEST(NumeroBrDinheiro, AmbiguousThousandsAndFractionsOfACentAreRefusedUnderTheField)
{
    const QString ambiguo = QStringLiteral("Use 1500 ou 1.500,00");
    struct Caso
    {
        const char* texto;
        std::optional<double> valor; // what the field stores; none when refused
        const char* motivo;          // under the field
    };
    const Caso casos[] = {
        {"1.500", std::nullopt, "Use 1500 ou 1.500,00"},
        {"12.345", std::nullopt, "Use 1500 ou 1.500,00"},
        {"1.234.567", std::nullopt, "Use 1500 ou 1.500,00"},
        {"0,125", std::nullopt, "Use 1500 ou 1.500,00"},
        {"0.125", std::nullopt, "Use 1500 ou 1.500,00"},
        {"1.500,001", std::nullopt, "Use 1500 ou 1.500,00"},
        {"1.500,00", 1500.0, ""},
        {"1500", 1500.0, ""},
        {"1234,5", 1234.5, ""},
        {"1.234,56", 1234.56, ""},
        {"19.99", 19.99, ""}, // stored and pre-filled values come with a point
        {"150.5", 150.5, ""},
        {"0,1", 0.1, ""},
        {"", 0.0, ""},
        {"abc", std::nullopt, ""},
        {"-5", std::nullopt, ""},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.texto);
        const QString t = QString::fromUtf8(c.texto);
        EXPECT_EQ(NumeroBr::dinheiro(t), c.valor);
        EXPECT_EQ(NumeroBr::lerDinheiro(t).motivo, QString::fromUtf8(c.motivo));
        EXPECT_EQ(NumeroBr::erroDinheiro(t, QStringLiteral("X")),
                  c.valor ? QString() : (*c.motivo ? ambiguo : QStringLiteral("X")));
    }
    // The plain reader, for stored values, keeps the point as the decimal point.
    EXPECT_DOUBLE_EQ(NumeroBr::ler(QStringLiteral("1.500")).valor, 1.5);
}

// Quantity fields refuse "1.500" as money fields do, with a quantity's hint; the rest reads as typed, up to the
// thousandth the lines keep.
TEST(NumeroBrDinheiro, QuantitiesRefuseAmbiguousThousandsAsMoneyDoes)
{
    for (const vt::QuantidadeDigitada& c : vt::quantidadesDigitadas()) {
        SCOPED_TRACE(c.texto);
        const NumeroBr::Leitura l = NumeroBr::lerQuantidade(c.digitado());
        EXPECT_EQ(l.ok(), c.valor.has_value());
        if (c.valor) {
            EXPECT_DOUBLE_EQ(l.valor, *c.valor);
        }
        EXPECT_EQ(l.motivo, QString::fromUtf8(c.motivo));
        EXPECT_EQ(NumeroBr::erroQuantidade(c.digitado()),
                  c.valor ? QString()
                          : (*c.motivo ? QString::fromUtf8(c.motivo)
                                       : QStringLiteral("Informe uma quantidade valida, como 1 ou 2,5.")));
    }
    EXPECT_EQ(NumeroBr::erroQuantidade(QStringLiteral("0")), "A quantidade deve ser maior que zero.");
    EXPECT_TRUE(NumeroBr::lerQuantidade(QStringLiteral(" ")).vazio());
}

// A percentage (a discount, a card fee) keeps decimals as a quantity does, and "1.500" is refused as in every other
// number field, with a hint whose examples the field takes: each reads, from 0 to 100.
TEST(NumeroBrDinheiro, PercentagesReadAsQuantitiesDoWithAHintAPercentageTakes)
{
    static const QRegularExpression exemplos(QStringLiteral("^Use (\\S+) ou (\\S+)$"));
    for (const vt::QuantidadeDigitada& c : vt::percentuaisDigitados()) {
        SCOPED_TRACE(c.texto);
        const NumeroBr::Leitura l = NumeroBr::lerPercentual(c.digitado());
        EXPECT_EQ(l.ok(), c.valor.has_value());
        EXPECT_DOUBLE_EQ(l.valor, c.valor.value_or(0));
        EXPECT_EQ(l.motivo, QString::fromUtf8(c.motivo));
        if (l.motivo.isEmpty())
            continue;
        const QRegularExpressionMatch m = exemplos.match(l.motivo);
        ASSERT_TRUE(m.hasMatch()) << l.motivo.toStdString();
        for (int i = 1; i <= 2; ++i) {
            const NumeroBr::Leitura exemplo = NumeroBr::lerPercentual(m.captured(i));
            EXPECT_TRUE(exemplo.ok() && exemplo.valor >= 0 && exemplo.valor <= 100) << m.captured(i).toStdString();
        }
    }
    // Beyond the typed forms, the quantities' rule holds: what a quantity reads, a percentage reads.
    for (const vt::QuantidadeDigitada& c : vt::quantidadesDigitadas()) {
        SCOPED_TRACE(c.texto);
        EXPECT_EQ(NumeroBr::lerPercentual(c.digitado()).ok(), c.valor.has_value());
        EXPECT_DOUBLE_EQ(NumeroBr::lerPercentual(c.digitado()).valor, c.valor.value_or(0));
    }
    EXPECT_TRUE(NumeroBr::lerPercentual(QString()).vazio());
}

TEST(NumeroBrDinheiro, ALinesTotalIsTheDatabasesRoundingOfQuantityTimesUnitPrice)
{
    struct Caso
    {
        double quantidade, unitario, total;
    };
    const Caso casos[] = {
        {2.5, 3.33, 8.33}, // 8.325: a half cent rounds up, as the database rounds
        {100, 0.13, 13.0}, {0.333, 10, 3.33},
        {1.005, 1, 1.01}, // 1.00499999... as a double, 1.005 to the database
        {3, 19.99, 59.97}, {1234.567, 0.01, 12.35},
        {2, 0, 0},
    };
    for (const Caso& c : casos)
        EXPECT_DOUBLE_EQ(NumeroBr::totalLinha(c.quantidade, c.unitario), c.total)
            << c.quantidade << " x " << c.unitario;
}

// Every number a person reads or edits: a decimal comma, thousands grouped by a dot, and what a field shows reads
// back as the same value.
TEST(NumeroBrDinheiro, NumbersAreShownWithACommaAndGroupedThousands)
{
    const QString nbsp(QChar(0x00A0));
    struct Caso
    {
        double valor;
        const char *moeda, *decimais2, *quantidade, *quantidadeCampo;
    };
    const Caso casos[] = {
        {2144, "R$ 2.144,00", "2.144,00", "2.144", "2144"},
        {2.5, "R$ 2,50", "2,50", "2,5", "2,5"},
        {97.5, "R$ 97,50", "97,50", "97,5", "97,5"},
        {0, "R$ 0,00", "0,00", "0", "0"},
        {-0.00001, "R$ 0,00", "0,00", "0", "0"},
        {1234567.891, "R$ 1.234.567,89", "1.234.567,89", "1.234.567,891", "1234567,891"},
        {-1234.5, "R$ -1.234,50", "-1.234,50", "-1.234,5", "-1234,5"},
        // A negative with three digits before a group: the minus never takes a dot ("-.123,45").
        {-123.45, "R$ -123,45", "-123,45", "-123,45", "-123,45"},
        {-123456.7, "R$ -123.456,70", "-123.456,70", "-123.456,7", "-123456,7"},
        {0.125, "R$ 0,13", "0,13", "0,125", "0,125"},
        {999.999, "R$ 1.000,00", "1.000,00", "999,999", "999,999"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.valor);
        EXPECT_EQ(NumeroBr::moeda(c.valor), QString::fromUtf8(c.moeda));
        EXPECT_EQ(NumeroBr::moedaAgrupada(c.valor).replace(nbsp, QStringLiteral(" ")),
                  QString::fromUtf8(c.moeda).replace(QStringLiteral("R$ -"), QStringLiteral("-R$ ")));
        EXPECT_EQ(NumeroBr::decimais(c.valor, 2), QString::fromUtf8(c.decimais2));
        // A spreadsheet's cell: the same without the thousands dot.
        EXPECT_EQ(NumeroBr::decimaisSemGrupo(c.valor, 2), QString::fromUtf8(c.decimais2).remove(QLatin1Char('.')));
        EXPECT_EQ(NumeroBr::quantidade(c.valor), QString::fromUtf8(c.quantidade));
        EXPECT_EQ(NumeroBr::quantidadeCampo(c.valor), QString::fromUtf8(c.quantidadeCampo));
        // A field pre-filled with these reads back as the value it shows.
        EXPECT_DOUBLE_EQ(NumeroBr::lerDinheiro(NumeroBr::decimais(c.valor, 2)).valor,
                         NumeroBr::arredondadoAoCentavo(c.valor == 0 ? 0 : c.valor) + 0.0);
        EXPECT_NEAR(NumeroBr::ler(NumeroBr::quantidadeCampo(c.valor)).valor, c.valor, 0.0005);
    }
    EXPECT_EQ(NumeroBr::decimais(12.345, 1), QStringLiteral("12,3"));
    EXPECT_EQ(NumeroBr::decimais(-0.04, 1), QStringLiteral("0,0"));
}

// Rounded to the nearest cent, a half cent away from zero, whatever the double's last bits.
TEST(NumeroBrDinheiro, CentsAreTheNearestCent)
{
    struct Caso
    {
        double valor, centavos;
    };
    const Caso casos[] = {
        {0.29, 0.29}, // 28.999999... cents as a double
        {0.125, 0.13}, {10.006, 10.01}, {-0.006, -0.01}, {19.994, 19.99}, {0.1 + 0.2, 0.3},
    };
    for (const Caso& c : casos)
        EXPECT_DOUBLE_EQ(NumeroBr::arredondadoAoCentavo(c.valor), c.centavos) << c.valor;
}

} // namespace
