#pragma once

#include <QColor>
#include <QDate>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// The product purchases' rules without a screen: the list's texts and search, the picker's search, dates and
// numbers as the form shows and reads them, the total, the instalment split, and what a save sends.
namespace Compras {

// "Recebida"/green, "Cancelada"/red, anything else "Pendente"/orange.
QString statusRotulo(const QJsonValue& status);
QColor statusCor(const QJsonValue& status);

// The active supplier's name, or "Sem fornecedor".
QString nomeFornecedor(const QJsonArray& fornecedores, const QJsonValue& id);
// "<supplier> - <status> - R$ 89,90 - 2024-05-03[ - Doc: NF 1]".
QString linhaSecundaria(const QJsonObject& compra, const QString& fornecedor);
// Whether the purchase matches the trimmed, lower-cased search (supplier, document, stored status, stored date,
// total as the backend wrote it).
bool corresponde(const QJsonObject& compra, const QString& fornecedor, const QString& busca);

// Products of the picker whose name, unit, cost or stock contains the search (all for an empty one).
QList<QJsonObject> produtosFiltrados(const QJsonArray& produtos, const QString& busca);
// "Estoque: 12 UN - Custo: R$ 7,50".
QString linhaProduto(const QJsonObject& produto);

// A typed date as "yyyy-MM-dd"; empty when unreadable.
QString campoParaIso(const QString& campo);
// A stored number as the form's text: "5", "2.5"; "0" when missing.
QString numeroParaTexto(const QJsonValue& v);

// The instalments field: a whole number from 1 to 60, else none ("Use 1 a 60").
std::optional<int> lerParcelas(const QString& texto);
// A line's quantity: above 0, else none ("1.500" too: 1500 or 1,5?).
std::optional<double> lerQuantidade(const QString& texto);
// What to show under a quantity that lerQuantidade refuses: the reason "1.500" is refused, else `invalida`.
QString erroQuantidade(const QString& texto, const QString& invalida);

// One product line of the form, as typed.
struct Linha
{
    QString produtoId;
    QString produtoNome;
    QString quantidade;
    QString valorUnitario;

    // The line's total; 0 while a value cannot be read.
    double total() const;
};
double total(const QList<Linha>& linhas);

// The total split in cents: the first instalments take the odd cents (100,00 in 3: 33,34 + 33,33 + 33,33).
QList<double> parcelas(double total, int quantidade);

// What the form holds when it saves.
struct Formulario
{
    QString id; // made when the form opened, so a retry updates the same purchase
    QString fornecedorId;
    QString numeroDocumento;
    QString dataCompra;         // "dd/MM/yyyy"
    QString dataRecebimento;    // "dd/MM/yyyy" or empty
    QString primeiroVencimento; // "dd/MM/yyyy"
    QString status;             // "PENDENTE", "RECEBIDA", "CANCELADA"
    QString tipoPagamento;      // "A_VISTA", "FATURADA"
    QString parcelas;
    QString observacao;
    bool ativo = true;
};
// A cash purchase is one instalment due on the purchase date, whatever the hidden fields hold.
QJsonObject compraParaSalvar(const Formulario& f);
QJsonArray itensParaSalvar(const QList<Linha>& linhas);

// Once in stock a purchase stays received: the refusal, or empty when the status may be saved.
QString recusaStatus(bool emEstoque, const QString& status);
// The list refuses to delete a purchase in stock: the refusal, or empty.
QString recusaExclusao(const QJsonObject& compra);

} // namespace Compras
