#pragma once

#include <QObject>

class QWidget;

// Combo boxes, spin boxes and date/time fields take the mouse wheel only while they have the focus: passing
// over one while a form scrolls scrolls the form and leaves the value alone. One filter for the application.
class WheelGuard final : public QObject
{
public:
    // Installs the filter on the application once; later calls do nothing.
    static void install();
    // The value field the wheel would change at this widget (itself or the field it belongs to), or null.
    static QWidget* guardedField(QWidget* widget);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using QObject::QObject;
};
