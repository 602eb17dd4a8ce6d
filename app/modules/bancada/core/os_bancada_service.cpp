/*
 * Reads and writes the bench orders through the shared Supabase client. A load first finds the
 * user's company, because each of its three queries is narrowed by it, and then waits for them
 * together. Writes take the column values as the caller built them and return no data, so the
 * caller has to load again to see the result.
 */
#include "os_bancada_service.h"

#include "backend/supabase_client.h"
#include "core/auth_service.h"
#include "core/leituras.h"

#include <exception>
#include <stdexcept>
#include <vector>

namespace {

const QString kTabela = QStringLiteral("ordens_servico_bancada");

} // namespace

QCoro::Task<BancadaDados> OsBancadaService::carregar()
{
    AuthService auth;
    const QString empresa = co_await auth.getEmpresaIdUsuarioLogado();
    if (empresa.isEmpty())
        throw std::runtime_error("Exception: Empresa do usuário não encontrada.");
    auto& sb = sb::SupabaseClient::instance();
    std::vector<QCoro::Task<QJsonArray>> leituras;
    leituras.push_back(sb.from(kTabela)
                           .select(QStringLiteral("*, clientes(nome), empresa_usuarios(nome)"))
                           .eq(QStringLiteral("empresa_id"), empresa)
                           .eq(QStringLiteral("ativo"), true)
                           .order(QStringLiteral("data_recebido"), false)
                           .execute());
    leituras.push_back(sb.from(QStringLiteral("clientes"))
                           .select(QStringLiteral("id, nome"))
                           .eq(QStringLiteral("empresa_id"), empresa)
                           .eq(QStringLiteral("ativo"), true)
                           .order(QStringLiteral("nome"), true)
                           .execute());
    leituras.push_back(sb.from(QStringLiteral("empresa_usuarios"))
                           .select(QStringLiteral("id, nome"))
                           .eq(QStringLiteral("empresa_id"), empresa)
                           .eq(QStringLiteral("ativo"), true)
                           .eq(QStringLiteral("status"), QStringLiteral("ATIVO"))
                           .order(QStringLiteral("nome"), true)
                           .execute());
    // The answers are taken by position, so these indexes must follow the order of the push_back
    // calls above: 0 orders, 1 customers, 2 technicians.
    const QList<QJsonArray> r = co_await Leituras::todas(std::move(leituras));
    co_return BancadaDados{empresa, r[0], r[1], r[2]};
}

// The arguments are taken by value because the coroutine is suspended during the request, and
// references could outlive what the caller passed.
QCoro::Task<void> OsBancadaService::atualizarStatus(QString id, QJsonObject valores)
{
    // An update that matches no row is no error for the backend. Asking for the id of the changed
    // rows makes that case visible as an empty array.
    const QJsonArray linhas = co_await sb::SupabaseClient::instance()
                                  .from(kTabela)
                                  .update(valores)
                                  .eq(QStringLiteral("id"), id)
                                  .select(QStringLiteral("id"))
                                  .execute();
    // Gone from this company, deactivated meanwhile, or the key was withdrawn.
    if (linhas.isEmpty())
        throw std::runtime_error("Exception: OS de bancada não encontrada.");
}

QCoro::Task<void> OsBancadaService::registrarEntrada(QJsonObject linha)
{
    co_await sb::SupabaseClient::instance().from(kTabela).insert(linha).execute();
}
