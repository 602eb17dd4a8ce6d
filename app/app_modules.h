#pragma once

#include "agenda/module.h"
#include "anotacoes/module.h"
#include "bancada/module.h"
#include "catalogo/module.h"
#include "clientes/module.h"
#include "comissoes/module.h"
#include "contratos/module.h"
#include "empresa/module.h"
#include "equipe/module.h"
#include "estoque/module.h"
#include "financeiro/module.h"
#include "indicadores/module.h"
#include "orcamentos/module.h"
#include "ordens/module.h"
#include "pages/shell_pages.h"
#include "privacidade/module.h"
#include "vendas/module.h"

// Every module of the main screen, the shell's own screens included: one call each, before any screen opens.
// The application and the tests that walk every screen share this one list.
inline void registerAppModules()
{
    registerShellPages();
    registerOrdensModule();
    registerBancadaModule();
    registerClientesModule();
    registerEquipeModule();
    registerEmpresaModule();
    registerAnotacoesModule();
    registerPrivacidadeModule();
    registerAgendaModule();
    registerOrcamentosModule();
    registerCatalogoModule();
    registerEstoqueModule();
    registerVendasModule();
    registerContratosModule();
    registerFinanceiroModule();
    registerComissoesModule();
    registerIndicadoresModule();
}
