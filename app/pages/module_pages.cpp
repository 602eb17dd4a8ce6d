#include "module_pages.h"

#include "app_update_page.h"
#include "core/module_registry.h"
#if __has_include("documento_config_page.h")
#include "documento_config_page.h"
#define VANTIRO_HAS_DOCUMENTO_CONFIG 1
#endif
#if __has_include("form_field_config_page.h")
#include "form_field_config_page.h"
#define VANTIRO_HAS_FORM_FIELD_CONFIG 1
#endif

#include <QHash>
#include <QWidget>

#include <functional>

namespace {

using Fabrica = std::function<QWidget*(QWidget*)>;

const QHash<int, Fabrica>& fabricas()
{
    static const QHash<int, Fabrica> tabela = {
        {17, [](QWidget* p) -> QWidget* { return new AppUpdatePage(p); }},
#ifdef VANTIRO_HAS_FORM_FIELD_CONFIG
        {18, [](QWidget* p) -> QWidget* { return new FormFieldConfigPage(p); }},
#endif
#ifdef VANTIRO_HAS_DOCUMENTO_CONFIG
        {23, [](QWidget* p) -> QWidget* { return new DocumentoConfigPage(p); }},
#endif
    };
    return tabela;
}

} // namespace

namespace ModulePages {

bool existe(int index)
{
    return index == 0 || fabricas().contains(index) || ModuleRegistry::hasPage(index);
}

QWidget* criar(int index, QWidget* parent)
{
    const auto it = fabricas().find(index);
    return it == fabricas().end() ? ModuleRegistry::createPage(index, parent) : (*it)(parent);
}

} // namespace ModulePages
