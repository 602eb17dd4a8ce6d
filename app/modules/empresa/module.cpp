/*
 * Registers two factories, so the company page is built when the registry asks for it and the
 * wizard when Navigator opens the set-up.
 */
#include "module.h"

#include "core/module_registry.h"
#include "core/modulos.h"
#include "empresa_page.h"
#include "onboarding_page.h"
#include "pages/navigator.h"

void registerEmpresaModule()
{
    ModuleRegistry::registerPage(modulos::kEmpresa,
                                 [](QWidget* parent) -> QWidget* { return new EmpresaPage(parent); });
    Navigator::setOnboardingFactory(
        [](const QString& empresaId, int etapa) -> QWidget* { return new OnboardingPage(empresaId, etapa); });
}
