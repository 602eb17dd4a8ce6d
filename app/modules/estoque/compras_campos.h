#pragma once

#include <QString>

class QLabel;
class QLineEdit;
class QWidget;

// The fields of the purchase form and its dialogs: every one upper-cases what is typed, and a refusal shows
// in red under its field until the text changes.
namespace ComprasCampos {

QLabel* rotuloErro(QWidget* parent, const QString& nome);
// With `erro`, its refusal line ("<nome>Erro") is made too.
QLineEdit* maiusculo(QWidget* parent, const QString& nome, const QString& texto, QLabel** erro = nullptr);

} // namespace ComprasCampos
