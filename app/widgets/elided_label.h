#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

// Text in at most a given number of lines at whatever width it gets, the last line cut with an ellipsis; it
// never asks for more width than it is given, so a narrow card never overflows.
class ElidedLabel final : public QWidget
{
    Q_OBJECT
public:
    ElidedLabel(const QString& text, int maxLines, QWidget* parent = nullptr);
    QString text() const { return m_text; }
    void setText(const QString& text);
    void setColor(const QColor& color);
    // The lines as shown at a width.
    QStringList lines(int width) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString m_text;
    int m_maxLines;
    QColor m_color;
};
