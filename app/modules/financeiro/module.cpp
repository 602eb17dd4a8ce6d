#include "module.h"

#include "contas_receber_page.h"
#include "core/module_registry.h"
#include "core/modulos.h"
#include "despesas_page.h"
#include "financeiro_page.h"

void registerFinanceiroModule()
{
    ModuleRegistry::registerPage(modulos::kResumoFinanceiro,
                                 [](QWidget* parent) -> QWidget* { return new FinanceiroPage(parent); });
    ModuleRegistry::registerPage(modulos::kContasReceber,
                                 [](QWidget* parent) -> QWidget* { return new ContasReceberPage(parent); });
    ModuleRegistry::registerPage(modulos::kDespesas,
                                 [](QWidget* parent) -> QWidget* { return new DespesasPage(parent); });
}
