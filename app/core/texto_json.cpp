#include "texto_json.h"

#include "platform/clock.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QTimeZone>

QString textoDe(const QJsonValue& v)
{
    switch (v.type()) {
    case QJsonValue::String:
        return v.toString();
    case QJsonValue::Double: {
        const double d = v.toDouble();
        if (d == double(qint64(d)))
            return QString::number(qint64(d));
        return QString::number(d, 'g', 15);
    }
    case QJsonValue::Bool:
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    default:
        return {};
    }
}

QString textoDe(const QJsonObject& linha, const char* coluna)
{
    return textoDe(linha.value(QLatin1String(coluna)));
}

QString momentoLocal(const QJsonValue& v)
{
    QString iso = textoDe(v);
    // The database gives microseconds; the reader takes milliseconds.
    static const QRegularExpression fracao(QStringLiteral("(\\.\\d{3})\\d+"));
    iso.replace(fracao, QStringLiteral("\\1"));
    const QDateTime t = QDateTime::fromString(iso, Qt::ISODateWithMs);
    if (!t.isValid())
        return textoDe(v);
    return t.toTimeZone(Clock::now().timeZone()).toString(QStringLiteral("dd/MM/yyyy HH:mm"));
}
