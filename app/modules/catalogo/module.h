#pragma once

// The catalogues: product categories (11), services (12), their categories (13) and suppliers (14).
void registerCatalogoModule();
