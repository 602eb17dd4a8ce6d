#include "module.h"

#include "core/orcamentos_offline.h"

void registerOrcamentosModule()
{
    registerOrcamentosOfflineHandler();
}
