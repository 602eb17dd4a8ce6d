#include "module.h"

#include "compras_produtos_page.h"
#include "core/module_registry.h"
#include "core/modulos.h"
#include "estoque_page.h"

void registerEstoqueModule()
{
    ModuleRegistry::registerPage(modulos::kComprasProdutos,
                                 [](QWidget* parent) -> QWidget* { return new ComprasProdutosPage(parent); });
    ModuleRegistry::registerPage(modulos::kControleEstoque,
                                 [](QWidget* parent) -> QWidget* { return new EstoquePage(parent); });
}
