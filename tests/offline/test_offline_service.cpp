/*
 * Runs the offline store against a fake device and checks start-up, the cached copies, screen
 * loads, the send queue and the online/offline state. A device holds the secrets, folder,
 * preferences and user that outlast a service, so ending one service and starting another plays a
 * restart of the program. Tests often drop connectivity first so that queued rows stay where they
 * can be inspected. They also change or read the database directly, to set up states such as an
 * interrupted send and to see what is really stored, and not just what the service reports.
 */
#include "offline_test_util.h"

#include "backend/backend_errors.h"
#include "backend/backend_http.h"
#include "core/offline_error.h"

#include <QFile>
#include <QJsonArray>
#include <QNetworkReply>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <functional>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Root reads any file through two capabilities; they are per thread on Linux, so this thread can give them up
// for a while and be refused like anyone else.
class WithoutFileOverride
{
public:
    // An ordinary user needs no change, so nothing is done and m_dropped stays false. It also
    // stays false when either system call fails; refusesLikeAnyone then tells the test to skip.
    WithoutFileOverride()
    {
        if (geteuid() != 0)
            return;
        if (syscall(SYS_capget, &m_header, m_saved) != 0)
            return;
        // Both capabilities have numbers below 32, so their bits are in the first of the two
        // words. Only the effective set is cleared: the permitted set still holds them, which is
        // what lets the destructor raise them again.
        __user_cap_data_struct reduced[2] = {m_saved[0], m_saved[1]};
        reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        m_dropped = syscall(SYS_capset, &m_header, reduced) == 0;
    }
    ~WithoutFileOverride()
    {
        if (m_dropped)
            syscall(SYS_capset, &m_header, m_saved);
    }
    // Whether files closed to this user are now closed to this thread.
    bool refusesLikeAnyone() const { return geteuid() != 0 || m_dropped; }

private:
    // Version 3 of the interface uses two data blocks, hence the arrays of two. A pid of 0 means
    // the calling thread.
    __user_cap_header_struct m_header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct m_saved[2]{};
    bool m_dropped = false;
};

const QString kEmpresa = QStringLiteral("22222222-0000-4000-8000-000000000002");

// The number n tells two payloads with the same operation id apart, so a test can see which of
// them was kept.
QJsonObject payload(const QString& op, int n = 1)
{
    return QJsonObject{{QStringLiteral("operacao_id"), op},
                       {QStringLiteral("documento"), QJsonObject{{QStringLiteral("numero"), n}}}};
}

// Passes op both inside the payload and as the operation id of the row, and returns the row's id,
// or 0 when that operation was already queued.
qint64 enqueue(OfflineService& s, const QString& op, const QString& recurso = QStringLiteral("ORCAMENTO"), int n = 1)
{
    return vt::wait(s.enqueue(payload(op, n), kEmpresa, QStringLiteral("SALVAR"), op, recurso));
}

} // namespace

// A new device has no key, no database and no queue; one start has to create them. The 44
// characters are 32 key bytes in padded base64.
TEST(OfflineStart, FirstStartCreatesKeyDatabaseAndEmptyQueue)
{
    Device d;
    auto s = d.start();
    EXPECT_TRUE(s->supportsOffline());
    EXPECT_EQ(d.state->secrets.size(), 1);
    EXPECT_EQ(d.state->secrets.value(QStringLiteral("agenda_offline_aes256_v1")).size(), 44);
    EXPECT_EQ(d.scalar(QStringLiteral("PRAGMA user_version")).toInt(), 1);
    EXPECT_EQ(d.scalar(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE name IN "
                                      "('cache_dados', 'fila_sincronizacao', 'fila_status_idx')"))
                  .toInt(),
              3);
    EXPECT_EQ(s->state().pendingCount, 0);
    EXPECT_FALSE(s->state().offline);
}

// The inner block destroys the first service before the second one starts, so whatever the second
// reads must come from the database and the stored key.
TEST(OfflineStart, SecondStartReadsWhatTheFirstStored)
{
    Device d;
    {
        auto first = d.start();
        vt::wait(first->saveCache(QStringLiteral("agenda"), QJsonObject{{QStringLiteral("itens"), 3}}, kEmpresa));
        d.connectivity.simulate({QStringLiteral("none")}); // keep the queue from being sent
        enqueue(*first, QStringLiteral("op-1"));
    }
    d.connectivity.simulate({QStringLiteral("none")});
    auto second = d.start();
    const auto cached = vt::wait(second->loadCache(QStringLiteral("agenda"), kEmpresa));
    ASSERT_TRUE(cached.has_value());
    EXPECT_EQ(cached->value(QStringLiteral("itens")).toInt(), 3);
    const QJsonArray ops = vt::wait(second->pendingOperations(QStringLiteral("ORCAMENTO")));
    ASSERT_EQ(ops.size(), 1);
    EXPECT_EQ(ops[0].toObject().value(QStringLiteral("data")).toObject(), payload(QStringLiteral("op-1")));
    EXPECT_EQ(second->state().pendingCount, 1);
    // Read straight from the table: the service hands back decrypted data, so only the raw column
    // shows that the copy is encrypted on disk.
    EXPECT_TRUE(
        d.scalar(QStringLiteral("SELECT conteudo FROM cache_dados")).toString().startsWith(QStringLiteral("ENC_V1:")));
}

TEST(OfflineStart, SecondInitializeReturnsAtOnce)
{
    Device d;
    auto s = d.start();
    // If the second initialize ran the start-up again, it would find no key and store a new one;
    // the secrets staying empty shows that it did not.
    d.state->secrets.clear();
    vt::wait(s->initialize());
    EXPECT_TRUE(d.state->secrets.isEmpty());
}

TEST(OfflineStart, WrongKeyLengthStopsStartUp)
{
    // One byte under and one over the 32 that the key needs. Both encode to 44 characters, so a
    // check on the text's length would let them pass.
    for (int bytes : {31, 33}) {
        Device d;
        d.state->secrets.insert(QStringLiteral("agenda_offline_aes256_v1"),
                                QString::fromLatin1(QByteArray(bytes, 'k').toBase64(QByteArray::Base64UrlEncoding)));
        auto s = OfflineService::createForTests(std::make_unique<FakeOfflineEnvironment>(d.state), &d.connectivity);
        EXPECT_EQ(failureOf([&] { vt::wait(s->initialize()); }),
                  QStringLiteral("Chave local de criptografia inválida."));
        EXPECT_FALSE(s->supportsOffline());
        // After a failed start the service still exists, but it refuses work with its own message
        // and does not touch a half-opened store.
        EXPECT_EQ(failureOf([&] { enqueue(*s, QStringLiteral("x")); }),
                  QStringLiteral("O modo offline nao esta disponivel nesta plataforma."));
    }
}

// A key that exists but cannot be used stops the start and overwrites nothing: neither the entry nor the
// queue it protects. Only a reset the user asked for replaces it.
TEST(OfflineStart, UnusableKeyOverwritesNothingUntilAReset)
{
    const QString entry = QStringLiteral("agenda_offline_aes256_v1");
    struct Case
    {
        const char* name;
        std::function<void(FakeDevice&)> spoil;
    };
    const Case cases[] = {
        {"unreadable", [&](FakeDevice& f) { f.unreadableSecrets.insert(entry); }},
        {"empty", [&](FakeDevice& f) { f.secrets.insert(entry, QStringLiteral("")); }},
        {"wrong_length",
         [&](FakeDevice& f) {
             f.secrets.insert(entry, QString::fromLatin1(QByteArray(31, 'k').toBase64(QByteArray::Base64UrlEncoding)));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Device d;
        // Keeps the two operations in the queue, so there is something to lose if the failed start
        // wrote over the data.
        d.connectivity.simulate({QStringLiteral("none")});
        QString storedBefore;
        {
            auto first = d.start();
            enqueue(*first, QStringLiteral("op-1"));
            enqueue(*first, QStringLiteral("op-2"));
        }
        const QString dadosBefore =
            d.scalar(QStringLiteral("SELECT dados FROM fila_sincronizacao ORDER BY id")).toString();
        c.spoil(*d.state);
        // Read after the spoiling, so it holds what the failed start must leave alone. In the
        // "unreadable" case the value is still the good key; only reading it fails.
        storedBefore = d.state->secrets.value(entry);

        auto s = OfflineService::createForTests(std::make_unique<FakeOfflineEnvironment>(d.state), &d.connectivity);
        bool keyFailure = false;
        try {
            vt::wait(s->initialize());
        } catch (const OfflineKeyException&) {
            keyFailure = true;
        }
        EXPECT_TRUE(keyFailure);
        EXPECT_FALSE(s->supportsOffline());
        EXPECT_EQ(d.state->secrets.value(entry), storedBefore);
        EXPECT_EQ(d.scalar(QStringLiteral("SELECT COUNT(*) FROM fila_sincronizacao")).toInt(), 2);
        EXPECT_EQ(d.scalar(QStringLiteral("SELECT dados FROM fila_sincronizacao ORDER BY id")).toString(), dadosBefore);
        // Works although the start failed, so the user can be told how many unsent operations a
        // reset would discard.
        EXPECT_EQ(s->queuedOperationsOnDevice(), 2);

        // The entry must be readable again before the reset, or the next start would stop on it
        // just as before. The reset does not start the service: initialize is called again, and it
        // brings a new key and an empty queue.
        d.state->unreadableSecrets.clear();
        vt::wait(s->resetLocalStore());
        vt::wait(s->initialize());
        EXPECT_TRUE(s->supportsOffline());
        EXPECT_EQ(s->state().pendingCount, 0);
        EXPECT_EQ(d.state->secrets.value(entry).size(), 44);
        EXPECT_NE(d.state->secrets.value(entry), storedBefore);
    }
}

TEST(OfflineStart, UnusableDatabaseFileIsReportedWithItsPath)
{
    Device d;
    // SQLite cannot open a folder as a database, which gives an open failure that does not depend
    // on file permissions.
    QDir(d.state->dir.path()).mkpath(QStringLiteral("agenda_offline.db")); // a folder where the file should be
    auto s = OfflineService::createForTests(std::make_unique<FakeOfflineEnvironment>(d.state), &d.connectivity);
    const QString failure = failureOf([&] { vt::wait(s->initialize()); });
    EXPECT_TRUE(failure.startsWith(QStringLiteral("Nao foi possivel abrir o banco offline"))) << failure.toStdString();
    EXPECT_TRUE(failure.contains(QStringLiteral("agenda_offline.db")));
}

TEST(OfflineStart, DatabaseLockedByAnotherProgramIsReportedWithItsPath)
{
    Device d;
    {
        // Another program holds the file's write lock for as long as the start-up waits.
        QSqlDatabase locker = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("locker"));
        locker.setDatabaseName(d.dbPath());
        ASSERT_TRUE(locker.open());
        QSqlQuery q(locker);
        ASSERT_TRUE(q.exec(QStringLiteral("PRAGMA locking_mode=EXCLUSIVE")));
        ASSERT_TRUE(q.exec(QStringLiteral("BEGIN EXCLUSIVE")));
        // The write makes the other connection hold a real exclusive lock on the file, not just an
        // intention to take one.
        ASSERT_TRUE(q.exec(QStringLiteral("CREATE TABLE outro_programa (x INTEGER)")));
        auto s = OfflineService::createForTests(std::make_unique<FakeOfflineEnvironment>(d.state), &d.connectivity);
        const QString failure = failureOf([&] { vt::wait(s->initialize()); });
        EXPECT_TRUE(failure.startsWith(QStringLiteral("Nao foi possivel abrir o banco offline")))
            << failure.toStdString();
        EXPECT_TRUE(failure.contains(QStringLiteral("agenda_offline.db")));
        EXPECT_TRUE(failure.contains(QStringLiteral("locked"))) << failure.toStdString();
        EXPECT_FALSE(s->supportsOffline());
        q.finish();
        locker.close();
    }
    // Qt wants no QSqlDatabase or QSqlQuery left on a connection when it is removed, so both live
    // in the block above and are gone by now.
    QSqlDatabase::removeDatabase(QStringLiteral("locker"));
}

// The first start only creates the tables. The rows and the file are then put in unencrypted, and
// the second start has to convert them.
TEST(OfflineStart, LegacyPlainContentIsEncrypted)
{
    Device d;
    d.connectivity.simulate({QStringLiteral("none")});
    {
        auto s = d.start();
    }
    const QString user = d.state->userId;
    // The current time keeps these copies from being pruned as too old by the same start that is
    // meant to encrypt them.
    d.run(QStringLiteral("INSERT INTO cache_dados VALUES ('k1', ?, 'e', '{\"a\":1}', ?)"),
          {user, Clock::now().toMSecsSinceEpoch()});
    d.run(QStringLiteral("INSERT INTO cache_dados VALUES ('k2', ?, 'e', 'ENC_V1:intocado', ?)"),
          {user, Clock::now().toMSecsSinceEpoch()});
    d.run(QStringLiteral("INSERT INTO fila_sincronizacao (operacao_id, usuario_id, empresa_id, recurso, operacao, "
                         "dados, created_at) "
                         "VALUES ('a', ?, 'e', 'ORCAMENTO', 'SALVAR', '{\"operacao_id\":\"a\"}', 1)"),
          {user});
    d.run(QStringLiteral("INSERT INTO fila_sincronizacao (operacao_id, usuario_id, empresa_id, recurso, operacao, "
                         "dados, ultimo_erro, created_at) "
                         "VALUES ('b', ?, 'e', 'ORCAMENTO', 'SALVAR', '{}', 'falhou', 2)"),
          {user});
    const QString uploads = QDir(d.state->dir.path()).filePath(QStringLiteral("offline_uploads"));
    QDir().mkpath(uploads);
    QFile small(uploads + QStringLiteral("/pequeno.bin"));
    small.open(QIODevice::WriteOnly);
    small.write("12345");
    small.close();

    auto s = d.start();
    EXPECT_TRUE(d.scalar(QStringLiteral("SELECT conteudo FROM cache_dados WHERE chave='k1'"))
                    .toString()
                    .startsWith(QStringLiteral("ENC_V1:")));
    // A value that already carries the marker is left exactly as it was. Encrypting it again would
    // wrap it twice, and one decryption would no longer give the content.
    EXPECT_EQ(d.scalar(QStringLiteral("SELECT conteudo FROM cache_dados WHERE chave='k2'")).toString(),
              QStringLiteral("ENC_V1:intocado"));
    EXPECT_TRUE(d.scalar(QStringLiteral("SELECT dados FROM fila_sincronizacao WHERE operacao_id='a'"))
                    .toString()
                    .startsWith(QStringLiteral("ENC_V1:")));
    // A missing error must stay NULL and not become an encrypted empty text, or the row would seem
    // to have failed.
    EXPECT_TRUE(
        d.scalar(QStringLiteral("SELECT ultimo_erro IS NULL FROM fila_sincronizacao WHERE operacao_id='a'")).toBool());
    EXPECT_TRUE(d.scalar(QStringLiteral("SELECT ultimo_erro FROM fila_sincronizacao WHERE operacao_id='b'"))
                    .toString()
                    .startsWith(QStringLiteral("ENC_V1:")));
    const auto ops = vt::wait(s->pendingOperations(QStringLiteral("ORCAMENTO")));
    ASSERT_EQ(ops.size(), 2);
    // Newest first: 'b' was created at 2 and 'a' at 1, so 'b' is at index 0, with its error
    // decrypted.
    EXPECT_EQ(ops[0].toObject().value(QStringLiteral("ultimo_erro")).toString(), QStringLiteral("falhou"));

    QFile again(uploads + QStringLiteral("/pequeno.bin"));
    again.open(QIODevice::ReadOnly);
    const QByteArray stored = again.readAll();
    EXPECT_TRUE(stored.startsWith(QByteArray("VOLRA1\0", 7)));
}

TEST(OfflineStart, UnreadableQueuedFileIsSkippedAndReported)
{
    Device d;
    const QString uploads = QDir(d.state->dir.path()).filePath(QStringLiteral("offline_uploads"));
    QDir().mkpath(uploads);
    QFile f(uploads + QStringLiteral("/trancado.bin"));
    f.open(QIODevice::WriteOnly);
    f.write("abcdefgh");
    f.close();
    // Takes every permission away, and only after the content is written; the start can then list
    // the file but not read it.
    f.setPermissions(QFileDevice::Permissions());
    // Lives until the end of the test, so the capabilities are still down while the service starts
    // and tries to read the file.
    WithoutFileOverride closed;
    if (!closed.refusesLikeAnyone())
        GTEST_SKIP() << "this process reads any file and cannot give that up";
    auto s = d.start();
    EXPECT_TRUE(s->supportsOffline());
    // One bad file costs a warning that names it, not the whole start: the rest of the queue
    // remains usable.
    ASSERT_EQ(s->startupWarnings().size(), 1);
    EXPECT_TRUE(s->startupWarnings().first().contains(QStringLiteral("trancado.bin")));
}

TEST(OfflineStart, InterruptedSendReturnsToPending)
{
    Device d;
    d.connectivity.simulate({QStringLiteral("none")});
    {
        auto s = d.start();
        enqueue(*s, QStringLiteral("op-1"));
    }
    // Imitates a program that ended in the middle of a send. No run is left to finish such a row,
    // so unless a start puts it back to PENDENTE it would wait forever.
    d.run(QStringLiteral("UPDATE fila_sincronizacao SET status = 'ENVIANDO'"));
    auto s = d.start();
    EXPECT_EQ(d.scalar(QStringLiteral("SELECT status FROM fila_sincronizacao")).toString(), QStringLiteral("PENDENTE"));
    EXPECT_EQ(s->state().pendingCount, 1);
}

TEST(OfflineStart, CacheIsPrunedAfter45Days)
{
    // The fixed clock gives the test and the second start the same "now". With a running clock the
    // 'exato' row would already be a few milliseconds past the limit.
    FixedClock clock;
    Device d;
    {
        auto s = d.start();
    }
    const qint64 now = clock.now.toMSecsSinceEpoch();
    // 45 days are 3,888,000,000 ms, more than a 32-bit int can hold, hence the LL. A copy aged
    // exactly that is kept; one a millisecond older is deleted.
    const qint64 limit = now - 45LL * 24 * 3600 * 1000;
    d.run(QStringLiteral("INSERT INTO cache_dados VALUES ('exato', 'u', 'e', 'ENC_V1:x', ?)"), {limit});
    d.run(QStringLiteral("INSERT INTO cache_dados VALUES ('velho', 'u', 'e', 'ENC_V1:x', ?)"), {limit - 1});
    auto s = d.start();
    EXPECT_EQ(d.scalar(QStringLiteral("SELECT group_concat(chave) FROM cache_dados")).toString(),
              QStringLiteral("exato"));
}

TEST(OfflineCache, SavedMapComesBackOnlyForTheSameUserAndCompany)
{
    Device d;
    auto s = d.start();
    // Sets an error and the offline state first, to show what a save changes: it clears the error
    // and records the time, but does not put the service back online.
    s->markServerUnavailable(QStringLiteral("connection refused"));
    const QJsonObject data{{QStringLiteral("ordens"), QJsonArray{QJsonObject{{QStringLiteral("id"), 1}}}}};
    vt::wait(s->saveCache(QStringLiteral("ordens_servico"), data, kEmpresa));
    EXPECT_TRUE(s->state().lastSync.isValid());
    EXPECT_TRUE(s->state().lastError.isEmpty());
    EXPECT_TRUE(s->state().offline);
    EXPECT_EQ(vt::wait(s->loadCache(QStringLiteral("ordens_servico"), kEmpresa)), data);
    EXPECT_FALSE(vt::wait(s->loadCache(QStringLiteral("ordens_servico"), QStringLiteral("outra"))).has_value());
    // The same name and company under another user must find nothing, so that people who share a
    // device do not see each other's data.
    d.state->userId = QStringLiteral("outro-usuario");
    EXPECT_FALSE(vt::wait(s->loadCache(QStringLiteral("ordens_servico"), kEmpresa)).has_value());
}

// The tasks are held and not awaited, so both saves are under way when the read begins. Without a
// fixed order, version 1 could land last or the read could come back empty.
TEST(OfflineCache, CopiesAreWrittenInTheOrderAskedAndAReadWaitsForThem)
{
    Device d;
    auto s = d.start();
    // Both saves start before either is written: the later one is the copy kept, and a read waits for it.
    auto primeira = s->saveCache(QStringLiteral("orcamentos"), QJsonObject{{QStringLiteral("v"), 1}}, kEmpresa);
    auto segunda = s->saveCache(QStringLiteral("orcamentos"), QJsonObject{{QStringLiteral("v"), 2}}, kEmpresa);
    const auto lido = vt::wait(s->loadCache(QStringLiteral("orcamentos"), kEmpresa));
    ASSERT_TRUE(lido.has_value());
    EXPECT_EQ(lido->value(QStringLiteral("v")).toInt(), 2);
    // Both saves must be finished before the rows are counted. One row shows that the second
    // replaced the first and did not add to it.
    vt::wait(std::move(primeira));
    vt::wait(std::move(segunda));
    EXPECT_EQ(d.scalar(QStringLiteral("SELECT COUNT(*) FROM cache_dados")).toInt(), 1);
}

TEST(OfflineCache, AFailedWriteReachesTheCaller)
{
    Device d;
    auto s = d.start();
    // Removing the table makes the next write fail while the rest of the database still works. The
    // failure must reach the caller, and lastSync must not claim a save that never happened.
    d.run(QStringLiteral("DROP TABLE cache_dados"));
    const QString falha = failureOf([&] {
        vt::wait(s->saveCache(QStringLiteral("agenda"), QJsonObject{{QStringLiteral("a"), 1}}, kEmpresa));
    });
    EXPECT_TRUE(falha.startsWith(QStringLiteral("Erro no banco offline: "))) << falha.toStdString();
    EXPECT_FALSE(s->state().lastSync.isValid());
}

// Without a user there is no one to file data under. Saving a copy is then silently skipped, with
// no signal sent, but queueing fails aloud, because dropping an operation would lose the user's
// work.
TEST(OfflineCache, NoUserStoresNothing)
{
    Device d;
    auto s = d.start();
    d.state->userId.clear();
    int notified = 0;
    QObject::connect(s.get(), &OfflineService::stateChanged, [&] { ++notified; });
    vt::wait(s->saveCache(QStringLiteral("agenda"), QJsonObject{{QStringLiteral("a"), 1}}, kEmpresa));
    EXPECT_EQ(notified, 0);
    EXPECT_EQ(d.scalar(QStringLiteral("SELECT COUNT(*) FROM cache_dados")).toInt(), 0);
    EXPECT_EQ(failureOf([&] { enqueue(*s, QStringLiteral("x")); }), QStringLiteral("Usuario nao autenticado."));
}

namespace {

using CargaLida = OfflineService::CargaLida;

QCoro::Task<QString> empresaFixa()
{
    co_return kEmpresa;
}

// The object is taken by value so that it is kept in the coroutine's own frame and does not depend
// on a temporary of the caller.
QCoro::Task<std::optional<QJsonObject>> resposta(QJsonObject dados)
{
    co_return dados;
}

// The co_return is never reached, but it makes this a coroutine: the exception is then kept in the
// task and thrown when it is awaited, as a failed request would, and not at the call itself.
QCoro::Task<std::optional<QJsonObject>> falha(QString texto)
{
    throw OfflineException(texto);
    co_return std::nullopt;
}

// Fills in what the tests have in common and leaves the other fields at their defaults; tests set
// those on the result. The name in copia must match the one copiaGuardada reads.
OfflineService::PedidoCarga pedido(std::function<QCoro::Task<std::optional<QJsonObject>>(QString)> ler)
{
    OfflineService::PedidoCarga p;
    p.copia = QStringLiteral("ordens_servico");
    p.semEmpresa = QStringLiteral("Empresa nao identificada.");
    p.empresa = &empresaFixa;
    p.ler = std::move(ler);
    return p;
}

QJsonObject versao(int v)
{
    return QJsonObject{{QStringLiteral("v"), v}};
}

// Gives 0 when there is no copy, which is why the versions in the tests start at 1.
int copiaGuardada(OfflineService& s)
{
    const auto c = vt::wait(s.loadCache(QStringLiteral("ordens_servico"), kEmpresa));
    return c ? c->value(QStringLiteral("v")).toInt() : 0;
}

} // namespace

// The one load every list screen makes: the backend's answer becomes the device copy; a failed read shows the
// copy and marks the backend unreachable; with no copy the screen is told so and the state is left alone.
TEST(OfflineLoad, OnlineAnswerIsKeptAndAFailedReadFallsBackToTheCopy)
{
    Device d;
    auto s = d.start();
    ContadorCargas cargas;
    // Each load takes a fresh mark from the counter. Starting a newer one makes the earlier mark
    // stale, and that is how a late answer is recognised.
    auto online = vt::wait(s->carregarComCopia(pedido([](QString) { return resposta(versao(1)); }), cargas.iniciar()));
    ASSERT_TRUE(online.has_value());
    EXPECT_EQ(online->origem, CargaLida::Origem::Servidor);
    EXPECT_EQ(online->empresaId, kEmpresa);
    EXPECT_EQ(copiaGuardada(*s), 1);
    EXPECT_FALSE(s->isOffline());

    auto copia = vt::wait(s->carregarComCopia(
        pedido([](QString) { return falha(QStringLiteral("Failed host lookup: api")); }), cargas.iniciar()));
    ASSERT_TRUE(copia.has_value());
    EXPECT_EQ(copia->origem, CargaLida::Origem::Aparelho);
    EXPECT_EQ(copia->dados, versao(1));
    // The copy comes with the reason the read failed, so a screen can show old data and still say
    // why.
    EXPECT_EQ(copia->erro, QStringLiteral("Failed host lookup: api"));
    EXPECT_TRUE(s->isOffline());
    EXPECT_EQ(s->state().lastError, QStringLiteral("Failed host lookup: api"));

    // No company resolved: the screen's earlier one is the copy's; another company has none.
    Device outro;
    auto s2 = outro.start();
    auto p = pedido([](QString) { return resposta(versao(2)); });
    // The lookup succeeds but gives an empty company. That is no sign of an unreachable backend,
    // so the result carries the semEmpresa text and the service stays online.
    p.empresa = []() -> QCoro::Task<QString> { co_return QString(); };
    p.empresaAnterior = QStringLiteral("outra");
    auto nenhuma = vt::wait(s2->carregarComCopia(p, cargas.iniciar()));
    ASSERT_TRUE(nenhuma.has_value());
    EXPECT_EQ(nenhuma->origem, CargaLida::Origem::Nenhuma);
    EXPECT_EQ(nenhuma->erro, QStringLiteral("Empresa nao identificada."));
    EXPECT_FALSE(s2->isOffline());
}

// An answer that arrives after a newer load started is neither shown nor written; a partial load shows but
// writes nothing; a screen that gave up gets nothing.
TEST(OfflineLoad, StaleOrPartialAnswersNeverReachTheCopy)
{
    Device d;
    auto s = d.start();
    vt::wait(s->saveCache(QStringLiteral("ordens_servico"), versao(1), kEmpresa));
    ContadorCargas cargas;
    auto velha = vt::wait(s->carregarComCopia(pedido([&cargas](QString) {
                                                  // Called from inside the read, so the load in
                                                  // progress is already outdated when its answer
                                                  // arrives: the result is nullopt and copy 1 is not
                                                  // overwritten by 2.
                                                  cargas.iniciar(); // the user asked again meanwhile
                                                  return resposta(versao(2));
                                              }),
                                              cargas.iniciar()));
    EXPECT_FALSE(velha.has_value());
    EXPECT_EQ(copiaGuardada(*s), 1);

    auto parcial = pedido([](QString) { return resposta(versao(3)); });
    // Turns off writing for an answer that holds just part of the data; storing it would replace a
    // complete copy with an incomplete one.
    parcial.guardar = false;
    auto lida = vt::wait(s->carregarComCopia(parcial, cargas.iniciar()));
    ASSERT_TRUE(lida.has_value());
    EXPECT_EQ(lida->dados, versao(3));
    EXPECT_EQ(copiaGuardada(*s), 1);

    // Returning nullopt is not the same as throwing: the load ends without a result and does not
    // fall back to the copy, although version 1 is there.
    auto desistiu = vt::wait(s->carregarComCopia(
        pedido([](QString) -> QCoro::Task<std::optional<QJsonObject>> { co_return std::nullopt; }), cargas.iniciar()));
    EXPECT_FALSE(desistiu.has_value());
    EXPECT_EQ(copiaGuardada(*s), 1);
}

// A copy that cannot be written: before anything is shown it is a failed load (the copy stands in, here none);
// once the answer is shown first, the answer stays and the failure comes back to be said.
TEST(OfflineLoad, AFailedWriteFallsBackUnlessTheAnswerWasShownFirst)
{
    Device d;
    auto s = d.start();
    // With the table gone the copy can be neither written nor read, so the fallback finds nothing
    // and the origin is Nenhuma.
    d.run(QStringLiteral("DROP TABLE cache_dados"));
    ContadorCargas cargas;
    auto antes = vt::wait(s->carregarComCopia(pedido([](QString) { return resposta(versao(1)); }), cargas.iniciar()));
    ASSERT_TRUE(antes.has_value());
    EXPECT_EQ(antes->origem, CargaLida::Origem::Nenhuma);
    EXPECT_TRUE(antes->erro.startsWith(QStringLiteral("Erro no banco offline: "))) << antes->erro.toStdString();

    auto p = pedido([](QString) { return resposta(versao(1)); });
    QJsonObject mostrada;
    // Called with the answer before the copy is written. What the user already sees cannot be
    // taken back, so the result stays Servidor and just carries the write error.
    p.mostrarAntes = [&mostrada](const CargaLida& c) { mostrada = c.dados; };
    auto depois = vt::wait(s->carregarComCopia(p, cargas.iniciar()));
    ASSERT_TRUE(depois.has_value());
    EXPECT_EQ(mostrada, versao(1));
    EXPECT_EQ(depois->origem, CargaLida::Origem::Servidor);
    EXPECT_TRUE(depois->erro.startsWith(QStringLiteral("Erro no banco offline: "))) << depois->erro.toStdString();
    // A failed write is the device's trouble, not the backend's, and must not mark the service
    // offline.
    EXPECT_FALSE(s->isOffline());
}

TEST(OfflineQueue, SameOperationIdIsQueuedOnce)
{
    Device d;
    d.connectivity.simulate({QStringLiteral("none")});
    auto s = d.start();
    const qint64 id = enqueue(*s, QStringLiteral("op-1"), QStringLiteral("ORCAMENTO"), 1);
    EXPECT_GT(id, 0);
    // The repeat carries number 2 but returns 0 and changes nothing; the check below still finds
    // the payload with number 1.
    EXPECT_EQ(enqueue(*s, QStringLiteral("op-1"), QStringLiteral("ORCAMENTO"), 2), 0);
    const auto ops = vt::wait(s->pendingOperations(QStringLiteral("ORCAMENTO")));
    ASSERT_EQ(ops.size(), 1);
    EXPECT_EQ(ops[0].toObject().value(QStringLiteral("data")).toObject(), payload(QStringLiteral("op-1"), 1));
    EXPECT_EQ(s->state().pendingCount, 1);
}

TEST(OfflineQueue, PendingOperationsAreTheUsersWaitingRowsOfTheResourceNewestFirst)
{
    FixedClock clock;
    Device d;
    d.connectivity.simulate({QStringLiteral("none")});
    auto s = d.start();
    enqueue(*s, QStringLiteral("antigo"));
    // Gives the two rows different creation times, so that newest first has a definite meaning
    // here.
    clock.now = clock.now.addSecs(60);
    enqueue(*s, QStringLiteral("novo"));
    enqueue(*s, QStringLiteral("enviando"));
    enqueue(*s, QStringLiteral("os"), QStringLiteral("ORDEM_SERVICO"));
    // Of the five rows, three must drop out: this one because it is being sent, "os" for its
    // resource and "de-outro" for its user. The failed row stays in, since it still waits to be
    // sent.
    d.run(QStringLiteral("UPDATE fila_sincronizacao SET status='ENVIANDO' WHERE operacao_id='enviando'"));
    d.run(QStringLiteral("UPDATE fila_sincronizacao SET status='ERRO' WHERE operacao_id='antigo'"));
    d.state->userId = QStringLiteral("outro");
    enqueue(*s, QStringLiteral("de-outro"));
    // Returns to the user the device began with, taken from the default of a new FakeDevice.
    d.state->userId = FakeDevice().userId;

    const auto ops = vt::wait(s->pendingOperations(QStringLiteral("ORCAMENTO")));
    QStringList ids;
    for (const auto& o : ops)
        ids << o.toObject().value(QStringLiteral("operacao_id")).toString();
    EXPECT_EQ(ids, (QStringList{QStringLiteral("novo"), QStringLiteral("antigo")}));
    EXPECT_EQ(ops[1].toObject().value(QStringLiteral("status")).toString(), QStringLiteral("ERRO"));
}

// A row being sent must not change under the sender, so edits and deletions skip it and return 0,
// as they do for an id that does not exist. Callers learn from the count whether anything
// happened.
TEST(OfflineQueue, UpdateAndDeleteTouchOnlyWaitingRowsAndSayHowManyChanged)
{
    Device d;
    d.connectivity.simulate({QStringLiteral("none")});
    auto s = d.start();
    const qint64 failed = enqueue(*s, QStringLiteral("erro"));
    const qint64 sending = enqueue(*s, QStringLiteral("enviando"));
    d.run(QStringLiteral("UPDATE fila_sincronizacao SET status='ERRO', tentativas=3, ultimo_erro='x' WHERE id=?"),
          {failed});
    d.run(QStringLiteral("UPDATE fila_sincronizacao SET status='ENVIANDO' WHERE id=?"), {sending});

    EXPECT_EQ(vt::wait(s->updatePendingOperation(payload(QStringLiteral("erro"), 9), failed)), 1);
    // The edit puts the failed row back to PENDENTE and clears its error but keeps its 3 attempts.
    // The ifnull is needed because in SQL joining text with NULL gives NULL for the whole string.
    EXPECT_EQ(d.scalar(QStringLiteral("SELECT status || '/' || tentativas || '/' || ifnull(ultimo_erro, 'null') "
                                      "FROM fila_sincronizacao WHERE id=?"),
                       {failed})
                  .toString(),
              QStringLiteral("PENDENTE/3/null"));

    const QString before =
        d.scalar(QStringLiteral("SELECT dados FROM fila_sincronizacao WHERE id=?"), {sending}).toString();
    EXPECT_EQ(vt::wait(s->updatePendingOperation(payload(QStringLiteral("enviando"), 9), sending)), 0);
    EXPECT_EQ(vt::wait(s->deletePendingOperation(sending)), 0);
    EXPECT_EQ(d.scalar(QStringLiteral("SELECT dados FROM fila_sincronizacao WHERE id=?"), {sending}).toString(),
              before);
    EXPECT_EQ(vt::wait(s->updatePendingOperation(payload(QStringLiteral("sumiu")), 9999)), 0);

    EXPECT_EQ(vt::wait(s->deletePendingOperation(failed)), 1);
    // The row in ENVIANDO is still in the table; it is not counted as pending.
    EXPECT_EQ(s->state().pendingCount, 0);
}

TEST(OfflineQueue, BinaryIsStoredEncryptedAndPointedToByThePayload)
{
    FixedClock clock;
    Device d;
    d.connectivity.simulate({QStringLiteral("none")});
    auto s = d.start();
    const QByteArray photo(100, 'p');
    vt::wait(s->enqueueBinary(photo, QJsonObject{{QStringLiteral("storage_path"), QStringLiteral("e/x/1.jpg")}},
                              kEmpresa, QStringLiteral("e/x/1.jpg")));
    const QDir uploads(QDir(d.state->dir.path()).filePath(QStringLiteral("offline_uploads")));
    const QStringList files = uploads.entryList(QDir::Files);
    ASSERT_EQ(files.size(), 1);
    // Sixteen digits of microseconds, then the size of the plain content: 100, not the 137 bytes
    // (9 + 12 + 16 + 100) that the encrypted form takes up.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{16}_100\\.bin$")).match(files[0]).hasMatch())
        << files[0].toStdString();
    // Microseconds of the clock, or just after a name this process already gave out.
    EXPECT_GE(files[0].left(16).toLongLong(), clock.now.toMSecsSinceEpoch() * 1000) << files[0].toStdString();
    QFile f(uploads.filePath(files[0]));
    f.open(QIODevice::ReadOnly);
    EXPECT_TRUE(f.readAll().startsWith(QByteArray("VOLRA1\0", 7)));
    const auto ops = vt::wait(s->pendingOperations(QStringLiteral("FOTO_OPERACAO")));
    ASSERT_EQ(ops.size(), 1);
    // The queue row does not hold the bytes; the service adds local_file_path to the caller's
    // payload, and a sender finds the file through it.
    EXPECT_EQ(
        ops[0].toObject().value(QStringLiteral("data")).toObject().value(QStringLiteral("local_file_path")).toString(),
        uploads.filePath(files[0]));
}

TEST(OfflineQueue, BinaryThatCannotBeQueuedLeavesNoFile)
{
    Device d;
    auto s = d.start();
    // The user goes away after the start, so the service works but the row cannot be queued. A
    // file without a row would never be sent and never be removed.
    d.state->userId.clear();
    EXPECT_EQ(failureOf([&] { vt::wait(s->enqueueBinary("abc", {}, kEmpresa, QStringLiteral("p"))); }),
              QStringLiteral("Usuario nao autenticado."));
    EXPECT_TRUE(
        QDir(QDir(d.state->dir.path()).filePath(QStringLiteral("offline_uploads"))).entryList(QDir::Files).isEmpty());
}

TEST(OfflineQueue, ClearCurrentUserRemovesOnlyTheirRowsCacheAndFiles)
{
    Device d;
    d.connectivity.simulate({QStringLiteral("none")});
    auto s = d.start();
    const QString me = d.state->userId;
    vt::wait(s->saveCache(QStringLiteral("agenda"), QJsonObject{{QStringLiteral("a"), 1}}, kEmpresa));
    vt::wait(s->enqueueBinary("foto", QJsonObject{}, kEmpresa, QStringLiteral("minha-foto")));
    enqueue(*s, QStringLiteral("meu"));
    d.state->userId = QStringLiteral("outro");
    vt::wait(s->saveCache(QStringLiteral("agenda"), QJsonObject{{QStringLiteral("b"), 2}}, kEmpresa));
    enqueue(*s, QStringLiteral("dele"));
    d.state->userId = me;
    // Counts the photo and the "meu" operation. The cached copy is not unsent work, and the other
    // user's row does not belong to this count.
    EXPECT_EQ(s->unsentCountForCurrentUser(), 2);

    vt::wait(s->clearCurrentUserCache());
    EXPECT_EQ(s->state().pendingCount, 0);
    // group_concat joins the values of all remaining rows, so one comparison shows both that the
    // other user's row survived and that nothing else did.
    EXPECT_EQ(d.scalar(QStringLiteral("SELECT group_concat(operacao_id) FROM fila_sincronizacao")).toString(),
              QStringLiteral("dele"));
    EXPECT_EQ(d.scalar(QStringLiteral("SELECT group_concat(usuario_id) FROM cache_dados")).toString(),
              QStringLiteral("outro"));
    EXPECT_TRUE(
        QDir(QDir(d.state->dir.path()).filePath(QStringLiteral("offline_uploads"))).entryList(QDir::Files).isEmpty());
}

TEST(OfflineState, ResolveEmpresaIdRemembersAndFallsBack)
{
    Device d;
    auto s = d.start();
    // As a coroutine it fails when awaited, like a real lookup; the co_return after the throw is
    // what makes it one.
    auto failing = []() -> QCoro::Task<QString> {
        throw OfflineException(QStringLiteral("Failed host lookup: api"));
        co_return QString();
    };
    // No company has been remembered yet, so the failed lookup yields an empty id in place of an
    // exception, and the service goes offline with the lookup's message.
    EXPECT_TRUE(vt::wait(s->resolveEmpresaId(failing)).isEmpty());
    EXPECT_TRUE(s->isOffline());
    EXPECT_EQ(s->state().lastError, QStringLiteral("Failed host lookup: api"));

    d.state->reachable = true; // the backend answers again
    EXPECT_EQ(vt::wait(s->resolveEmpresaId([]() -> QCoro::Task<QString> { co_return kEmpresa; })), kEmpresa);
    EXPECT_FALSE(s->isOffline());
    EXPECT_TRUE(s->state().lastError.isEmpty());
    // The preference name includes the user id, so each user of the device has a remembered
    // company of their own.
    EXPECT_EQ(d.state->preferences.value(QStringLiteral("offline_empresa_") + d.state->userId), kEmpresa);

    // A successful but empty answer is passed on as it is and does not erase the remembered
    // company; the failing lookup after it still falls back to that one.
    EXPECT_TRUE(vt::wait(s->resolveEmpresaId([]() -> QCoro::Task<QString> { co_return QString(); })).isEmpty());
    EXPECT_EQ(vt::wait(s->resolveEmpresaId(failing)), kEmpresa);
}

// The store asks its environment for the company (the identity service, in the application) and keeps the answer.
TEST(OfflineState, EmpresaDoUsuarioLogadoAsksTheEnvironment)
{
    Device d;
    auto s = d.start();
    d.state->reachable = true;
    d.state->companyId = kEmpresa;
    EXPECT_EQ(vt::wait(s->empresaDoUsuarioLogado()), kEmpresa);
    EXPECT_FALSE(s->isOffline());

    d.state->reachable = false; // the backend cannot be asked: the company this device last knew
    // Cleared so that the id returned below can only be the remembered one.
    d.state->companyId.clear();
    EXPECT_EQ(vt::wait(s->empresaDoUsuarioLogado()), kEmpresa);
    EXPECT_TRUE(s->isOffline());
}

// Decides whether a failed send should wait in the queue. The type of the exception and its
// network error count, not its text: a refused connection or a timeout may pass, while a bad
// certificate or a duplicate key would fail again.
TEST(OfflineState, ShouldQueue)
{
    Device d;
    auto s = d.start();
    struct Case
    {
        const char* name;
        std::function<void()> raise;
        bool expected;
    };
    const Case cases[] = {
        {"refused", [] { throw sb::NetworkException(QStringLiteral("x"), QNetworkReply::ConnectionRefusedError); },
         true},
        {"timed out",
         [] {
             throw sb::NetworkException(sb::networkErrorMessage(QNetworkReply::TimeoutError),
                                        QNetworkReply::TimeoutError, true);
         },
         true},
        {"certificate",
         [] {
             throw sb::NetworkException(sb::networkErrorMessage(QNetworkReply::SslHandshakeFailedError),
                                        QNetworkReply::SslHandshakeFailedError, false);
         },
         false},
        {"duplicate",
         [] {
             throw sb::PostgrestException(QStringLiteral("duplicate key value violates unique constraint"), "23505");
         },
         false},
        // The old English markers in a message no longer decide anything.
        {"english text", [] { throw OfflineException(QStringLiteral("connection refused")); }, false},
    };
    for (const Case& c : cases) {
        // Each case is really thrown and caught as std::exception, so shouldQueue has to find the
        // concrete type from the base reference, as it would in a caller's catch block.
        try {
            c.raise();
        } catch (const std::exception& e) {
            EXPECT_EQ(s->shouldQueue(e), c.expected) << c.name;
        }
    }
    // Once the backend is marked unavailable, the state outweighs the kind of error: the same
    // duplicate-key failure that was refused above is now queued.
    s->markServerUnavailable(QStringLiteral("x"));
    try {
        throw sb::PostgrestException(QStringLiteral("duplicate key value violates unique constraint"), "23505");
    } catch (const std::exception& e) {
        EXPECT_TRUE(s->shouldQueue(e));
    }
}

TEST(OfflineState, LocalUuidIsVersion4)
{
    // The third group must start with 4, the version, and the fourth with 8, 9, a or b, whose top
    // two bits are the variant 10.
    const QRegularExpression shape(
        QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
    QSet<QString> seen;
    for (int i = 0; i < 200; ++i) {
        const QString id = OfflineService::createLocalUuid();
        EXPECT_TRUE(shape.match(id).hasMatch()) << id.toStdString();
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 200);
}
