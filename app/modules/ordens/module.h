#pragma once

// The field service orders: their screen (module index 3) and the sending of orders saved on the device.
void registerOrdensModule();
