#pragma once

#include <QObject>

class QDialog;

// Every dialog keeps within the screen it opens on: a dialog taller or wider than the available area is cut down
// to it before it is placed, so its buttons stay on screen (its body scrolls: ThemedDialog's always can).
class DialogFit final : public QObject
{
public:
    // Installs the filter on the application once; later calls do nothing.
    static void install();
    // Bounds the dialog's size by its screen's available area, keeping room for the window frame; with `grow`,
    // a dialog smaller than its content first grows to it (as far as the screen allows).
    static void fit(QDialog* dialog, bool grow);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using QObject::QObject;
};
