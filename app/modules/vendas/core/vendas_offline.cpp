/*
 * Tells the offline queue how to turn a quick sale saved on the device into a backend call, by
 * mapping the fields of the stored payload to the call's parameters.
 */
#include "vendas_offline.h"

#include "core/module_registry.h"

// Must run before the queue meets an operation of this module and action. The payload keys have to
// match those written when the sale was saved; the sale's own id travels there as documento_id.
void registerVendasOfflineHandler()
{
    ModuleRegistry::registerOfflineHandler(
        QStringLiteral("VENDA_RAPIDA"), QStringLiteral("SALVAR"), [](const QJsonObject& payload) {
            using ModuleRegistry::payloadParam;
            // controla_estoque stays on the device: the backend always checks the stock.
            return OfflineCall{QStringLiteral("sincronizar_venda_rapida_configuravel_offline"),
                               {{QStringLiteral("p_operacao_id"), payloadParam(payload, "operacao_id")},
                                {QStringLiteral("p_venda_id"), payloadParam(payload, "documento_id")},
                                {QStringLiteral("p_empresa_id"), payloadParam(payload, "empresa_id")},
                                {QStringLiteral("p_cliente_id"), payloadParam(payload, "cliente_id")},
                                {QStringLiteral("p_vendedor_id"), payloadParam(payload, "vendedor_id")},
                                {QStringLiteral("p_forma_pagamento_id"), payloadParam(payload, "forma_pagamento_id")},
                                {QStringLiteral("p_observacao"), payloadParam(payload, "observacao")},
                                {QStringLiteral("p_itens"), payloadParam(payload, "itens")}}};
        });
}
