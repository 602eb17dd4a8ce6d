#pragma once

#include <QDate>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// What the quotes screen holds after a load: the quotes (pending ones merged on top) and the lookups the
// editor, the conversion and the document use. Also the cache entry "orcamentos".
struct OrcamentosDados
{
    QJsonArray orcamentos;
    QJsonArray clientes;
    QJsonArray servicos;
    QJsonArray produtos;
    QJsonArray tecnicos;
    QJsonArray itens;
    QJsonArray formasPagamento;

    // The queue's quotes ("PENDENTE" or "ERRO", newest first): each goes to the top in turn, so the one
    // queued first ends first; its queued lines replace the stored ones.
    void mesclarPendentes(const QJsonArray& operacoes);
    // A quote saved on the device: replaces the row with its id in place, or goes to the top.
    void aplicarPendente(const QJsonObject& pendente, const QJsonArray& linhas);
    // A quote and its lines leave the lists.
    void remover(const QString& orcamentoId);
    QJsonObject paraCache() const;
    static OrcamentosDados deCache(const QJsonObject& cache);

    QString clienteNome(const QJsonValue& clienteId) const;
    // The quotes whose number, title, status or customer name holds the trimmed, lower-cased query.
    QList<QJsonObject> filtrar(const QString& busca) const;
    // The screen's lines of one quote, in the screen's order.
    QJsonArray linhasDe(const QString& orcamentoId) const;
    void adicionarCliente(const QJsonObject& cliente);
};

namespace Orcamento {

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

} // namespace Orcamento
