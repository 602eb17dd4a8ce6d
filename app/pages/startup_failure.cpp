/*
 * Builds the start-up failure dialog with the given reason and a single button, and returns it
 * without showing it or waiting for an answer.
 */
#include "startup_failure.h"

#include "platform_ui/themed_dialog.h"

#include <QLabel>

namespace StartupFailure {

ThemedDialog* criar(const QString& motivo, QWidget* parent)
{
    auto* d = new ThemedDialog(QStringLiteral("Não foi possível iniciar o aplicativo."), parent);
    d->setObjectName(QStringLiteral("falhaInicioDialog"));
    d->addText(motivo);
    d->addButton(QStringLiteral("Fechar"), ThemedDialog::Role::Primary);
    return d;
}

} // namespace StartupFailure
