/*
 * Turns filter values, lists and object paths into the text PostgREST and the storage service
 * expect in a URL. A value becomes text in filterText(), is quoted if it goes into a list, and is
 * percent-encoded last by encodeQuery().
 */
#include "postgrest_encoding.h"

#include <QDate>
#include <QDateTime>
#include <QJsonValue>
#include <QStringList>
#include <QTime>
#include <QUrl>
#include <QUuid>

namespace sb {

namespace {

// Kept readable in the query string; none of them has a meaning in the URL's query part.
const QByteArray kQuerySafe = "*,():!";

bool needsQuotes(const QString& s)
{
    // An empty string is written as "" so that it still counts as an item in the list.
    if (s.isEmpty())
        return true;
    for (const QChar c : s) {
        if (c == u',' || c == u'.' || c == u':' || c == u'(' || c == u')' || c == u'"' || c == u'\\' || c.isSpace())
            return true;
    }
    return false;
}

} // namespace

QString filterText(const QVariant& value)
{
    if (!value.isValid() || value.isNull())
        return QStringLiteral("null");
    switch (value.metaType().id()) {
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QMetaType::QDate:
        return value.toDate().toString(Qt::ISODate);
    case QMetaType::QDateTime:
        return value.toDateTime().toString(Qt::ISODateWithMs);
    case QMetaType::QTime:
        return value.toTime().toString(Qt::ISODateWithMs);
    case QMetaType::QUuid:
        return value.toUuid().toString(QUuid::WithoutBraces);
    case QMetaType::Double:
    case QMetaType::Float:
        // Seventeen significant digits let a double be read back exactly; 0.1 is written as
        // 0.10000000000000001.
        return QString::number(value.toDouble(), 'g', 17);
    case QMetaType::QJsonValue: {
        const auto j = value.toJsonValue();
        if (j.isNull() || j.isUndefined())
            return QStringLiteral("null");
        // Unwraps the JSON value and goes through the switch again with the type it holds.
        return filterText(j.toVariant());
    }
    default:
        return value.toString();
    }
}

QString quoteFilterValue(const QVariant& value)
{
    const QString text = filterText(value);
    if (!value.isNull() && value.isValid() && needsQuotes(text)) {
        QString escaped = text;
        // Backslashes are doubled before quotes are escaped; in the other order, the backslash
        // added for each quote would be doubled too and the quote would end the item early.
        escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
        escaped.replace(QLatin1Char('"'), QStringLiteral("\\\""));
        return QLatin1Char('"') + escaped + QLatin1Char('"');
    }
    return text;
}

QString formatInList(const QVariantList& values)
{
    QStringList items;
    items.reserve(values.size());
    for (const auto& v : values)
        items << quoteFilterValue(v);
    // An empty list gives "()".
    return QLatin1Char('(') + items.join(QLatin1Char(',')) + QLatin1Char(')');
}

QByteArray encodeQuery(const QueryParams& params)
{
    QByteArray out;
    // Order and repeated keys are kept, so two conditions on one column both reach the server. A
    // value "eq.a&b" becomes "eq.a%26b" and cannot start a new parameter.
    for (const auto& [key, value] : params) {
        if (!out.isEmpty())
            out += '&';
        out += QUrl::toPercentEncoding(key, kQuerySafe);
        out += '=';
        out += QUrl::toPercentEncoding(value, kQuerySafe);
    }
    return out;
}

QByteArray encodeObjectPath(const QString& path)
{
    QByteArray out;
    // Empty segments are dropped: "/a//b c" becomes "a/b%20c".
    const auto segments = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const auto& seg : segments) {
        if (!out.isEmpty())
            out += '/';
        out += QUrl::toPercentEncoding(seg);
    }
    return out;
}

} // namespace sb
