/*
 * Registers, under modulos::kComprasProdutos, a factory that builds a new ComprasProdutosPage for
 * the given parent.
 */
#include "module.h"

#include "compras_produtos_page.h"
#include "core/module_registry.h"
#include "core/modulos.h"

void registerEstoqueModule()
{
    ModuleRegistry::registerPage(modulos::kComprasProdutos,
                                 [](QWidget* parent) -> QWidget* { return new ComprasProdutosPage(parent); });
}
