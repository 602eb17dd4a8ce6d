#pragma once

#include "themed_dialog.h"

#include <QLayout>
#include <QWidget>

#include <algorithm>

// A title row at the top of a window (an app bar) outside production: the environment ribbon crosses the
// window's top-right corner, so the row keeps its buttons left of that corner and is as tall as the corner,
// which leaves whatever comes below it clear of the band. Nothing changes in production.
inline void keepTitleRowClearOfRibbon(QWidget* row, int rightMargin)
{
    const int room = ThemedDialog::cornerRoom();
    if (auto* l = row->layout()) {
        QMargins m = l->contentsMargins();
        m.setRight(std::max(rightMargin, room));
        l->setContentsMargins(m);
    }
    if (room > 0 && row->minimumHeight() < room) {
        const bool fixa = row->minimumHeight() == row->maximumHeight();
        row->setMinimumHeight(room);
        if (fixa)
            row->setMaximumHeight(room);
    }
}
