/*
 * Collects the answers of reads that are already tasks, and builds the common query for a
 * company's active rows. Lote pairs each task with a destination and hands the tasks to the free
 * todas(), writing nothing until that returns normally.
 */
#include "leituras.h"

#include <exception>

namespace Leituras {

QCoro::Task<QList<QJsonArray>> todas(std::vector<QCoro::Task<QJsonArray>> leituras)
{
    QList<QJsonArray> respostas;
    respostas.reserve(static_cast<qsizetype>(leituras.size()));
    std::exception_ptr falha;
    for (QCoro::Task<QJsonArray>& leitura : leituras) {
        try {
            respostas.append(co_await std::move(leitura));
        } catch (...) {
            // The empty array keeps later answers at the index of their own read.
            respostas.append(QJsonArray());
            if (!falha)
                falha = std::current_exception();
        }
    }
    if (falha)
        std::rethrow_exception(falha);
    co_return respostas;
}

void Lote::ler(QJsonArray& destino, QCoro::Task<QJsonArray> leitura)
{
    // Only the address is kept, so the list must stay in place until Lote::todas() ends.
    m_destinos.push_back(&destino);
    m_leituras.push_back(std::move(leitura));
}

QCoro::Task<void> Lote::todas()
{
    const QList<QJsonArray> respostas = co_await Leituras::todas(std::move(m_leituras));
    m_leituras.clear();
    for (std::size_t i = 0; i < m_destinos.size(); ++i)
        *m_destinos[i] = respostas[qsizetype(i)];
    m_destinos.clear();
}

sb::QueryBuilder ativosDaEmpresa(const QString& tabela, const QString& colunas, const QString& empresaId)
{
    return sb::SupabaseClient::instance()
        .from(tabela)
        .select(colunas)
        .eq(QStringLiteral("empresa_id"), empresaId)
        .eq(QStringLiteral("ativo"), true);
}

} // namespace Leituras
