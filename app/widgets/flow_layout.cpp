/*
 * Measuring and placing share one pass over the items, so the height reported for a width matches
 * the rows that setGeometry() then lays out. Hidden items are skipped there, and the layout owns
 * its items until takeAt() hands them out.
 */
#include "flow_layout.h"

#include <QWidget>

FlowLayout::~FlowLayout()
{
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void FlowLayout::addWidget(QWidget* widget, int largura)
{
    m_larguras.insert(widget, largura);
    QLayout::addWidget(widget);
}

void FlowLayout::setGeometry(const QRect& r)
{
    QLayout::setGeometry(r);
    dispor(r, true);
}

QSize FlowLayout::minimumSize() const
{
    QSize s;
    for (QLayoutItem* item : m_itens)
        s = s.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return s + QSize(m.left() + m.right(), m.top() + m.bottom());
}

int FlowLayout::dispor(const QRect& r, bool aplicar) const
{
    const QMargins m = contentsMargins();
    const QRect area = r.adjusted(m.left(), m.top(), -m.right(), -m.bottom());
    int x = area.x();
    int y = area.y();
    int alturaLinha = 0;
    for (QLayoutItem* item : m_itens) {
        if (item->isEmpty())
            continue; // a hidden field takes no room
        const int preferida = m_larguras.value(item->widget(), item->sizeHint().width());
        const int largura = area.width() > 0 ? qMin(preferida, area.width()) : preferida;
        const int altura = item->hasHeightForWidth() ? item->heightForWidth(largura) : item->sizeHint().height();
        // right() is the last pixel inside, hence the + 1: in a 100 wide area an item of 40 at x =
        // 60 still fits. The height test keeps a row's first item from wrapping.
        if (x + largura > area.right() + 1 && alturaLinha > 0) {
            x = area.x();
            y += alturaLinha + m_espaco;
            alturaLinha = 0;
        }
        if (aplicar)
            item->setGeometry(QRect(QPoint(x, y), QSize(largura, altura)));
        x += largura + m_espaco;
        alturaLinha = qMax(alturaLinha, altura);
    }
    // y already includes the top margin, so only the bottom one is added.
    return y + alturaLinha - r.y() + m.bottom();
}
