/*
 * Draws each note as a rounded card: icons on top, then title, body and a footer with author and
 * date. The view asks sizeHint() for the cell size, and paint() reads the note and its display
 * values from the model's roles. cartao() and areaMenu() derive the card and the menu corner from
 * the cell alone, so the same geometry can serve drawing and hit testing.
 */
#include "anotacoes_delegate.h"

#include "anotacoes_model.h"
#include "widgets/material_icon.h"

#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

using namespace AnotacoesRegras;

QRect AnotacoesDelegate::cartao(const QRect& celula)
{
    // Cells are the card plus the 12 px gap, split on both sides.
    const int m = kEspaco / 2;
    return celula.adjusted(m, m, -m, -m);
}

// For a cell at x 0 and 300 px wide, the card spans 6 to 293 and this area 253 to 288. paint()
// centres the menu icon on it.
QRect AnotacoesDelegate::areaMenu(const QRect& celula)
{
    const QRect c = cartao(celula);
    return QRect(c.right() - 40, c.top() + 6, 36, 32);
}

QSize AnotacoesDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const
{
    // All cells share one size, whatever the length of the note, so longer text is cut in paint().
    return m_celula;
}

namespace {

// Text cut to a number of lines, the last one ending with an ellipsis when more would follow.
void textoLimitado(QPainter* p, const QRect& r, const QString& texto, const QFont& f, int maxLinhas)
{
    QTextLayout layout(texto, f);
    layout.setCacheEnabled(true);
    QTextOption o;
    o.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(o);
    const QFontMetrics fm(f);
    layout.beginLayout();
    qreal y = r.top();
    int n = 0;
    while (n < maxLinhas) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(r.width());
        ++n;
        const bool ultima = n == maxLinhas;
        const int fim = line.textStart() + line.textLength();
        if (ultima && fim < texto.size()) {
            // The rest of the text, not just this line, is elided. simplified() first turns its
            // line breaks into spaces so it fits on one row.
            const QString resto = texto.mid(line.textStart()).simplified();
            // drawText() uses the painter's own font, so callers must set the same font on the
            // painter as they pass in f.
            p->drawText(QPointF(r.left(), y + fm.ascent()), fm.elidedText(resto, Qt::ElideRight, r.width()));
        } else {
            line.draw(p, QPointF(r.left(), y - line.y()));
        }
        y += fm.lineSpacing();
    }
    layout.endLayout();
}

void icone(QPainter* p, const QRectF& r, const QString& nome, const QColor& cor)
{
    const int lado = int(r.width());
    p->drawPixmap(r.topLeft(), MaterialIcon::icon(nome, cor, lado).pixmap(lado, lado));
}

} // namespace

void AnotacoesDelegate::paint(QPainter* p, const QStyleOptionViewItem& opt, const QModelIndex& index) const
{
    const QJsonObject n = index.data(AnotacoesModel::NotaRole).toJsonObject();
    const bool minha = index.data(AnotacoesModel::PropriaRole).toBool();
    const QRect c = cartao(opt.rect);
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    QPainterPath caminho;
    // The half pixel inset puts the 1 px outline on pixel centres, which keeps it sharp under
    // antialiasing.
    caminho.addRoundedRect(QRectF(c).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
    p->fillPath(caminho, corCartao(n.value(QStringLiteral("cor")).toString()));
    // Under the mouse, the outline darkens just for the user's own notes, the ones that also show
    // the menu icon.
    p->setPen(QPen(QColor(0, 0, 0, (opt.state & QStyle::State_MouseOver) && minha ? 60 : 28), 1));
    p->drawPath(caminho);

    const QColor tinta(0x33, 0x41, 0x55);
    const int x = c.left() + 14;
    const int w = c.width() - 28;
    int y = c.top() + 12;
    icone(p, QRectF(x, y, 20, 20),
          n.value(QStringLiteral("compartilhada")).toBool() ? QStringLiteral("group") : QStringLiteral("lock"), tinta);
    if (n.value(QStringLiteral("fixada")).toBool())
        icone(p, QRectF(x + 26, y, 20, 20), QStringLiteral("push_pin"), QColor(0xB4, 0x53, 0x09));
    if (minha)
        icone(p, QRectF(areaMenu(opt.rect).center().x() - 10, y, 20, 20), QStringLiteral("more_vert"), tinta);
    y += 30;

    QFont titulo = opt.font;
    titulo.setBold(true);
    titulo.setPointSizeF(opt.font.pointSizeF() + 1.5);
    p->setPen(QColor(0x0F, 0x17, 0x2A));
    p->setFont(titulo);
    const QFontMetrics ft(titulo);
    textoLimitado(p, QRect(x, y, w, ft.lineSpacing() * 2), n.value(QStringLiteral("titulo")).toString(), titulo, 2);
    // Two title lines are reserved even for a short title, so bodies start at the same height on
    // every card.
    y += ft.lineSpacing() * 2 + 6;

    QFont corpo = opt.font;
    p->setFont(corpo);
    p->setPen(QColor(0x1E, 0x29, 0x3B));
    const QFontMetrics fc(corpo);
    const int rodapeY = c.bottom() - 30;
    // The body gets the whole lines that fit above the footer, at most 6. With 108 px left and 18
    // px lines, (108 - 8) / 18 gives 5. A card too small gives 0, and nothing is drawn.
    const int linhas = qMax(0, qMin(6, (rodapeY - 8 - y) / fc.lineSpacing()));
    textoLimitado(p, QRect(x, y, w, fc.lineSpacing() * linhas), n.value(QStringLiteral("conteudo")).toString(), corpo,
                  linhas);

    p->setPen(QPen(QColor(0, 0, 0, 35), 1));
    p->drawLine(x, rodapeY, x + w, rodapeY);
    QFont pequena = opt.font;
    pequena.setPointSizeF(opt.font.pointSizeF() - 1);
    p->setFont(pequena);
    p->setPen(QColor(0x47, 0x55, 0x69));
    // Author comes first and the cut is on the right, so a long name costs the date before the
    // name itself.
    const QString rodape = index.data(AnotacoesModel::AutorRole).toString() + QStringLiteral(" - ") +
                           index.data(AnotacoesModel::DataRole).toString();
    p->drawText(QRect(x, rodapeY + 4, w, c.bottom() - rodapeY - 6), Qt::AlignVCenter | Qt::AlignLeft,
                QFontMetrics(pequena).elidedText(rodape, Qt::ElideRight, w));
    // The view paints its other items with the same painter, so pen, font and render hint are put
    // back.
    p->restore();
}
