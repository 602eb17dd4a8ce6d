#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QPointF>
#include <QWidget>

// A white pad on which a customer signs with the mouse, a pen or a finger: black strokes 3 px wide, flat caps,
// miter joins. The export is a PNG of the strokes on white, one pixel per logical pixel, cut to the points'
// bounding box with 3 px on every side.
class SignaturePad final : public QWidget
{
    Q_OBJECT
public:
    static constexpr double kPenWidth = 3;
    static constexpr double kMargin = 3;

    explicit SignaturePad(QWidget* parent = nullptr);

    bool isEmpty() const { return m_strokes.isEmpty(); }
    void clear();
    // Empty when nothing was drawn.
    QImage toImage() const;
    QByteArray toPng() const;
    const QList<QList<QPointF>>& strokes() const { return m_strokes; }

signals:
    void changed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void tabletEvent(QTabletEvent* event) override;
    bool event(QEvent* event) override;

private:
    void begin(const QPointF& p);
    void extend(const QPointF& p);
    void end();

    QList<QList<QPointF>> m_strokes;
    bool m_drawing = false;
};
