#include "wheel_guard.h"

#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QPointer>
#include <QWheelEvent>

void WheelGuard::install()
{
    static QPointer<WheelGuard> instalado;
    if (instalado || !qApp)
        return;
    instalado = new WheelGuard(qApp);
    qApp->installEventFilter(instalado);
}

QWidget* WheelGuard::guardedField(QWidget* widget)
{
    // The wheel may land on a part of the field (the line edit inside a spin box or an editable combo).
    for (int nivel = 0; widget && nivel < 3; ++nivel, widget = widget->parentWidget()) {
        if (qobject_cast<QComboBox*>(widget) || qobject_cast<QAbstractSpinBox*>(widget))
            return widget;
        if (widget->isWindow())
            break;
    }
    return nullptr;
}

bool WheelGuard::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Polish && watched->isWidgetType()) {
        // Qt gives a WheelFocus field the focus on a wheel event before any filter sees it, so the check below
        // would always find the field focused: such fields take the focus by click or Tab only.
        auto* w = static_cast<QWidget*>(watched);
        if ((qobject_cast<QComboBox*>(w) || qobject_cast<QAbstractSpinBox*>(w)) && w->focusPolicy() == Qt::WheelFocus)
            w->setFocusPolicy(Qt::StrongFocus);
        return false;
    }
    if (event->type() != QEvent::Wheel || !watched->isWidgetType())
        return false;
    QWidget* campo = guardedField(static_cast<QWidget*>(watched));
    if (!campo)
        return false;
    // The window's own focus widget: the rule holds whether or not the window is the active one.
    QWidget* foco = campo->window()->focusWidget();
    if (foco && (foco == campo || campo->isAncestorOf(foco)))
        return false;
    // Not the field's: the wheel goes to the list or form around it.
    for (QWidget* w = campo->parentWidget(); w; w = w->parentWidget()) {
        if (auto* area = qobject_cast<QAbstractScrollArea*>(w)) {
            auto* roda = static_cast<QWheelEvent*>(event);
            const QPointF local = area->viewport()->mapFromGlobal(roda->globalPosition());
            QWheelEvent copia(local, roda->globalPosition(), roda->pixelDelta(), roda->angleDelta(), roda->buttons(),
                              roda->modifiers(), roda->phase(), roda->inverted(), roda->source());
            QCoreApplication::sendEvent(area->viewport(), &copia);
            break;
        }
        if (w->isWindow())
            break;
    }
    return true;
}
