/*
 * Reads dates from stored or typed text and writes them back for people or for the backend. ler
 * tries the typed forms and falls back on lerIso, which leaves values with a time to lerMomento;
 * lerComTransporte is a separate, lenient path for old stored rows. Failure is an empty optional
 * throughout, and the display functions turn it into a replacement text.
 */
#include "data_br.h"

#include "core/texto_json.h"

#include <QRegularExpression>

namespace DataBr {

namespace {

// QDate refuses days that do not exist, so 31/02 ends as no date instead of moving on.
std::optional<QDate> valida(int ano, int mes, int dia)
{
    const QDate d(ano, mes, dia);
    return d.isValid() ? std::optional<QDate>(d) : std::nullopt;
}

} // namespace

std::optional<QDateTime> lerMomento(const QString& texto)
{
    QString s = texto.trimmed();
    // Ten characters are a date alone; this also guarantees that index 10, the separator, exists.
    if (s.size() <= 10)
        return std::nullopt;
    // The backend writes "2024-03-05 10:00:00.123456+00": a blank, microseconds and a two-digit offset.
    if (s.at(10) == u' ')
        s[10] = u'T';
    static const QRegularExpression fracao(QStringLiteral("(\\.\\d{3})\\d+"));
    // Digits past the milliseconds are cut, not rounded: ".123456" becomes ".123".
    s.replace(fracao, QStringLiteral("\\1"));
    static const QRegularExpression zonaCurta(QStringLiteral("([+-]\\d{2})$"));
    // "+00" becomes "+00:00". A date and time with seconds takes 19 characters, so a zone can only
    // follow beyond that.
    if (s.indexOf(u'T') > 0 && s.size() > 19)
        s.replace(zonaCurta, QStringLiteral("\\1:00"));
    QDateTime m = QDateTime::fromString(s, Qt::ISODateWithMs);
    if (!m.isValid())
        m = QDateTime::fromString(s, Qt::ISODate);
    return m.isValid() ? std::optional<QDateTime>(m) : std::nullopt;
}

std::optional<QDate> lerIso(const QString& texto)
{
    const QString s = texto.trimmed();
    static const QRegularExpression dia(QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2})$"));
    if (s.size() == 10) {
        const auto m = dia.match(s);
        return m.hasMatch() ? valida(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt())
                            : std::nullopt;
    }
    if (s.size() < 10 || !dia.match(s.left(10)).hasMatch())
        return std::nullopt;
    const auto m = lerMomento(s);
    if (!m)
        return std::nullopt;
    // Without a zone the written day stands. With one, the day is taken in UTC:
    // "2024-03-05T23:00:00-03:00" is 02:00 UTC on the next day and gives 6 March.
    return m->timeSpec() == Qt::LocalTime ? m->date() : m->toUTC().date();
}

std::optional<QDate> ler(const QString& texto)
{
    const QString s = texto.trimmed();
    if (s.isEmpty())
        return std::nullopt;
    static const QRegularExpression barras(QStringLiteral("^(\\d{1,2})/(\\d{1,2})/(\\d{4})$"));
    if (const auto m = barras.match(s); m.hasMatch())
        return valida(m.captured(3).toInt(), m.captured(2).toInt(), m.captured(1).toInt());
    static const QRegularExpression digitos(QStringLiteral("^(\\d{2})(\\d{2})(\\d{4})$"));
    if (const auto m = digitos.match(s); m.hasMatch())
        return valida(m.captured(3).toInt(), m.captured(2).toInt(), m.captured(1).toInt());
    return lerIso(s);
}

std::optional<QDate> ler(const QJsonValue& valor)
{
    return ler(textoDe(valor));
}

std::optional<QDate> lerComTransporte(const QString& texto)
{
    const QString s = texto.trimmed();
    if (s.isEmpty())
        return std::nullopt;
    // Stored ISO values are tried first; what fails there still has to split into three parts at
    // the slashes.
    if (auto d = lerIso(s))
        return d;
    const QStringList partes = s.split(u'/');
    if (partes.size() != 3)
        return std::nullopt;
    bool okD = false, okM = false, okA = false;
    const int dia = partes[0].trimmed().toInt(&okD);
    const int mes = partes[1].trimmed().toInt(&okM);
    const int ano = partes[2].trimmed().toInt(&okA);
    if (!okD || !okM || !okA)
        return std::nullopt;
    // Months are counted from year zero so that a month outside 1 to 12 moves the year: 15/13/2023
    // gives 24288, which is January 2024. The corrections below round down for negative counts,
    // where C++ division rounds toward zero.
    const int meses = ano * 12 + (mes - 1);
    const int anoBase = meses / 12 - (meses < 0 && meses % 12 ? 1 : 0);
    const QDate base(anoBase, ((meses % 12) + 12) % 12 + 1, 1);
    if (!base.isValid())
        return std::nullopt;
    // Days are added to the first of the month, which carries any excess: 31/02/2024 is 1 February
    // plus 30 days, 2 March. Day 0 is the last day of the month before.
    const QDate d = base.addDays(dia - 1);
    return d.isValid() ? std::optional<QDate>(d) : std::nullopt;
}

std::optional<QDate> lerComTransporte(const QJsonValue& valor)
{
    return lerComTransporte(textoDe(valor));
}

QString texto(const QDate& data)
{
    return QStringLiteral("%1/%2/%3")
        .arg(data.day(), 2, 10, QLatin1Char('0'))
        .arg(data.month(), 2, 10, QLatin1Char('0'))
        .arg(data.year(), 4, 10, QLatin1Char('0'));
}

QString texto(const std::optional<QDate>& data, const QString& semData)
{
    return data && data->isValid() ? texto(*data) : semData;
}

// Shows the date and time in the zone the value already has; a caller wanting local time must
// convert first.
QString textoHora(const QDateTime& momento)
{
    return texto(momento.date()) + u' ' + momento.time().toString(QStringLiteral("HH:mm"));
}

// Reads through lerIso only, so a stored "15/01/2027" yields the replacement text.
QString deIso(const QJsonValue& valor, const QString& semData)
{
    return texto(lerIso(textoDe(valor)), semData);
}

QString iso(const QDate& data)
{
    return QStringLiteral("%1-%2-%3")
        .arg(data.year(), 4, 10, QLatin1Char('0'))
        .arg(data.month(), 2, 10, QLatin1Char('0'))
        .arg(data.day(), 2, 10, QLatin1Char('0'));
}

// "5/1/2027" and "05012027" both come back as "05/01/2027".
QString normalizar(const QString& digitado)
{
    const auto d = ler(digitado);
    return d ? texto(*d) : digitado;
}

} // namespace DataBr
