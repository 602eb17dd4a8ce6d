#include "ordem_servico_gravacao.h"

#include "backend/supabase_client.h"
#include "core/estoque_disponivel.h"
#include "core/offline_service.h"
#include "core/texto_json.h"
#include "ordens/core/ordem_servico_dados.h"

#include <stdexcept>

namespace {

// What the backend answers a queued edit made from an older copy.
const char* const kConflito = "alterada por outra pessoa";

} // namespace

QCoro::Task<QJsonValue> OrdemServicoGravacao::noServidor(Envio envio) const
{
    auto& sb = sb::SupabaseClient::instance();
    const QString& ordemId = m_origem.ordemId;
    // Every save is checked before anything is written: what it adds, per product, to what the order holds.
    const QJsonArray retidas = m_origem.editando
                                   ? OrdemServicoDados::produtosRetidos(m_origem.inicial, m_origem.produtosIniciais)
                                   : QJsonArray();
    const QString falta =
        co_await EstoqueDisponivel::conferir(OrdemServicoDados::produtosPedidos(envio.ordem, envio.produtos), retidas);
    if (!falta.isEmpty())
        throw std::runtime_error((QStringLiteral("Exception: ") + falta).toStdString());
    const QString empresa = envio.ordem.value(QStringLiteral("empresa_id")).toString();
    QJsonObject p = envio.ordem;
    p.insert(QStringLiteral("id"), ordemId);
    // One call, one transaction: order, lines, status and instalments; a repeat of the operation id is
    // answered with the first result.
    QJsonObject params;
    params.insert(QStringLiteral("p_operacao_id"), m_origem.operacaoId);
    params.insert(QStringLiteral("p_ordem"), p);
    params.insert(QStringLiteral("p_servicos"), OrdemServicoDados::linhasServico(envio.servicos, empresa, ordemId));
    params.insert(QStringLiteral("p_produtos"), OrdemServicoDados::linhasProduto(envio.produtos, empresa, ordemId));
    params.insert(QStringLiteral("p_financeiro"), envio.financeiro);
    params.insert(QStringLiteral("p_base_updated_at"), QJsonValue());
    // The call answers the stored row, which is what the receipt prints.
    co_return co_await sb.rpc(QStringLiteral("salvar_ordem_servico"), params);
}

QCoro::Task<OrdemServicoGravacao::Pendente> OrdemServicoGravacao::noAparelho(Envio envio) const
{
    const QJsonObject& inicial = m_origem.inicial;
    const bool pendente = m_origem.pendente;
    if (m_origem.editando && !pendente &&
        textoDe(inicial.value(QStringLiteral("status"))) == QLatin1String("CONCLUIDA"))
        throw std::runtime_error("Exception: OS concluida nao pode ser editada sem internet.");
    OfflineService& offline = OfflineService::instance();
    const QString empresa = envio.ordem.value(QStringLiteral("empresa_id")).toString();
    Pendente salvo;
    salvo.servicos = OrdemServicoDados::linhasServico(envio.servicos, empresa, m_origem.ordemId);
    salvo.produtos = OrdemServicoDados::linhasProduto(envio.produtos, empresa, m_origem.ordemId);
    const QJsonValue filaInicial = inicial.value(QStringLiteral("_offline_queue_id"));
    // A pending edit keeps the base time of the first queued one, so an online edit made meanwhile is still
    // refused; once refused and re-saved by the user, it is sent without one.
    const bool aposConflito =
        pendente && textoDe(inicial.value(QStringLiteral("_offline_erro"))).contains(QLatin1String(kConflito));
    const QJsonValue base = !pendente      ? inicial.value(QStringLiteral("updated_at"))
                            : aposConflito ? QJsonValue()
                                           : inicial.value(QStringLiteral("_offline_base_updated_at"));
    QJsonObject payload = OrdemServicoDados::payloadOffline(m_origem.operacaoId, envio.ordem, m_origem.ordemId,
                                                            salvo.servicos, salvo.produtos, envio.financeiro, base);
    qint64 fila = filaInicial.isDouble() ? qint64(filaInicial.toDouble()) : 0;
    if (fila > 0) {
        if (co_await offline.updatePendingOperationAfterSend(payload, fila) == 0) {
            // Already sent: the edit goes again under the same operation and base time, and the backend
            // applies it as the newer content.
            payload.insert(QStringLiteral("base_updated_at"),
                           inicial.value(QStringLiteral("_offline_base_updated_at")));
            fila = co_await offline.enqueue(payload, empresa, QStringLiteral("SALVAR"), m_origem.operacaoId,
                                            QStringLiteral("ORDEM_SERVICO"));
        }
    } else {
        fila = co_await offline.enqueue(payload, empresa, QStringLiteral("SALVAR"), m_origem.operacaoId,
                                        QStringLiteral("ORDEM_SERVICO"));
    }
    // An operation id the queue already holds is not queued again (a row being sent, or kept after a failure).
    if (fila <= 0)
        throw std::runtime_error("Exception: Esta OS ja esta na fila de sincronizacao. Aguarde o envio e salve "
                                 "novamente.");
    salvo.documento = payload.value(QStringLiteral("documento")).toObject();
    salvo.documento.insert(QStringLiteral("_offline_queue_id"), fila);
    salvo.documento.insert(QStringLiteral("_offline_base_updated_at"),
                           payload.value(QStringLiteral("base_updated_at")));
    co_return salvo;
}
