#pragma once

#include <QJsonValue>
#include <QString>

// Numbers as people type them in Brazil: "1.234,56" (dot groups thousands, comma marks decimals) and, since
// stored and pre-filled values come as "150.00", a dot alone is the decimal point. An unreadable text is an
// error, never 0 or 1, so a slip of the keyboard cannot turn into a zero discount or a single unit.
namespace NumeroBr {

struct Leitura
{
    enum class Estado { Vazio, Ok, Invalido };
    Estado estado = Estado::Vazio;
    double valor = 0;

    bool vazio() const { return estado == Estado::Vazio; }
    bool ok() const { return estado == Estado::Ok; }
    bool invalido() const { return estado == Estado::Invalido; }
    double ou(double padrao) const { return ok() ? valor : padrao; }
};

Leitura ler(const QString& texto);
// A number is its value; a text is read as above; null or missing is empty; anything else is invalid.
Leitura ler(const QJsonValue& valor);
// A stored value (number, or text written either way); 0 when missing or unreadable.
double valor(const QJsonValue& v);

// "R$ 1234,56": two decimals, comma, no thousands grouping, as the order screens and receipts print money.
QString moeda(double v);
// "R$ 1.234,56" (a non-breaking space after the symbol): the pt_BR currency format, thousands grouped.
QString moedaAgrupada(double v);
// The value with the given number of decimals and a point ("10.50").
QString decimais(double v, int casas);
// The shortest text that reads back as the same number, a whole number with one decimal zero ("5.0", "2.5").
QString curto(double v);
// A quantity as people read it: whole numbers without decimals ("2"), others as needed ("2.5").
QString quantidade(double v);
// Cents, halves away from zero.
double centavos(double v);

} // namespace NumeroBr
