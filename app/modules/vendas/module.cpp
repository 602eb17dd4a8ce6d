#include "module.h"

#include "core/module_registry.h"
#include "core/modulos.h"
#include "core/vendas_offline.h"
#include "venda_rapida_page.h"

void registerVendasModule()
{
    ModuleRegistry::registerPage(modulos::kVendaRapida,
                                 [](QWidget* parent) -> QWidget* { return new VendaRapidaPage(parent); });
    registerVendasOfflineHandler();
}
