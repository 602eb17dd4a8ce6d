/*
 * Registers a factory under the indicators key; it builds a new page for the given parent.
 */
#include "module.h"

#include "core/module_registry.h"
#include "core/modulos.h"
#include "indicadores_page.h"

void registerIndicadoresModule()
{
    ModuleRegistry::registerPage(modulos::kIndicadores,
                                 [](QWidget* parent) -> QWidget* { return new IndicadoresPage(parent); });
}
