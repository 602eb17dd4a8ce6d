// The checkout the backend was built from: where the migrations, the edge functions and the local Deno are found
// when no setting names them.
#pragma once

namespace vb {

const char* sourceDir();

} // namespace vb
