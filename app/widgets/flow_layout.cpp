#include "flow_layout.h"

FlowLayout::~FlowLayout()
{
    while (QLayoutItem* item = takeAt(0))
        delete item;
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
        const QSize s = item->sizeHint();
        if (x + s.width() > area.right() + 1 && alturaLinha > 0) {
            x = area.x();
            y += alturaLinha + m_espaco;
            alturaLinha = 0;
        }
        if (aplicar)
            item->setGeometry(QRect(QPoint(x, y), s));
        x += s.width() + m_espaco;
        alturaLinha = qMax(alturaLinha, s.height());
    }
    return y + alturaLinha - r.y() + m.bottom();
}
