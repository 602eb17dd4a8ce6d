/*
 * Prepares the process for tests that talk to the test backend and changes who is signed in on its
 * one shared client. Each start brings a new support folder and an empty in-memory secure store,
 * while the client itself is initialized only if it isn't yet. Signing in or out uses that client,
 * so the start must come first.
 */
#include "docs_backend_support.h"

#include "backend/supabase_client.h"
#include "core/auth_service.h"
#include "platform/app_paths.h"
#include "platform/preferences.h"
#include "platform/secure_store.h"
#include "test_env.h"

#include <QTemporaryDir>

#include <memory>

namespace dt {

void startClient()
{
    // Static because QTemporaryDir deletes its folder when destroyed, and the application's paths
    // point into it after this call.
    static std::unique_ptr<QTemporaryDir> root;
    root = std::make_unique<QTemporaryDir>();
    AppPaths::setRootForTests(root->path());
    Preferences::instance().reload();
    SecureStore::setInstanceForTests(std::make_unique<MemorySecureStore>());
    AuthService::clearCache();
    if (sb::SupabaseClient::isInitialized())
        return;
    const auto& env = vt::TestEnv::get();
    sb::ClientOptions o;
    o.url = QString::fromStdString(env.url);
    o.anonKey = QString::fromStdString(env.anonKey);
    o.caFile = QString::fromStdString(env.caFile);
    o.timeoutMs = 20000;
    sb::SupabaseClient::initialize(o);
}

void signIn(const vt::TestUser& user)
{
    AuthService::clearCache();
    auto& auth = sb::SupabaseClient::instance().auth();
    run(auth.signInWithPassword(QString::fromStdString(user.email), QString::fromStdString(user.password)));
}

void signOut()
{
    AuthService::clearCache();
    run(sb::SupabaseClient::instance().auth().signOut());
}

} // namespace dt
