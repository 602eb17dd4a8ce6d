#pragma once

// The bench repair orders: their screen (module index 30).
void registerBancadaModule();
