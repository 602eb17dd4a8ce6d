#pragma once

#include <QDate>
#include <QDateTime>
#include <QJsonValue>
#include <QString>

#include <optional>

// Dates as people in Brazil read and type them ("15/01/2027", "15/01/2027 14:30") and as the backend stores them
// ("2027-01-15", "2027-01-15T14:30:00+00:00"). People see only the first; the second stays on the wire.
namespace DataBr {

// A stored date or date-time: "yyyy-MM-dd", optionally followed by a time ("T" or a blank) and a zone. A value
// with a zone counts in UTC, the database's day. None for blank or unreadable text, or a day that does not exist.
std::optional<QDate> lerIso(const QString& texto);

// What a person types in a date field: "dd/MM/yyyy" (day and month may have one digit) or the eight digits
// "ddMMyyyy"; a stored value as above reads too, since forms are filled from the backend. A day that does not exist
// is refused, never moved to the next month.
std::optional<QDate> ler(const QString& texto);
std::optional<QDate> ler(const QJsonValue& valor);

// Older rows hold texts as "d/M/yyyy" where numbers past the end of a month carry over as in calendar arithmetic
// (31/02/2024 is 2 March 2024); stored ISO values read as lerIso. Only for reading stored values, never typing.
std::optional<QDate> lerComTransporte(const QString& texto);
std::optional<QDate> lerComTransporte(const QJsonValue& valor);

// A stored instant (ISO 8601, microseconds allowed); none when it is not a date-time.
std::optional<QDateTime> lerMomento(const QString& texto);

// "dd/MM/yyyy".
QString texto(const QDate& data);
// "dd/MM/yyyy", or the given text without a date.
QString texto(const std::optional<QDate>& data, const QString& semData = {});
// "dd/MM/yyyy HH:mm".
QString textoHora(const QDateTime& momento);
// A stored date shown as "dd/MM/yyyy"; the given text when it does not read.
QString deIso(const QJsonValue& valor, const QString& semData = {});
// A column's name given where its value was meant: refused when compiling.
QString deIso(const char*, const QString& = {}) = delete;

// "yyyy-MM-dd", year padded to four digits: the wire's form.
QString iso(const QDate& data);
// The typed text written back as "dd/MM/yyyy" when it reads as a date, else unchanged (so the field can say what
// is wrong with it).
QString normalizar(const QString& digitado);

} // namespace DataBr
