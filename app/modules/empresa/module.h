#pragma once

// The company record (module index 16) and the first-run set-up wizard the entry router opens.
void registerEmpresaModule();
