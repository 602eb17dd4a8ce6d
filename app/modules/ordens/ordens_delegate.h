#pragma once

#include <QStyledItemDelegate>

// Paints the status pill and the actions button of the table, and whole tiles of the narrow list.
class OrdensDelegate final : public QStyledItemDelegate
{
    Q_OBJECT
public:
    enum class Modo { Tabela, Tile };
    OrdensDelegate(Modo modo, QObject* parent) : QStyledItemDelegate(parent), m_modo(modo) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // Where a tile's actions button sits.
    static QRect areaAcoesTile(const QRect& item);

private:
    Modo m_modo;
};
