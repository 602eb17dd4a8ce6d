#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>

// PostgREST query syntax: how filter values are written and how the query string is encoded.
namespace sb {

using QueryParams = QList<QPair<QString, QString>>;

// Text form of a filter value: null, true/false, numbers, ISO dates, strings as they are.
QString filterText(const QVariant& value);
// A value inside an in.() list or an or=() group: double-quoted (with \" and \\ escaped) when it holds
// a character the list syntax reserves (, . : ( ) " \ or blanks), so nothing in it can end the item.
QString quoteFilterValue(const QVariant& value);
// "(a,b,\"c,d\")" for in.() filters.
QString formatInList(const QVariantList& values);
// key=value pairs joined by &, each side percent-encoded (only a few punctuation marks of the query syntax kept).
QByteArray encodeQuery(const QueryParams& params);
// An object path inside a bucket, each segment percent-encoded and the slashes kept.
QByteArray encodeObjectPath(const QString& path);

} // namespace sb
