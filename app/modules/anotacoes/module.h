#pragma once

// The team notes board (catalogue index 27).
void registerAnotacoesModule();
