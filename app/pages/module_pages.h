#pragma once

class QWidget;

// The screens of the main screen's modules, by module index. A module joins the menu when its screen is
// registered here; the home panel (0) is built by the main screen itself.
namespace ModulePages {

bool existe(int index);
QWidget* criar(int index, QWidget* parent); // null when the module has no screen

} // namespace ModulePages
