/*
 * Registers a factory that builds a new counter sale page on request, then registers the sales
 * offline handler.
 */
#include "module.h"

#include "core/module_registry.h"
#include "core/modulos.h"
#include "venda_rapida_page.h"
#include "vendas/core/vendas_offline.h"

void registerVendasModule()
{
    ModuleRegistry::registerPage(modulos::kVendaRapida,
                                 [](QWidget* parent) -> QWidget* { return new VendaRapidaPage(parent); });
    registerVendasOfflineHandler();
}
