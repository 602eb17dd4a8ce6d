#pragma once

// The privacy centre (catalogue index 28).
void registerPrivacidadeModule();
