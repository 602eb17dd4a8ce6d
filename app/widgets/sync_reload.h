#pragma once

#include <functional>

class QWidget;

// Screens read their data again when they are shown after it may have changed: after a synchronisation that sent
// rows (so a sent record no longer shows as pending and the device copy is written anew), and after any write to
// the backend made while the screen was hidden (a stock count seen in the quick sale, commissions booked seen in
// the expenses' totals, a category seen in the services' form). A hidden screen reads when it is next shown,
// instead of every screen of the main screen loading at once.
namespace SyncReload {

// `reload` runs with the page alive; the hook goes with the page.
void install(QWidget* page, std::function<void()> reload);

} // namespace SyncReload
