/*
 * Ties module keys to functions that build their screens, so nothing is constructed here: a page
 * comes to life when its function is called with a parent. Most functions make a new page, while
 * the home panel is asked of its host.
 */
#include "shell_pages.h"

#include "app_update_page.h"
#include "core/module_registry.h"
#include "core/modulos.h"
#include "dashboard_page.h"
#include "documento_config_page.h"
#include "form_field_config_page.h"
#include "os_field_config_page.h"

void registerShellPages()
{
    // The home panel needs the main screen that hosts it (user name, access rule, module switching).
    ModuleRegistry::registerPage(modulos::kPainel, [](QWidget* parent) -> QWidget* {
        // A parent that is not a DashboardPage gives a null cast and so a null page; the panel's
        // key therefore needs the dashboard itself as parent.
        auto* dashboard = qobject_cast<DashboardPage*>(parent);
        return dashboard ? dashboard->criarPainel() : nullptr;
    });
    ModuleRegistry::registerPage(modulos::kAtualizacoes, [](QWidget* p) -> QWidget* { return new AppUpdatePage(p); });
    ModuleRegistry::registerPage(modulos::kConfiguracoesFormularios,
                                 [](QWidget* p) -> QWidget* { return new FormFieldConfigPage(p); });
    ModuleRegistry::registerPage(modulos::kPersonalizacaoDocumentos,
                                 [](QWidget* p) -> QWidget* { return new DocumentoConfigPage(p); });
    // The set-up wizard's step 2.
    ModuleRegistry::registerPage(ModuleRegistry::kCamposOrdemServico,
                                 [](QWidget* p) -> QWidget* { return new OsFieldConfigPage(p); });
}
