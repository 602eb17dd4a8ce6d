/*
 * Registers the factory that creates a ContratosPage, owned by the given parent, under
 * modulos::kContratos.
 */
#include "module.h"

#include "contratos_page.h"
#include "core/module_registry.h"
#include "core/modulos.h"

void registerContratosModule()
{
    ModuleRegistry::registerPage(modulos::kContratos,
                                 [](QWidget* parent) -> QWidget* { return new ContratosPage(parent); });
}
