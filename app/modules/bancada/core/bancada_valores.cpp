/*
 * Converts bench order values between typed text, JSON and display text. A typed amount goes
 * through parseValor, whose result carries a state, so the caller can refuse it before json()
 * makes a column value of it; valorCampo and formatarData go the other way, from the stored value
 * to text.
 */
#include "bancada_valores.h"

#include "core/data_br.h"
#include "core/fuso_empresa.h"
#include "core/numero_br.h"
#include "core/texto_json.h"
#include "platform/clock.h"

#include <QDateTime>
#include <QRegularExpression>

#include <cmath>

namespace BancadaValores {

namespace {

// numeric(14, 2) holds less than a trillion.
constexpr double kMaximo = 999999999999.99;

} // namespace

QJsonValue Valor::json() const
{
    // A refused amount gives null as well, so invalido() has to be checked before this result is
    // written.
    if (estado != Estado::Ok)
        return QJsonValue(QJsonValue::Null);
    return NumeroBr::arredondadoAoCentavo(valor);
}

Valor parseValor(const QString& texto)
{
    const NumeroBr::Leitura l = NumeroBr::lerDinheiro(texto);
    if (l.vazio())
        return {};
    if (l.invalido())
        return {Valor::Estado::Invalido, 0,
                l.motivo.isEmpty() ? QStringLiteral("Valor inválido. Use o formato 1.234,56.") : l.motivo};
    if (l.valor < 0)
        return {Valor::Estado::Invalido, 0, QStringLiteral("O valor não pode ser negativo.")};
    if (l.valor > kMaximo)
        return {Valor::Estado::Invalido, 0, QStringLiteral("Valor muito alto.")};
    return {Valor::Estado::Ok, l.valor, {}};
}

QString valorCampo(const QJsonValue& valor)
{
    const NumeroBr::Leitura l = NumeroBr::ler(valor);
    return l.ok() ? NumeroBr::decimais(l.valor, 2) : QString();
}

QString formatarData(const QJsonValue& valor)
{
    if (!valor.isString())
        return QStringLiteral("-");
    QString t = valor.toString().trimmed();
    // The database writes microseconds; Qt reads at most milliseconds.
    static const QRegularExpression fracao(QStringLiteral(R"((\.\d{3})\d+)"));
    // "17:03:22.123456+00:00" becomes "17:03:22.123+00:00": only the digits past the third go, the
    // zone stays.
    t.replace(fracao, QStringLiteral("\\1"));
    t.replace(QLatin1Char(' '), QLatin1Char('T'));
    QDateTime dt = QDateTime::fromString(t, Qt::ISODateWithMs);
    if (!dt.isValid()) {
        const QDate d = QDate::fromString(t, Qt::ISODate);
        if (!d.isValid())
            return QStringLiteral("-");
        dt = d.startOfDay();
    }
    // The day is taken after the move to the company's zone: 01:00 UTC on the 11th is still the
    // 10th three hours behind.
    return DataBr::texto(FusoEmpresa::naEmpresa(dt).date());
}

QString agora()
{
    return Clock::nowUtc().toString(Qt::ISODateWithMs);
}

} // namespace BancadaValores
