#pragma once

#include "platform_ui/themed_dialog.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QString>

class QPushButton;

namespace FinanceiroUi {

// A form dialog whose save cannot be interrupted: while the backend call runs, Esc and its two buttons wait.
class DialogoSalvando : public ThemedDialog
{
    Q_OBJECT
public:
    using ThemedDialog::ThemedDialog;
    void reject() override;
    // Calls the backend function with the buttons disabled; on failure shows the prefix and the failure's text
    // and answers false (the dialog stays open with what was typed). Answers false as well when the dialog
    // went away meanwhile.
    QCoro::Task<bool> chamar(QString funcao, QJsonObject params, QString prefixoErro, QPushButton* salvar,
                             QPushButton* cancelar);
    // Opens the dialog and waits for it to close; answers whether it was accepted (the dialogs accept only once
    // their save went through). The dialog deletes itself afterwards.
    QCoro::Task<bool> exibir();

private:
    bool m_salvando = false;
};

} // namespace FinanceiroUi
