#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QList>
#include <QMarginsF>
#include <QPageSize>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <utility>

class QPainter;
class QPaintDevice;

// Flowing A4 documents on QPdfWriter. Content is a tree of blocks measured in points; the document places them
// top to bottom and starts a new page when one does not fit, splitting paragraphs by line and tables by row
// (repeating the header). Every document of the application is written through here, so the output is the
// same bytes for the same content.
namespace pdf {

struct Font
{
    Font(double size_ = 10, bool bold_ = false, QColor color_ = QColor(0, 0, 0))
        : size(size_), bold(bold_), color(color_)
    {
    }
    double size; // points
    bool bold;
    bool italic = false;
    QColor color;
    QString family; // empty: the writer's standard font
};

struct Span
{
    QString text;
    Font font;
};

class Canvas;
class Block;
using BlockPtr = std::shared_ptr<const Block>;

class Block
{
public:
    virtual ~Block() = default;
    virtual double height(const Canvas& canvas, double width) const = 0;
    virtual void paint(Canvas& canvas, double x, double y, double width) const = 0;
    // Cuts the block so that the first part is at most `available` tall; nothing when it must move whole.
    virtual std::optional<std::pair<BlockPtr, BlockPtr>> split(const Canvas& canvas, double width,
                                                               double available) const;
    // A block that only makes room (gaps) is dropped at the top of a new page.
    virtual bool isGap() const { return false; }
};

// Measuring and painting context: the painter of the page being written and the scale from points to device units.
class Canvas
{
public:
    Canvas(QPainter* painter, QPaintDevice* device);
    QPainter* painter() const { return m_painter; }
    QPaintDevice* device() const { return m_device; }
    double scale() const { return m_scale; } // device units per point

private:
    QPainter* m_painter;
    QPaintDevice* m_device;
    double m_scale;
};

// Text that wraps at word boundaries; several spans may share one paragraph ("Nome: " bold, then the value).
BlockPtr text(const QString& text, const Font& font = {}, Qt::Alignment align = Qt::AlignLeft);
BlockPtr richText(const QList<Span>& spans, Qt::Alignment align = Qt::AlignLeft);
BlockPtr spacer(double height);
// A filled bar across the width.
BlockPtr bar(double height, const QColor& color);
// A horizontal line `thickness` thick, centred in `height` of space.
BlockPtr rule(double thickness, const QColor& color, double height);
// An image scaled to fit maxWidth x maxHeight with its proportions kept, placed by `align` within the width.
BlockPtr image(const QImage& image, double maxWidth, double maxHeight, Qt::Alignment align = Qt::AlignLeft);
// Decodes PNG/JPEG bytes; throws std::runtime_error with a Portuguese message when they are not an image.
QImage loadImage(const QByteArray& bytes);

struct BoxStyle
{
    double paddingLeft = 0, paddingTop = 0, paddingRight = 0, paddingBottom = 0;
    std::optional<QColor> fill;
    std::optional<QColor> border;
    double borderWidth = 1;
    double radius = 0;

    static BoxStyle padded(double horizontal, double vertical)
    {
        BoxStyle s;
        s.paddingLeft = s.paddingRight = horizontal;
        s.paddingTop = s.paddingBottom = vertical;
        return s;
    }
};
// Padding, background and border around a child; moves to the next page whole.
BlockPtr box(BlockPtr child, const BoxStyle& style);
// A child given a fixed width and/or height (0: as available / as tall as the child), placed by `align`.
BlockPtr sized(BlockPtr child, double width, double height = 0, Qt::Alignment align = Qt::AlignLeft | Qt::AlignTop);
// Blocks one under the other; splits between (or inside) its children.
BlockPtr column(const QList<BlockPtr>& children);

struct RowItem
{
    BlockPtr block;   // null: an empty gap
    double width = 0; // points; 0 takes a share of what the fixed items leave
    double flex = 1;
};
// Blocks side by side, aligned at the top or vertically centred; moves to the next page whole.
BlockPtr row(const QList<RowItem>& items, Qt::Alignment valign = Qt::AlignTop);

struct TableColumn
{
    QString header;
    double width = 0; // points; 0 shares the rest by `flex`
    double flex = 1;
    Qt::Alignment headerAlign = Qt::AlignLeft;
    Qt::Alignment bodyAlign = Qt::AlignLeft;
};

struct TableStyle
{
    Font headerFont{10, true};
    Font bodyFont{9};
    std::optional<QColor> headerFill;
    QColor borderColor = QColor(0, 0, 0);
    double borderWidth = 1;
    double paddingHorizontal = 5;
    double paddingVertical = 5;
    bool repeatHeader = true;
};

// A ruled table that breaks between rows and repeats its header row on each page it runs onto.
BlockPtr table(const QList<TableColumn>& columns, const QList<QStringList>& rows, const TableStyle& style = {});

struct PageSetup
{
    QPageSize pageSize = QPageSize(QPageSize::A4);
    QMarginsF margins = QMarginsF(30, 28, 30, 24); // points: left, top, right, bottom
    bool pageNumbers = false;                      // "Pagina N de M" centred in the bottom margin
    Font pageNumberFont{8, false, QColor(0x60, 0x60, 0x60)};
};

struct RenderResult
{
    QByteArray bytes;
    int pages = 0;
};

class Document
{
public:
    explicit Document(PageSetup setup = {});
    void add(BlockPtr block);
    void setTitle(const QString& title) { m_title = title; }
    double contentWidth() const; // points
    RenderResult render() const;

private:
    PageSetup m_setup;
    QList<BlockPtr> m_blocks;
    QString m_title;
};

// "#RGB", "#RRGGBB" or "#RRGGBBAA" (the "#" optional); throws std::runtime_error when unreadable.
QColor parseColor(const QString& text);

} // namespace pdf
