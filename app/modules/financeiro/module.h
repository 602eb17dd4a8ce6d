#pragma once

// Finance: the summary, accounts, receivables, expenses, payment methods and expense categories.
void registerFinanceiroModule();
