/*
 * Splits an item's text at its first line break and draws the two parts under each other on the
 * style's usual item background. Painting and measuring use the same split and the same fonts, so
 * their margins and gaps must be changed together.
 */
#include "linha_dupla_delegate.h"

#include "theme.h"

#include <QApplication>
#include <QPainter>

namespace {

constexpr int kMargem = 8;

// "Title\nA\nB" gives "Title" and "A\nB": only the first break separates. Text without a break
// gives empty details, which both callers take as a one-line row.
std::pair<QString, QString> partes(const QModelIndex& index)
{
    const QString t = index.data(Qt::DisplayRole).toString();
    const qsizetype quebra = t.indexOf(QLatin1Char('\n'));
    if (quebra < 0)
        return {t, QString()};
    return {t.left(quebra), t.mid(quebra + 1).trimmed()};
}

QFont negrito(QFont f)
{
    f.setBold(true);
    return f;
}

QFont menor(QFont f)
{
    f.setPointSizeF(f.pointSizeF() * 0.9);
    return f;
}

} // namespace

void LinhaDuplaDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    // With the text cleared, the style still draws background, selection and focus but not the raw
    // text, which would otherwise lie under the two lines.
    opt.text.clear();
    const QWidget* w = opt.widget;
    QStyle* style = w ? w->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, w);

    const auto [titulo, detalhes] = partes(index);
    const bool marcada = opt.state & QStyle::State_Selected;
    const QRect r = opt.rect.adjusted(kMargem, 4, -kMargem, -4);
    painter->save();
    const QFont fTitulo = negrito(opt.font);
    painter->setFont(fTitulo);
    painter->setPen(marcada ? opt.palette.color(QPalette::HighlightedText) : Theme::appBarText);
    const int alturaTitulo = QFontMetrics(fTitulo).height();
    painter->drawText(QRect(r.left(), r.top(), r.width(), alturaTitulo), Qt::AlignLeft | Qt::AlignVCenter,
                      QFontMetrics(fTitulo).elidedText(titulo, Qt::ElideRight, r.width()));
    if (!detalhes.isEmpty()) {
        const QFont fDetalhes = menor(opt.font);
        painter->setFont(fDetalhes);
        painter->setPen(marcada ? opt.palette.color(QPalette::HighlightedText) : Theme::mutedText);
        painter->drawText(QRect(r.left(), r.top() + alturaTitulo + 2, r.width(), QFontMetrics(fDetalhes).height()),
                          Qt::AlignLeft | Qt::AlignVCenter,
                          QFontMetrics(fDetalhes).elidedText(detalhes, Qt::ElideRight, r.width()));
    }
    painter->restore();
}

QSize LinhaDuplaDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const auto [titulo, detalhes] = partes(index);
    const QFontMetrics mt(negrito(option.font));
    // The 8 is the 4 pixels paint() leaves above and below, and the 2 added for details is its
    // gap. With line heights of 18 and 14 the row is 8 + 18 + 2 + 14 = 42.
    int altura = 8 + mt.height();
    if (!detalhes.isEmpty())
        altura += 2 + QFontMetrics(menor(option.font)).height();
    // Only the title sets the width; longer details are elided when painted.
    return {2 * kMargem + mt.horizontalAdvance(titulo), altura};
}
