#pragma once

// The quotes: the sending of quotes saved on the device.
void registerOrcamentosModule();
