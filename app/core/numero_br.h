#pragma once

#include <QJsonValue>
#include <QString>

#include <optional>

// Numbers as people type them in Brazil: "1.234,56" (dot groups thousands, comma marks decimals) and, since
// stored and pre-filled values come as "150.00", a dot alone is the decimal point. An unreadable text is an
// error, never 0 or 1, so a slip of the keyboard cannot turn into a zero discount or a single unit.
namespace NumeroBr {

struct Leitura
{
    enum class Estado { Vazio, Ok, Invalido };
    Estado estado = Estado::Vazio;
    double valor = 0;
    QString motivo; // why a money text was refused (lerDinheiro), to show under its field

    bool vazio() const { return estado == Estado::Vazio; }
    bool ok() const { return estado == Estado::Ok; }
    bool invalido() const { return estado == Estado::Invalido; }
    double ou(double padrao) const { return ok() ? valor : padrao; }
};

Leitura ler(const QString& texto);
// Money as typed, the one reader of every money field: as ler, but refused with a reason when it is ambiguous
// or finer than a cent: a point followed by exactly three digits and no comma ("1.500": 1500 or 1,50?), more
// than two decimals ("0,125").
Leitura lerDinheiro(const QString& texto);
// lerDinheiro for a form's field: empty is 0; unreadable, refused or negative is none.
std::optional<double> dinheiro(const QString& texto);
// What to show under a money field that dinheiro refuses: lerDinheiro's reason, else `invalido`; empty when it
// reads.
QString erroDinheiro(const QString& texto, const QString& invalido);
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
// A document line's total as the database stores it: the quantity to thousandths, the unit price to cents, their
// product to cents (halves away from zero), computed in whole units so 2,5 x 3,33 is 8,33 as there, never 8,32.
// Documents sum these.
double totalLinha(double quantidade, double unitario);

} // namespace NumeroBr
