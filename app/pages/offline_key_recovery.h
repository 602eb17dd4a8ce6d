#pragma once

#include <QCoro/QCoroTask>

class OfflineService;

// Opens the offline store at start-up. When its key exists but cannot be used, nothing is overwritten: the
// user is told why and may quit, or give up what the device holds after a warning that names how many saves
// were never sent. False: start-up stops (the user has been told). Other failures propagate.
QCoro::Task<bool> abrirArmazenamentoOffline(OfflineService& offline);
