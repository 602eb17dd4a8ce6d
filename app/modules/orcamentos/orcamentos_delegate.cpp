/*
 * Draws quote cards straight onto the list, without child widgets, in a wide or a narrow layout
 * chosen from the item's width. Painting takes its data from the list model's card, cuts the texts
 * to the room left and places the buttons with the static area functions. Those functions depend
 * on nothing but the item rectangle and the button count, so a click can be matched to a button
 * without painting. The card inset of 8 and 4 px is repeated in paint and in both area functions
 * and has to stay equal in them.
 */
#include "orcamentos_delegate.h"

#include "orcamentos_lista_model.h"
#include "widgets/material_icon.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

namespace {

// Text cut to at most `linhas` lines of the given width, the last one ending in an ellipsis when cut.
QString cortar(const QString& texto, const QFont& font, int largura, int linhas)
{
    QFontMetrics fm(font);
    QStringList saida;
    const QStringList paragrafos = texto.split(QLatin1Char('\n'));
    // Paragraphs share one line budget, so the loop ends when it is spent even if paragraphs
    // remain.
    for (int p = 0; p < paragrafos.size() && saida.size() < linhas; ++p) {
        const QString par = paragrafos.at(p);
        QTextLayout layout(par, font);
        layout.beginLayout();
        while (saida.size() < linhas) {
            QTextLine line = layout.createLine();
            if (!line.isValid())
                break;
            line.setLineWidth(largura);
            // On the last permitted line the whole rest of the paragraph is taken, not just the
            // wrapped part, so elidedText can tell whether something is cut. A later paragraph
            // adds its own mark: "A\nB\nC" in two lines gives "A" and "B …".
            const bool ultimaPermitida = saida.size() == linhas - 1;
            const QString resto = par.mid(line.textStart());
            if (ultimaPermitida) {
                const bool sobra = p < paragrafos.size() - 1;
                saida.append(
                    fm.elidedText(resto + (sobra ? QStringLiteral(" …") : QString()), Qt::ElideRight, largura));
                break;
            }
            // Trimmed because a wrapped line keeps the space at which it was broken.
            saida.append(par.mid(line.textStart(), line.textLength()).trimmed());
        }
        layout.endLayout();
    }
    return saida.join(QLatin1Char('\n'));
}

const QColor kTexto(0x1E, 0x29, 0x3B);
const QColor kMudo(0x64, 0x74, 0x8B);
const QColor kBorda(0xE2, 0xE8, 0xF0);
const QColor kPrimaria(0x24, 0x55, 0xE6);
const QColor kErro(0xDC, 0x26, 0x26);

} // namespace

QList<OrcamentosRegras::Acao> OrcamentosDelegate::acoesLargas(const QList<OrcamentosRegras::Acao>& acoes)
{
    // Order is kept, so position i here matches position i in areasAcoes when that is called with
    // this list's size.
    QList<OrcamentosRegras::Acao> out;
    for (const OrcamentosRegras::Acao& a : acoes)
        if (!a.dica.isEmpty())
            out.append(a);
    return out;
}

QList<QRect> OrcamentosDelegate::areasAcoes(const QRect& item, int quantidade)
{
    const QRect card = item.adjusted(8, 4, -8, -4);
    QList<QRect> out;
    // Buttons are 32 px wide at a 36 px pitch, aligned to the right. For an item 800 px wide at x
    // 0 the card's right() is 791, so three buttons start at 671, 707 and 743.
    int x = card.right() - 12 - quantidade * 36;
    for (int i = 0; i < quantidade; ++i, x += 36)
        out.append(QRect(x, card.center().y() - 16, 32, 32));
    return out;
}

QRect OrcamentosDelegate::areaMenu(const QRect& item)
{
    const QRect card = item.adjusted(8, 4, -8, -4);
    // For a 400 by 168 item at the origin, right() is 391 and bottom() is 163, which puts the
    // button at 347, 119.
    return QRect(card.right() - 12 - 32, card.bottom() - 12 - 32, 32, 32);
}

QSize OrcamentosDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    // The height follows the width in the option, so crossing 700 px changes it and the view has
    // to ask again for its layout to fit.
    return QSize(option.rect.width(), larga(option.rect.width()) ? kAlturaLarga : kAlturaEstreita);
}

void OrcamentosDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The card comes from the concrete model, so an index from another model, a proxy included,
    // paints nothing.
    const auto* model = qobject_cast<const OrcamentosListaModel*>(index.model());
    if (!model)
        return;
    const OrcamentosListaModel::Cartao& c = model->cartao(index.row());
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    const QRect card = option.rect.adjusted(8, 4, -8, -4);
    QPainterPath caminho;
    // The half-pixel inset centres the 1 px border on whole pixels, which keeps it sharp under
    // antialiasing.
    caminho.addRoundedRect(QRectF(card).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    p->fillPath(caminho, (option.state & QStyle::State_MouseOver) ? QColor(0xF8, 0xFA, 0xFF) : QColor(Qt::white));
    p->setPen(kBorda);
    p->drawPath(caminho);

    const bool wide = larga(option.rect.width());
    // Badge: the number, or a cloud for a quote still on the device.
    const QRect badge(card.left() + 14, wide ? card.center().y() - 22 : card.top() + 14, 44, 44);
    p->setPen(Qt::NoPen);
    p->setBrush(QColor(0xDB, 0xE6, 0xFE));
    p->drawEllipse(badge);
    if (c.badge.isEmpty()) {
        MaterialIcon::cachedIcon(QStringLiteral("cloud_upload"), kPrimaria, 22)
            .paint(p, badge.adjusted(10, 10, -10, -10));
    } else {
        QFont f = option.font;
        f.setBold(true);
        // Longer numbers get a smaller font first and are elided if they still exceed the circle.
        f.setPointSizeF(c.badge.size() > 3 ? 8 : 10);
        p->setFont(f);
        p->setPen(kPrimaria);
        p->drawText(badge, Qt::AlignCenter, QFontMetrics(f).elidedText(c.badge, Qt::ElideRight, badge.width() - 4));
    }

    QFont nomeFont = option.font;
    nomeFont.setBold(true);
    QFont detalheFont = option.font;
    // pointSizeF is not positive for a font sized in pixels, hence the fixed 9; a 10 pt font gives
    // 9.2.
    detalheFont.setPointSizeF(option.font.pointSizeF() > 0 ? option.font.pointSizeF() * 0.92 : 9);
    QFont valorFont = nomeFont;
    const int x = badge.right() + 14;

    if (wide) {
        const QList<OrcamentosRegras::Acao> acoes = acoesLargas(c.acoes);
        const QList<QRect> areas = areasAcoes(option.rect, int(acoes.size()));
        const int valorLargura = QFontMetrics(valorFont).horizontalAdvance(c.valor) + 8;
        const int direita = (areas.isEmpty() ? card.right() - 12 : areas.first().left() - 12);
        // The name and detail get what the buttons and value leave. With the first button at 671,
        // direita is 659; a value 88 px wide and x at 79 leave 480. The floor of 40 avoids a
        // negative width.
        const int texto = qMax(40, direita - valorLargura - 12 - x);
        p->setFont(nomeFont);
        p->setPen(kTexto);
        const int hNome = QFontMetrics(nomeFont).height();
        p->drawText(QRect(x, card.top() + 12, texto, hNome), Qt::AlignLeft | Qt::AlignVCenter,
                    QFontMetrics(nomeFont).elidedText(c.cliente, Qt::ElideRight, texto));
        p->setFont(detalheFont);
        p->setPen(kMudo);
        const int hDetalhe = QFontMetrics(detalheFont).lineSpacing();
        // Name, detail and error share the fixed height, so an error takes the second detail line.
        p->drawText(QRect(x, card.top() + 14 + hNome, texto, card.height() - hNome - 18), Qt::AlignLeft | Qt::AlignTop,
                    cortar(c.detalhe, detalheFont, texto, c.erro.isEmpty() ? 2 : 1));
        if (!c.erro.isEmpty()) {
            p->setPen(kErro);
            p->drawText(QRect(x, card.top() + 14 + hNome + hDetalhe, texto, hDetalhe + 2), Qt::AlignLeft | Qt::AlignTop,
                        QFontMetrics(detalheFont).elidedText(c.erro, Qt::ElideRight, texto));
        }
        p->setFont(valorFont);
        p->setPen(kTexto);
        p->drawText(QRect(direita - valorLargura, card.top(), valorLargura, card.height()),
                    Qt::AlignRight | Qt::AlignVCenter, c.valor);
        for (int i = 0; i < acoes.size(); ++i) {
            const OrcamentosRegras::Acao& a = acoes.at(i);
            QColor cor = a.cor.isEmpty() ? QColor(0x33, 0x41, 0x55) : QColor(a.cor);
            // Disabled wins over the action's own colour.
            if (!a.habilitada)
                cor = QColor(0xCB, 0xD5, 0xE1);
            MaterialIcon::cachedIcon(a.icone, cor, 22).paint(p, areas.at(i).adjusted(5, 5, -5, -5));
        }
    } else {
        // Set here for both fonts because valorFont was copied from nomeFont earlier and does not
        // follow it.
        nomeFont.setPointSizeF(12);
        valorFont.setPointSizeF(12);
        const int texto = qMax(40, card.right() - 12 - x);
        p->setFont(nomeFont);
        p->setPen(kTexto);
        const QString nome = cortar(c.cliente, nomeFont, texto, 2);
        // The name may take one or two lines; measuring it lets the detail start right below its
        // real height.
        const QRect rNome = p->boundingRect(QRect(x, card.top() + 12, texto, 200), Qt::AlignLeft | Qt::AlignTop, nome);
        p->drawText(rNome, Qt::AlignLeft | Qt::AlignTop, nome);
        p->setFont(detalheFont);
        p->setPen(kMudo);
        const int hDetalhe = QFontMetrics(detalheFont).lineSpacing();
        // Three lines in total either way: three of detail, or two of detail and one of error.
        const int linhasDetalhe = c.erro.isEmpty() ? 3 : 2;
        p->drawText(QRect(x, rNome.bottom() + 4, texto, linhasDetalhe * hDetalhe + 2), Qt::AlignLeft | Qt::AlignTop,
                    cortar(c.detalhe, detalheFont, texto, linhasDetalhe));
        if (!c.erro.isEmpty()) {
            p->setPen(kErro);
            p->drawText(QRect(x, rNome.bottom() + 4 + linhasDetalhe * hDetalhe, texto, hDetalhe + 2),
                        Qt::AlignLeft | Qt::AlignTop,
                        QFontMetrics(detalheFont).elidedText(c.erro, Qt::ElideRight, texto));
        }
        const QRect menu = areaMenu(option.rect);
        p->setFont(valorFont);
        p->setPen(kTexto);
        // The value shares the menu button's row. It starts 14 px inside the card, and the 20 px
        // taken off its width leave a 6 px gap before the button.
        p->drawText(QRect(card.left() + 14, menu.top(), menu.left() - card.left() - 20, menu.height()),
                    Qt::AlignLeft | Qt::AlignVCenter,
                    QFontMetrics(valorFont).elidedText(c.valor, Qt::ElideRight, menu.left() - card.left() - 20));
        MaterialIcon::cachedIcon(QStringLiteral("more_vert"), QColor(0x33, 0x41, 0x55), 22)
            .paint(p, menu.adjusted(4, 4, -4, -4));
    }
    p->restore();
}
