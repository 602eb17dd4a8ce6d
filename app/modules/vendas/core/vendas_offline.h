#pragma once

// Quick sales saved on the device reach the backend through `sincronizar_venda_rapida_configuravel_offline`;
// the offline queue sends them with this handler (no screen needed, so tests of the queue can register it alone).
void registerVendasOfflineHandler();
