#pragma once

#include <QListView>

// The cards' list, with room kept under the last card so the floating button never covers it.
class OrcamentosListView final : public QListView
{
    Q_OBJECT
public:
    using QListView::QListView;
    void setEspacoFinal(int pixels) { setViewportMargins(0, 0, 0, pixels); }
};
