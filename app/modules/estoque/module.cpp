#include "module.h"

#include "core/module_registry.h"
#include "core/modulos.h"
#include "estoque_page.h"

void registerEstoqueModule()
{
    ModuleRegistry::registerPage(modulos::kControleEstoque,
                                 [](QWidget* parent) -> QWidget* { return new EstoquePage(parent); });
}
