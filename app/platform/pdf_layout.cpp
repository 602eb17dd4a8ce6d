/*
 * Lays out a tree of blocks in points and renders it to PDF bytes. The factory functions wrap the
 * block classes hidden here; Document::render() asks each top-level block for its height at the
 * content width, splits it or moves it on at the end of a page, and paints once all pages are
 * known. Blocks convert points to device units through Canvas when they draw or lay out text. A
 * block must take the same height in paint() as height() reports, or its neighbours overlap. The
 * hash seed and the dates are fixed so that output is repeatable.
 */
#include "pdf_layout.h"

#include <QBuffer>
#include <QHashSeed>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QTextLayout>

#include <algorithm>
#include <cctype>
#include <map>
#include <stdexcept>

namespace pdf {

// Blocks are indivisible unless they override this; render() then moves them whole to the next
// page.
std::optional<std::pair<BlockPtr, BlockPtr>> Block::split(const Canvas&, double, double) const
{
    return std::nullopt;
}

// The scale is device units per point: at the 1200 dpi set in render() it is 1200 / 72, so 12
// points become 200 units.
Canvas::Canvas(QPainter* painter, QPaintDevice* device)
    : m_painter(painter), m_device(device), m_scale(device->logicalDpiY() / 72.0)
{
}

namespace {

// Fixed widths first; what is left goes to the flexible parts in proportion to their flex.
template <typename Part> QList<double> shareWidth(const QList<Part>& parts, double width)
{
    // For a width of 500, one part fixed at 100 and two with flex 1 and 3, the rest is 400 and the
    // result is 100, 100, 300. Fixed parts are never shrunk: if they exceed the width, the
    // flexible ones get 0 and the row runs over.
    double fixed = 0, flex = 0;
    for (const auto& p : parts)
        p.width > 0 ? fixed += p.width : flex += p.flex;
    const double rest = std::max(0.0, width - fixed);
    QList<double> out;
    for (const auto& p : parts)
        out.append(p.width > 0 ? p.width : (flex > 0 ? rest * p.flex / flex : 0));
    return out;
}

QFont deviceFont(const Font& f, const Canvas& c)
{
    QFont font = f.family.isEmpty() ? QFont() : QFont(f.family);
    font.setPointSizeF(f.size);
    font.setBold(f.bold);
    font.setItalic(f.italic);
    font.setKerning(true);
    // Design metrics: widths must not depend on hinting at the device resolution.
    font.setHintingPreference(QFont::PreferNoHinting);
    // Binding the font to the device makes its point size resolve at the writer's resolution and
    // not at the screen's.
    return QFont(font, c.device());
}

// Joins its spans into one string and lays that out as a single paragraph, with a format range for
// each span. Measuring, painting and splitting all go through layout(), so they agree on where the
// lines break.
class TextBlock final : public Block
{
public:
    TextBlock(QList<Span> spans, Qt::Alignment align) : m_spans(std::move(spans)), m_align(align)
    {
        for (const auto& s : m_spans)
            m_text += s.text;
    }

    double height(const Canvas& c, double width) const override { return layout(c, width).height; }

    void paint(Canvas& c, double x, double y, double width) const override
    {
        const Laid& l = layout(c, width);
        c.painter()->save();
        l.layout->draw(c.painter(), QPointF(x * c.scale(), y * c.scale()));
        c.painter()->restore();
    }

    std::optional<std::pair<BlockPtr, BlockPtr>> split(const Canvas& c, double width, double available) const override
    {
        // Counts the whole lines that end within the available height. With lines of 14 points and
        // 30 available, two fit (28) and the cut falls at the start of the third.
        const Laid& l = layout(c, width);
        int fit = 0;
        for (; fit < l.layout->lineCount(); ++fit) {
            const QTextLine line = l.layout->lineAt(fit);
            // The small tolerance, used wherever heights are compared here, keeps rounding from
            // pushing out content that fits exactly.
            if ((line.y() + line.height()) / c.scale() > available + 1e-6)
                break;
        }
        // Nothing is returned both when not even the first line fits and when all lines do; in
        // neither case are there two non-empty parts.
        if (fit == 0 || fit >= l.layout->lineCount())
            return std::nullopt;
        const int cut = l.layout->lineAt(fit).textStart();
        return std::make_pair(std::make_shared<TextBlock>(slice(0, cut), m_align),
                              std::make_shared<TextBlock>(slice(cut, m_text.size()), m_align));
    }

private:
    struct Laid
    {
        std::unique_ptr<QTextLayout> layout;
        double height = 0;
    };

    // Cuts the spans to a character range of the joined text, keeping each font. For "Total: " and
    // "100", slice(5, 10) gives ": " and "100": the first span contributes characters 5 to 7, the
    // second 7 to 10.
    QList<Span> slice(qsizetype from, qsizetype to) const
    {
        QList<Span> out;
        qsizetype pos = 0;
        for (const auto& s : m_spans) {
            const qsizetype a = std::max(from, pos), b = std::min(to, pos + s.text.size());
            if (b > a)
                out.append(Span{s.text.mid(a - pos, b - a), s.font});
            pos += s.text.size();
        }
        return out;
    }

    // Returns the laid-out text for a width, building it on first use. The key is the width in
    // thousandths of a point (515.25 becomes 515250), so widths that differ only by rounding noise
    // normally share an entry, and an entry is reused only if its device pointer matches.
    const Laid& layout(const Canvas& c, double width) const
    {
        const qint64 key = qRound64(width * 1000);
        if (auto it = m_cache.find(key); it != m_cache.end() && it->second.first == c.device())
            return it->second.second;
        Laid l;
        // The first span's font also sets the line height of empty text; without spans a default
        // Font is used.
        const Font base = m_spans.isEmpty() ? Font{} : m_spans.first().font;
        l.layout = std::make_unique<QTextLayout>(m_text, deviceFont(base, c), c.device());
        QList<QTextLayout::FormatRange> formats;
        int pos = 0;
        for (const auto& s : m_spans) {
            QTextLayout::FormatRange r;
            // Range positions count characters in m_text, so the spans must be walked in the order
            // in which the constructor joined them.
            r.start = pos;
            r.length = int(s.text.size());
            r.format.setFont(deviceFont(s.font, c));
            r.format.setForeground(s.font.color);
            formats.append(r);
            pos += int(s.text.size());
        }
        l.layout->setFormats(formats);
        QTextOption option(m_align);
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        l.layout->setTextOption(option);
        l.layout->setCacheEnabled(true);
        // Line widths and positions are in device units here; only the stored height is turned
        // back into points.
        const double w = width * c.scale();
        double y = 0;
        l.layout->beginLayout();
        for (;;) {
            QTextLine line = l.layout->createLine();
            if (!line.isValid())
                break;
            line.setLineWidth(w);
            line.setPosition(QPointF(0, y));
            y += line.height();
        }
        l.layout->endLayout();
        if (l.layout->lineCount() == 0) // empty text still takes one line, as a typed empty paragraph does
            y = QFontMetricsF(deviceFont(base, c), c.device()).height();
        l.height = y / c.scale();
        // Map nodes do not move, so a returned reference survives layouts added for other widths;
        // rebuilding the same width for another device replaces its content.
        auto& slot = m_cache[key];
        slot.first = c.device();
        slot.second = std::move(l);
        return slot.second;
    }

    QList<Span> m_spans;
    QString m_text;
    Qt::Alignment m_align;
    mutable std::map<qint64, std::pair<QPaintDevice*, Laid>> m_cache;
};

class SpacerBlock final : public Block
{
public:
    explicit SpacerBlock(double h) : m_h(h) {}
    double height(const Canvas&, double) const override { return m_h; }
    void paint(Canvas&, double, double, double) const override {}
    // Lets render() drop the space at the top of a page, or at the bottom when it no longer fits,
    // so that it never opens a page.
    bool isGap() const override { return true; }

private:
    double m_h;
};

class RuleBlock final : public Block
{
public:
    RuleBlock(double thickness, QColor color, double h, bool filledBar)
        : m_thickness(thickness), m_color(color), m_h(h), m_bar(filledBar)
    {
    }
    double height(const Canvas&, double) const override { return m_h; }
    void paint(Canvas& c, double x, double y, double width) const override
    {
        const double k = c.scale();
        // A bar is drawn from the top of its area, a rule is centred in it: thickness 1 in a
        // height of 10 starts 4.5 points down.
        const double top = m_bar ? y : y + (m_h - m_thickness) / 2;
        c.painter()->fillRect(QRectF(x * k, top * k, width * k, m_thickness * k), m_color);
    }

private:
    double m_thickness;
    QColor m_color;
    double m_h;
    bool m_bar;
};

// Places content of size cw by ch in the area w by h; without a matching flag it sits at the left
// and the top. Content 40 wide in an area of 100 starts at 30 when centred and at 60 when
// right-aligned. Content larger than the area is not clipped but sticks out.
QRectF alignedRect(double x, double y, double w, double h, double cw, double ch, Qt::Alignment align)
{
    double left = x, top = y;
    if (align & Qt::AlignHCenter)
        left = x + (w - cw) / 2;
    else if (align & Qt::AlignRight)
        left = x + w - cw;
    if (align & Qt::AlignVCenter)
        top = y + (h - ch) / 2;
    else if (align & Qt::AlignBottom)
        top = y + h - ch;
    return QRectF(left, top, cw, ch);
}

class ImageBlock final : public Block
{
public:
    ImageBlock(QImage image, double maxW, double maxH, Qt::Alignment align)
        : m_image(std::move(image)), m_maxW(maxW), m_maxH(maxH), m_align(align)
    {
    }
    double height(const Canvas&, double width) const override { return fitted(width).height(); }
    void paint(Canvas& c, double x, double y, double width) const override
    {
        const QSizeF s = fitted(width);
        const QRectF r = alignedRect(x, y, width, s.height(), s.width(), s.height(), m_align);
        const double k = c.scale();
        c.painter()->drawImage(QRectF(r.x() * k, r.y() * k, r.width() * k, r.height() * k), m_image);
    }

private:
    // Fits the image into the smaller of maxW and the given width, and into maxH, keeping its
    // proportions. An image of 400 by 200 pixels with limits 120 and 80 becomes 120 by 60 points;
    // a small image is enlarged in the same way. A null image takes no space.
    QSizeF fitted(double width) const
    {
        if (m_image.isNull())
            return {0, 0};
        QSizeF s(m_image.width(), m_image.height());
        s.scale(QSizeF(std::min(m_maxW, width), m_maxH), Qt::KeepAspectRatio);
        return s;
    }
    QImage m_image;
    double m_maxW, m_maxH;
    Qt::Alignment m_align;
};

// Draws a background and border behind an optional child. It does not override split(), so a box
// stays in one piece across page ends, whatever it contains.
class BoxBlock final : public Block
{
public:
    BoxBlock(BlockPtr child, BoxStyle style) : m_child(std::move(child)), m_style(std::move(style)) {}
    double height(const Canvas& c, double width) const override
    {
        // The border adds nothing to the height: it is drawn over the edge of the padding, so a
        // thick border needs padding to keep clear of the child.
        return m_style.paddingTop + m_style.paddingBottom + (m_child ? m_child->height(c, inner(width)) : 0);
    }
    void paint(Canvas& c, double x, double y, double width) const override
    {
        const double k = c.scale();
        const double h = height(c, width);
        QPainter* p = c.painter();
        if (m_style.fill || m_style.border) {
            p->save();
            QRectF r(x * k, y * k, width * k, h * k);
            if (m_style.border) {
                const double half = m_style.borderWidth * k / 2;
                // A pen is centred on its path, so the outline is moved in by half the border
                // width; otherwise half the border would fall outside the measured area.
                r.adjust(half, half, -half, -half);
                p->setPen(QPen(*m_style.border, m_style.borderWidth * k));
            } else {
                p->setPen(Qt::NoPen);
            }
            p->setBrush(m_style.fill ? QBrush(*m_style.fill) : QBrush(Qt::NoBrush));
            if (m_style.radius > 0)
                p->drawRoundedRect(r, m_style.radius * k, m_style.radius * k);
            else
                p->drawRect(r);
            p->restore();
        }
        if (m_child)
            m_child->paint(c, x + m_style.paddingLeft, y + m_style.paddingTop, inner(width));
    }

private:
    double inner(double width) const { return std::max(0.0, width - m_style.paddingLeft - m_style.paddingRight); }
    BlockPtr m_child;
    BoxStyle m_style;
};

// Gives the child a fixed width, a fixed height or both; a value of 0 or less leaves that side to
// the child. The child must not be null, as it is used without a check.
class SizedBlock final : public Block
{
public:
    SizedBlock(BlockPtr child, double w, double h, Qt::Alignment align)
        : m_child(std::move(child)), m_w(w), m_h(h), m_align(align)
    {
    }
    double height(const Canvas& c, double width) const override
    {
        // With a fixed height the child is aligned within it: a child of 40 points centred in 100
        // starts 30 down. A taller child is not clipped and paints beyond this block.
        return m_h > 0 ? m_h : m_child->height(c, childWidth(width));
    }
    void paint(Canvas& c, double x, double y, double width) const override
    {
        const double cw = childWidth(width);
        const double ch = m_child->height(c, cw);
        const QRectF r = alignedRect(x, y, width, height(c, width), cw, ch, m_align);
        m_child->paint(c, r.x(), r.y(), cw);
    }

private:
    double childWidth(double width) const { return m_w > 0 ? std::min(m_w, width) : width; }
    BlockPtr m_child;
    double m_w, m_h;
    Qt::Alignment m_align;
};

// Stacks its children without space between them. Children must not be null, since they are used
// without a check.
class ColumnBlock final : public Block
{
public:
    explicit ColumnBlock(QList<BlockPtr> children) : m_children(std::move(children)) {}
    double height(const Canvas& c, double width) const override
    {
        double h = 0;
        for (const auto& b : m_children)
            h += b->height(c, width);
        return h;
    }
    void paint(Canvas& c, double x, double y, double width) const override
    {
        for (const auto& b : m_children) {
            b->paint(c, x, y, width);
            y += b->height(c, width);
        }
    }
    // Keeps the children that fit and divides the first one that does not. With heights 30, 50 and
    // 40 and 100 available, two children use 80 and the third is asked to split at 20; if it
    // cannot, it starts the second part whole.
    std::optional<std::pair<BlockPtr, BlockPtr>> split(const Canvas& c, double width, double available) const override
    {
        double used = 0;
        for (int i = 0; i < m_children.size(); ++i) {
            const double h = m_children[i]->height(c, width);
            if (used + h <= available + 1e-6) {
                used += h;
                continue;
            }
            QList<BlockPtr> head = m_children.mid(0, i);
            QList<BlockPtr> tail;
            if (auto parts = m_children[i]->split(c, width, available - used)) {
                head.append(parts->first);
                tail.append(parts->second);
            } else {
                tail.append(m_children[i]);
            }
            tail.append(m_children.mid(i + 1));
            // The first child neither fits nor splits, so there is nothing to leave on this page.
            if (head.isEmpty())
                return std::nullopt;
            return std::make_pair(std::make_shared<ColumnBlock>(head), std::make_shared<ColumnBlock>(tail));
        }
        // Reached only when all children fit, so no split is needed.
        return std::nullopt;
    }

private:
    QList<BlockPtr> m_children;
};

// Places items side by side, each at its share of the width; the tallest sets the row's height. A
// row does not split, so it moves whole to the next page.
class RowBlock final : public Block
{
public:
    RowBlock(QList<RowItem> items, Qt::Alignment valign) : m_items(std::move(items)), m_valign(valign) {}
    double height(const Canvas& c, double width) const override
    {
        const auto widths = itemWidths(width);
        double h = 0;
        for (int i = 0; i < m_items.size(); ++i)
            if (m_items[i].block)
                h = std::max(h, m_items[i].block->height(c, widths[i]));
        return h;
    }
    void paint(Canvas& c, double x, double y, double width) const override
    {
        const auto widths = itemWidths(width);
        const double h = height(c, width);
        for (int i = 0; i < m_items.size(); ++i) {
            if (m_items[i].block) {
                double top = y;
                // Other vertical flags have no effect: items are either centred or start at the
                // top.
                if (m_valign & Qt::AlignVCenter)
                    top = y + (h - m_items[i].block->height(c, widths[i])) / 2;
                m_items[i].block->paint(c, x, top, widths[i]);
            }
            // An item without a block still takes its width, so it can serve as a horizontal gap.
            x += widths[i];
        }
    }

private:
    QList<double> itemWidths(double width) const { return shareWidth(m_items, width); }
    QList<RowItem> m_items;
    Qt::Alignment m_valign;
};

// Holds each cell as a text block built once in the constructor, so the cells' layout caches serve
// both measuring and painting. The raw rows are kept as well, because split() builds two new
// tables from them.
class TableBlock final : public Block
{
public:
    TableBlock(QList<TableColumn> columns, QList<QStringList> rows, TableStyle style, bool withHeader)
        : m_columns(std::move(columns)), m_rows(std::move(rows)), m_style(std::move(style)), m_header(withHeader)
    {
        for (const auto& col : m_columns) {
            m_headerCells.append(
                std::make_shared<TextBlock>(QList<Span>{{col.header, m_style.headerFont}}, col.headerAlign));
        }
        for (const auto& r : m_rows) {
            QList<std::shared_ptr<TextBlock>> cells;
            // The columns decide the number of cells: a row that is too short gets empty cells,
            // and surplus values are ignored.
            for (int i = 0; i < m_columns.size(); ++i)
                cells.append(
                    std::make_shared<TextBlock>(QList<Span>{{r.value(i), m_style.bodyFont}}, m_columns[i].bodyAlign));
            m_cells.append(cells);
        }
    }

    double height(const Canvas& c, double width) const override
    {
        const auto widths = columnWidths(width);
        double h = m_header ? rowHeight(c, m_headerCells, widths) : 0;
        for (const auto& r : m_cells)
            h += rowHeight(c, r, widths);
        // Rows are measured between the centres of their border lines, so the outer halves of the
        // first and last line add one border width. Three rows of 20 with a border of 1 put lines
        // at 0.5, 20.5, 40.5 and 60.5, for a height of 61.
        return h + m_style.borderWidth;
    }

    void paint(Canvas& c, double x, double y, double width) const override
    {
        const auto widths = columnWidths(width);
        const double k = c.scale();
        QPainter* p = c.painter();
        const double half = m_style.borderWidth / 2;
        double top = y + half;
        QList<double> lines{top};
        // Paints one row at the current top, then moves top down and records the line below it.
        // The borders are drawn after all rows, so that the header fill does not cover them.
        auto paintRow = [&](const QList<std::shared_ptr<TextBlock>>& cells, bool header) {
            const double h = rowHeight(c, cells, widths);
            if (header && m_style.headerFill)
                p->fillRect(QRectF(x * k, top * k, width * k, h * k), *m_style.headerFill);
            double cx = x;
            for (int i = 0; i < cells.size(); ++i) {
                cells[i]->paint(c, cx + m_style.paddingHorizontal, top + m_style.paddingVertical, cellInner(widths[i]));
                cx += widths[i];
            }
            top += h;
            lines.append(top);
        };
        if (m_header)
            paintRow(m_headerCells, true);
        for (const auto& r : m_cells)
            paintRow(r, false);

        if (m_style.borderWidth <= 0)
            return;
        p->save();
        // Square caps extend each line by half its width, which closes the corners and brings the
        // lines out to the table's full width.
        p->setPen(QPen(m_style.borderColor, m_style.borderWidth * k, Qt::SolidLine, Qt::SquareCap));
        const double left = x + half, right = x + width - half;
        for (double ly : lines)
            p->drawLine(QPointF(left * k, ly * k), QPointF(right * k, ly * k));
        double cx = x + half;
        p->drawLine(QPointF(cx * k, lines.first() * k), QPointF(cx * k, lines.last() * k));
        for (int i = 0; i < widths.size(); ++i) {
            cx += widths[i];
            // The running position starts half a border in, so after the last column it would lie
            // outside the table; the last line is pinned to the right edge instead.
            const double lx = i == widths.size() - 1 ? right : cx;
            p->drawLine(QPointF(lx * k, lines.first() * k), QPointF(lx * k, lines.last() * k));
        }
        p->restore();
    }

    std::optional<std::pair<BlockPtr, BlockPtr>> split(const Canvas& c, double width, double available) const override
    {
        const auto widths = columnWidths(width);
        // The border and header are counted first. With a border of 1, a header and rows of 20
        // each and 70 available, the sum goes 21, 41, 61, and the next row would make 81, so two
        // rows stay.
        double used = m_style.borderWidth + (m_header ? rowHeight(c, m_headerCells, widths) : 0);
        int fit = 0;
        for (; fit < m_cells.size(); ++fit) {
            const double h = rowHeight(c, m_cells[fit], widths);
            if (used + h > available + 1e-6)
                break;
            used += h;
        }
        // With no row fitting, the table moves on whole, so a header is never left alone at the
        // foot of a page.
        if (fit == 0 || fit >= m_rows.size())
            return std::nullopt;
        // The remainder is a full table of its own and can be split again; it shows the header
        // only if the style repeats it.
        return std::make_pair(
            std::make_shared<TableBlock>(m_columns, m_rows.mid(0, fit), m_style, m_header),
            std::make_shared<TableBlock>(m_columns, m_rows.mid(fit), m_style, m_header && m_style.repeatHeader));
    }

private:
    // Leaves at least one point for text when the padding uses up the column.
    double cellInner(double w) const { return std::max(1.0, w - 2 * m_style.paddingHorizontal); }

    double rowHeight(const Canvas& c, const QList<std::shared_ptr<TextBlock>>& cells, const QList<double>& widths) const
    {
        double h = 0;
        for (int i = 0; i < cells.size(); ++i)
            h = std::max(h, cells[i]->height(c, cellInner(widths[i])));
        return h + 2 * m_style.paddingVertical;
    }

    QList<double> columnWidths(double width) const { return shareWidth(m_columns, width); }

    QList<TableColumn> m_columns;
    QList<QStringList> m_rows;
    TableStyle m_style;
    bool m_header;
    QList<std::shared_ptr<TextBlock>> m_headerCells;
    QList<QList<std::shared_ptr<TextBlock>>> m_cells;
};

// QPdfWriter stamps the wall-clock time and a random document id into every file; both are replaced, at the same
// length so the cross-reference offsets stay valid, with values derived from the content.
// QPdfWriter stamps the wall-clock time into the document information; a fixed time (same length, so the
// cross-reference offsets stay valid) makes equal content give equal bytes.
QByteArray makeDeterministic(QByteArray pdf)
{
    static const QByteArray fixed("20000101000000");
    for (const QByteArray& key : {QByteArray("/CreationDate (D:"), QByteArray("/ModDate (D:")}) {
        qsizetype at = pdf.indexOf(key);
        while (at >= 0) {
            const qsizetype start = at + key.size();
            qsizetype n = 0;
            // Only the digits that follow the key are overwritten, at most 14, by the same number
            // of fixed ones; whatever comes after them, such as a time zone, stays.
            while (n < fixed.size() && start + n < pdf.size() && std::isdigit(uchar(pdf[start + n])))
                ++n;
            pdf.replace(start, n, fixed.left(n));
            // The search resumes after the key just handled, so each occurrence is visited once.
            at = pdf.indexOf(key, start);
        }
    }
    return pdf;
}

} // namespace

BlockPtr text(const QString& t, const Font& font, Qt::Alignment align)
{
    return std::make_shared<TextBlock>(QList<Span>{Span{t, font}}, align);
}

BlockPtr richText(const QList<Span>& spans, Qt::Alignment align)
{
    return std::make_shared<TextBlock>(spans, align);
}
BlockPtr spacer(double height)
{
    return std::make_shared<SpacerBlock>(height);
}
BlockPtr bar(double height, const QColor& color)
{
    return std::make_shared<RuleBlock>(height, color, height, true);
}
BlockPtr rule(double thickness, const QColor& color, double height)
{
    return std::make_shared<RuleBlock>(thickness, color, height, false);
}
BlockPtr image(const QImage& img, double maxWidth, double maxHeight, Qt::Alignment align)
{
    return std::make_shared<ImageBlock>(img, maxWidth, maxHeight, align);
}

// Decodes an image from memory and throws std::runtime_error when that fails, so a caller for whom
// the image is optional must catch it.
QImage loadImage(const QByteArray& bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // Applies the orientation stored in the file, so the size used for layout matches the upright
    // picture.
    reader.setAutoTransform(true);
    QImage img = reader.read();
    if (img.isNull())
        throw std::runtime_error("Imagem invalida para o documento.");
    return img;
}

BlockPtr box(BlockPtr child, const BoxStyle& style)
{
    return std::make_shared<BoxBlock>(std::move(child), style);
}
BlockPtr sized(BlockPtr child, double width, double height, Qt::Alignment align)
{
    return std::make_shared<SizedBlock>(std::move(child), width, height, align);
}
BlockPtr column(const QList<BlockPtr>& children)
{
    return std::make_shared<ColumnBlock>(children);
}
BlockPtr row(const QList<RowItem>& items, Qt::Alignment valign)
{
    return std::make_shared<RowBlock>(items, valign);
}
BlockPtr table(const QList<TableColumn>& columns, const QList<QStringList>& rows, const TableStyle& style)
{
    return std::make_shared<TableBlock>(columns, rows, style, true);
}

Document::Document(PageSetup setup) : m_setup(std::move(setup)) {}

// Null blocks are skipped, so callers can pass an optional part without testing it.
void Document::add(BlockPtr block)
{
    if (block)
        m_blocks.append(std::move(block));
}

// The width that blocks get for layout: an A4 page of 595 points with side margins of 40 leaves
// 515.
double Document::contentWidth() const
{
    return m_setup.pageSize.sizePoints().width() - m_setup.margins.left() - m_setup.margins.right();
}

// Works in two passes: the first assigns blocks to pages, the second paints them, because the page
// label needs the total. Without blocks the result is one blank page, which counts as 1.
RenderResult Document::render() const
{
    // The writer keeps its fonts in a hash whose iteration order decides the order of the font objects; a fixed
    // seed while it exists makes that order, and so the bytes, repeatable.
    QHashSeed::setDeterministicGlobalSeed();
    // The seed belongs to the whole process, so a destructor restores random seeding even if
    // layout or painting throws.
    struct SeedReset
    {
        ~SeedReset() { QHashSeed::resetRandomGlobalSeed(); }
    } seedReset;
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        writer.setResolution(1200);
        writer.setPageSize(m_setup.pageSize);
        // The writer gets no margins, so its origin is the corner of the paper; the margins from
        // the setup are added to the coordinates below.
        writer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Point);
        writer.setCreator(QStringLiteral("Vantiro"));
        writer.setTitle(m_title);
        QPainter painter(&writer);
        painter.setRenderHint(QPainter::Antialiasing, true);
        Canvas canvas(&painter, &writer);

        const QSizeF page = m_setup.pageSize.size(QPageSize::Point);
        const double width = page.width() - m_setup.margins.left() - m_setup.margins.right();
        const double top = m_setup.margins.top();
        const double bottom = page.height() - m_setup.margins.bottom();
        const double usable = bottom - top;

        struct Placed
        {
            BlockPtr block;
            double y;
        };
        QList<QList<Placed>> pages;
        pages.append(QList<Placed>());
        double y = top;
        QList<BlockPtr> queue = m_blocks;
        for (int i = 0; i < queue.size(); ++i) {
            BlockPtr b = queue[i];
            // Runs until the block, or the last piece of it, is placed or dropped; each further
            // turn starts on a new page.
            for (;;) {
                const bool pageEmpty = pages.last().isEmpty();
                if (pageEmpty && b->isGap())
                    break;
                const double h = b->height(canvas, width);
                // Placed here if it fits, or if it has an empty page to itself, is taller than
                // that page and cannot be split, since moving it on would gain nothing.
                if (y + h <= bottom + 1e-6 || (pageEmpty && h > usable && !b->split(canvas, width, usable))) {
                    pages.last().append({b, y});
                    y += h;
                    break;
                }
                // With a body ending at 800 and y at 700, a text of 300 points is split at 100;
                // the rest becomes b and is tried on the next page, where it may split again.
                if (auto parts = b->split(canvas, width, bottom - y)) {
                    pages.last().append({parts->first, y});
                    b = parts->second;
                } else if (pageEmpty) {
                    pages.last().append({b, y}); // taller than a page and indivisible: drawn cut at the margin
                    y += h;
                    break;
                }
                if (b->isGap())
                    break;
                pages.append(QList<Placed>());
                y = top;
            }
        }
        if (pages.size() > 1 && pages.last().isEmpty())
            pages.removeLast();

        const int total = int(pages.size());
        for (int p = 0; p < total; ++p) {
            // The painter already starts on the first page, so only later ones are requested.
            if (p > 0)
                writer.newPage();
            for (const auto& placed : pages[p])
                placed.block->paint(canvas, m_setup.margins.left(), placed.y, width);
            if (m_setup.pageNumbers) {
                auto number = text(QStringLiteral("Pagina %1 de %2").arg(p + 1).arg(total), m_setup.pageNumberFont,
                                   Qt::AlignHCenter);
                const double h = number->height(canvas, width);
                // Centres the label in the bottom margin: with a margin of 40 and a label 10 high,
                // it starts 15 points below the body.
                number->paint(canvas, m_setup.margins.left(), bottom + (m_setup.margins.bottom() - h) / 2, width);
            }
        }
        // Ending the painter completes the PDF in the buffer, so this must come before the bytes
        // are read.
        painter.end();
        RenderResult result;
        result.pages = total;
        buffer.close();
        result.bytes = makeDeterministic(buffer.data());
        return result;
    }
}

// Reads a colour of 3, 6 or 8 hex digits, with or without "#", and throws std::runtime_error
// quoting the input for anything else, including empty text.
QColor parseColor(const QString& input)
{
    QString t = input.trimmed();
    if (t.startsWith(QLatin1Char('#')))
        t = t.mid(1);
    static const QRegularExpression hex(QStringLiteral("^[0-9a-fA-F]+$"));
    if (!hex.match(t).hasMatch() || (t.size() != 3 && t.size() != 6 && t.size() != 8))
        throw std::runtime_error(QStringLiteral("Cor invalida: %1").arg(input).toStdString());
    if (t.size() == 3) {
        QString d;
        // Each short digit is doubled: "0af" becomes "00aaff", which gives 0, 170, 255.
        for (QChar ch : t)
            d += QString(2, ch);
        t = d;
    }
    const uint v = t.toUInt(nullptr, 16);
    if (t.size() == 6)
        return QColor((v >> 16) & 0xff, (v >> 8) & 0xff, v & 0xff);
    // With 8 digits the alpha comes last, unlike Qt's own "#AARRGGBB" form: "ff000080" is red with
    // alpha 128.
    return QColor((v >> 24) & 0xff, (v >> 16) & 0xff, (v >> 8) & 0xff, v & 0xff);
}

} // namespace pdf
