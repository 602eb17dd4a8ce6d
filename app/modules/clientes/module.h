#pragma once

// The customers: their screen (module index 2), with the customer form and history.
void registerClientesModule();
