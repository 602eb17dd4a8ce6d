#include "server.h"

namespace vb {

void registerFunctionRoutes(httplib::Server&, ServerContext&) {}

} // namespace vb
