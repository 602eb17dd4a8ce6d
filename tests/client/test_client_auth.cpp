// Password sign-in, the stored session and its refresh, sign-out, TLS to names under localhost, and
// what an unreachable backend looks like to the caller.
#include "client_test_support.h"
#include "holding_proxy.h"

#include "backend/backend_http.h"
#include "platform/app_paths.h"
#include "platform/clock.h"
#include "platform/preferences.h"
#include "platform/secure_store.h"
#include "test_env.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QNetworkReply>
#include <QPointer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <gtest/gtest.h>

#include <utility>

using namespace sb;

namespace {

// Drives password sign-in, the stored session, its refresh and sign-out against a running test
// backend, then checks how failed connections are reported. The fixture makes a login for each of
// its tests; a test builds a client, runs its coroutines to the end with ct::wait and compares the
// results with the authStateChanged signal and the secure store. Client, store and clock are
// process-wide, so a second SupabaseClient::initialize over the same store plays a restart of the
// app. The ClientOffline tests need no login: they aim the client at a closed or silent local
// port, or check the error sentences directly.
class ClientAuth : public ::testing::Test
{
protected:
    // A login of its own lets a test revoke tokens or change the password without disturbing
    // another test. The fixture's members are built before SetUp, so db can be used here.
    void SetUp() override { login = ct::createLogin(db); }
    // Runs after a failed ASSERT too, so a clock frozen near a session's expiry does not carry
    // over into the next test.
    void TearDown() override { Clock::setForTests({}); }

    // Changes the server's state behind the client's back, for instance by marking refresh tokens
    // revoked.
    ct::Db db;
    ct::Login login;
};

// A file that cannot be opened reads as empty text, which would satisfy any "does not contain"
// check; callers should also look for something they know is in the file.
QString readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

} // namespace

// Takes one session through three clients over the same folder: sign-in, restore with sign-out,
// and a last start that must find nothing. It calls initialize rather than freshClient, which
// would bring an in-memory store, while the subject here is the file on disk.
TEST_F(ClientAuth, SignInKeepsTheSessionInTheSecureStoreOnlyAndANewClientRestoresIt)
{
    QTemporaryDir root;
    // Comes before the store is made and the preferences are written, so that what they save
    // belongs under the temporary folder, which is deleted when root goes out of scope.
    AppPaths::setRootForTests(root.path());
    qunsetenv("DBUS_SESSION_BUS_ADDRESS"); // no Secret Service here: the 0600 file takes the session
    SecureStore::setInstanceForTests(std::make_unique<SystemSecureStore>());
    // A harmless known entry. Finding it later proves that the preferences file was really read,
    // which gives the missing tokens their meaning.
    Preferences::instance().setString(QStringLiteral("ultima_tela"), QStringLiteral("agenda"));

    auto& client = SupabaseClient::initialize(ct::options());
    ASSERT_FALSE(client.auth().currentSession());
    // Attached after the check for an empty start, so the count of 1 below belongs to the sign-in
    // alone.
    QSignalSpy changed(&client.auth(), &AuthClient::authStateChanged);
    const Session s = ct::wait(client.auth().signInWithPassword(login.email, login.password));
    EXPECT_EQ(s.userId(), login.id);
    EXPECT_EQ(s.email(), login.email);
    // expiresAt is in whole seconds since the epoch, so it is compared with the clock in the same
    // unit.
    EXPECT_GT(s.expiresAt, Clock::nowUtc().toSecsSinceEpoch());
    EXPECT_EQ(changed.count(), 1);

    const auto stored = ct::wait(SecureStore::instance().read(client.storageKey()));
    ASSERT_TRUE(stored);
    // Searches the raw stored text for the token, which keeps the check independent of the format
    // the session is stored in.
    EXPECT_TRUE(stored->contains(s.refreshToken));
    // The default key carries the first label of the host: localhost gives this one, and
    // api.localhost gives sb-api-auth-token in a test further down.
    EXPECT_EQ(client.storageKey(), QStringLiteral("sb-localhost-auth-token"));

    // Nothing secret in the plain preferences file; the secret file is the user's alone.
    const QString prefs = readAll(Preferences::instance().filePath());
    EXPECT_TRUE(prefs.contains(QStringLiteral("agenda")));
    EXPECT_FALSE(prefs.contains(s.accessToken));
    EXPECT_FALSE(prefs.contains(s.refreshToken));
    const auto secrets = QDir(AppPaths::supportDir() + QStringLiteral("/secrets")).entryInfoList(QDir::Files);
    // An ASSERT, because the next check reads element 0.
    ASSERT_EQ(secrets.size(), 1);
    // Keeps the group and other read and write bits and expects none of them set: 0600 leaves
    // zero, whereas 0640 would leave ReadGroup.
    EXPECT_EQ(secrets.at(0).permissions() &
                  (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
              QFile::Permissions());

    // A new process restores the session before start-up goes on, with no sign-in.
    auto& restored = SupabaseClient::initialize(ct::options());
    // Checked right after initialize, with no event loop in between: the session has to be there
    // when the call returns. The ASSERT also guards the dereferences that follow.
    ASSERT_TRUE(restored.auth().currentSession());
    EXPECT_EQ(restored.auth().currentSession()->userId(), login.id);
    EXPECT_EQ(restored.auth().currentUser()->value("email").toString(), login.email);
    // ...and its calls carry the user's token: the function sees the user.
    const QJsonValue who = ct::wait(restored.functions().invoke(QStringLiteral("whoami")));
    EXPECT_EQ(who.toObject().value("id").toString(), login.id);

    ct::wait(restored.auth().signOut());
    EXPECT_FALSE(restored.auth().currentSession());
    // The store answers with an empty optional once the key is gone, so this tells a removed
    // session from one stored as blank text.
    EXPECT_FALSE(ct::wait(SecureStore::instance().read(restored.storageKey())));
    EXPECT_TRUE(QDir(AppPaths::supportDir() + QStringLiteral("/secrets")).entryInfoList(QDir::Files).isEmpty());
    auto& afterSignOut = SupabaseClient::initialize(ct::options());
    EXPECT_FALSE(afterSignOut.auth().currentSession());
    // Withdraws the store installed above, since its folder disappears with root at the end of the
    // test.
    SecureStore::setInstanceForTests(nullptr);
}

TEST_F(ClientAuth, WrongPasswordIsAnAuthErrorAndLeavesNoSession)
{
    auto& client = ct::freshClient();
    // The handler names AuthException, so a failure of an unrelated type passes it by and gtest
    // reports it, instead of it being taken for a refused password.
    try {
        ct::wait(client.auth().signInWithPassword(login.email, QStringLiteral("errada")));
        FAIL() << "sign-in with a wrong password succeeded";
    } catch (const AuthException& e) {
        EXPECT_EQ(e.status, 400);
        EXPECT_FALSE(e.message().isEmpty());
    }
    EXPECT_FALSE(client.auth().currentSession());
}

// The timer is real but the clock is moved, so the test reaches the time of refresh without
// waiting for a session to run down.
TEST_F(ClientAuth, SessionIsRefreshedShortlyBeforeItExpires)
{
    auto opts = ct::options();
    opts.autoRefreshTickMs = 20;
    auto& client = ct::freshClient(opts);
    const Session first = ct::wait(client.auth().signInWithPassword(login.email, login.password));

    // Far from expiry: the ticks leave the session alone.
    QSignalSpy changed(&client.auth(), &AuthClient::authStateChanged);
    // qWait keeps the event loop running: at 20 ms a tick, about five ticks fire in these 100 ms.
    // A plain sleep would fire none and prove nothing.
    QTest::qWait(100);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(client.auth().currentSession()->refreshToken, first.refreshToken);

    // A minute before expiry the next tick refreshes it.
    const QDateTime nearExpiry = QDateTime::fromSecsSinceEpoch(first.expiresAt - 60);
    // With an expiry of T the clock now stands still at T minus 60 seconds. The lambda holds its
    // own copy of that time, since it may be called at any tick until TearDown.
    Clock::setForTests([nearExpiry] { return nearExpiry; });
    ASSERT_TRUE(changed.wait(10000));
    const Session renewed = *client.auth().currentSession();
    // The server hands out a new refresh token at a refresh, so a different value shows that an
    // exchange really took place.
    EXPECT_NE(renewed.refreshToken, first.refreshToken);
    EXPECT_EQ(renewed.userId(), login.id);
    const auto stored = ct::wait(SecureStore::instance().read(client.storageKey()));
    ASSERT_TRUE(stored);
    EXPECT_TRUE(stored->contains(renewed.refreshToken));
}

// A refresh token is good for one use: a second refresh asked meanwhile waits for the first and gets its session,
// which stays the client's.
TEST_F(ClientAuth, RefreshesAskedTogetherShareOneAndKeepTheSession)
{
    auto& client = ct::freshClient();
    const Session first = ct::wait(client.auth().signInWithPassword(login.email, login.password));
    // QCoro tasks start running at the call, not at the wait. The first refresh is therefore
    // already under way when the second is asked for, which is the overlap under test.
    auto one = client.auth().refreshSession();
    auto two = client.auth().refreshSession();
    const Session a = ct::wait(std::move(one));
    const Session b = ct::wait(std::move(two));
    EXPECT_NE(a.refreshToken, first.refreshToken);
    // Compared as std::string so that gtest prints both tokens as text when they differ.
    EXPECT_EQ(b.refreshToken.toStdString(), a.refreshToken.toStdString());
    ASSERT_TRUE(client.auth().currentSession());
    EXPECT_EQ(client.auth().currentSession()->refreshToken.toStdString(), a.refreshToken.toStdString());
    EXPECT_EQ(client.auth().currentSession()->accessToken.toStdString(), a.accessToken.toStdString());
}

TEST_F(ClientAuth, StoredSessionThatCannotBeRefreshedIsDroppedAndCallsGoOutAnonymous)
{
    auto& client = ct::freshClient();
    ct::wait(client.auth().signInWithPassword(login.email, login.password));
    // The user signs out elsewhere: every refresh token of the login is revoked.
    db.exec("update auth.refresh_tokens set revoked = true where user_id = $1", {login.id.toStdString()});

    // initialize keeps the store that freshClient installed, so this client starts from the saved
    // session whose refresh token the server no longer accepts.
    auto& restored = SupabaseClient::initialize(ct::options());
    ASSERT_TRUE(restored.auth().currentSession()); // start-up is not held back
    // Connected before the event loop runs again, so the signal that announces the dropped session
    // cannot slip by unseen. No refresh is asked for here: the client has to find out by itself.
    QSignalSpy changed(&restored.auth(), &AuthClient::authStateChanged);
    ASSERT_TRUE(changed.wait(10000));
    EXPECT_FALSE(restored.auth().currentSession());
    EXPECT_FALSE(ct::wait(SecureStore::instance().read(restored.storageKey())));
    try {
        ct::wait(restored.functions().invoke(QStringLiteral("whoami")));
        FAIL() << "anonymous caller recognised as a user";
    } catch (const FunctionException& e) {
        // The call still reaches the function and is turned down there; losing the session must
        // not stop the client from making calls.
        EXPECT_EQ(e.status, 401);
    }
}

// A refresh answered only after the user signed out and in again belongs to the old session: whether the
// server accepted it or refused it, the new sign-in stays, in memory and in the secure store.
TEST_F(ClientAuth, ARefreshAnsweredAfterANewSignInLeavesTheNewSession)
{
    for (const bool refused : {false, true}) {
        SCOPED_TRACE(refused ? "refresh refused" : "refresh accepted");
        HoldingProxy proxy(quint16(vt::TestEnv::get().port));
        ASSERT_TRUE(proxy.listen());
        auto opts = ct::options();
        // Just the port differs from the usual address. The host stays localhost, because the
        // certificate is checked against that name.
        opts.url = QStringLiteral("https://localhost:%1").arg(proxy.port());
        opts.autoRefreshTickMs = 20;
        auto& client = ct::freshClient(opts);
        const Session first = ct::wait(client.auth().signInWithPassword(login.email, login.password));
        // Revoked after the sign-in and before the clock moves, so the refresh that follows is the
        // request the server turns down.
        if (refused)
            db.exec("update auth.refresh_tokens set revoked = true where user_id = $1", {login.id.toStdString()});

        // Near expiry the next tick refreshes; the server answers, the answer is kept back.
        QSignalSpy finished(&client.auth(), &AuthClient::refreshFinished);
        // Armed before the clock moves, so the next request to pass is the refresh set off by a
        // tick.
        proxy.holdNextRequest();
        const QDateTime nearExpiry = QDateTime::fromSecsSinceEpoch(first.expiresAt - 60);
        Clock::setForTests([nearExpiry] { return nearExpiry; });
        // Held bytes mean that the server has settled the refresh while the client still waits for
        // it. The sign-out and new sign-in must fall inside this window.
        ASSERT_TRUE(vt::waitUntil([&] { return proxy.heldBytes() > 0; }));
        // Real time returns before the new sign-in. That session expires only moments after the
        // first, so under the frozen clock it would have about 60 seconds left, and a tick would
        // refresh it and replace the token compared below.
        Clock::setForTests({});
        // Goes through the same proxy while the refresh is still held back, so the hold must cover
        // that single request and not block the rest.
        ct::wait(client.auth().signOut());
        const Session fresh = ct::wait(client.auth().signInWithPassword(login.email, login.password));

        proxy.release();
        ASSERT_TRUE(finished.wait(10000));
        ASSERT_TRUE(client.auth().currentSession());
        EXPECT_EQ(client.auth().currentSession()->refreshToken.toStdString(), fresh.refreshToken.toStdString());
        const auto stored = ct::wait(SecureStore::instance().read(client.storageKey()));
        ASSERT_TRUE(stored);
        EXPECT_TRUE(stored->contains(fresh.refreshToken));
        // Replaces the client while this round's proxy still exists, so that none is left ticking
        // every 20 ms towards a port about to close.
        ct::freshClient();
    }
}

TEST_F(ClientAuth, UpdatePasswordReturnsTheUserAndTheNewPasswordSignsIn)
{
    auto& client = ct::freshClient();
    ct::wait(client.auth().signInWithPassword(login.email, login.password));
    const QJsonObject user = ct::wait(client.auth().updatePassword(QStringLiteral("nova-senha-123")));
    EXPECT_EQ(user.value("id").toString(), login.id);
    ct::wait(client.auth().signOut());
    EXPECT_NO_THROW(ct::wait(client.auth().signInWithPassword(login.email, QStringLiteral("nova-senha-123"))));
    // Tried after the new password has worked, so the refusal means that the old one was replaced,
    // not that the login is broken.
    EXPECT_THROW(ct::wait(client.auth().signInWithPassword(login.email, login.password)), AuthException);
}

TEST_F(ClientAuth, UpdatePasswordWithoutSessionFails)
{
    auto& client = ct::freshClient();
    EXPECT_THROW(ct::wait(client.auth().updatePassword(QStringLiteral("x1234567"))), AuthException);
}

// Signing out on one computer leaves the same login signed in on another.
TEST_F(ClientAuth, SignOutEndsOnlyThisDevicesSession)
{
    auto& first = ct::freshClient();
    ct::wait(first.auth().signInWithPassword(login.email, login.password));
    const QString firstKey = first.storageKey();

    auto other = ct::options();
    // Two keys in one store play two computers. Under the default key this sign-in would overwrite
    // the first session.
    other.storageKey = QStringLiteral("sb-outro-aparelho-auth-token");
    // Uses initialize, because freshClient would bring an empty store and lose the first device's
    // session.
    auto& second = SupabaseClient::initialize(other);
    ct::wait(second.auth().signInWithPassword(login.email, login.password));
    ct::wait(second.auth().signOut());
    EXPECT_FALSE(second.auth().currentSession());

    auto& firstAgain = SupabaseClient::initialize(ct::options());
    // Makes sure the default key came back; otherwise a missing session below would say nothing
    // about the sign-out.
    ASSERT_EQ(firstAgain.storageKey(), firstKey);
    ASSERT_TRUE(firstAgain.auth().currentSession());
    // Its refresh token still works: the server kept this device's session.
    const Session renewed = ct::wait(firstAgain.auth().refreshSession());
    EXPECT_EQ(renewed.userId(), login.id);
}

TEST_F(ClientAuth, SignOutRemovesTheLocalSessionEvenWhenTheServerIsGone)
{
    auto& client = ct::freshClient();
    ct::wait(client.auth().signInWithPassword(login.email, login.password));
    // Same stored session, but the backend now unreachable.
    QTcpServer closed;
    // With no port given, the system picks a free one. Once the server is closed nothing listens
    // there, and a connection is refused at once instead of hanging.
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    auto opts = ct::options();
    // Read before close(), since serverPort() gives 0 for a server that is not listening.
    opts.url = QStringLiteral("https://localhost:%1").arg(closed.serverPort());
    // Pins the key, so the changed address cannot lead the offline client to another entry in the
    // store.
    opts.storageKey = client.storageKey();
    closed.close();
    auto& offline = SupabaseClient::initialize(opts);
    ASSERT_TRUE(offline.auth().currentSession());
    // An exception here would fail the test: the user's sign-out has to finish although the server
    // could not be told.
    ct::wait(offline.auth().signOut());
    EXPECT_FALSE(offline.auth().currentSession());
    EXPECT_FALSE(ct::wait(SecureStore::instance().read(opts.storageKey)));
}

TEST_F(ClientAuth, NamesUnderLocalhostReachLoopbackWithTheCertificateCheckedForThatName)
{
    auto& client = ct::freshClient(ct::options(QStringLiteral("api.localhost")));
    EXPECT_EQ(client.storageKey(), QStringLiteral("sb-api-auth-token"));
    const Session s = ct::wait(client.auth().signInWithPassword(login.email, login.password));
    EXPECT_EQ(s.userId(), login.id);

    // Without the local CA the same server is refused: the certificate really is verified.
    auto noCa = ct::options(QStringLiteral("api.localhost"));
    noCa.caFile.clear();
    auto& untrusted = ct::freshClient(noCa);
    try {
        ct::wait(untrusted.auth().signInWithPassword(login.email, login.password));
        FAIL() << "an untrusted certificate was accepted";
    } catch (const NetworkException& e) {
        // The server was reached and then turned down, so this must not count as an outage, or the
        // offline queue would take over calls that need a valid certificate.
        EXPECT_FALSE(e.unreachable()) << e.message().toStdString();
        EXPECT_EQ(e.networkError, int(QNetworkReply::SslHandshakeFailedError));
    }

    // A name the certificate does not carry is refused too, even though it also resolves to loopback.
    auto otherName = ct::options(QStringLiteral("outro.localhost"));
    auto& wrongName = ct::freshClient(otherName);
    // Asks for a BackendException and leaves open which network error the name mismatch produces.
    EXPECT_THROW(ct::wait(wrongName.auth().signInWithPassword(login.email, login.password)), BackendException);
}

TEST(ClientOffline, UnreachableBackendGivesAPortugueseUnreachableError)
{
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    auto opts = ct::options();
    opts.url = QStringLiteral("https://localhost:%1").arg(closed.serverPort());
    closed.close();
    auto& client = ct::freshClient(opts);

    // Shared by a table query and a sign-in, so both paths are held to the same type, code and
    // sentence.
    const auto check = [](const NetworkException& e) {
        EXPECT_TRUE(e.unreachable()) << e.message().toStdString();
        EXPECT_EQ(e.networkError, int(QNetworkReply::ConnectionRefusedError));
        EXPECT_EQ(e.message(), QStringLiteral("Sem conexão com o servidor (conexão recusada)."));
    };
    try {
        // The table need not exist, because the connection fails before any query is read.
        ct::wait(client.from(QStringLiteral("clientes")).select().execute());
        FAIL() << "query against a closed port succeeded";
    } catch (const NetworkException& e) {
        check(e);
    }
    try {
        ct::wait(client.auth().signInWithPassword(QStringLiteral("a@b.c"), QStringLiteral("x")));
        FAIL() << "sign-in against a closed port succeeded";
    } catch (const NetworkException& e) {
        check(e);
    }
}

// Every network failure reads in Portuguese, without Qt's English text; only reachability problems count as
// the backend being out of reach (what the offline queue takes over).
TEST(ClientOffline, NetworkErrorsArePortugueseAndTyped)
{
    struct Case
    {
        QNetworkReply::NetworkError error;
        const char* message;
        bool unreachable;
    };
    // A cancelled operation reads as a timeout because that is how Qt reports an expired transfer
    // timeout. The last row stands for errors without a sentence of their own: the message ends in
    // Qt's number for the error, and BackgroundRequestNotAllowedError is 9.
    const Case cases[] = {
        {QNetworkReply::ConnectionRefusedError, "Sem conexão com o servidor (conexão recusada).", true},
        {QNetworkReply::HostNotFoundError, "Sem conexão com o servidor (endereço do servidor não encontrado).", true},
        {QNetworkReply::TimeoutError, "Sem conexão com o servidor (tempo de espera esgotado).", true},
        {QNetworkReply::OperationCanceledError, "Sem conexão com o servidor (tempo de espera esgotado).", true},
        {QNetworkReply::RemoteHostClosedError, "Sem conexão com o servidor (conexão encerrada pelo servidor).", true},
        {QNetworkReply::TemporaryNetworkFailureError, "Sem conexão com o servidor (rede indisponível).", true},
        {QNetworkReply::UnknownNetworkError, "Sem conexão com o servidor (rede indisponível).", true},
        {QNetworkReply::ProxyNotFoundError, "Sem conexão com o servidor (falha no proxy da rede).", true},
        {QNetworkReply::SslHandshakeFailedError,
         "Falha na comunicação com o servidor: a conexão segura não pôde ser verificada (certificado inválido ou "
         "não confiável).",
         false},
        {QNetworkReply::ProtocolFailure, "Falha na comunicação com o servidor: resposta inválida do servidor.", false},
        {QNetworkReply::TooManyRedirectsError, "Falha na comunicação com o servidor: redirecionamento inválido.",
         false},
        {QNetworkReply::BackgroundRequestNotAllowedError, "Falha na comunicação com o servidor: erro de rede 9.",
         false},
    };
    for (const Case& c : cases) {
        // The table holds UTF-8 literals, hence fromUtf8. The error number is streamed to show
        // which row failed.
        EXPECT_EQ(networkErrorMessage(c.error), QString::fromUtf8(c.message)) << int(c.error);
        EXPECT_EQ(isUnreachableError(c.error), c.unreachable) << int(c.error);
    }
}

TEST(ClientOffline, ServerThatNeverAnswersTimesOut)
{
    QTcpServer silent; // accepts connections and never says a word
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    auto opts = ct::options();
    opts.url = QStringLiteral("https://localhost:%1").arg(silent.serverPort());
    // The connection opens but the TLS handshake gets no reply, so this limit of 300 ms is what
    // ends the call.
    opts.timeoutMs = 300;
    auto& client = ct::freshClient(opts);
    try {
        ct::wait(client.rpc(QStringLiteral("qualquer")));
        FAIL() << "call to a silent server succeeded";
    } catch (const NetworkException& e) {
        EXPECT_TRUE(e.unreachable());
        EXPECT_EQ(e.message(), QStringLiteral("Sem conexão com o servidor (tempo de espera esgotado)."));
    }
}
