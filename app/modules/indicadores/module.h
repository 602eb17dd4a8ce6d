#pragma once

// The indicators dashboard's screen (module index 26).
void registerIndicadoresModule();
