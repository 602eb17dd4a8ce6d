#pragma once

#include <functional>

class QWidget;

// Screens that show records the device queue sends (orders, quotes, quick sales, the agenda) read their data
// again after a synchronisation that sent rows, so a sent record no longer shows as pending and their device
// copy is written anew. A hidden screen (another module in front of it) reads when it is next shown, instead of
// every screen of the main screen loading at once.
namespace SyncReload {

// `reload` runs with the page alive; the hook goes with the page.
void install(QWidget* page, std::function<void()> reload);

} // namespace SyncReload
