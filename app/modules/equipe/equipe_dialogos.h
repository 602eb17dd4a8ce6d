#pragma once

#include <QString>

#include <exception>

class BusyButton;
class QBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class QWidget;
class ThemedDialog;

// The pieces the team's dialogs are built from, so the form, the permissions and the password reset look alike.
namespace EquipeDialogos {

// A function's refusal reads as the `error` it answered; anything else as the client describes it.
QString textoDoErro(const std::exception& e);
// A labelled field with its error line (when `erro` is given); the container.
QWidget* campo(QWidget* parent, const QString& rotulo, QWidget* entrada, QLabel** erro);
QLineEdit* entrada(QWidget* parent, const QString& nome);
// A hidden-text field with its reveal button and error line, added to the layout.
QLineEdit* campoSenha(QWidget* parent, QBoxLayout* layout, const QString& nome, const QString& rotulo, QLabel** erro);
// The dialog's closing row: Cancelar, which rejects, and the main button, whose action the caller connects.
BusyButton* botoes(ThemedDialog* dialog, QPushButton** cancelar, const QString& texto, const QString& nome,
                   const QString& icone);
// A scrolling body for a form longer than a short window.
QWidget* corpoRolavel(ThemedDialog* dialog, QVBoxLayout** layout, int espaco);

} // namespace EquipeDialogos
