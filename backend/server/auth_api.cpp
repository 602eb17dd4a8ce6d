#include "server.h"

namespace vb {

void registerAuthRoutes(httplib::Server&, ServerContext&) {}

} // namespace vb
