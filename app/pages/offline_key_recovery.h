#pragma once

#include <QCoro/QCoroTask>

class OfflineService;

// Opens the offline store at start-up. When its key exists but cannot be used, nothing is overwritten: the
// user is told why and may quit, or give up what the device holds after a warning that names how many saves
// were never sent. False: start-up stops (the user has been told). Other failures propagate.
QCoro::Task<bool> abrirArmazenamentoOffline(OfflineService& offline);

// Start-up opens the store once the first screen is painted, so the login shows without waiting for it; the
// screens that read through the store first wait here. Until a start-up announces a later opening (tests,
// tools), the store counts as ready.
namespace ArmazenamentoOffline {
void aberturaAdiada(); // start-up: the store opens after the first paint
void aberto();         // start-up: it is open now
QCoro::Task<void> pronto();
} // namespace ArmazenamentoOffline
