#include "module.h"

#include "core/vendas_offline.h"

void registerVendasModule()
{
    registerVendasOfflineHandler();
}
