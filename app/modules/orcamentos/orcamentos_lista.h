#pragma once

#include "orcamentos/core/orcamentos_dados.h"

#include <QAbstractListModel>
#include <QListView>
#include <QStyledItemDelegate>

// The searched quotes as a list model; each card's texts are worked out once, when the list is set.
class OrcamentosListaModel final : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Papel { OrcamentoRole = Qt::UserRole + 1, CartaoRole };
    struct Cartao
    {
        QJsonObject orcamento;
        QString cliente;
        QString detalhe;
        QString valor;
        QString badge; // empty: the pending cloud icon
        QString erro;  // why the queue could not send it; empty otherwise
        QList<Orcamento::Acao> acoes;
    };

    explicit OrcamentosListaModel(QObject* parent = nullptr) : QAbstractListModel(parent) {}
    void setOrcamentos(const QList<QJsonObject>& orcamentos, const OrcamentosDados& dados);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    const Cartao& cartao(int row) const { return m_cartoes.at(row); }

private:
    QList<Cartao> m_cartoes;
};

// Paints a quote card: from 700 px wide the badge, name, detail, value and action buttons in one row; below,
// name and detail beside the badge with the value and the actions menu under them.
class OrcamentosDelegate final : public QStyledItemDelegate
{
    Q_OBJECT
public:
    static constexpr int kAlturaLarga = 92;
    static constexpr int kAlturaEstreita = 168;

    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    static bool larga(int largura) { return largura >= 700; }
    // Where the wide card's action buttons sit (those with a tooltip), in order.
    static QList<QRect> areasAcoes(const QRect& item, int quantidade);
    // Where the narrow card's menu button sits.
    static QRect areaMenu(const QRect& item);
    // Wide card: the actions that have a button.
    static QList<Orcamento::Acao> acoesLargas(const QList<Orcamento::Acao>& acoes);
};

// The cards' list, with room kept under the last card so the floating button never covers it.
class OrcamentosListView final : public QListView
{
    Q_OBJECT
public:
    using QListView::QListView;
    void setEspacoFinal(int pixels) { setViewportMargins(0, 0, 0, pixels); }
};
