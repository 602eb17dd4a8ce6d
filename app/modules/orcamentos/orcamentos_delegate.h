#pragma once

#include "orcamentos/core/orcamentos_regras.h"

#include <QStyledItemDelegate>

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
    static QList<OrcamentosRegras::Acao> acoesLargas(const QList<OrcamentosRegras::Acao>& acoes);
};
