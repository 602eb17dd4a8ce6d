#pragma once

#include "core/module_registry.h"
#include "orcamentos/core/orcamentos_offline.h"

// The queued saves of quotes (the module's own handler), quick sales and service orders, registered as their
// modules do, so the synchronisation tests can send them before (or without) those modules.
inline void registerDocumentOfflineHandlers()
{
    using ModuleRegistry::payloadParam;
    registerOrcamentosOfflineHandler();
    ModuleRegistry::registerOfflineHandler(
        QStringLiteral("VENDA_RAPIDA"), QStringLiteral("SALVAR"), [](const QJsonObject& p) {
            return OfflineCall{QStringLiteral("sincronizar_venda_rapida_configuravel_offline"),
                               {{QStringLiteral("p_operacao_id"), payloadParam(p, "operacao_id")},
                                {QStringLiteral("p_venda_id"), payloadParam(p, "documento_id")},
                                {QStringLiteral("p_empresa_id"), payloadParam(p, "empresa_id")},
                                {QStringLiteral("p_cliente_id"), payloadParam(p, "cliente_id")},
                                {QStringLiteral("p_vendedor_id"), payloadParam(p, "vendedor_id")},
                                {QStringLiteral("p_forma_pagamento_id"), payloadParam(p, "forma_pagamento_id")},
                                {QStringLiteral("p_observacao"), payloadParam(p, "observacao")},
                                {QStringLiteral("p_itens"), payloadParam(p, "itens")}}};
        });
    ModuleRegistry::registerOfflineHandler(
        QStringLiteral("ORDEM_SERVICO"), QStringLiteral("SALVAR"), [](const QJsonObject& p) {
            return OfflineCall{QStringLiteral("sincronizar_os_offline"),
                               {{QStringLiteral("p_operacao_id"), payloadParam(p, "operacao_id")},
                                {QStringLiteral("p_ordem"), payloadParam(p, "documento")},
                                {QStringLiteral("p_servicos"), payloadParam(p, "servicos")},
                                {QStringLiteral("p_produtos"), payloadParam(p, "produtos")},
                                {QStringLiteral("p_financeiro"), payloadParam(p, "financeiro")},
                                {QStringLiteral("p_base_updated_at"), payloadParam(p, "base_updated_at")}}};
        });
}
