/*
 * Registers under kFuncionarios a factory that makes the page for whatever parent it is given.
 */
#include "module.h"

#include "core/module_registry.h"
#include "core/modulos.h"
#include "funcionarios_page.h"

void registerEquipeModule()
{
    ModuleRegistry::registerPage(modulos::kFuncionarios,
                                 [](QWidget* parent) -> QWidget* { return new FuncionariosPage(parent); });
}
