#pragma once

// Stock: the stock monitor (25).
void registerEstoqueModule();
