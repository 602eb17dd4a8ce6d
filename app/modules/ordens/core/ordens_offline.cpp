/*
 * Registers how a queued service order save becomes a call to the backend, with one parameter for
 * each part of the queued payload.
 */
#include "ordens_offline.h"

#include "core/module_registry.h"

void registerOrdensOfflineHandler()
{
    ModuleRegistry::registerOfflineHandler(
        QStringLiteral("ORDEM_SERVICO"), QStringLiteral("SALVAR"), [](const QJsonObject& payload) {
            using ModuleRegistry::payloadParam;
            // The payload keys are those written by OrdemServicoDados::payloadOffline. They must
            // stay equal on both sides, as saves already queued on a device carry them too.
            return OfflineCall{QStringLiteral("sincronizar_os_offline"),
                               {{QStringLiteral("p_operacao_id"), payloadParam(payload, "operacao_id")},
                                {QStringLiteral("p_ordem"), payloadParam(payload, "documento")},
                                {QStringLiteral("p_servicos"), payloadParam(payload, "servicos")},
                                {QStringLiteral("p_produtos"), payloadParam(payload, "produtos")},
                                {QStringLiteral("p_financeiro"), payloadParam(payload, "financeiro")},
                                {QStringLiteral("p_base_updated_at"), payloadParam(payload, "base_updated_at")}}};
        });
}
