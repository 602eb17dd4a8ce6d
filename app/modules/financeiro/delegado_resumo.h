#pragma once

#include <QStyledItemDelegate>

class FinanceiroPage;

// Draws one ledger entry of the summary: the day badge, title and subtitle, the value and its second line.
class DelegadoResumo final : public QStyledItemDelegate
{
    Q_OBJECT
public:
    static constexpr int kAlturaLinha = 56;

    explicit DelegadoResumo(const FinanceiroPage* page) : m_page(page) {}

    QSize sizeHint(const QStyleOptionViewItem& opt, const QModelIndex& index) const override;
    void paint(QPainter* p, const QStyleOptionViewItem& opt, const QModelIndex& index) const override;

private:
    const FinanceiroPage* m_page;
};
