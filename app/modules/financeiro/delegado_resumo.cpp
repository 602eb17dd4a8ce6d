/*
 * Paints each row of the summary list directly, with no widget per row. The model carries only the
 * entry's position in the page's list; at each paint the page turns that entry into ready texts
 * and flags, and the delegate places them. A badge stands at the left, a value column of set width
 * at the right, and the two text lines take what remains between them. The page is held by plain
 * pointer, so it has to outlive the painting.
 */
#include "delegado_resumo.h"

#include "financeiro_page.h"
#include "widgets/theme.h"

#include <QPainter>

QSize DelegadoResumo::sizeHint(const QStyleOptionViewItem& opt, const QModelIndex&) const
{
    return {opt.rect.width(), kAlturaLinha};
}

void DelegadoResumo::paint(QPainter* p, const QStyleOptionViewItem& opt, const QModelIndex& index) const
{
    // The position in the page's full list, which need not be the row number. An index without
    // this role would read as 0 and draw the first entry.
    const int i = index.data(Qt::UserRole).toInt();
    const FinanceiroPage::LinhaResumo l = m_page->linhaResumo(m_page->lancamentos()[i].toObject());
    const QColor cor = l.entrada ? QColor(0x2E, 0x7D, 0x32) : QColor(0xC6, 0x28, 0x28);
    const QRect r = opt.rect;
    // The view shares one painter among the rows; pen, brush, font and hint are put back by
    // restore() at the end.
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    if (index.row() > 0)
        p->fillRect(QRect(r.left(), r.top(), r.width(), 1), QColor(0xE7, 0xEC, 0xF3));
    QColor fundo = cor;
    fundo.setAlpha(20);
    // Half-pixel edges keep the one-pixel outline sharp under antialiasing. In a row 56 high
    // starting at 0, center().y() is 27, so the badge runs from 7.5 to 47.5.
    const QRectF badge(r.left() + 12.5, r.center().y() - 19.5, 54, 40);
    p->setPen(cor);
    p->setBrush(fundo);
    p->drawRoundedRect(badge, 8, 8);
    QFont f = opt.font;
    f.setBold(true);
    p->setFont(f);
    p->drawText(badge.adjusted(0, 3, 0, -18), Qt::AlignCenter, l.dia);
    QFont pequena = opt.font;
    pequena.setPointSizeF(7);
    p->setFont(pequena);
    p->setPen(Theme::mutedText);
    p->drawText(badge.adjusted(0, 20, 0, -3), Qt::AlignCenter, l.mesAno);

    const int larguraValores = l.comTaxa ? 210 : 160;
    const QRect valores(r.right() - 12 - larguraValores, r.top() + 8, larguraValores, r.height() - 16);
    // In a row 400 wide without a fee, the values start at 227 and the badge ends at 66, so the
    // texts get 141 pixels from 76 on, with a gap of 10 each side. The minimum of 10 keeps the
    // width positive in a very narrow row.
    const QRect textos(int(badge.right()) + 10, r.top() + 8, qMax(10, valores.left() - int(badge.right()) - 20),
                       r.height() - 16);
    QFont titulo = opt.font;
    titulo.setPointSizeF(10);
    titulo.setWeight(QFont::DemiBold);
    p->setFont(titulo);
    p->setPen(Theme::appBarText);
    const QRect cima(textos.left(), textos.top(), textos.width(), textos.height() / 2);
    const QRect baixo(textos.left(), textos.top() + textos.height() / 2 + 2, textos.width(), textos.height() / 2);
    p->drawText(cima, Qt::AlignLeft | Qt::AlignBottom,
                QFontMetrics(titulo).elidedText(l.titulo, Qt::ElideRight, cima.width()));
    QFont sub = opt.font;
    sub.setPointSizeF(8.5);
    p->setFont(sub);
    p->setPen(Theme::mutedText);
    p->drawText(baixo, Qt::AlignLeft | Qt::AlignTop,
                QFontMetrics(sub).elidedText(l.subtitulo, Qt::ElideRight, baixo.width()));

    QFont valor = opt.font;
    valor.setPointSizeF(10);
    valor.setBold(true);
    p->setFont(valor);
    p->setPen(cor);
    p->drawText(QRect(valores.left(), valores.top(), valores.width(), valores.height() / 2),
                Qt::AlignRight | Qt::AlignBottom, l.valor);
    QFont segunda = opt.font;
    segunda.setPointSizeF(l.comTaxa ? 7.5 : 8.5);
    p->setFont(segunda);
    p->setPen(l.comTaxa ? QColor(0x7B, 0x1F, 0xA2) : Theme::mutedText);
    p->drawText(QRect(valores.left(), valores.top() + valores.height() / 2 + 2, valores.width(), valores.height() / 2),
                Qt::AlignRight | Qt::AlignTop, l.segunda);
    p->restore();
}
