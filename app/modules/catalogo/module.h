#pragma once

// The catalogues: products (10), product categories (11), services (12), their categories (13) and suppliers (14).
void registerCatalogoModule();
