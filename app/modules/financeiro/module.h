#pragma once

// Finance: expenses and payments (more screens of the module register here as they come).
void registerFinanceiroModule();
