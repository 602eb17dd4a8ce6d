/*
 * Connects six page keys with the finance widgets that serve them. registerFinanceiroModule gives
 * ModuleRegistry one factory per key; a page is constructed only when its factory is called, with
 * the parent passed to it.
 */
#include "module.h"

#include "categoria_despesa_page.h"
#include "contas_page.h"
#include "contas_receber_page.h"
#include "core/module_registry.h"
#include "core/modulos.h"
#include "despesas_page.h"
#include "financeiro_page.h"
#include "formas_pagamento_page.h"

void registerFinanceiroModule()
{
    // Each lambda states QWidget* as its return type. Left to deduction, it would return a pointer
    // to its own page class, and the factories would no longer share one signature.
    ModuleRegistry::registerPage(modulos::kResumoFinanceiro,
                                 [](QWidget* parent) -> QWidget* { return new FinanceiroPage(parent); });
    ModuleRegistry::registerPage(modulos::kContas, [](QWidget* parent) -> QWidget* { return new ContasPage(parent); });
    ModuleRegistry::registerPage(modulos::kContasReceber,
                                 [](QWidget* parent) -> QWidget* { return new ContasReceberPage(parent); });
    ModuleRegistry::registerPage(modulos::kDespesas,
                                 [](QWidget* parent) -> QWidget* { return new DespesasPage(parent); });
    ModuleRegistry::registerPage(modulos::kFormasPagamento,
                                 [](QWidget* parent) -> QWidget* { return new FormasPagamentoPage(parent); });
    ModuleRegistry::registerPage(modulos::kCategoriasDespesas,
                                 [](QWidget* parent) -> QWidget* { return new CategoriaDespesaPage(parent); });
}
