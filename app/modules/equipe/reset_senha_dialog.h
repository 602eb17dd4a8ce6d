/*
 * Declares the dialog that checks a new password and its confirmation, then sends it for one
 * employee id.
 */
#pragma once

#include "platform_ui/themed_dialog.h"

#include <QCoro/QCoroTask>
#include <QPointer>

class BusyButton;
class FuncionariosPage;
class QLabel;
class QLineEdit;
class QPushButton;

// "Redefinir senha - <nome>": a new password for an employee's login, set by `resetar-senha-funcionario`.
class ResetSenhaDialog final : public ThemedDialog
{
    Q_OBJECT
public:
    ResetSenhaDialog(FuncionariosPage* page, QString id, const QString& nome);

    QCoro::Task<void> redefinir();

private:
    // Fills both error lines; true when both fields pass.
    bool validar();
    void setSalvando(bool on);

    QPointer<FuncionariosPage> m_page;
    QString m_id;
    // Set while the call is awaited; redefinir() returns at once then.
    bool m_salvando = false;
    QLineEdit* m_senha;
    QLineEdit* m_confirmar;
    QLabel* m_senhaErro;
    QLabel* m_confirmarErro;
    QPushButton* m_cancelar;
    BusyButton* m_redefinir;
};
