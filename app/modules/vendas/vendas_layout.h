#pragma once

class QLayout;
class QWidget;

// The quick sale's lists are rebuilt whole on each change.
namespace VendasLayout {

// Out of the page at once (no search finds it), deleted once the event that may be running in it ends.
void descartar(QWidget* w);
// Empties the layout, its widgets discarded as above.
void limpar(QLayout* layout);

} // namespace VendasLayout
