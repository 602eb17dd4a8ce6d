#pragma once

#include <QDate>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

// What the commission page reads from a calculation and writes for its expense.
namespace ComissoesRegras {

// The percentage field: every "," read as ".", then as above.
double percentualDigitado(const QString& texto);
// "R$ 1.234,56".
QString moeda(double v);
// A count as the value's own text, "0" when missing.
QString contagem(const QJsonValue& v);

// The parameters a result was calculated with, kept with it (so its card and its expense never follow later
// changes of the page's controls).
struct Parametros
{
    QString funcionarioId;
    QDate inicio;
    QDate fim;
    QString base = QStringLiteral("TOTAL"); // "TOTAL" or "SERVICOS"
    bool liquidoTaxa = false;
    double percentual = 0;
};

QString periodo(const QDate& inicio, const QDate& fim); // "01/05/2024 a 31/05/2024"
// "Comissão <name> — <period>", "funcionário" when the result names no employee.
QString descricaoDespesa(const QJsonObject& resultado, const Parametros& p);
// "Comissão de 10% sobre total das vendas, líquido da taxa de cartão. Período 01/05/2024 a 31/05/2024."
QString observacaoDespesa(const QJsonObject& resultado, const Parametros& p);

// A document line: "OS <n> • <cliente>" or "Venda • <cliente>", and its subtitle (date, method, fee).
QString tituloDocumento(const QJsonObject& doc, bool ordem);
QString subtituloDocumento(const QJsonObject& doc);

} // namespace ComissoesRegras
