#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QTime>

#include <optional>

class QLabel;
class QLineEdit;
class QWidget;

// A time picker in a dialog (titled "Selecionar horário" unless told otherwise), in the look of the date picker:
// the field opens at the given time (the form field's; the company's now when there is none) with its text selected, so
// a time can be typed at once ("1430", "14:30", "14h30", "9"), or an hour and a minute clicked below. The time chosen,
// or none when it was dismissed.
QCoro::Task<std::optional<QTime>> escolherHora(QWidget* parent, QTime inicial,
                                               QString titulo = QStringLiteral("Selecionar horário"),
                                               QString nome = QStringLiteral("seletorHora"));

// A time as people type it: "14:30", "14h30", "14.30", "1430", "930" (09:30), "9" or "14h" (on the hour);
// none when it is not one.
std::optional<QTime> lerHoraDigitada(const QString& texto);

// A time field people may type in as well as pick: any of the forms above, written back as "14:30" once they
// leave the field. A text that is not a time stays as typed, for the form's check to name it; the error it put
// in `erro` goes once the text is a whole time, hours and minutes (or empty, unless `obrigatoria`), a short form
// once the field is left and written in full.
void prepararCampoHora(QLineEdit* campo, QLabel* erro = nullptr, bool obrigatoria = false);
