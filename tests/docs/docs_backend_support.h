#pragma once

#include "company_factory.h"
#include "docs_test_support.h"

namespace dt {

// A process-wide client for the test backend over an in-memory secure store and a fresh support folder
// (so the preferences start empty); signs the user in when given.
void startClient();
void signIn(const vt::TestUser& user);
void signOut();

} // namespace dt
