#pragma once

#include <QStyledItemDelegate>

// A list row of two lines from an item's text "title\ndetails": the title in bold, the details below in the
// secondary style (a row that shows no details is one line).
class LinhaDuplaDelegate final : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};
