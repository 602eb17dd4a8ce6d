#pragma once

#include <QCoro/QCoroTask>
#include <QDate>
#include <QString>

#include <optional>

class QCalendarWidget;
class QWidget;

// The application's one calendar: "pt_BR", weeks from Monday, no week numbers, the theme's month arrows; opens
// at the given date (today when none) within the range.
QCalendarWidget* calendario(QWidget* parent, QDate inicial, QDate minima = QDate(2020, 1, 1),
                            QDate maxima = QDate(2100, 1, 1));

// That calendar in a dialog (titled "Selecionar data" unless told otherwise) that opens at the given date (today
// when none) within the range; the date chosen, or none when it was dismissed.
QCoro::Task<std::optional<QDate>> escolherData(QWidget* parent, QDate inicial, QDate minima = QDate(2020, 1, 1),
                                               QDate maxima = QDate(2100, 1, 1),
                                               QString titulo = QStringLiteral("Selecionar data"),
                                               QString nome = QStringLiteral("seletorData"));
