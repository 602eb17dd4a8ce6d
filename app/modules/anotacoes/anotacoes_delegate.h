#pragma once

#include "anotacoes/core/anotacoes_regras.h"

#include <QStyledItemDelegate>

// One note card: colour, visibility and pin marks, the menu dots on own notes, title, body, divider, footer.
class AnotacoesDelegate final : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void setTamanhoCelula(const QSize& s) { m_celula = s; }
    void paint(QPainter* p, const QStyleOptionViewItem& opt, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& opt, const QModelIndex& index) const override;

    // The card inside its grid cell, and the menu's hit area inside the card.
    static QRect cartao(const QRect& celula);
    static QRect areaMenu(const QRect& celula);

private:
    QSize m_celula{240, AnotacoesRegras::kAlturaCartao + AnotacoesRegras::kEspaco};
};
