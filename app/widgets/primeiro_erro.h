#pragma once

class QLabel;
class QWidget;

// After a refused save: the first error line shown in the form (top to bottom, then left to right) is scrolled
// into view in every scroll area around it, its field takes the focus, and the message bar says it, so a red text
// beside a field out of view is not missed. Error lines are the labels named "erro…"/"…Erro" with a text. Returns
// the line, or null when the form shows none.
QLabel* mostrarPrimeiroErro(QWidget* formulario);
