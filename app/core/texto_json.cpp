/*
 * Turns JSON values from the backend into display text.
 */
#include "texto_json.h"

#include "fuso_empresa.h"

QString textoDe(const QJsonValue& v)
{
    switch (v.type()) {
    case QJsonValue::String:
        return v.toString();
    case QJsonValue::Double: {
        const double d = v.toDouble();
        // A whole number goes through qint64, so 12.0 reads "12" and 2.5 goes on.
        if (d == double(qint64(d)))
            return QString::number(qint64(d));
        // Fifteen significant digits hide binary rounding: 0.1 + 0.2 reads "0.3".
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
    const std::optional<QDateTime> t = FusoEmpresa::momento(v);
    return t ? t->toString(QStringLiteral("dd/MM/yyyy HH:mm")) : textoDe(v);
}
