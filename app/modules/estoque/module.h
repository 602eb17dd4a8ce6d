#pragma once

// Stock: product purchases (8).
void registerEstoqueModule();
