#pragma once

#include <QFrame>
#include <QMouseEvent>

// A frame that acts as one button: cards and list rows the user taps as a whole.
class ClickableFrame final : public QFrame
{
    Q_OBJECT
public:
    using QFrame::QFrame;

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()))
            emit clicked();
        QFrame::mouseReleaseEvent(e);
    }
};
