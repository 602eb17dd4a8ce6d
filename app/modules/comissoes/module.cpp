/*
 * Registers a factory under modulos::kComissoes that builds a new ComissoesPage for the given
 * parent.
 */
#include "module.h"

#include "comissoes_page.h"
#include "core/module_registry.h"
#include "core/modulos.h"

void registerComissoesModule()
{
    ModuleRegistry::registerPage(modulos::kComissoes,
                                 [](QWidget* parent) -> QWidget* { return new ComissoesPage(parent); });
}
