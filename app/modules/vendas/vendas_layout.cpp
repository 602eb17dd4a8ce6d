/*
 * Empties a layout, nested ones included, so that a list can be refilled.
 */
#include "vendas_layout.h"

#include <QLayout>
#include <QWidget>

namespace VendasLayout {

void descartar(QWidget* w)
{
    w->hide();
    w->setParent(nullptr);
    w->deleteLater();
}

void limpar(QLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget())
            descartar(w);
        else if (QLayout* l = item->layout())
            limpar(l);
        // `takeAt` passes ownership here; a nested layout is its own item.
        delete item;
    }
}

} // namespace VendasLayout
