#pragma once

// The agenda: its screen (module index 1).
void registerAgendaModule();
