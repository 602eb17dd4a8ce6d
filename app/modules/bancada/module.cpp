/*
 * Ties the bench orders module key to a factory that builds its page on request.
 */
#include "module.h"

#include "core/module_registry.h"
#include "core/modulos.h"
#include "os_bancada_page.h"

void registerBancadaModule()
{
    ModuleRegistry::registerPage(modulos::kOsBancada,
                                 [](QWidget* parent) -> QWidget* { return new OsBancadaPage(parent); });
}
