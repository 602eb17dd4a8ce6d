/*
 * Registers a factory that builds a new AnotacoesPage under the given parent for
 * modulos::kAnotacoes.
 */
#include "module.h"

#include "anotacoes_page.h"
#include "core/module_registry.h"
#include "core/modulos.h"

void registerAnotacoesModule()
{
    ModuleRegistry::registerPage(modulos::kAnotacoes,
                                 [](QWidget* parent) -> QWidget* { return new AnotacoesPage(parent); });
}
