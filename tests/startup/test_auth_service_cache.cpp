/*
 * Checks how the signed-in user's record is cached, shared between callers and dropped. A fake
 * identity source answers in place of the backend and counts its queries, and a settable clock
 * replaces the real one, so each test reads the cache's behaviour from the number of queries. The
 * cache belongs to no single AuthService object: the tests use several and they see the same copy.
 * A test closes the gate before it starts a lookup and opens it afterwards, which holds the lookup
 * half done while something else happens.
 */
#include "backend/backend_errors.h"
#include "core/auth_service.h"
#include "platform/clock.h"

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTask>
#include <QTimer>

#include <gtest/gtest.h>

#include <map>

namespace {

// Records by user; lookups wait at the gate while it is closed.
class FakeSource final : public IdentitySource
{
public:
    QString user = QStringLiteral("u1");
    std::map<QString, QJsonObject> empresa;
    int empresaQueries = 0;
    int plataformaQueries = 0;
    bool gateClosed = false;
    // Good for one lookup: the one that throws resets it, so the following lookup answers
    // normally.
    bool failNext = false;
    QTimer gate;

    FakeSource() { gate.setSingleShot(true); }
    void open()
    {
        // Cleared first so that lookups started from now on do not wait. The zero timer then fires
        // from the event loop, and the lookups already waiting resume there, not inside this call.
        gateClosed = false;
        gate.start(0);
    }

    QString currentUserId() override { return user; }

    // The id is taken by value and stays with the suspended lookup, so changing user meanwhile
    // does not change whose record comes back.
    QCoro::Task<std::optional<QJsonObject>> buscarEmpresaUsuario(QString authUserId) override
    {
        // Counted before the gate and before a failure, so waiting and failing lookups show in the
        // number too.
        ++empresaQueries;
        if (gateClosed)
            co_await qCoro(&gate, &QTimer::timeout);
        if (failNext) {
            failNext = false;
            throw sb::NetworkException(QStringLiteral("connection refused"));
        }
        const auto it = empresa.find(authUserId);
        if (it == empresa.end())
            co_return std::nullopt;
        std::optional<QJsonObject> copy = it->second;
        co_return copy;
    }

    QCoro::Task<std::optional<QJsonObject>> buscarPlataformaUsuario(QString) override
    {
        ++plataformaQueries;
        co_return std::nullopt;
    }
};

QJsonObject record(const QString& nome)
{
    QJsonObject o;
    o.insert(QStringLiteral("nome"), nome);
    o.insert(QStringLiteral("empresa_id"), QStringLiteral("e-") + nome);
    return o;
}

class AuthCache : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto s = std::make_unique<FakeSource>();
        // The service owns the source from the move on; this pointer serves the tests until
        // TearDown replaces the source.
        source = s.get();
        source->empresa[QStringLiteral("u1")] = record(QStringLiteral("ANA"));
        source->empresa[QStringLiteral("u2")] = record(QStringLiteral("BRUNO"));
        AuthService::setIdentitySourceForTests(std::move(s));
        now = QDateTime(QDate(2026, 3, 1), QTime(9, 0));
        // Reads the member at each call, so a test moves time by assigning to now. It captures the
        // fixture, hence the reset in TearDown.
        Clock::setForTests([this] { return now; });
    }
    void TearDown() override
    {
        Clock::setForTests({});
        AuthService::setIdentitySourceForTests(nullptr);
    }

    std::optional<QJsonObject> get()
    {
        AuthService auth;
        return QCoro::waitFor(auth.getEmpresaUsuarioLogado());
    }

    FakeSource* source = nullptr;
    QDateTime now;
};

TEST_F(AuthCache, ConcurrentCallersShareOneQuery)
{
    source->gateClosed = true;
    AuthService a;
    AuthService b;
    auto first = a.getEmpresaUsuarioLogado();
    auto second = b.getEmpresaUsuarioLogado();
    // A QCoro task runs at once up to its first suspension, so both calls have already got as far
    // as they can and the second joined the first one's query.
    EXPECT_EQ(source->empresaQueries, 1);
    source->open();
    const auto r1 = QCoro::waitFor(std::move(first));
    const auto r2 = QCoro::waitFor(std::move(second));
    EXPECT_EQ(source->empresaQueries, 1);
    ASSERT_TRUE(r1 && r2);
    EXPECT_EQ(r1->value("nome").toString(), "ANA");
    EXPECT_EQ(r2->value("nome").toString(), "ANA");
}

TEST_F(AuthCache, ServesTheCopyFor299SecondsAndQueriesAgainAt300)
{
    ASSERT_TRUE(get());
    now = now.addSecs(299);
    ASSERT_TRUE(get());
    EXPECT_EQ(source->empresaQueries, 1);
    // 299 + 1 = 300 seconds since the first query. The read at 299 did not renew the copy's age,
    // or this one would still be served from it.
    now = now.addSecs(1);
    ASSERT_TRUE(get());
    EXPECT_EQ(source->empresaQueries, 2);
}

TEST_F(AuthCache, ReturnedRecordsAreIndependentCopies)
{
    auto mine = get();
    ASSERT_TRUE(mine);
    mine->insert(QStringLiteral("nome"), QStringLiteral("ALTERADO"));
    EXPECT_EQ(get()->value("nome").toString(), "ANA");
}

TEST_F(AuthCache, ALookupOverTakenByAnotherUserIsNeverServedToThem)
{
    source->gateClosed = true;
    AuthService auth;
    auto forAna = auth.getEmpresaUsuarioLogado();
    // Another user signs in on the device while Ana's lookup is still running.
    source->user = QStringLiteral("u2");
    auto forBruno = auth.getEmpresaUsuarioLogado();
    EXPECT_EQ(source->empresaQueries, 2);
    source->open();
    const auto anaResult = QCoro::waitFor(std::move(forAna));
    const auto brunoResult = QCoro::waitFor(std::move(forBruno));
    // Ana's lookup did find her record, but the user had changed by the time it ended, so even her
    // own caller gets nothing.
    EXPECT_FALSE(anaResult.has_value());
    ASSERT_TRUE(brunoResult);
    EXPECT_EQ(brunoResult->value("nome").toString(), "BRUNO");
    // And the cache now holds Bruno's record, not Ana's.
    EXPECT_EQ(get()->value("nome").toString(), "BRUNO");
    EXPECT_EQ(source->empresaQueries, 2);
}

TEST_F(AuthCache, OwnerChangeEmptiesTheCache)
{
    ASSERT_EQ(get()->value("nome").toString(), "ANA");
    source->user = QStringLiteral("u2");
    EXPECT_EQ(get()->value("nome").toString(), "BRUNO");
    source->user = QStringLiteral("u1");
    EXPECT_EQ(get()->value("nome").toString(), "ANA");
    // ANA, BRUNO, ANA: the return to the first user costs a query as well, since no copy is kept
    // per user.
    EXPECT_EQ(source->empresaQueries, 3);
}

TEST_F(AuthCache, ForceRefreshQueriesAgain)
{
    ASSERT_TRUE(get());
    AuthService auth;
    ASSERT_TRUE(QCoro::waitFor(auth.getEmpresaUsuarioLogado(true)));
    EXPECT_EQ(source->empresaQueries, 2);
}

TEST_F(AuthCache, NotFoundIsNotCachedAndNoSessionAsksNothing)
{
    AuthService auth;
    EXPECT_FALSE(QCoro::waitFor(auth.getPlataformaUsuarioLogado()));
    EXPECT_FALSE(QCoro::waitFor(auth.getPlataformaUsuarioLogado()));
    EXPECT_EQ(source->plataformaQueries, 2);
    source->user.clear();
    EXPECT_FALSE(get());
    EXPECT_EQ(source->empresaQueries, 0);
}

TEST_F(AuthCache, AFailedLookupPropagatesAndTheNextOneQueriesAgain)
{
    source->failNext = true;
    // QCoro::waitFor never returns from a task that throws, so the failure is caught inside one.
    const bool failed = QCoro::waitFor([]() -> QCoro::Task<bool> {
        try {
            AuthService auth;
            co_await auth.getEmpresaUsuarioLogado();
        } catch (const sb::BackendException&) {
            co_return true;
        }
        co_return false;
    }());
    EXPECT_TRUE(failed);
    ASSERT_TRUE(get());
    // The failed lookup counts as one and the successful one as the second: the failure left
    // nothing in the cache.
    EXPECT_EQ(source->empresaQueries, 2);
}

} // namespace
