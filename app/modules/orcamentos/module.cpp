/*
 * Hooks the quotes into the registry: a factory that builds their page on request, and their
 * offline handler.
 */
#include "module.h"

#include "core/module_registry.h"
#include "core/modulos.h"
#include "orcamentos/core/orcamentos_offline.h"
#include "orcamentos_page.h"

void registerOrcamentosModule()
{
    ModuleRegistry::registerPage(modulos::kOrcamentos,
                                 [](QWidget* parent) -> QWidget* { return new OrcamentosPage(parent); });
    registerOrcamentosOfflineHandler();
}
