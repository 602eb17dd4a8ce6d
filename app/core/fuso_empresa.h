#pragma once

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QJsonValue>
#include <QString>
#include <QTimeZone>

// The company's time zone, in which every business time is shown (a sale's hour in the list, on its receipt and
// in the financial summary), whatever zone the computer is set to.
namespace FusoEmpresa {

// The zone of that name; São Paulo's, the database's default, when the name is none the system knows.
QTimeZone peloNome(const QJsonValue& nome);
// The zone last read from the database; São Paulo's until then.
QTimeZone atual();
void definir(const QTimeZone& fuso);
// Reads the company's zone (`fuso_horario_local`) and keeps it for atual(). A failed read keeps the last one.
QCoro::Task<QTimeZone> carregar();

// Today on the company's clock: the day a business date starts from, whatever the computer's zone.
QDate hoje();
// Now on the company's clock (its wall-clock time in the company's zone), whatever the computer's zone.
QDateTime agora();
// That wall-clock time as the tables keep their local times, without an offset ("2026-03-01T10:00:00.000").
QString agoraTexto();
// An instant on the company's clock; a time without a zone is taken as already on it.
QDateTime naEmpresa(const QDateTime& t);
// A stored instant (ISO 8601, microseconds allowed) in the company's zone; none when it is not an instant.
std::optional<QDateTime> momento(const QJsonValue& v);

} // namespace FusoEmpresa
