#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

// The quotes' rules: the cards' texts and actions, the lines as stored and their totals.
namespace OrcamentosRegras {

inline constexpr const char* kConflito = "Orcamento alterado em outro aparelho";

bool pendente(const QJsonObject& orcamento);
QString idTexto(const QJsonValue& v);
// "R$ 1.234,56" with a non-breaking space.
QString moeda(double v);

// The card's texts.
QString titulo(const QJsonObject& orcamento);
QString detalhe(const QJsonObject& orcamento);
QString badge(const QJsonObject& orcamento); // empty for a pending quote (its badge is an icon)

// The actions a card offers, in order.
struct Acao
{
    QString valor;
    QString rotulo; // narrow menu
    QString dica;   // wide button's tooltip; empty when the wide layout has no button
    QString icone;
    QString cor; // empty: the default colour
    bool habilitada;
};
QList<Acao> acoes(const QJsonObject& orcamento);

// The lines as written and queued, from position 0.
QJsonArray linhasRegistro(const QJsonArray& linhasEditor, const QString& empresaId, const QString& orcamentoId);
// One line's total as stored (NumeroBr::totalLinha); the subtotal is the sum of these.
double totalLinha(const QJsonObject& linha);
double subtotal(const QJsonArray& linhas);

} // namespace OrcamentosRegras
