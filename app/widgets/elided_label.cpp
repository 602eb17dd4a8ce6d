/*
 * Draws text wrapped to a limited number of lines, with an ellipsis where it does not fit.
 * Measuring and painting both break the text through the same function, so the height reported for
 * a width matches what is drawn there. Nothing is cached: each call lays the text out again.
 */
#include "elided_label.h"

#include <QFontMetrics>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>

ElidedLabel::ElidedLabel(const QString& text, int maxLines, QWidget* parent)
    : QWidget(parent), m_text(text), m_maxLines(std::max(1, maxLines))
{
    // Ignored lets a layout make the label narrower than its text, which is then elided.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setAccessibleName(text);
}

void ElidedLabel::setText(const QString& text)
{
    m_text = text;
    setAccessibleName(text);
    updateGeometry();
    update();
}

void ElidedLabel::setColor(const QColor& color)
{
    m_color = color;
    update();
}

QStringList ElidedLabel::lines(int width) const
{
    QStringList saida;
    if (m_text.isEmpty() || width <= 0)
        return saida;
    const QFontMetrics fm(font());
    QTextLayout layout(m_text, font());
    layout.beginLayout();
    while (saida.size() < m_maxLines) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        // The last permitted line takes all the remaining text, so the ellipsis shows that more
        // follows. With a limit of 2, the first line wraps normally and the second elides the
        // rest, its line breaks turned into spaces.
        if (saida.size() + 1 == m_maxLines) {
            saida.append(fm.elidedText(m_text.mid(line.textStart()).simplified(), Qt::ElideRight, width));
            break;
        }
        // A word longer than the line is cut too, not clipped mid-letter.
        const QString texto = m_text.mid(line.textStart(), line.textLength()).trimmed();
        saida.append(line.naturalTextWidth() > width ? fm.elidedText(texto, Qt::ElideRight, width) : texto);
    }
    layout.endLayout();
    return saida;
}

int ElidedLabel::heightForWidth(int width) const
{
    // Empty text still takes one line's height.
    const int n = std::max<qsizetype>(1, lines(width).size());
    return n * QFontMetrics(font()).lineSpacing();
}

QSize ElidedLabel::sizeHint() const
{
    return {QFontMetrics(font()).horizontalAdvance(m_text), QFontMetrics(font()).lineSpacing()};
}

QSize ElidedLabel::minimumSizeHint() const
{
    return {0, QFontMetrics(font()).lineSpacing()};
}

void ElidedLabel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // Without a valid colour of its own, the text follows the palette.
    p.setPen(m_color.isValid() ? m_color : palette().color(QPalette::WindowText));
    p.setFont(font());
    const int altura = QFontMetrics(font()).lineSpacing();
    int y = 0;
    for (const QString& linha : lines(width())) {
        p.drawText(QRect(0, y, width(), altura), Qt::AlignLeft | Qt::AlignVCenter, linha);
        y += altura;
    }
}
