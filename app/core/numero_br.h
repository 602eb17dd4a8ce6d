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
    QString motivo; // why a money or quantity text was refused (lerDinheiro, lerQuantidade), to show under its field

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
// A quantity as typed, the one reader of every quantity field: as ler, but a point followed by exactly three
// digits and no comma is refused as in money ("1.500": 1500 or 1,5?), with the reason "Use 1500 ou 1.500,5".
Leitura lerQuantidade(const QString& texto);
// A percentage as typed (a discount, a card fee), the one reader of every percentage field: kept to the
// ten-thousandth as stored, so it follows lerQuantidade's rule ("1.500": 1500 or 1,5?), with a reason whose
// examples a percentage field takes: "Use 1,5 ou 15".
Leitura lerPercentual(const QString& texto);
// What to show under a line's quantity, which must read above zero: lerQuantidade's reason, else that it does
// not read or is not above zero; empty when it reads.
QString erroQuantidade(const QString& texto);
// lerDinheiro for a form's field: empty is 0; unreadable, refused or negative is none.
std::optional<double> dinheiro(const QString& texto);
// What to show under a money field that dinheiro refuses: lerDinheiro's reason, else `invalido`; empty when it
// reads.
QString erroDinheiro(const QString& texto, const QString& invalido);
// A number is its value; a text is read as above; null or missing is empty; anything else is invalid.
Leitura ler(const QJsonValue& valor);
// A stored value (number, or text written either way); 0 when missing or unreadable.
double valor(const QJsonValue& v);
// A column's name given where its value was meant: refused when compiling.
double valor(const char*) = delete;
double valor(const QString&) = delete;

// Every number a person reads or edits, on a screen, in a field or on a PDF, comes from here: a decimal comma and
// the thousands grouped by a dot ("1.234,56").

// "R$ 1.234,56": two decimals.
QString moeda(double v);
// "R$ 1.234,56" with a non-breaking space after the symbol, so the amount never wraps away from it.
QString moedaAgrupada(double v);
// The value with the given number of decimals: "1.234,50". Reads back through ler and lerDinheiro.
QString decimais(double v, int casas);
// The same without the thousands dot ("1234,50"), for a cell of a spreadsheet opened in Brazil, which reads it as
// a number.
QString decimaisSemGrupo(double v, int casas);
// The shortest text that reads back as the same number, a whole number with one decimal zero, a point and no
// grouping ("5.0", "2.5"): the form the database's own messages write, which the screens repeat word for word.
QString curto(double v);
// A quantity as people read it: whole numbers without decimals ("2", "1.500"), others with the decimals they
// have, up to three ("2,5", "97,125").
QString quantidade(double v);
// A stored number (a quantity, a cost to four decimals) written into a field to be edited: its decimals as stored,
// up to four, and no thousands dot, since a field reads "1.500" as one and a half.
QString quantidadeCampo(double v);
// The value rounded to the nearest cent, halves away from zero; still in reais.
double arredondadoAoCentavo(double v);
// A document line's total as the database stores it: the quantity to thousandths, the unit price to cents, their
// product to cents (halves away from zero), computed in whole units so 2,5 x 3,33 is 8,33 as there, never 8,32.
// Documents sum these.
double totalLinha(double quantidade, double unitario);

} // namespace NumeroBr
