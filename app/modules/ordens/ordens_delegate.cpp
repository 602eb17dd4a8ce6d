/*
 * Paints the order list in two forms, chosen by `m_modo`: a tile with icon, two wrapped texts and
 * a menu icon, or table cells where status and actions are drawn by hand and the other columns go
 * to the base delegate. sizeHint and paint cut the tile texts with the same helper, fonts and line
 * limits, so the height reserved fits what is drawn; a change to one must be made in the other.
 * The content comes from the model's roles.
 */
#include "ordens_delegate.h"

#include "ordens/core/ordem_servico_status.h"
#include "ordens_lista_model.h"
#include "widgets/material_icon.h"

#include <QApplication>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

namespace {

// Text cut to at most `linhas` lines of the given width, the last one with an ellipsis.
QString cortar(const QString& texto, const QFont& font, int largura, int linhas)
{
    // The same font has to serve the layout and the metrics, or the last line would be cut at a
    // different width than the lines above it.
    QFontMetrics fm(font);
    QTextLayout layout(texto, font);
    layout.beginLayout();
    QStringList saida;
    int usadas = 0;
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // The width must be set before the line's length is read, since this is what makes the
        // layout decide where it breaks.
        line.setLineWidth(largura);
        ++usadas;
        // The last allowed line takes all the remaining text, not just its own share, so the
        // ellipsis appears only when something is really left out. With a limit of 4, three lines
        // break naturally and the fourth is elided.
        if (usadas == linhas) {
            saida.append(fm.elidedText(texto.mid(line.textStart()), Qt::ElideRight, largura));
            break;
        }
        saida.append(texto.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    return saida.join(QLatin1Char('\n'));
}

} // namespace

// The 36 by 36 square of the menu icon, centred vertically near the right edge. For a tile with x
// from 0 to 399 it covers 355 to 390.
QRect OrdensDelegate::areaAcoesTile(const QRect& item)
{
    return QRect(item.right() - 44, item.center().y() - 18, 36, 36);
}

QSize OrdensDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    if (m_modo == Modo::Tile) {
        // 56 pixels on the left go to the avatar and 52 on the right to the menu icon. Without a
        // known width 600 is assumed, which leaves 492 for text.
        const int largura = qMax(200, option.rect.width() > 0 ? option.rect.width() : 600) - 56 - 52;
        QFont bold = option.font;
        bold.setBold(true);
        const QString t = cortar(index.data(OrdensListaModel::LinhaPrincipalRole).toString(), bold, largura, 4);
        const QString s = cortar(index.data(OrdensListaModel::LinhaSecundariaRole).toString(), option.font, largura, 6);
        // Lines are counted as line breaks plus one, so an empty text still reserves one line. The
        // 24 covers the gaps above, between and below the texts.
        const int h = QFontMetrics(bold).lineSpacing() * int(t.count(QLatin1Char('\n')) + 1) +
                      QFontMetrics(option.font).lineSpacing() * int(s.count(QLatin1Char('\n')) + 1) + 24;
        return {largura, qMax(64, h)};
    }
    QSize s = QStyledItemDelegate::sizeHint(option, index);
    s.setHeight(qMax(s.height(), 44));
    // The status cell shows a pill, so its width is fixed instead of following the model's text.
    if (index.column() == OrdensListaModel::ColStatus)
        s.setWidth(150);
    return s;
}

void OrdensDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // Every path below must call restore before it leaves, or the pen, brush and font set here
    // would carry over into the next cell.
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    if (m_modo == Modo::Tile) {
        const QRect r = option.rect;
        if (option.state & QStyle::State_MouseOver)
            p->fillRect(r, QColor(0xF5, 0xF7, 0xFB));
        p->setPen(QColor(0xE7, 0xEC, 0xF3));
        p->drawLine(r.bottomLeft(), r.bottomRight());
        const bool pendente = index.data(OrdensListaModel::PendenteRole).toBool();
        const QRect avatar(r.left() + 12, r.top() + 12, 36, 36);
        p->setPen(Qt::NoPen);
        p->setBrush(QColor(0xE8, 0xEE, 0xFC));
        p->drawEllipse(avatar);
        MaterialIcon::cachedIcon(pendente ? QStringLiteral("cloud_upload_outlined")
                                          : QStringLiteral("assignment_outlined"),
                                 QColor(0x24, 0x55, 0xE6), 22)
            .paint(p, avatar.adjusted(8, 8, -8, -8));
        const int largura = r.width() - 56 - 52;
        QFont bold = option.font;
        bold.setBold(true);
        const QString t = cortar(index.data(OrdensListaModel::LinhaPrincipalRole).toString(), bold, largura, 4);
        const QString s = cortar(index.data(OrdensListaModel::LinhaSecundariaRole).toString(), option.font, largura, 6);
        const int alturaT = QFontMetrics(bold).lineSpacing() * int(t.count(QLatin1Char('\n')) + 1);
        p->setPen(QColor(0x0F, 0x17, 0x2A));
        p->setFont(bold);
        p->drawText(QRect(r.left() + 56, r.top() + 10, largura, alturaT), Qt::AlignLeft | Qt::AlignTop, t);
        p->setFont(option.font);
        p->setPen(QColor(0x64, 0x74, 0x8B));
        // Starts 2 pixels below the main text, which itself starts at 10; hence 12 plus that
        // text's height.
        p->drawText(QRect(r.left() + 56, r.top() + 12 + alturaT, largura, r.height() - alturaT - 14),
                    Qt::AlignLeft | Qt::AlignTop, s);
        MaterialIcon::cachedIcon(QStringLiteral("more_vert"), QColor(0x47, 0x55, 0x69), 22)
            .paint(p, areaAcoesTile(r).adjusted(7, 7, -7, -7));
        p->restore();
        return;
    }
    QStyleOptionViewItem opt = option;
    // Works on a copy, as the option passed in is const; this call fills it with the index's text,
    // font and state.
    initStyleOption(&opt, index);
    if (index.column() == OrdensListaModel::ColStatus) {
        QStyle* style = opt.widget ? opt.widget->style() : QApplication::style();
        opt.text.clear();
        // The style draws only the cell's background, including selection and hover; the content
        // is painted on top of it.
        style->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, p, opt.widget);
        if (index.data(OrdensListaModel::OcupadoRole).toBool()) {
            const QRect c(opt.rect.left() + 8, opt.rect.center().y() - 14, 28, 28);
            p->setPen(QPen(QColor(0x24, 0x55, 0xE6), 3));
            // Qt counts arc angles in sixteenths of a degree: this starts at twelve o'clock and
            // runs clockwise for three quarters of a circle.
            p->drawArc(c.adjusted(4, 4, -4, -4), 90 * 16, -270 * 16);
            p->restore();
            return;
        }
        const QString status =
            textoDe(index.data(OrdensListaModel::OrdemRole).toJsonObject().value(QStringLiteral("status")));
        const QColor cor(OrdemServicoStatus::cor(status));
        QFont f = opt.font;
        f.setBold(true);
        f.setPointSizeF(9);
        const QString rotulo = OrdemServicoStatus::rotulo(status);
        // The 40 holds the 12 pixels before the label and the 22 after it where the arrow sits,
        // with 6 to spare: a label 60 wide gives a pill of 100 and a text area of 66.
        const int w = QFontMetrics(f).horizontalAdvance(rotulo) + 40;
        const QRect pill(opt.rect.left() + 6, opt.rect.center().y() - 13, w, 26);
        QColor fundo = cor;
        fundo.setAlphaF(0.10);
        p->setPen(Qt::NoPen);
        p->setBrush(fundo);
        // A radius of 13 is half the height of 26, which makes the ends fully round.
        p->drawRoundedRect(pill, 13, 13);
        p->setPen(cor);
        p->setFont(f);
        p->drawText(pill.adjusted(12, 0, -22, 0), Qt::AlignVCenter | Qt::AlignLeft, rotulo);
        QPainterPath seta;
        const QPointF c(pill.right() - 14, pill.center().y());
        seta.moveTo(c + QPointF(-4, -2));
        seta.lineTo(c + QPointF(4, -2));
        seta.lineTo(c + QPointF(0, 3));
        seta.closeSubpath();
        p->setBrush(cor);
        p->setPen(Qt::NoPen);
        p->drawPath(seta);
        p->restore();
        return;
    }
    if (index.column() == OrdensListaModel::ColAcoes) {
        QStyle* style = opt.widget ? opt.widget->style() : QApplication::style();
        opt.text.clear();
        style->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, p, opt.widget);
        const QRect icone(opt.rect.left() + 10, opt.rect.center().y() - 11, 22, 22);
        MaterialIcon::cachedIcon(QStringLiteral("more_horiz"), QColor(0x47, 0x55, 0x69), 22).paint(p, icone);
        p->restore();
        return;
    }
    if (index.column() == OrdensListaModel::ColOs)
        opt.font.setBold(true);
    // Restored before the base class paints, so it starts from the painter's original state. The
    // bold font travels in `opt`, not in the painter, and survives this unless the model supplies
    // a font of its own.
    p->restore();
    QStyledItemDelegate::paint(p, opt, index);
}
