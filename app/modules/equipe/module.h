#pragma once

// The team: the employees screen (module index 9) with its form, permissions and password reset.
void registerEquipeModule();
