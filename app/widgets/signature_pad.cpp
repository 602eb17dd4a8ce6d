/*
 * Mouse, pen and finger events all feed the same three steps, begin, extend and end, which collect
 * points in widget coordinates into m_strokes, one list per stroke. Painting and export both hand
 * that list to desenhar, so the image carries the same ink as the screen. The changed signal goes
 * out when a stroke starts and on clear, not while a stroke grows or when it ends, so it tells a
 * listener that the pad may have become empty or non-empty, not that a signature is complete.
 */
#include "widgets/signature_pad.h"

#include <QBuffer>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTabletEvent>
#include <QTouchEvent>

#include <algorithm>
#include <cmath>

namespace {

QPen tinta()
{
    QPen pen(Qt::black, SignaturePad::kPenWidth, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    return pen;
}

// Straight segments between the sampled points; a lone point (a tap) as a dot the pen's width.
void desenhar(QPainter& p, const QList<QList<QPointF>>& strokes)
{
    p.setRenderHint(QPainter::Antialiasing);
    for (const QList<QPointF>& s : strokes) {
        // Flat caps give a path of no length no ink, so a stroke whose points all coincide is
        // filled as a square instead: a tap at (10, 10) covers 8.5 to 11.5 both ways.
        if (s.size() == 1 ||
            (s.size() > 1 && std::all_of(s.begin(), s.end(), [&](const QPointF& q) { return q == s.front(); }))) {
            p.setPen(Qt::NoPen);
            p.setBrush(Qt::black);
            const double r = SignaturePad::kPenWidth / 2;
            p.drawRect(QRectF(s.front().x() - r, s.front().y() - r, 2 * r, 2 * r));
            continue;
        }
        p.setPen(tinta());
        // A dot drawn earlier leaves a black brush set, which would fill in the loops of this
        // stroke.
        p.setBrush(Qt::NoBrush);
        QPainterPath path(s.front());
        for (qsizetype i = 1; i < s.size(); ++i)
            path.lineTo(s.at(i));
        p.drawPath(path);
    }
}

} // namespace

SignaturePad::SignaturePad(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("padAssinatura"));
    setAttribute(Qt::WA_AcceptTouchEvents);
    // Qt does not clear the background for this widget, so paintEvent has to cover the whole
    // rectangle itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setCursor(Qt::CrossCursor);
    setMinimumHeight(120);
}

void SignaturePad::clear()
{
    m_strokes.clear();
    // Moves that still arrive from a held button are then ignored by extend until the next press.
    m_drawing = false;
    update();
    emit changed();
}

QImage SignaturePad::toImage() const
{
    bool first = true;
    double minX = 0, minY = 0, maxX = 0, maxY = 0;
    for (const auto& s : m_strokes) {
        for (const QPointF& p : s) {
            if (first) {
                minX = maxX = p.x();
                minY = maxY = p.y();
                first = false;
            }
            minX = std::min(minX, p.x());
            maxX = std::max(maxX, p.x());
            minY = std::min(minY, p.y());
            maxY = std::max(maxY, p.y());
        }
    }
    if (first)
        return {};
    // Points from x 10 to 50 give a width of 40 + 6 = 46, and the translation below by 3 - 10 = -7
    // puts the leftmost at 3.
    const int w = static_cast<int>(maxX - minX + 2 * kMargin);
    const int h = static_cast<int>(maxY - minY + 2 * kMargin);
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    p.translate(kMargin - minX, kMargin - minY);
    desenhar(p, m_strokes);
    return img;
}

QByteArray SignaturePad::toPng() const
{
    const QImage img = toImage();
    if (img.isNull())
        return {};
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    return bytes;
}

void SignaturePad::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    p.setPen(QPen(QColor(0xCF, 0xD8, 0xDC), 1));
    p.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    desenhar(p, m_strokes);
}

void SignaturePad::begin(const QPointF& p)
{
    m_strokes.append(QList<QPointF>{p});
    m_drawing = true;
    update();
    emit changed();
}

void SignaturePad::extend(const QPointF& p)
{
    if (!m_drawing || m_strokes.isEmpty())
        return;
    // Points outside the pad are kept at its edge, so the export stays within what the customer saw.
    const QPointF q(std::clamp(p.x(), 0.0, double(width())), std::clamp(p.y(), 0.0, double(height())));
    // Clamping can turn a run of outside positions into one edge point; such repeats are dropped.
    if (m_strokes.last().last() == q)
        return;
    m_strokes.last().append(q);
    update();
}

void SignaturePad::end()
{
    m_drawing = false;
}

void SignaturePad::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        begin(event->position());
}

void SignaturePad::mouseMoveEvent(QMouseEvent* event)
{
    // A move event names no single button of its own, so the held ones are tested.
    if (event->buttons() & Qt::LeftButton)
        extend(event->position());
}

void SignaturePad::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        end();
}

void SignaturePad::tabletEvent(QTabletEvent* event)
{
    switch (event->type()) {
    case QEvent::TabletPress:
        begin(event->position());
        break;
    case QEvent::TabletMove:
        // A pen hovering over the surface also sends moves; with no button down they leave no ink.
        if (event->buttons() != Qt::NoButton)
            extend(event->position());
        break;
    case QEvent::TabletRelease:
        end();
        break;
    default:
        break;
    }
    event->accept(); // no synthesized mouse events on top
}

bool SignaturePad::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd: {
        auto* touch = static_cast<QTouchEvent*>(event);
        if (touch->points().isEmpty())
            return true;
        // Only the event's first point draws; further fingers are ignored.
        const QEventPoint& pt = touch->points().first();
        if (event->type() == QEvent::TouchBegin)
            begin(pt.position());
        else if (event->type() == QEvent::TouchUpdate)
            extend(pt.position());
        else
            end();
        event->accept();
        return true;
    }
    default:
        return QWidget::event(event);
    }
}
