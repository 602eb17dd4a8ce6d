#pragma once

// The recurring contracts screen.
void registerContratosModule();
