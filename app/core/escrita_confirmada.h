#pragma once

#include "backend/supabase_client.h"

#include <QCoro/QCoroTask>
#include <QJsonArray>
#include <QString>

// Updates and deletes the user is told about. Row-level security answers a write it filters out as a success
// with nothing done, so these ask for the rows back and treat none as a failure.
namespace EscritaConfirmada {

// Runs an update or delete (filters set) asking for the given columns of the rows written; throws `semLinha`
// when there were none. Answers the rows.
QCoro::Task<QJsonArray> executar(sb::QueryBuilder escrita, QString semLinha, QString colunas = QStringLiteral("id"));

} // namespace EscritaConfirmada
