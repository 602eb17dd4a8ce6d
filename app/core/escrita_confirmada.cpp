/*
 * Sends the prepared write with a request for the touched rows, and turns an empty answer into an
 * exception.
 */
#include "escrita_confirmada.h"

#include <stdexcept>

namespace EscritaConfirmada {

QCoro::Task<QJsonArray> executar(sb::QueryBuilder escrita, QString semLinha, QString colunas)
{
    const QJsonArray linhas = co_await escrita.select(colunas).execute();
    if (linhas.isEmpty())
        throw std::runtime_error(("Exception: " + semLinha).toStdString());
    co_return linhas;
}

} // namespace EscritaConfirmada
