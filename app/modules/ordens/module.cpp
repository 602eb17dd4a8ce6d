#include "module.h"

#include "core/module_registry.h"
#include "core/modulos.h"
#include "ordens/core/ordens_offline.h"
#include "ordens_servico_page.h"

void registerOrdensModule()
{
    ModuleRegistry::registerPage(modulos::kOrdensServico,
                                 [](QWidget* parent) -> QWidget* { return new OrdensServicoPage({}, parent); });
    // Other modules (the agenda) open a new order filled from their own record.
    ModuleRegistry::registerInitialPage(
        modulos::kOrdensServico,
        [](const QJsonObject& ordem, QWidget* parent) -> QWidget* { return new OrdensServicoPage(ordem, parent); });
    registerOrdensOfflineHandler();
}
