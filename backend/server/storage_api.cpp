#include "server.h"

namespace vb {

void registerStorageRoutes(httplib::Server&, ServerContext&) {}

} // namespace vb
