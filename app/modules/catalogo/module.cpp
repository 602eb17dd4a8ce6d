/*
 * Connects the catalogue pages to the module registry, one factory for each module key. What is
 * registered is a function and not a page, so a page is built when its factory is called, as a
 * child of the parent widget given in that call.
 */
#include "module.h"

#include "categorias_page.h"
#include "core/module_registry.h"
#include "core/modulos.h"
#include "fornecedores_page.h"
#include "produtos_page.h"
#include "servicos_page.h"

void registerCatalogoModule()
{
    ModuleRegistry::registerPage(modulos::kProdutos,
                                 [](QWidget* parent) -> QWidget* { return new ProdutosPage(parent); });
    ModuleRegistry::registerPage(modulos::kCategoriasProdutos,
                                 [](QWidget* parent) -> QWidget* { return new CategoriaProdutoPage(parent); });
    ModuleRegistry::registerPage(modulos::kCategoriasServicos,
                                 [](QWidget* parent) -> QWidget* { return new CategoriaServicoPage(parent); });
    ModuleRegistry::registerPage(modulos::kServicos,
                                 [](QWidget* parent) -> QWidget* { return new ServicosPage(parent); });
    ModuleRegistry::registerPage(modulos::kFornecedores,
                                 [](QWidget* parent) -> QWidget* { return new FornecedoresPage(parent); });
}
