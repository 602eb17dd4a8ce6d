#pragma once

// The commission calculator's screen (module index 29).
void registerComissoesModule();
