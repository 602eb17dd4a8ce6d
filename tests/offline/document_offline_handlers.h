#pragma once

#include "core/module_registry.h"
#include "orcamentos/core/orcamentos_offline.h"
#include "vendas/core/vendas_offline.h"

// The queued saves of quotes and quick sales (the modules' own handlers) and service orders, registered as their
// modules do, so the synchronisation tests can send them before (or without) those modules.
inline void registerDocumentOfflineHandlers()
{
    using ModuleRegistry::payloadParam;
    registerOrcamentosOfflineHandler();
    registerVendasOfflineHandler();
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
