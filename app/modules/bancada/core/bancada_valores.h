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
// A timestamp shown in local time as "dd/MM/yyyy"; "-" when absent or unreadable.
QString formatarData(const QJsonValue& valor);
// Now, in the device's local time without an offset ("2024-05-10T14:03:22"), as the steps write their dates.
QString agoraLocal();

} // namespace BancadaValores
