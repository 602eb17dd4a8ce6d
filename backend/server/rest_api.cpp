#include "server.h"

namespace vb {

void registerRestRoutes(httplib::Server&, ServerContext&) {}

} // namespace vb
