#pragma once

// The quick counter sale: its page and the sending of sales saved on the device.
void registerVendasModule();
