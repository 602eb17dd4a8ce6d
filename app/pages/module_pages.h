#pragma once

class QWidget;

// The screens of the main screen's modules, by module index, as the modules registered them
// (core/module_registry.h). A module joins the menu once its screen is registered.
namespace ModulePages {

bool existe(int index);
QWidget* criar(int index, QWidget* parent); // null when the module has no screen

} // namespace ModulePages
