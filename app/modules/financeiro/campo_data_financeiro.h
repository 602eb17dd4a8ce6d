#pragma once

#include <QDate>
#include <QString>

#include <optional>

class QLabel;
class QLineEdit;
class QWidget;

// A date field, typed or picked from its calendar button; `data` holds the day once read. Lives as long as its
// widget.
struct CampoDataFinanceiro
{
    QWidget* widget = nullptr;
    QLineEdit* edit = nullptr;
    QLabel* erro = nullptr;
    std::optional<QDate> data;

    static CampoDataFinanceiro* criar(QWidget* parent, const QString& nome, std::optional<QDate> inicial);
    // Reads the field: empty is no date; a text that is no date is refused under the field.
    bool ler();
};
