#pragma once

#include "widgets/flow_layout.h"

#include <QString>

class QDialog;
class QLabel;
class QLineEdit;
class QWidget;

// View pieces the bench orders' screen and dialogs share.
namespace BancadaUi {

// A money field: the caption above, "R$ " inside the field before the text, the refusal under it.
QWidget* campoMoeda(QWidget* parent, const QString& rotulo, const QString& nome, QLineEdit** edit, QLabel** erro);
// A caption above any field.
QWidget* comRotulo(QWidget* parent, const QString& rotulo, QWidget* campo);
// The red line under a field that refuses its value; hidden while empty (PageParts::setError fills it).
QLabel* rotuloErro(QWidget* parent, const QString& nome);

} // namespace BancadaUi
