#pragma once

#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

// The stock monitor's rules, apart from its screen: which balances a search and the low-stock filter keep, the
// three figures, which movements can be reversed and how, and how a count is read.
namespace EstoqueRegras {

// The text a balance row is searched in: "<nome> <codigo_interno>", lower-cased.
QString textoBusca(const QJsonObject& saldo);
// Positions of the balance rows that pass: only low ones when `soBaixos`, then those whose search text contains
// the trimmed, lower-cased `busca`. `textos` are the rows' textoBusca, in the same order.
QList<int> filtrar(const QList<QJsonObject>& saldos, const QList<QString>& textos, bool soBaixos, const QString& busca);

struct Resumo
{
    double valorCusto = 0; // sum of valor_custo
    int emAlerta = 0;      // rows with estoque_baixo
    double reservado = 0;  // sum of reservado
};
// Over every balance row, whatever the search and the filter.
Resumo resumo(const QList<QJsonObject>& saldos);

// The reversal a movement offers: only a counter sale's exit and a received purchase's entry. The stock
// operations' own movements (reversals, returns, adjustments) offer none.
struct Reversao
{
    QString botao;     // "Estornar", "Devolver"
    QString titulo;    // the reason dialog's title
    QString rpc;       // estornar_venda_balcao, devolver_compra_estoque
    QString parametro; // p_venda_id, p_compra_id
};
std::optional<Reversao> reversao(const QJsonObject& movimento);
// The documents ("origem_tipo:origem_id") whose stock was already given back: a sale reversed or cancelled, a
// purchase returned. Their movements offer no reversal, which the backend would refuse.
QSet<QString> documentosDesfeitos(const QList<QJsonObject>& movimentos);
std::optional<Reversao> reversao(const QJsonObject& movimento, const QSet<QString>& desfeitos);

// A movement's kind and origin as a person reads them ("SAIDA_VENDA" is "Saida por venda"); a kind this screen
// does not know reads by its direction, an unknown origin as it came.
QString rotuloTipo(const QString& tipo);
QString rotuloOrigem(const QString& origem);

// "Quantidade contada": a number of zero or more, typed the Brazilian way; nothing (refused) when the text is
// blank, unreadable, negative or "1.500" (1500 or 1,5?), so a slip never zeroes a product.
std::optional<double> lerContagem(const QString& texto);

// A number as the screens show a quantity the backend gave: as it came ("12.5"), empty when missing.
QString quantidade(const QJsonObject& row, const char* coluna);

} // namespace EstoqueRegras
