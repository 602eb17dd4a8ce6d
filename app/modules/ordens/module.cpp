#include "module.h"

#include "core/module_registry.h"
#include "core/modulos.h"
#include "core/ordens_offline.h"
#include "ordens_servico_page.h"

void registerOrdensModule()
{
    ModuleRegistry::registerPage(modulos::kOrdensServico,
                                 [](QWidget* parent) -> QWidget* { return new OrdensServicoPage({}, parent); });
    registerOrdensOfflineHandler();
}
