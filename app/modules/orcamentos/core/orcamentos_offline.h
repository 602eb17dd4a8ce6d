#pragma once

// Quotes saved on the device reach the backend through `sincronizar_orcamento_offline`; the offline queue sends
// them with this handler (no screen needed, so tests of the queue can register it alone).
void registerOrcamentosOfflineHandler();
