#pragma once

// The quotes: their screen (module index 22) and the sending of quotes saved on the device.
void registerOrcamentosModule();
