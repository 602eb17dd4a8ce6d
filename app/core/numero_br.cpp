/*
 * Reads numbers typed in Brazilian notation and writes them back as text. Typed text goes through
 * ler(), and the money, quantity and percentage readers add stricter rules and a hint on top.
 * Grouped and plain output share fixo(), which rounds before formatting. Line totals are computed
 * in integers so that halves of a cent round predictably.
 */
#include "numero_br.h"

#include <QRegularExpression>

#include <cmath>

namespace NumeroBr {

Leitura ler(const QString& texto)
{
    const QString t = texto.trimmed();
    if (t.isEmpty())
        return {};
    // With a comma: optional dot groups of three before it. Without one: a dot is the decimal point.
    static const QRegularExpression comVirgula(QStringLiteral(R"(^[+-]?(\d{1,3}(\.\d{3})+|\d+),\d+$)"));
    static const QRegularExpression semVirgula(QStringLiteral(R"(^[+-]?(\d+(\.\d*)?|\.\d+)$)"));
    QString normal;
    if (comVirgula.match(t).hasMatch()) {
        normal = t;
        // The dots must go before the comma becomes one: "1.234,5" turns into "1234,5" and then
        // "1234.5". The other order would delete the decimal point too.
        normal.remove(QLatin1Char('.'));
        normal.replace(QLatin1Char(','), QLatin1Char('.'));
    } else if (semVirgula.match(t).hasMatch()) {
        normal = t;
    } else {
        return {Leitura::Estado::Invalido, 0, {}};
    }
    bool ok = false;
    const double v = normal.toDouble(&ok);
    // A digit string too long for a double matches the pattern but is refused here.
    if (!ok || !std::isfinite(v))
        return {Leitura::Estado::Invalido, 0, {}};
    return {Leitura::Estado::Ok, v, {}};
}

namespace {

// "1.500" without a comma: a thousands dot to a Brazilian, a decimal point to a computer.
bool milharAmbiguo(const QString& t)
{
    static const QRegularExpression milharSemVirgula(QStringLiteral(R"(\.\d{3}$)"));
    return !t.contains(QLatin1Char(',')) && milharSemVirgula.match(t).hasMatch();
}

} // namespace

// Refuses three or more final decimals, so "10,999" and "1.500" both fail with a hint, while
// "1.500,00" gives 1500.
Leitura lerDinheiro(const QString& texto)
{
    const Leitura l = ler(texto);
    if (l.vazio())
        return l;
    const QString t = texto.trimmed();
    static const QRegularExpression decimais(QStringLiteral(R"([.,]\d{3,}$)"));
    if (milharAmbiguo(t) || decimais.match(t).hasMatch())
        return {Leitura::Estado::Invalido, 0, QStringLiteral("Use 1500 ou 1.500,00")};
    return l;
}

// Looser than money: "2,125" passes because the comma settles the meaning, but "1.500" is refused.
Leitura lerQuantidade(const QString& texto)
{
    const Leitura l = ler(texto);
    if (l.vazio())
        return l;
    if (milharAmbiguo(texto.trimmed()))
        return {Leitura::Estado::Invalido, 0, QStringLiteral("Use 1500 ou 1.500,5")};
    return l;
}

Leitura lerPercentual(const QString& texto)
{
    const Leitura l = lerQuantidade(texto);
    // A quantity's hint offers 1500, which no percentage field takes: both examples here lie from 0 to 100.
    if (!l.motivo.isEmpty())
        return {l.estado, l.valor, QStringLiteral("Use 1,5 ou 15")};
    return l;
}

QString erroQuantidade(const QString& texto)
{
    const Leitura l = lerQuantidade(texto);
    if (!l.motivo.isEmpty())
        return l.motivo;
    if (!l.ok())
        return QStringLiteral("Informe uma quantidade valida, como 1 ou 2,5.");
    if (l.valor <= 0)
        return QStringLiteral("A quantidade deve ser maior que zero.");
    return {};
}

// Empty text counts as zero, while a negative or unreadable amount gives nullopt.
std::optional<double> dinheiro(const QString& texto)
{
    const Leitura l = lerDinheiro(texto);
    if (l.vazio())
        return 0.0;
    if (!l.ok() || l.valor < 0)
        return std::nullopt;
    return l.valor;
}

QString erroDinheiro(const QString& texto, const QString& invalido)
{
    if (dinheiro(texto))
        return {};
    // Read again because dinheiro() drops the reason. "-5" reads well and has no hint, so it gets
    // the caller's message.
    const Leitura l = lerDinheiro(texto);
    return l.motivo.isEmpty() ? invalido : l.motivo;
}

Leitura ler(const QJsonValue& valor)
{
    if (valor.isNull() || valor.isUndefined())
        return {};
    if (valor.isDouble())
        return {Leitura::Estado::Ok, valor.toDouble(), {}};
    if (valor.isString())
        return ler(valor.toString());
    return {Leitura::Estado::Invalido, 0, {}};
}

double valor(const QJsonValue& v)
{
    return ler(v).ou(0);
}

namespace {

// "1234567" as "1.234.567"; a leading minus stays in front.
QString agrupado(QString inteiro)
{
    const int inicio = inteiro.startsWith(QLatin1Char('-')) ? 1 : 0;
    // Works from the right, so an inserted dot does not shift the positions still to come.
    // Stopping at inicio keeps "-123" from becoming "-.123".
    for (qsizetype i = inteiro.size() - 3; i > inicio; i -= 3)
        inteiro.insert(i, QLatin1Char('.'));
    return inteiro;
}

// Fixed decimals with a comma, the integer part grouped or not; never "-0,00".
QString fixo(double v, int casas, bool agrupar)
{
    const double escala = std::pow(10.0, casas);
    double r = std::round(v * escala) / escala;
    // Negative zero equals zero, so -0.004 at two decimals loses its sign here; infinities and NaN
    // are also written as zero.
    if (r == 0 || !std::isfinite(r))
        r = 0;
    const QString t = QString::number(r, 'f', casas);
    const qsizetype ponto = t.indexOf(QLatin1Char('.'));
    const QString inteiro = ponto < 0 ? t : t.left(ponto);
    const QString resto = ponto < 0 ? QString() : QLatin1Char(',') + t.mid(ponto + 1);
    return (agrupar ? agrupado(inteiro) : inteiro) + resto;
}

// Up to `casas` decimals, trailing zeros dropped.
QString semZeros(double v, int casas, bool agrupar)
{
    QString t = fixo(v, casas, agrupar);
    // The comma test protects whole numbers: with no decimals, "100" must keep its zeros.
    while (t.endsWith(QLatin1Char('0')) && t.contains(QLatin1Char(',')))
        t.chop(1);
    if (t.endsWith(QLatin1Char(',')))
        t.chop(1);
    return t;
}

} // namespace

QString decimais(double v, int casas)
{
    return fixo(v, casas, true);
}

QString decimaisSemGrupo(double v, int casas)
{
    return fixo(v, casas, false);
}

QString moeda(double v)
{
    return QStringLiteral("R$ ") + fixo(v, 2, true);
}

// Puts the minus before the symbol, where moeda() leaves it beside the digits, and uses a no-break
// space so the amount stays on one line.
QString moedaAgrupada(double v)
{
    const QString t = fixo(v, 2, true);
    if (t.startsWith(QLatin1Char('-')))
        return QStringLiteral("-R$") + QChar(0x00A0) + t.mid(1);
    return QStringLiteral("R$") + QChar(0x00A0) + t;
}

QString curto(double v)
{
    QString s = QString::number(v, 'g', 17);
    // Shortest form that reads back the same.
    for (int p = 1; p <= 17; ++p) {
        const QString c = QString::number(v, 'g', p);
        if (c.toDouble() == v) {
            s = c;
            break;
        }
    }
    // 1500 first reads back from "1.5e+03", which is rewritten as "1500.0".
    if (s.contains(QLatin1Char('e')))
        s = QString::number(v, 'f', 1);
    if (!s.contains(QLatin1Char('.')))
        s += QStringLiteral(".0");
    return s;
}

QString quantidade(double v)
{
    return semZeros(v, 3, true);
}

QString quantidadeCampo(double v)
{
    // Left ungrouped so that lerQuantidade() can read it back: it takes "1500" but refuses
    // "1.500".
    return semZeros(v, 4, false);
}

double arredondadoAoCentavo(double v)
{
    return std::round(v * 100.0) / 100.0;
}

// Rounds the quantity to thousandths and the price to cents, then multiplies integers. For 2.5 at
// 3.33, 2500 times 333 is 832500, and adding 500 before dividing by 1000 gives 833 cents, or 8.33.
double totalLinha(double quantidade, double unitario)
{
    const long long milesimos = std::llround(quantidade * 1000.0);
    const long long cents = std::llround(unitario * 100.0);
    const long long produto = milesimos * cents; // in 1/100000 of a real
    // Integer division cuts toward zero, so a negative product needs 500 subtracted to round its
    // halves away from zero as well.
    const long long arredondado = (produto >= 0 ? produto + 500 : produto - 500) / 1000;
    return static_cast<double>(arredondado) / 100.0;
}

} // namespace NumeroBr
