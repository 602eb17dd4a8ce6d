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
            respostas.append(QJsonArray());
            if (!falha)
                falha = std::current_exception();
        }
    }
    if (falha)
        std::rethrow_exception(falha);
    co_return respostas;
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
