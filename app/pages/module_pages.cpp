/*
 * Forwards both questions about a module's screen to ModuleRegistry, keeping no state here.
 */
#include "module_pages.h"

#include "core/module_registry.h"

namespace ModulePages {

bool existe(int index)
{
    return ModuleRegistry::hasPage(index);
}

QWidget* criar(int index, QWidget* parent)
{
    return ModuleRegistry::createPage(index, parent);
}

} // namespace ModulePages
