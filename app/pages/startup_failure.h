#pragma once

#include <QString>

class QWidget;
class ThemedDialog;

namespace StartupFailure {

// The box that says why start-up stopped, in the application's look; the caller shows and deletes it.
ThemedDialog* criar(const QString& motivo, QWidget* parent = nullptr);

} // namespace StartupFailure
