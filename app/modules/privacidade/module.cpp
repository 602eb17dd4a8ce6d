/*
 * Registers, under its catalogue key, a factory that builds the privacy page when asked.
 */
#include "module.h"

#include "core/module_registry.h"
#include "core/modulos.h"
#include "privacidade_page.h"

void registerPrivacidadeModule()
{
    ModuleRegistry::registerPage(modulos::kPrivacidade,
                                 [](QWidget* parent) -> QWidget* { return new PrivacidadePage(parent); });
}
