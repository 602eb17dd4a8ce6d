/*
 * Carries a counter sale to where it is stored: registering, editing and cancelling call Supabase
 * functions, while a sale kept on the device goes into the OfflineService queue. Two ids link both
 * routes: registrar sends them, and guardarNoAparelho reuses them for a new sale, so one tried
 * online and then queued keeps its identity. They last until esquecer clears them, which has to
 * happen before a different sale is started. The receipt is built apart from this, from the
 * company's row and the data passed in, and stores nothing.
 */
#include "venda_salvamento.h"

#include "backend/supabase_client.h"
#include "core/fuso_empresa.h"
#include "core/offline_service.h"
#include "platform/network_image.h"
#include "vendas/core/recibo_venda_pdf.h"

#include <QDate>

using namespace VendasRegras;

// Used both to enqueue sales and to ask for the pending ones, so the two sides must keep the same
// value.
const QString VendaSalvamento::kRecurso = QStringLiteral("VENDA_RAPIDA");

namespace {

// A default QJsonValue is null, so an unset id travels as JSON null and not as "".
QJsonValue idOuNulo(const QString& id)
{
    return id.isEmpty() ? QJsonValue() : QJsonValue(id);
}

// The id the queued sale already has, else `proprio`, else a new one.
QString idDe(const QJsonObject& anterior, const char* chave, const QString& proprio)
{
    const QString v = idTexto(anterior.value(QLatin1String(chave)));
    if (!v.isEmpty())
        return v;
    // Callers pass an empty `proprio` for a pending sale, so one lacking an id gets a fresh UUID
    // and never borrows the current cart's.
    return proprio.isEmpty() ? OfflineService::createLocalUuid() : proprio;
}

} // namespace

void VendaSalvamento::iniciar()
{
    // Repeated calls keep the ids, so a retry sends the same pair. Testing one is enough because
    // both are set and cleared together.
    if (!m_documentoId.isEmpty())
        return;
    m_documentoId = OfflineService::createLocalUuid();
    m_operacaoId = OfflineService::createLocalUuid();
}

// Calling this between a failed registrar and guardarNoAparelho would queue the sale under new
// ids.
void VendaSalvamento::esquecer()
{
    m_documentoId.clear();
    m_operacaoId.clear();
}

// The sale is taken by value because a reference could dangle once the coroutine suspends.
QCoro::Task<void> VendaSalvamento::registrar(Venda venda)
{
    // Must precede the params, which copy both ids. Nothing here clears them afterwards, even if
    // the call throws.
    iniciar();
    QJsonObject params;
    params.insert(QStringLiteral("p_empresa_id"), venda.empresaId);
    params.insert(QStringLiteral("p_cliente_id"), idOuNulo(venda.clienteId));
    params.insert(QStringLiteral("p_vendedor_id"), idOuNulo(venda.vendedorId));
    params.insert(QStringLiteral("p_forma_pagamento_id"), idOuNulo(venda.formaId));
    params.insert(QStringLiteral("p_observacao"), venda.observacao);
    params.insert(QStringLiteral("p_itens"), venda.linhas);
    params.insert(QStringLiteral("p_venda_id"), m_documentoId);
    params.insert(QStringLiteral("p_operacao_id"), m_operacaoId);
    co_await sb::SupabaseClient::instance().rpc(QStringLiteral("registrar_venda_rapida_configuravel"), params);
}

// Identifies the sale by `vendaId` alone and leaves the ids held for a new sale untouched.
QCoro::Task<void> VendaSalvamento::editar(QString vendaId, Venda venda)
{
    QJsonObject params;
    params.insert(QStringLiteral("p_venda_id"), vendaId);
    params.insert(QStringLiteral("p_cliente_id"), idOuNulo(venda.clienteId));
    params.insert(QStringLiteral("p_forma_pagamento_id"), idOuNulo(venda.formaId));
    params.insert(QStringLiteral("p_observacao"), venda.observacao);
    params.insert(QStringLiteral("p_itens"), venda.linhas);
    co_await sb::SupabaseClient::instance().rpc(QStringLiteral("editar_venda_rapida_configuravel"), params);
}

QCoro::Task<void> VendaSalvamento::guardarNoAparelho(Venda venda, std::optional<QJsonObject> pendente)
{
    OfflineService& offline = OfflineService::instance();
    // Without a pending sale this is an empty object, so idDe falls through to the cart's ids.
    const QJsonObject anterior = pendente ? pendente->value(QStringLiteral("data")).toObject() : QJsonObject();
    // A pending sale keeps its own ids; a new one the ids its cart was given (sent once already, maybe).
    const QString operacao = idDe(anterior, "operacao_id", pendente ? QString() : m_operacaoId);
    const QString documento = idDe(anterior, "documento_id", pendente ? QString() : m_documentoId);
    // The payload is rebuilt whole from `venda`; only the two ids survive from the earlier one.
    const QJsonObject payload{{QStringLiteral("operacao_id"), operacao},
                              {QStringLiteral("documento_id"), documento},
                              {QStringLiteral("empresa_id"), venda.empresaId},
                              {QStringLiteral("cliente_id"), idOuNulo(venda.clienteId)},
                              {QStringLiteral("vendedor_id"), idOuNulo(venda.vendedorId)},
                              {QStringLiteral("forma_pagamento_id"), idOuNulo(venda.formaId)},
                              {QStringLiteral("observacao"), venda.observacao},
                              {QStringLiteral("itens"), venda.linhas},
                              {QStringLiteral("controla_estoque"), true}};
    if (pendente) {
        // JSON numbers are doubles, exact for integers up to 2^53; a missing id reads as 0.
        const qint64 fila = static_cast<qint64>(pendente->value(QStringLiteral("id")).toDouble());
        // Already sent: the edit goes again under the same operation id, applied as an edit of that sale.
        if (co_await offline.updatePendingOperationAfterSend(payload, fila) == 0)
            co_await offline.enqueue(payload, venda.empresaId, QStringLiteral("SALVAR"), operacao, kRecurso);
    } else {
        co_await offline.enqueue(payload, venda.empresaId, QStringLiteral("SALVAR"), operacao, kRecurso);
    }
}

QCoro::Task<void> VendaSalvamento::cancelar(QString vendaId, QString motivo)
{
    QJsonObject params;
    params.insert(QStringLiteral("p_venda_id"), vendaId);
    params.insert(QStringLiteral("p_motivo"), motivo);
    co_await sb::SupabaseClient::instance().rpc(QStringLiteral("cancelar_venda_rapida_configuravel"), params);
}

// Passes the queue's result back unchanged, leaving the caller to interpret it.
QCoro::Task<int> VendaSalvamento::descartarPendente(QJsonObject pendente)
{
    const qint64 fila = static_cast<qint64>(pendente.value(QStringLiteral("id")).toDouble());
    co_return co_await OfflineService::instance().deletePendingOperation(fila);
}

QCoro::Task<QJsonArray> VendaSalvamento::pendentes()
{
    co_return co_await OfflineService::instance().pendingOperations(kRecurso);
}

QCoro::Task<QByteArray> VendaSalvamento::recibo(QString empresaId, QJsonObject cliente, QJsonObject forma,
                                                QJsonArray linhas, QString observacao, double total)
{
    // The company is fetched for each receipt, so building one needs this query to succeed.
    const QJsonObject empresa = co_await sb::SupabaseClient::instance()
                                    .from(QStringLiteral("empresas"))
                                    .select(QStringLiteral("*"))
                                    .eq(QStringLiteral("id"), empresaId)
                                    .single();
    // Trimming makes a logo_url of only spaces count as no logo, leaving `logo` empty and skipping
    // the download.
    const QString url = empresa.value(QStringLiteral("logo_url")).toString().trimmed();
    QByteArray logo;
    if (!url.isEmpty())
        logo = co_await NetworkImage::logoDocumento(url);
    ReciboVendaEntrada e;
    e.empresa = empresa;
    // An empty object means none was chosen, so the field keeps its default instead of holding an
    // empty customer; the payment method below works alike.
    if (!cliente.isEmpty())
        e.cliente = cliente;
    if (!forma.isEmpty())
        e.formaPagamento = forma;
    e.linhas = linhas;
    e.observacao = observacao;
    e.total = total;
    e.logo = logo;
    e.hoje = FusoEmpresa::hoje();
    co_return ReciboVendaPdf::montar(e);
}

// An item whose unit price has no value is listed at 0, while its line total comes from the item
// itself and is not recomputed here.
QJsonArray VendaSalvamento::linhasRecibo(const Carrinho& carrinho)
{
    QJsonArray recibo;
    for (const ItemVenda& i : carrinho.itens())
        recibo.append(QJsonObject{{QStringLiteral("nome"), i.nome()},
                                  {QStringLiteral("codigo"), i.codigo()},
                                  {QStringLiteral("quantidade"), i.quantidade},
                                  {QStringLiteral("valor_unitario"), i.precoUnitarioEmReais().value_or(0)},
                                  {QStringLiteral("valor_total"), i.total()}});
    return recibo;
}
