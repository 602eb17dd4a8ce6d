/*
 * Turns a queued quote save into the backend call, pairing entries of the queued payload with the
 * call's named parameters.
 */
#include "orcamentos_offline.h"

#include "core/module_registry.h"

void registerOrcamentosOfflineHandler()
{
    ModuleRegistry::registerOfflineHandler(
        QStringLiteral("ORCAMENTO"), QStringLiteral("SALVAR"), [](const QJsonObject& payload) {
            using ModuleRegistry::payloadParam;
            // The quote itself is queued under "documento" but sent as p_orcamento; the other keys
            // just gain the p_ prefix.
            return OfflineCall{QStringLiteral("sincronizar_orcamento_offline"),
                               {{QStringLiteral("p_operacao_id"), payloadParam(payload, "operacao_id")},
                                {QStringLiteral("p_orcamento"), payloadParam(payload, "documento")},
                                {QStringLiteral("p_itens"), payloadParam(payload, "itens")},
                                {QStringLiteral("p_base_updated_at"), payloadParam(payload, "base_updated_at")}}};
        });
}
