/*
 * Registers a factory under `modulos::kClientes` that builds a ClientesPage for the parent it
 * receives.
 */
#include "module.h"

#include "clientes_page.h"
#include "core/module_registry.h"
#include "core/modulos.h"

void registerClientesModule()
{
    ModuleRegistry::registerPage(modulos::kClientes,
                                 [](QWidget* parent) -> QWidget* { return new ClientesPage(parent); });
}
