/*
 * Registers a factory that builds the agenda screen under the given parent widget.
 */
#include "module.h"

#include "agenda_page.h"
#include "core/module_registry.h"
#include "core/modulos.h"

void registerAgendaModule()
{
    ModuleRegistry::registerPage(modulos::kAgenda, [](QWidget* parent) -> QWidget* { return new AgendaPage(parent); });
}
