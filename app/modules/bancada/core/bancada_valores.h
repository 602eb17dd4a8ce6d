#pragma once

#include <QJsonValue>
#include <QString>

// Reading and showing the values of a bench order.
namespace BancadaValores {

// An amount typed the pt_BR way ("1.234,56", "150,5", "80,00"; a point alone is the decimal point, as in
// pre-filled values). An empty field is null; an unreadable, negative or oversized one is refused with `erro`,
// so a slip never overwrites a stored amount.
struct Valor
{
    enum class Estado { Vazio, Ok, Invalido };
    Estado estado = Estado::Vazio;
    double valor = 0;
    QString erro;

    bool invalido() const { return estado == Estado::Invalido; }
    // Null when empty; the amount rounded to cents otherwise.
    QJsonValue json() const;
};

Valor parseValor(const QString& texto);
// A stored amount as the step dialogs pre-fill it: two decimals with a point, empty when null.
QString valorCampo(const QJsonValue& valor);
// A stored instant shown as its day on the company's calendar, "dd/MM/yyyy" (a time without a zone as it is);
// "-" when absent or unreadable.
QString formatarData(const QJsonValue& valor);
// Now as an instant in UTC ("2024-05-10T17:03:22.000Z"), as the steps write their dates: whatever the computer's
// zone, the moment is the same.
QString agora();

} // namespace BancadaValores
