/*
 * Declares the sign-in page and the dialog it opens to ask for an address. The page keeps its
 * widgets and two progress flags; the dialog keeps its answer as a string, which the page reads
 * after the dialog is accepted.
 */
#pragma once

#include "platform_ui/themed_dialog.h"

#include "core/auth_service.h"

#include <QDialog>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class BusyButton;

// Sign-in with e-mail and password; also the forgotten-password help and the access request.
class LoginPage final : public QWidget
{
    Q_OBJECT
public:
    explicit LoginPage(QWidget* parent = nullptr);

    static constexpr const char* kLogoResource = ":/branding/morvek-logo-horizontal.png";

private:
    bool validar();
    void fazerLogin();
    void solicitarNovaSenha();
    void abrirSolicitarAcesso();
    void setBusy(bool busy);
    void setSupportOpening(bool opening);
    void atualizarBotoes();
    static void mostrarMensagem(const QString& text);

    AuthService m_auth;
    QLineEdit* m_email;
    QLineEdit* m_senha;
    QLabel* m_emailError;
    QLabel* m_senhaError;
    QPushButton* m_esqueci;
    BusyButton* m_entrar;
    QPushButton* m_solicitarAcesso;
    // Change these two flags through setBusy and setSupportOpening, which also refresh the
    // buttons.
    bool m_busy = false;
    bool m_supportOpening = false;
};

// The e-mail question of the forgotten-password flow.
class RecuperarAcessoDialog final : public ThemedDialog
{
    Q_OBJECT
public:
    // Picks the texts of the dialog and, in the page, the route the request takes.
    enum class Quem { Admin, Funcionario };
    RecuperarAcessoDialog(Quem quem, const QString& email, QWidget* parent);
    QString email() const { return m_answer; }

private:
    void confirmar();
    QLineEdit* m_edit;
    QLabel* m_error;
    // Follows the typing, trimmed, so it also holds text not yet validated; rely on it only after
    // acceptance.
    QString m_answer;
};
