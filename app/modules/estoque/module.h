#pragma once

// Stock: product purchases (8) and the stock monitor (25).
void registerEstoqueModule();
