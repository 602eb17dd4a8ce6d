/*
 * Carries the purchase reads and writes to Supabase through one shared client, as coroutines over
 * table queries and server functions. A save sends the purchase and its lines together, while the
 * financial rebuild is a separate call that swallows its errors and so cannot make a finished save
 * look failed. Elsewhere errors reach the caller as exceptions, with a readable text for an
 * unexpected save answer and a repeated product code.
 */
#include "compras_service.h"

#include "backend/backend_errors.h"
#include "backend/supabase_client.h"

#include <stdexcept>

namespace ComprasService {

// The tasks are returned without being awaited. Their order is a contract: ComprasProdutosPage
// picks the results by position.
std::vector<QCoro::Task<QJsonArray>> leiturasApoio(const QString& empresaId)
{
    auto& sb = sb::SupabaseClient::instance();
    auto ativos = [&](const QString& tabela, const QString& colunas) {
        return sb.from(tabela)
            .select(colunas)
            .eq(QStringLiteral("empresa_id"), empresaId)
            .eq(QStringLiteral("ativo"), true)
            .order(QStringLiteral("nome"), true, false)
            .execute();
    };
    std::vector<QCoro::Task<QJsonArray>> out;
    out.push_back(ativos(QStringLiteral("fornecedores"), QStringLiteral("id, nome")));
    out.push_back(ativos(QStringLiteral("produtos"), kColunasProduto));
    out.push_back(ativos(QStringLiteral("categorias_produto"), QStringLiteral("id, nome")));
    return out;
}

// The id is taken by value because a coroutine can outlive its caller's argument.
QCoro::Task<QJsonArray> itens(QString compraId)
{
    co_return co_await sb::SupabaseClient::instance()
        .from(QStringLiteral("compras_produtos_itens"))
        .select()
        .eq(QStringLiteral("compra_id"), compraId)
        .order(QStringLiteral("created_at"), false, false)
        .execute();
}

QCoro::Task<QJsonObject> salvar(QJsonObject compra, QJsonArray itens)
{
    QJsonObject params;
    params.insert(QStringLiteral("p_compra"), compra);
    params.insert(QStringLiteral("p_itens"), itens);
    const QJsonValue salvo =
        co_await sb::SupabaseClient::instance().rpc(QStringLiteral("salvar_compra_produtos"), params);
    // Without a saved row there is nothing to answer, so null or an array counts as a failure.
    if (!salvo.isObject())
        throw std::runtime_error("Exception: Resposta inesperada ao salvar a compra.");
    co_return salvo.toObject();
}

QCoro::Task<void> sincronizarFinanceiro(QString empresaId)
{
    try {
        QJsonObject params;
        params.insert(QStringLiteral("p_empresa_id"), empresaId);
        co_await sb::SupabaseClient::instance().rpc(QStringLiteral("sync_lancamentos_financeiros_empresa"), params);
    } catch (const std::exception&) {
        // The ledger is rebuilt again by the next save or from the financial summary.
    }
}

QCoro::Task<QJsonObject> cadastrarProduto(QJsonObject produto)
{
    try {
        co_return co_await sb::SupabaseClient::instance()
            .from(QStringLiteral("produtos"))
            .insert(produto)
            .select(kColunasProduto)
            .single();
    } catch (const sb::PostgrestException& e) {
        // 23505 is PostgreSQL's code for a unique violation. Other errors are rethrown unchanged,
        // keeping their type and code.
        if (e.code == QLatin1String("23505"))
            throw std::runtime_error("Exception: Ja existe um produto com este codigo interno.");
        throw;
    }
}

} // namespace ComprasService
