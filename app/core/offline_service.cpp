/*
 * Keeps copies of server answers and a queue of unsent saves in one SQLite file, contents
 * encrypted, and sends the queue when the backend answers. initialize comes first: it loads the
 * key, opens the database and returns interrupted rows to waiting. enqueue stores a save as
 * PENDENTE; synchronizePending claims it as ENVIANDO, sends it, then deletes it or marks it ERRO,
 * to be tried again. setState tells the screens and starts or stops the reachability timer.
 * m_claimedAhead and m_releasedAhead let pages still change rows that a run has already read.
 */
#include "offline_service.h"

#include "backend/backend_errors.h"
#include "module_registry.h"
#include "offline_error.h"
#include "platform/clock.h"
#include "platform/connectivity.h"

#include <QCoreApplication>
#include <QCoro/QCoroFuture>
#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QPromise>
#include <QSaveFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimer>
#include <QVariant>

#include <chrono>

namespace {

// chave is "user:company:name" as saveCache builds it. Being the primary key, it makes INSERT OR
// REPLACE keep one copy per name, user and company. Only conteudo is encrypted; the other columns
// stay readable for SQL conditions.
const char* const kCreateCache = "CREATE TABLE cache_dados ("
                                 "chave TEXT PRIMARY KEY, "
                                 "usuario_id TEXT NOT NULL, "
                                 "empresa_id TEXT NOT NULL, "
                                 "conteudo TEXT NOT NULL, "
                                 "updated_at INTEGER NOT NULL)";
// The unique operacao_id lets enqueue drop a save that is queued twice. AUTOINCREMENT does not
// reuse ids, so an id held by a page cannot come to mean another save, and it starts at 1, which
// leaves 0 free as a filler in the batch claim. dados and ultimo_erro are encrypted.
const char* const kCreateQueue = "CREATE TABLE fila_sincronizacao ("
                                 "id INTEGER PRIMARY KEY AUTOINCREMENT, "
                                 "operacao_id TEXT NOT NULL UNIQUE, "
                                 "usuario_id TEXT NOT NULL, "
                                 "empresa_id TEXT NOT NULL, "
                                 "recurso TEXT NOT NULL, "
                                 "operacao TEXT NOT NULL, "
                                 "dados TEXT NOT NULL, "
                                 "status TEXT NOT NULL DEFAULT 'PENDENTE', "
                                 "tentativas INTEGER NOT NULL DEFAULT 0, "
                                 "ultimo_erro TEXT, "
                                 "created_at INTEGER NOT NULL)";
const char* const kCreateIndex = "CREATE INDEX fila_status_idx ON fila_sincronizacao(status, created_at)";

// A failed row waits like a new one and is tried again in the next run. ENVIANDO is left out, so a
// row in the middle of being sent can be neither claimed again nor edited.
const char* const kWaiting = "status IN ('PENDENTE', 'ERRO')";

const QString kNotAvailable = QStringLiteral("O modo offline nao esta disponivel nesta plataforma.");

qint64 nowMs()
{
    return Clock::now().toMSecsSinceEpoch();
}

// Microseconds for file and object names, strictly increasing within the process so two photos taken in the
// same instant never share a name.
} // namespace

qint64 OfflineService::uniqueMicros()
{
    static qint64 last = 0;
    const auto real =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    // Milliseconds from Clock plus the microsecond remainder of the system clock: 1000 ms and a
    // remainder of 250 give 1000250. If the result is not above the last one, as when the clock
    // was set back, the last one plus 1 is used.
    qint64 micros = nowMs() * 1000 + real % 1000;
    if (micros <= last)
        micros = last + 1;
    last = micros;
    return micros;
}

namespace {

QString toJson(const QJsonObject& o)
{
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

// Empty text, broken JSON, and an array or a bare value at the top all give nullopt. The callers
// choose what that means: loadCache treats it as no copy, pendingOperations throws.
std::optional<QJsonObject> parseObject(const QByteArray& utf8)
{
    QJsonParseError err;
    const auto doc = QJsonDocument::fromJson(utf8, &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return doc.object();
}

std::optional<QJsonObject> parseObject(const QString& text)
{
    return parseObject(text.toUtf8());
}

// Adds the time between construction and the end of the scope to the sink, also when the scope
// ends by an exception. Around a co_await it counts the waiting as well.
class Timer
{
public:
    explicit Timer(qint64& sink) : m_sink(sink) { m_t.start(); }
    ~Timer() { m_sink += m_t.nsecsElapsed(); }

private:
    qint64& m_sink;
    QElapsedTimer m_t;
};

} // namespace

QCoro::Task<void> OfflineEnvironment::probeBackend()
{
    throw OfflineException(QStringLiteral("Servidor indisponivel."));
    // Not reached, but its presence makes this a coroutine, so the exception arrives where the
    // task is awaited and not at the call.
    co_return;
}

// Rethrows the stored error to sort it by type. OfflineException must be caught before
// std::exception, its base, to give its QString message directly.
QString OfflineEnvironment::errorText(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const OfflineException& e) {
        return e.message();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Erro desconhecido.");
    }
}

// An instance apart from the shared one. A null connectivity counts as a network being present, so
// the offline flag then follows only the backend's answers.
std::unique_ptr<OfflineService> OfflineService::createForTests(std::unique_ptr<OfflineEnvironment> env,
                                                               Connectivity* connectivity)
{
    return std::unique_ptr<OfflineService>(new OfflineService(std::move(env), connectivity));
}

// The cipher's two callbacks keep a raw pointer to the environment. m_env therefore has to be
// declared before m_cipher, since members are initialised in the order of their declaration.
OfflineService::OfflineService(std::unique_ptr<OfflineEnvironment> env, Connectivity* connectivity)
    : m_env(std::move(env)), m_connectivity(connectivity),
      m_cipher([e = m_env.get()]() { return e->readSecret(QLatin1String(OfflineCipher::kKeyEntry)); },
               [e = m_env.get()](QString v) { return e->writeSecret(QLatin1String(OfflineCipher::kKeyEntry), v); })
{
    qRegisterMetaType<OfflineState>();
    m_cacheWriter.setMaxThreadCount(1);
    // The application's instance lives until the process ends: a copy or log copy still running then must
    // finish before Qt's globals go away.
    if (QCoreApplication::instance())
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, [this] {
            m_cacheWriter.waitForDone();
            m_housekeeping.waitForDone();
        });
}

OfflineService::~OfflineService() = default;

// The checkpoint time is kept apart in an atomic, because the housekeeping thread adds to it while
// this one reads.
OfflineService::Timings OfflineService::timings() const
{
    Timings t = m_timings;
    t.checkpoint = m_checkpointNs.load();
    return t;
}

void OfflineService::resetTimings()
{
    m_timings = {};
    m_checkpointNs = 0;
}

void OfflineService::checkpointInBackground()
{
    // Copying the log back ends in two disk flushes: done on a connection of its own, off the interface thread.
    // Pages and queue edits go on meanwhile; a busy database only leaves the copy for the next time.
    m_housekeeping.setMaxThreadCount(1);
    // Qt connection names are shared by the whole process; the object's address and the path keep
    // this one from meeting another instance's.
    const QString name = QStringLiteral("offline-checkpoint:%1:").arg(quintptr(this)) + m_databasePath;
    m_housekeeping.start([path = m_databasePath, name, spent = &m_checkpointNs] {
        QElapsedTimer t;
        t.start();
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(path);
            db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=1000"));
            // PASSIVE copies what it can and does not wait for readers or writers to finish.
            if (db.open())
                QSqlQuery(db).exec(QStringLiteral("PRAGMA wal_checkpoint(PASSIVE)"));
        }
        // The inner block has ended by now, so the connection object and its query are gone; Qt
        // requires that before a connection is removed.
        QSqlDatabase::removeDatabase(name);
        *spent += t.nsecsElapsed();
    });
}

// True once openDatabase has gone through. The public methods use the same flag to return early or
// refuse.
bool OfflineService::supportsOffline() const
{
    return m_databaseOpen;
}

// Stores the new state, tells the screens and then adjusts the probe timer, so going offline is
// enough to start the probing and coming back ends it.
void OfflineService::setState(const OfflineState& s)
{
    m_state = s;
    emit stateChanged(m_state);
    scheduleReachability();
}

// Tells whether the device has a network, which says nothing about the backend. An empty list and
// one containing "none" both mean no network.
bool OfflineService::networkPresent() const
{
    if (!m_connectivity)
        return true;
    const QStringList kinds = m_connectivity->current();
    return !kinds.isEmpty() && !kinds.contains(QStringLiteral("none"));
}

// The last interval is raised to the first if it is smaller: 5000 and 1000 become 5000 and 5000. A
// timer already running restarts with the new first delay.
void OfflineService::setReachabilityIntervals(int firstMs, int lastMs)
{
    m_probeFirstMs = firstMs;
    m_probeLastMs = qMax(firstMs, lastMs);
    m_probeDelayMs = m_probeFirstMs;
    if (m_probeTimer && m_probeTimer->isActive())
        m_probeTimer->start(m_probeDelayMs);
}

// Safe to call at any time, as setState does on every change. Online, it stops the timer and
// resets the delay, so the next outage begins again with the short interval.
void OfflineService::scheduleReachability()
{
    if (!m_state.offline) {
        if (m_probeTimer)
            m_probeTimer->stop();
        m_probeDelayMs = m_probeFirstMs;
        return;
    }
    // Without a network the operating system's report of its return is awaited instead.
    if (!m_started || m_probing || !networkPresent())
        return;
    if (!m_probeTimer) {
        m_probeTimer = new QTimer(this);
        m_probeTimer->setSingleShot(true);
        connect(m_probeTimer, &QTimer::timeout, this, [this] { checkReachability(); });
    }
    // A running timer is left as it is; restarting it on every state change could put the probe
    // off without end.
    if (!m_probeTimer->isActive())
        m_probeTimer->start(m_probeDelayMs);
}

// Asks the backend whether it answers and returns whether the service is online afterwards. It
// does not throw: a failed probe is a "no". The QPointer is there because the service may be
// destroyed during an await, after which no member may be touched.
QCoro::Task<bool> OfflineService::checkReachability()
{
    QPointer<OfflineService> self(this);
    if (!m_state.offline)
        co_return true;
    if (!networkPresent())
        co_return false;
    if (m_probing) {
        // One request at a time: this ask takes the answer of the one under way.
        co_await qCoro(this, &OfflineService::reachabilityChecked);
        co_return self && !m_state.offline;
    }
    m_probing = true;
    if (m_probeTimer)
        m_probeTimer->stop();
    bool reachable = false;
    try {
        co_await m_env->probeBackend();
        reachable = true;
    } catch (...) {
    }
    if (!self)
        co_return false;
    // Cleared before the state changes, because scheduleReachability returns without arming the
    // timer while a probe is marked as running.
    m_probing = false;
    if (reachable) {
        m_probeDelayMs = m_probeFirstMs;
        // Another call may have brought the service back online during the probe; then there is no
        // return to announce and no run to start here.
        if (m_state.offline) {
            markServerAvailable();
            startSynchronization();
        }
    } else {
        // Doubles the wait after each failure up to the last interval: with 1000 and 5000 the
        // probes follow after 1000, 2000, 4000 and then 5000 ms each.
        m_probeDelayMs = qMin(m_probeDelayMs * 2, m_probeLastMs);
        scheduleReachability();
    }
    // Emitted last, so a caller waiting above reads the state that this answer has already
    // changed.
    emit reachabilityChecked(reachable);
    co_return !m_state.offline;
}

QString OfflineService::userId() const
{
    return m_env->currentUserId();
}

QString OfflineService::uploadsDir() const
{
    return QDir(m_env->supportDir()).filePath(QLatin1String(kUploadsFolder));
}

namespace {

// QSqlQuery reports errors through return values; this and run turn them into exceptions. The two
// are separate so that a statement can be prepared once and run many times, as synchronizeRows
// does.
QSqlQuery prepare(const QSqlDatabase& db, const QString& sql)
{
    QSqlQuery q(db);
    q.setForwardOnly(true); // no row cache for going back
    if (!q.prepare(sql))
        throw OfflineException(QStringLiteral("Erro no banco offline: ") + q.lastError().text());
    return q;
}

void run(QSqlQuery& q)
{
    if (!q.exec())
        throw OfflineException(QStringLiteral("Erro no banco offline: ") + q.lastError().text());
}

// Binds the values to the question marks in order and leaves the query ready for next().
QSqlQuery exec(const QSqlDatabase& db, const QString& sql, const QVariantList& binds = {})
{
    QSqlQuery q = prepare(db, sql);
    for (const auto& b : binds)
        q.addBindValue(b);
    run(q);
    return q;
}

} // namespace

// Opens the file, creates the tables in a new one and sets m_databaseOpen at the very end, so a
// failure half-way leaves the store switched off. Errors carry the path in front of the reason.
void OfflineService::openDatabase()
{
    const QString path = QDir(m_env->supportDir()).filePath(QLatin1String(kDatabaseFile));
    const QString where = QStringLiteral("Nao foi possivel abrir o banco offline (%1): ").arg(path);
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        throw OfflineException(where + QStringLiteral("a pasta nao pode ser criada."));
    m_connectionName = QStringLiteral("offline:") + path;
    m_databasePath = path;
    // Reuses the named connection if an earlier start left it registered; the false keeps Qt from
    // opening it before the options are set.
    QSqlDatabase db = QSqlDatabase::contains(m_connectionName)
                          ? QSqlDatabase::database(m_connectionName, false)
                          : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
    if (!db.isValid())
        throw OfflineException(where + QStringLiteral("driver SQLite indisponivel."));
    if (!db.isOpen()) {
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
        if (!db.open())
            throw OfflineException(where + db.lastError().text());
    }
    try {
        // With the write-ahead log, readers go on while another connection writes, which the cache
        // writer and the checkpoint on their own threads need.
        exec(db, QStringLiteral("PRAGMA journal_mode=WAL"));
        QSqlQuery v = exec(db, QStringLiteral("PRAGMA user_version"));
        // SQLite reports 0 for a file whose version was never set, which here means the tables are
        // still to be created.
        const int version = v.next() ? v.value(0).toInt() : 0;
        if (version == 0) {
            // Tables and version number are committed together. If the tables could stay without
            // the version, the next start would try to create them again and fail.
            if (!db.transaction())
                throw OfflineException(db.lastError().text());
            try {
                exec(db, QLatin1String(kCreateCache));
                exec(db, QLatin1String(kCreateQueue));
                exec(db, QLatin1String(kCreateIndex));
                exec(db, QStringLiteral("PRAGMA user_version = 1"));
            } catch (...) {
                db.rollback();
                throw;
            }
            if (!db.commit())
                throw OfflineException(db.lastError().text());
        } else if (version != 1) {
            // A file with another version is refused and left unchanged.
            throw OfflineException(QStringLiteral("versao %1 do banco nao suportada.").arg(version));
        }
    } catch (const OfflineException& e) {
        throw OfflineException(where + e.message());
    }
    m_databaseOpen = true;
}

// Works without the key and before initialize, through a read-only connection of its own. It
// counts the rows of all users in any status, and gives 0 when the file is missing or cannot be
// read.
int OfflineService::queuedOperationsOnDevice() const
{
    const QString path = QDir(m_env->supportDir()).filePath(QLatin1String(kDatabaseFile));
    if (!QFileInfo::exists(path))
        return 0;
    const QString name = QStringLiteral("offline-count:") + path;
    int count = 0;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec(QStringLiteral("SELECT COUNT(*) FROM fila_sincronizacao")) && q.next())
                count = q.value(0).toInt();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return count;
}

// Deletes the database and the queued photos, then puts a new key in the secure store. The order
// protects the data: if a file cannot be deleted this throws, and the old key is still there to
// read what remains.
QCoro::Task<void> OfflineService::resetLocalStore()
{
    // A copy still being written would bring the old files back.
    m_cacheWriter.waitForDone();
    const QDir dir(m_env->supportDir());
    // The name is built again as openDatabase builds it, because m_connectionName is still empty
    // when the start stopped at the key.
    const QString connection = QStringLiteral("offline:") + dir.filePath(QLatin1String(kDatabaseFile));
    if (QSqlDatabase::contains(connection)) {
        QSqlDatabase::database(connection, false).close();
        QSqlDatabase::removeDatabase(connection);
    }
    m_databaseOpen = false;
    // The companion files belong to the database being deleted and must not be left for the next
    // one. A missing file is skipped.
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        const QString file = dir.filePath(QLatin1String(kDatabaseFile) + QLatin1String(suffix));
        if (QFileInfo::exists(file) && !QFile::remove(file))
            throw OfflineException(QStringLiteral("Nao foi possivel apagar ") + file + QLatin1Char('.'));
    }
    QDir uploads(uploadsDir());
    if (uploads.exists() && !uploads.removeRecursively())
        throw OfflineException(QStringLiteral("Nao foi possivel apagar ") + uploads.path() + QLatin1Char('.'));
    // The user agreed to lose what the old key protected: only now is the entry replaced.
    co_await m_env->writeSecret(QLatin1String(OfflineCipher::kKeyEntry),
                                OfflineCipher::encodeBase64Url(OfflineCipher::randomBytes(OfflineCipher::kKeyLength)));
    m_startupWarnings.clear();
    // Lets initialize run again and create a new database.
    m_started = false;
}

QCoro::Task<void> OfflineService::initialize()
{
    if (m_started)
        co_return;
    // Set before the first await, so a second call in the meantime cannot run the start-up steps
    // twice.
    m_started = true;

    // The key comes before the database: if it cannot be used, this throws and the database file
    // is not touched.
    co_await m_cipher.initialize();
    openDatabase();
    const QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    // Rows still marked as being sent belong to a run that was cut off. No run has started yet at
    // this point, so they can all go back to waiting, for every user.
    exec(db, QStringLiteral("UPDATE fila_sincronizacao SET status = 'PENDENTE' WHERE status = 'ENVIANDO'"));
    encryptLegacyData();
    pruneOldCache();
    refreshPendingCount();
    if (m_connectivity) {
        // Takes the present state before listening for changes, since the signal reports only what
        // happens after the connection.
        updateConnectivity(m_connectivity->current());
    }
    if (!m_state.offline && m_state.pendingCount > 0)
        startSynchronization();
    if (m_connectivity)
        connect(m_connectivity, &Connectivity::changed, this,
                [this](const QStringList& kinds) { updateConnectivity(kinds); });
    // Coming back to the window is when the user looks: the backend is asked at once.
    if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        connect(gui, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState estado) {
            if (estado == Qt::ApplicationActive && m_state.offline)
                checkReachability();
        });
    scheduleReachability();
}

// Encrypts rows and photo files that are still in the clear and skips the rest, so running it at
// each start is harmless. The database part is one transaction, all or nothing; the files are then
// handled one by one, and a failure there becomes a warning.
void OfflineService::encryptLegacyData()
{
    QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    if (!db.transaction())
        throw OfflineException(QStringLiteral("Erro no banco offline: ") + db.lastError().text());
    try {
        QSqlQuery cache = exec(db, QStringLiteral("SELECT chave, conteudo FROM cache_dados"));
        QList<std::pair<QString, QString>> plainCache;
        while (cache.next()) {
            const QString conteudo = cache.value(1).toString();
            if (!OfflineCipher::isEncryptedText(conteudo))
                plainCache.append({cache.value(0).toString(), conteudo});
        }
        // Updated only after the SELECT has been read to its end, because changing a table while a
        // query walks over it can make rows appear twice or not at all.
        for (const auto& [chave, conteudo] : plainCache)
            exec(db, QStringLiteral("UPDATE cache_dados SET conteudo = ? WHERE chave = ?"),
                 {m_cipher.encryptTextNow(conteudo), chave});

        QSqlQuery queue = exec(db, QStringLiteral("SELECT id, dados, ultimo_erro FROM fila_sincronizacao"));
        struct Row
        {
            qint64 id;
            QString dados;
            QVariant erro;
        };
        QList<Row> rows;
        while (queue.next())
            rows.append({queue.value(0).toLongLong(), queue.value(1).toString(), queue.value(2)});
        for (const Row& r : rows) {
            // The two columns are judged separately: a row may have encrypted data and a plain
            // error. A null error stays null.
            const bool plainDados = !OfflineCipher::isEncryptedText(r.dados);
            const bool plainErro = !r.erro.isNull() && !OfflineCipher::isEncryptedText(r.erro.toString());
            if (!plainDados && !plainErro)
                continue;
            exec(db, QStringLiteral("UPDATE fila_sincronizacao SET dados = ?, ultimo_erro = ? WHERE id = ?"),
                 {plainDados ? m_cipher.encryptTextNow(r.dados) : r.dados,
                  plainErro ? QVariant(m_cipher.encryptTextNow(r.erro.toString())) : r.erro, r.id});
        }
    } catch (...) {
        db.rollback();
        throw;
    }
    if (!db.commit())
        throw OfflineException(QStringLiteral("Erro no banco offline: ") + db.lastError().text());

    // Queued photos stored in the clear by an older version. One unreadable file must not keep the
    // application from starting: it is reported and left for synchronisation to flag.
    const QDir dir(uploadsDir());
    if (!dir.exists())
        return;
    const auto entries = dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QFileInfo& info : entries) {
        QFile in(info.absoluteFilePath());
        if (!in.open(QIODevice::ReadOnly)) {
            m_startupWarnings.append(
                QStringLiteral("Arquivo offline ilegivel (%1): %2").arg(info.fileName(), in.errorString()));
            continue;
        }
        const QByteArray bytes = in.readAll();
        in.close();
        if (OfflineCipher::isEncryptedBinary(bytes))
            continue;
        // QSaveFile writes beside the original and replaces it on commit, so a full disk or a
        // crash leaves the plain photo whole.
        QSaveFile out(info.absoluteFilePath());
        if (!out.open(QIODevice::WriteOnly) || out.write(m_cipher.encryptBinaryNow(bytes)) < 0 || !out.commit()) {
            m_startupWarnings.append(QStringLiteral("Arquivo offline nao pode ser protegido (%1): %2")
                                         .arg(info.fileName(), out.errorString()));
        }
    }
    // Written without setState; initialize emits the state shortly after, through
    // refreshPendingCount.
    if (!m_startupWarnings.isEmpty())
        m_state.lastError = m_startupWarnings.join(QLatin1Char('\n'));
}

// Goes by age alone, for every user and company. The queue has no such limit: unsent saves are not
// dropped for being old.
void OfflineService::pruneOldCache()
{
    exec(QSqlDatabase::database(m_connectionName, false),
         QStringLiteral("DELETE FROM cache_dados WHERE updated_at < ?"), {nowMs() - kCacheLifetimeMs});
}

// Counts the current user's waiting rows; nobody signed in counts as 0. Example: with 40 rows
// waiting and 32 just claimed, the query finds 8. While the first of those is being sent, 31 are
// still in m_claimedAhead, so the count shown is 39.
void OfflineService::refreshPendingCount()
{
    if (!m_databaseOpen)
        return;
    const QString user = userId();
    int count = 0;
    if (!user.isEmpty()) {
        Timer t(m_timings.database);
        QSqlQuery q = exec(QSqlDatabase::database(m_connectionName, false),
                           QStringLiteral("SELECT COUNT(*) FROM fila_sincronizacao WHERE usuario_id = ? AND ") +
                               QLatin1String(kWaiting),
                           {user});
        // Rows claimed ahead by a running synchronisation have not been sent yet: they still wait.
        count = (q.next() ? q.value(0).toInt() : 0) + int(m_claimedAhead.size());
    }
    setState(m_state.copyWith({}, count));
}

void OfflineService::markServerAvailable()
{
    setState(m_state.copyWith(false, {}, {}, {}, true));
}

// Goes offline with the given text; through setState this also arms the probe that will bring the
// service back.
void OfflineService::markServerUnavailable(const QString& errorText)
{
    setState(m_state.copyWith(true, {}, {}, errorText));
}

// Tells a caller whether its failed save belongs in the queue. While offline any failure does;
// online only a network error that says the server was not reached, so a refusal by the backend is
// shown and not queued.
bool OfflineService::shouldQueue(const std::exception& error) const
{
    if (m_state.offline)
        return true;
    // Decided by the kind of failure, never by its text (the texts are the user's, in Portuguese).
    const auto* network = dynamic_cast<const sb::NetworkException*>(&error);
    return network && network->unreachable();
}

QCoro::Task<QString> OfflineService::empresaDoUsuarioLogado()
{
    OfflineEnvironment* env = m_env.get();
    co_return co_await resolveEmpresaId([env] { return env->companyIdOfCurrentUser(); });
}

// Looks the company up and falls back on the id remembered for this user, which is empty if there
// was none. A failing lookup does not throw: it takes the service offline with the error's text.
QCoro::Task<QString> OfflineService::resolveEmpresaId(std::function<QCoro::Task<QString>()> lookup)
{
    const QString user = userId();
    // One entry per user, so on a shared device one user is not given another's company.
    const QString key = QStringLiteral("offline_empresa_") + (user.isEmpty() ? QStringLiteral("sem_usuario") : user);
    QString id;
    std::exception_ptr failure;
    try {
        id = co_await lookup();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        markServerUnavailable(m_env->errorText(failure));
        const QString remembered = m_env->preference(key);
        co_return remembered;
    }
    // An empty answer is returned but not remembered, which keeps the last known id for later
    // failures.
    if (!id.isEmpty())
        m_env->setPreference(key, id);
    if (m_state.offline) {
        // The id may come from what the session already knew, so it proves nothing about the backend: the
        // backend itself is asked before the screens are told they are online.
        co_await checkReachability();
    } else {
        markServerAvailable();
    }
    co_return id;
}

// Replaces the stored copy of one screen's data and returns once it is written, throwing if that
// failed. Without a database or a signed-in user it does nothing.
QCoro::Task<void> OfflineService::saveCache(QString name, QJsonObject data, QString empresaId)
{
    const QString user = userId();
    if (!m_databaseOpen || user.isEmpty())
        co_return;
    co_await m_cipher.initialize();
    QPointer<OfflineService> self(this);
    const qint64 now = nowMs();
    // A screen's copy can take longer than the reads that filled it: it is serialised, encrypted and written off
    // the interface thread, on a connection of that thread (a Qt connection belongs to the thread that opened
    // it). The single writer thread keeps the order of the saves, so the newest copy is the one left.
    auto promessa = std::make_shared<QPromise<QString>>();
    QFuture<QString> escrita = promessa->future();
    promessa->start();
    // Kept so that loadCache and clearCurrentUserCache can wait for a write still under way.
    m_lastCacheWrite = escrita;
    m_cacheWriter.start([promessa, cipher = &m_cipher, path = m_databasePath,
                         connection = QStringLiteral("offline-cache:%1:").arg(quintptr(this)) + m_databasePath,
                         data = std::move(data), chave = user + QLatin1Char(':') + empresaId + QLatin1Char(':') + name,
                         user, empresaId, now]() mutable {
        // The outcome travels as text through the future, empty for success, because an exception
        // leaving the pool's thread would not reach the awaiting coroutine.
        QString erro;
        try {
            const QString conteudo = cipher->encryptTextNow(toJson(data));
            // Drops the object before the database work; a large screen need not stay in memory
            // twice.
            data = QJsonObject();
            {
                QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
                db.setDatabaseName(path);
                db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
                if (!db.open())
                    throw OfflineException(QStringLiteral("Erro no banco offline: ") + db.lastError().text());
                exec(db,
                     QStringLiteral("INSERT OR REPLACE INTO cache_dados (chave, usuario_id, empresa_id, conteudo, "
                                    "updated_at) VALUES (?, ?, ?, ?, ?)"),
                     {chave, user, empresaId, conteudo, now});
            }
        } catch (const std::exception& e) {
            erro = QString::fromUtf8(e.what());
        } catch (...) {
            erro = QStringLiteral("Erro desconhecido.");
        }
        // Checked first, because encryption may have failed before the connection was ever added.
        if (QSqlDatabase::contains(connection))
            QSqlDatabase::removeDatabase(connection);
        promessa->addResult(erro);
        promessa->finish();
    });
    const QString erro = co_await escrita;
    if (!erro.isEmpty())
        throw OfflineException(erro);
    // The copy is written whether or not the service still exists; only the state needs it alive.
    if (self)
        setState(m_state.copyWith({}, {}, QDateTime::fromMSecsSinceEpoch(now), {}, true));
}

// Waiting for the newest write is enough: one thread does them in order, so the earlier ones are
// finished too. Its failure is not reported here but to the saveCache call that began it.
QCoro::Task<void> OfflineService::cacheWritten()
{
    if (m_lastCacheWrite.isValid() && !m_lastCacheWrite.isFinished())
        co_await QFuture<QString>(m_lastCacheWrite);
}

// Gives nullopt when there is no copy or it is not a JSON object, and throws when it cannot be
// decrypted. Waiting for writes first means a copy being saved right now is the one read.
QCoro::Task<std::optional<QJsonObject>> OfflineService::loadCache(QString name, QString empresaId)
{
    const QString user = userId();
    if (!m_databaseOpen || user.isEmpty())
        co_return std::nullopt;
    co_await cacheWritten();
    // Asked again, since resetLocalStore may have closed the database during the wait.
    if (!m_databaseOpen)
        co_return std::nullopt;
    QSqlQuery q = exec(QSqlDatabase::database(m_connectionName, false),
                       QStringLiteral("SELECT conteudo FROM cache_dados WHERE chave = ? LIMIT 1"),
                       {user + QLatin1Char(':') + empresaId + QLatin1Char(':') + name});
    if (!q.next())
        co_return std::nullopt;
    const QString plain = co_await m_cipher.decryptText(q.value(0).toString());
    co_return parseObject(plain);
}

// Loads a screen from the server and falls back on the copy kept on the device. origem tells the
// caller which it got: Servidor, Aparelho, or Nenhuma with just the error. nullopt means a newer
// load has taken over, or the service is gone, and nothing is to be shown. carga.atual() is asked
// again after the awaits because a newer load may start during any of them.
QCoro::Task<std::optional<OfflineService::CargaLida>> OfflineService::carregarComCopia(PedidoCarga pedido,
                                                                                       ContadorCargas::Carga carga)
{
    QPointer<OfflineService> self(this);
    CargaLida c;
    bool mostrada = false;
    try {
        c.empresaId = co_await pedido.empresa();
        // Thrown into the handler below, so a missing company takes the same path as a failed read
        // and can still end with a stored copy.
        if (c.empresaId.isEmpty())
            throw std::runtime_error(pedido.semEmpresa.toStdString());
        std::optional<QJsonObject> dados = co_await pedido.ler(c.empresaId);
        if (!dados || !carga.atual())
            co_return std::nullopt; // a newer load started: its answer is the one shown and written
        c.origem = CargaLida::Origem::Servidor;
        c.dados = std::move(*dados);
        if (pedido.mostrarAntes) {
            // Shows the answer before the copy is written, so the screen does not wait for
            // encryption and disk.
            pedido.mostrarAntes(c);
            mostrada = true;
        }
        if (pedido.guardar && self)
            co_await saveCache(pedido.copia, c.dados, c.empresaId);
        if (!carga.atual())
            co_return std::nullopt;
        co_return c;
    } catch (...) {
        if (!self)
            co_return std::nullopt;
        // Only the text is taken here; the recovery goes on after the handler, because C++ does
        // not allow co_await inside a catch block.
        c.erro = m_env->errorText(std::current_exception());
    }
    if (mostrada) {
        // Shown already: only the copy is missing.
        if (!carga.atual())
            co_return std::nullopt;
        // Returns the server's data together with the error of the failed save, so the screen is
        // not sent back to an older copy.
        co_return c;
    }
    c.origem = CargaLida::Origem::Nenhuma;
    c.dados = {};
    // The company id for the copy comes from this load if it got that far, then from the previous
    // one, and last from resolveEmpresaId with its remembered id.
    if (c.empresaId.isEmpty())
        c.empresaId = pedido.empresaAnterior;
    std::optional<QJsonObject> copia;
    try {
        if (c.empresaId.isEmpty())
            c.empresaId = co_await resolveEmpresaId(pedido.empresa);
        if (!c.empresaId.isEmpty())
            copia = co_await loadCache(pedido.copia, c.empresaId);
    } catch (const std::exception&) {
        copia.reset(); // an unreadable copy is no copy: the screen still offers to load again
    }
    if (!self || !carga.atual())
        co_return std::nullopt;
    if (copia) {
        c.origem = CargaLida::Origem::Aparelho;
        c.dados = std::move(*copia);
        // The screen now shows stored data, so the state goes offline with the reason.
        markServerUnavailable(c.erro);
    }
    co_return c;
}

// Adds a save to the queue and returns its row id, or 0 when operacaoId is already queued, so
// repeating the call adds nothing. It throws without a database or a signed-in user, because a
// save must not be lost in silence.
QCoro::Task<qint64> OfflineService::enqueue(QJsonObject payload, QString empresaId, QString operacao,
                                            QString operacaoId, QString recurso)
{
    if (!m_databaseOpen)
        throw OfflineException(kNotAvailable);
    const QString user = userId();
    if (user.isEmpty())
        throw OfflineException(QStringLiteral("Usuario nao autenticado."));
    co_await m_cipher.initialize();
    QString json;
    {
        Timer t(m_timings.json);
        json = toJson(payload);
    }
    QString dados;
    {
        Timer t(m_timings.crypto);
        dados = m_cipher.encryptTextNow(json);
    }
    qint64 id = 0;
    {
        Timer t(m_timings.database);
        const QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
        // A save the user was told is kept on the device is flushed to disk, also while a run relaxes that.
        if (m_synchronizing)
            exec(db, QStringLiteral("PRAGMA synchronous = FULL"));
        QSqlQuery q =
            exec(db,
                 QStringLiteral(
                     "INSERT OR IGNORE INTO fila_sincronizacao "
                     "(operacao_id, usuario_id, empresa_id, recurso, operacao, dados, status, tentativas, created_at) "
                     "VALUES (?, ?, ?, ?, ?, ?, 'PENDENTE', 0, ?)"),
                 {operacaoId, user, empresaId, recurso, operacao, dados, nowMs()});
        // For an ignored duplicate, lastInsertId would still give the id of an earlier insert, so
        // it is read only when a row was added.
        if (q.numRowsAffected() > 0)
            id = q.lastInsertId().toLongLong();
        // Back to the setting that RelaxedSync made for the run in progress.
        if (m_synchronizing)
            exec(db, QStringLiteral("PRAGMA synchronous = NORMAL"));
    }
    refreshPendingCount();
    co_return id;
}

// Queues a photo: the encrypted bytes go to a file, its path into the queued payload. The file is
// complete before the row exists, so a row does not point at a half-written photo.
QCoro::Task<qint64> OfflineService::enqueueBinary(QByteArray bytes, QJsonObject payload, QString empresaId,
                                                  QString operacaoId)
{
    if (!m_databaseOpen)
        throw OfflineException(kNotAvailable);
    const QString dir = uploadsDir();
    if (!QDir().mkpath(dir))
        throw OfflineException(QStringLiteral("Nao foi possivel criar a pasta de arquivos offline."));
    // The time in microseconds and the size of the plain bytes, such as 1000250_2048.bin for 2048
    // bytes.
    const QString path = QDir(dir).filePath(QStringLiteral("%1_%2.bin").arg(uniqueMicros()).arg(bytes.size()));
    const QByteArray sealed = co_await m_cipher.encryptBinary(bytes);
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(sealed) != sealed.size() || !out.commit())
        throw OfflineException(QStringLiteral("Nao foi possivel gravar o arquivo offline: ") + out.errorString());
    payload.insert(QStringLiteral("local_file_path"), path);
    std::exception_ptr failure;
    qint64 id = 0;
    try {
        id =
            co_await enqueue(payload, empresaId, QStringLiteral("UPLOAD"), operacaoId, QStringLiteral("FOTO_OPERACAO"));
    } catch (...) {
        failure = std::current_exception();
    }
    // Without a row nobody would find the file again, so it is deleted before the error goes on.
    if (failure) {
        QFile::remove(path);
        std::rethrow_exception(failure);
    }
    co_return id;
}

// Lists the user's waiting saves of one resource, newest first, with data and error decrypted. The
// row being sent at this moment is left out. One unreadable row makes the whole call throw, with
// its id in the message.
QCoro::Task<QJsonArray> OfflineService::pendingOperations(QString recurso)
{
    const QString user = userId();
    QJsonArray out;
    if (!m_databaseOpen || user.isEmpty())
        co_return out;
    co_await m_cipher.initialize();
    // Rows a running synchronisation has read ahead of their turn are listed as they were: they still wait.
    QStringList ahead;
    QVariantList binds{user, recurso};
    for (auto it = m_claimedAhead.cbegin(); it != m_claimedAhead.cend(); ++it) {
        ahead.append(QStringLiteral("?"));
        binds.append(it.key());
    }
    // With two rows claimed ahead this becomes "(status IN (...) OR id IN (?,?))". The outer
    // parentheses matter: without them the OR would escape the user and resource conditions.
    const QString waiting =
        ahead.isEmpty()
            ? QString::fromLatin1(kWaiting)
            : QStringLiteral("(%1 OR id IN (%2))").arg(QLatin1String(kWaiting), ahead.join(QLatin1Char(',')));
    QSqlQuery q =
        exec(QSqlDatabase::database(m_connectionName, false),
             QStringLiteral("SELECT id, operacao_id, status, ultimo_erro, created_at, dados FROM fila_sincronizacao "
                            "WHERE usuario_id = ? AND recurso = ? AND ") +
                 waiting + QStringLiteral(" ORDER BY created_at DESC, id DESC"),
             binds);
    while (q.next()) {
        const auto data = parseObject(m_cipher.decryptTextNow(q.value(5).toString()));
        if (!data)
            throw OfflineException(
                QStringLiteral("Operacao offline ilegivel na fila (id %1).").arg(q.value(0).toLongLong()));
        QJsonObject rec;
        rec.insert(QStringLiteral("id"), q.value(0).toLongLong());
        rec.insert(QStringLiteral("operacao_id"), q.value(1).toString());
        // A claimed row shows the status it had before the claim; any other shows its own.
        rec.insert(QStringLiteral("status"), m_claimedAhead.value(q.value(0).toLongLong(), q.value(2).toString()));
        rec.insert(QStringLiteral("ultimo_erro"),
                   q.value(3).isNull() ? QJsonValue() : QJsonValue(m_cipher.decryptTextNow(q.value(3).toString())));
        rec.insert(QStringLiteral("created_at"), q.value(4).toLongLong());
        rec.insert(QStringLiteral("data"), *data);
        out.append(rec);
    }
    co_return out;
}

// Replaces a waiting save's data and clears its error, so a failed row returns to PENDENTE.
// Returns 1 when it changed the row, 0 when the row is being sent or already gone.
QCoro::Task<int> OfflineService::updatePendingOperation(QJsonObject payload, qint64 queueId)
{
    if (!m_databaseOpen)
        co_return 0;
    const QString dados = co_await m_cipher.encryptText(toJson(payload));
    co_return editWaitingRow(QStringLiteral("UPDATE fila_sincronizacao SET dados = ?, status = 'PENDENTE', "
                                            "ultimo_erro = NULL WHERE id = ? AND "),
                             {dados, queueId}, queueId);
}

// For an edit that may meet its row in the middle of being sent: it tries again every 50 ms while
// a run lasts. If the sending fails, the row waits again and takes the edit; if it succeeds, the
// row is gone and the result is 0.
QCoro::Task<int> OfflineService::updatePendingOperationAfterSend(QJsonObject payload, qint64 queueId)
{
    int mudou = co_await updatePendingOperation(payload, queueId);
    while (mudou == 0 && isSynchronizing()) {
        co_await QCoro::sleepFor(std::chrono::milliseconds(50));
        mudou = co_await updatePendingOperation(payload, queueId);
    }
    co_return mudou;
}

QCoro::Task<int> OfflineService::deletePendingOperation(qint64 queueId)
{
    if (!m_databaseOpen)
        co_return 0;
    co_return editWaitingRow(QStringLiteral("DELETE FROM fila_sincronizacao WHERE id = ? AND "), {queueId}, queueId);
}

// Runs an UPDATE or DELETE whose text ends in "AND ", adding the status the row must have. The
// check and the change are one statement, so they cannot disagree. The last bound value has to be
// the row's id.
int OfflineService::editWaitingRow(const QString& sqlUpToCondition, const QVariantList& binds, qint64 queueId)
{
    // A row a running synchronisation has read ahead of its turn is still the page's to change: it is let go
    // and read again at its turn. The row being sent, or already sent, is not.
    const bool ahead = m_claimedAhead.contains(queueId);
    QSqlQuery q =
        exec(QSqlDatabase::database(m_connectionName, false),
             sqlUpToCondition + (ahead ? QStringLiteral("status = 'ENVIANDO'") : QLatin1String(kWaiting)), binds);
    const int changed = q.numRowsAffected();
    if (ahead && changed > 0)
        releaseClaimedAhead(queueId);
    refreshPendingCount();
    return changed;
}

// Sixteen random bytes with the version and variant bits of a random UUID put in: a byte 6 of 0xAB
// becomes 0x4B, a byte 8 of 0xFF becomes 0xBF.
QString OfflineService::createLocalUuid()
{
    QByteArray b = OfflineCipher::randomBytes(16);
    b[6] = char((quint8(b[6]) & 0x0F) | 0x40);
    b[8] = char((quint8(b[8]) & 0x3F) | 0x80);
    const QString hex = QString::fromLatin1(b.toHex());
    return hex.mid(0, 8) + QLatin1Char('-') + hex.mid(8, 4) + QLatin1Char('-') + hex.mid(12, 4) + QLatin1Char('-') +
           hex.mid(16, 4) + QLatin1Char('-') + hex.mid(20, 12);
}

// Counts every status, unlike refreshPendingCount: a row being sent has not been confirmed yet and
// could still be lost at sign-out.
int OfflineService::unsentCountForCurrentUser()
{
    const QString user = userId();
    if (!m_databaseOpen || user.isEmpty())
        return 0;
    QSqlQuery q = exec(QSqlDatabase::database(m_connectionName, false),
                       QStringLiteral("SELECT COUNT(*) FROM fila_sincronizacao WHERE usuario_id = ?"), {user});
    return q.next() ? q.value(0).toInt() : 0;
}

// Moves a row from "read ahead" to "changed by a page". At its turn synchronizeRows finds it in
// m_releasedAhead, drops what it had read and claims the row again.
void OfflineService::releaseClaimedAhead(qint64 id)
{
    m_claimedAhead.remove(id);
    m_releasedAhead.insert(id);
}

// Removes the current user's copies, queued saves and photo files; other users' rows stay.
QCoro::Task<void> OfflineService::clearCurrentUserCache()
{
    const QString user = userId();
    if (!m_databaseOpen || user.isEmpty())
        co_return;
    // A save still being written would otherwise put a copy back after the deletion.
    co_await cacheWritten();
    co_await m_cipher.initialize();
    const QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    QSqlQuery q = exec(db, QStringLiteral("SELECT dados FROM fila_sincronizacao WHERE usuario_id = ?"), {user});
    // The files go before the rows because their paths are known only from the encrypted data in
    // those rows.
    while (q.next()) {
        try {
            const auto data = parseObject(m_cipher.decryptTextNow(q.value(0).toString()));
            const QString file = data ? data->value(QStringLiteral("local_file_path")).toString() : QString();
            if (!file.isEmpty() && QFileInfo::exists(file))
                QFile::remove(file);
        } catch (const std::exception&) {
            // An unreadable row still goes below; its file, if any, cannot be named.
        }
    }
    exec(db, QStringLiteral("DELETE FROM cache_dados WHERE usuario_id = ?"), {user});
    exec(db, QStringLiteral("DELETE FROM fila_sincronizacao WHERE usuario_id = ?"), {user});
    // keys() gives a separate list, so removing entries inside the loop does no harm. A run in
    // progress then finds these rows gone and skips them.
    for (qint64 id : m_claimedAhead.keys())
        releaseClaimedAhead(id);
    refreshPendingCount();
}

// Returns whether signing out may go on. It tries to send the queue, then asks confirmDiscard with
// the number of saves left. A refusal gives false with everything kept; otherwise the user's local
// data is cleared.
QCoro::Task<bool> OfflineService::prepareSignOut(std::function<QCoro::Task<bool>(int)> confirmDiscard)
{
    if (!m_databaseOpen || userId().isEmpty())
        co_return true;
    try {
        // Returns at once when offline or when a run is already under way, so rows may well be
        // left.
        co_await synchronizePending();
    } catch (const std::exception&) {
        // Whatever could not be sent is counted below.
    }
    const int left = unsentCountForCurrentUser();
    if (left > 0 && !(co_await confirmDiscard(left)))
        co_return false;
    co_await clearCurrentUserCache();
    co_return true;
}

// Sets the offline flag from the presence of a network. Its return starts a run without a probe;
// if the server does not answer, the rows are marked as failed and wait.
void OfflineService::updateConnectivity(const QStringList& kinds)
{
    const bool missing = kinds.isEmpty() || kinds.contains(QStringLiteral("none"));
    const bool wasOffline = m_state.offline;
    setState(m_state.copyWith(missing));
    if (wasOffline && !missing)
        startSynchronization();
}

// The lambda captures nothing and takes the pointer as a parameter, because a parameter is kept in
// the coroutine while captures would vanish with the temporary lambda at the first suspension.
void OfflineService::startSynchronization()
{
    // Runs on its own; a failure of the run itself is recorded in the state for the banner.
    [](QPointer<OfflineService> self) -> QCoro::Task<void> {
        std::exception_ptr failure;
        try {
            co_await self->synchronizePending();
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure && self)
            self->setState(self->m_state.copyWith({}, {}, {}, self->m_env->errorText(failure)));
    }(this);
}

// Sends the waiting saves of the current user. It returns at once while offline or during another
// run, so calls may overlap freely. A failing row does not throw, it is recorded in its row; what
// is thrown is a failure of the run itself.
QCoro::Task<void> OfflineService::synchronizePending()
{
    if (!m_databaseOpen || userId().isEmpty())
        co_return;
    if (m_state.offline || m_synchronizing)
        co_return;
    m_synchronizing = true;
    m_sentInRun = 0;
    std::exception_ptr failure;
    try {
        co_await synchronizeRows();
    } catch (...) {
        failure = std::current_exception();
    }
    // Cleared before the final count and signals, so whoever reacts to them can start a new run.
    // The failure is rethrown only after these steps.
    m_synchronizing = false;
    refreshPendingCount();
    // The time of synchronisation is renewed only when nothing is left waiting.
    if (m_state.pendingCount == 0)
        setState(m_state.copyWith({}, {}, QDateTime::fromMSecsSinceEpoch(nowMs()), {}, true));
    if (m_sentInRun > 0)
        emit synchronized(m_sentInRun);
    if (failure)
        std::rethrow_exception(failure);
}

namespace {

// While sending, status changes and deletions skip the disk flush: after a power cut a row can only come
// back as waiting and be sent again with the same operation id, which the backend applies once. Queueing a
// save keeps the full flush.
class RelaxedSync
{
public:
    explicit RelaxedSync(const QSqlDatabase& db) : m_db(db)
    {
        QSqlQuery(m_db).exec(QStringLiteral("PRAGMA synchronous = NORMAL"));
        // The payloads are encrypted, so freed pages need no zeroing while rows are deleted in bulk.
        m_secureDelete = pragma("secure_delete", 1);
        QSqlQuery(m_db).exec(QStringLiteral("PRAGMA secure_delete = 0"));
        // The log is copied back into the database once, after the run and off this thread, instead of every
        // thousand pages: each page the run touched is written back once, and the sending waits for no flush.
        m_autoCheckpoint = pragma("wal_autocheckpoint", 1000);
        QSqlQuery(m_db).exec(QStringLiteral("PRAGMA wal_autocheckpoint = 20000"));
    }
    // Puts the connection back as it was, also when the run ends by an exception. It undoes the
    // settings on the same connection that the rest of the service uses, so leaving them would
    // affect later saves.
    ~RelaxedSync()
    {
        QSqlQuery(m_db).exec(QStringLiteral("PRAGMA wal_autocheckpoint = %1").arg(m_autoCheckpoint));
        QSqlQuery(m_db).exec(QStringLiteral("PRAGMA secure_delete = %1").arg(m_secureDelete));
        QSqlQuery(m_db).exec(QStringLiteral("PRAGMA synchronous = FULL"));
    }

private:
    // Reads a setting's present value, or the fallback when the query fails, so that the
    // destructor has something to restore.
    int pragma(const char* name, int fallback)
    {
        QSqlQuery q(m_db);
        return q.exec(QStringLiteral("PRAGMA ") + QLatin1String(name)) && q.next() ? q.value(0).toInt() : fallback;
    }

    QSqlDatabase m_db;
    int m_secureDelete = 1;
    int m_autoCheckpoint = 1000;
};

} // namespace

// One run over the rows that wait at its start, oldest first, so saves reach the backend in the
// order they were made. Saves queued meanwhile are left for the next run. For each row: claim,
// decrypt, send, delete, or record the error and go on to the next.
QCoro::Task<void> OfflineService::synchronizeRows()
{
    co_await m_cipher.initialize();
    const QString user = userId();
    const QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    RelaxedSync relaxed(db);
    struct Row
    {
        qint64 id;
        int tentativas;
    };
    QList<Row> rows;
    QHash<qint64, QString> statusBefore; // to give a claimed row back as it was
    {
        Timer t(m_timings.database);
        QSqlQuery q =
            exec(db,
                 QStringLiteral("SELECT id, tentativas, status FROM fila_sincronizacao WHERE usuario_id = ? AND ") +
                     QLatin1String(kWaiting) + QStringLiteral(" ORDER BY created_at ASC, id ASC"),
                 {user});
        while (q.next()) {
            rows.append({q.value(0).toLongLong(), q.value(1).isNull() ? 0 : q.value(1).toInt()});
            statusBefore.insert(rows.last().id, q.value(2).toString());
        }
    }
    // Rows are claimed a batch at a time, in one write transaction with the deletion of the rows already sent,
    // and decrypted back to back; then they are sent one after another. Claiming and reading each row alone,
    // between two backend calls, cost several times more.
    constexpr int kBatch = 32;
    const QString returning = QStringLiteral(" RETURNING id, recurso, operacao, CAST(dados AS BLOB)");
    // One placeholder plus 31 more makes 32. RETURNING hands back the data in the same statement
    // that marks the rows, and the cast delivers the text as bytes, which decryptUtf8Now takes
    // without a conversion.
    QSqlQuery claimBatch =
        prepare(db, QStringLiteral("UPDATE fila_sincronizacao SET status = 'ENVIANDO' WHERE id IN (?") +
                        QStringLiteral(", ?").repeated(kBatch - 1) + QStringLiteral(") AND ") +
                        QLatin1String(kWaiting) + returning);
    QSqlQuery claimOne =
        prepare(db, QStringLiteral("UPDATE fila_sincronizacao SET status = 'ENVIANDO' WHERE id = ? AND ") +
                        QLatin1String(kWaiting) + returning);
    // Marks the row ERRO with one more attempt and the encrypted reason, and shows that reason in
    // the state. If this update fails too, the exception ends the run.
    const auto recordFailure = [&](const Row& row, std::exception_ptr failure) {
        const QString text = m_env->errorText(failure);
        exec(db,
             QStringLiteral(
                 "UPDATE fila_sincronizacao SET status = 'ERRO', tentativas = ?, ultimo_erro = ? WHERE id = ?"),
             {row.tentativas + 1, m_cipher.encryptTextNow(text), row.id});
        setState(m_state.copyWith({}, {}, {}, text));
    };
    // Each row is deleted as soon as the backend has taken it, before its photo file goes: a row left behind
    // by a crash would be sent again, and would find its file gone.
    QSqlQuery deleteOne = prepare(db, QStringLiteral("DELETE FROM fila_sincronizacao WHERE id = ?"));
    // A row ready to send, or the reason it could not be decrypted or parsed. The failure is kept
    // until the row's turn, so one bad row does not hold up its batch.
    struct Claimed
    {
        QString recurso, operacao;
        QJsonObject payload;
        std::exception_ptr failure;
    };
    // What a claim returned (id, resource, operation, stored data), made into a payload ready to send.
    struct Stored
    {
        qint64 id;
        QString recurso, operacao;
        QByteArray dados;
    };
    const auto readStored = [](QSqlQuery& q) {
        return Stored{q.value(0).toLongLong(), q.value(1).toString(), q.value(2).toString(), q.value(3).toByteArray()};
    };
    const auto toClaimed = [&](const Stored& stored) {
        Claimed c{stored.recurso, stored.operacao, {}, {}};
        try {
            QByteArray plain;
            {
                Timer t(m_timings.crypto);
                plain = m_cipher.decryptUtf8Now(stored.dados);
            }
            std::optional<QJsonObject> payload;
            {
                Timer t(m_timings.json);
                payload = parseObject(plain);
            }
            if (!payload)
                throw OfflineException(QStringLiteral("Dados da operacao offline ilegiveis."));
            c.payload = std::move(*payload);
        } catch (...) {
            c.failure = std::current_exception();
        }
        return c;
    };
    // A run that stops half-way gives back the rows it claimed but did not send.
    const auto releaseUnsent = [&](qint64 current) {
        // The row in hand has already left m_claimedAhead, so it is put back to be restored with
        // the others.
        if (current != 0)
            m_claimedAhead.insert(current, statusBefore.value(current));
        for (auto it = m_claimedAhead.cbegin(); it != m_claimedAhead.cend(); ++it) {
            QSqlQuery q(db);
            q.prepare(QStringLiteral("UPDATE fila_sincronizacao SET status = ? WHERE id = ? AND status = 'ENVIANDO'"));
            q.addBindValue(it.value());
            q.addBindValue(it.key());
            q.exec(); // best effort: a row left "ENVIANDO" returns to waiting at the next start
        }
    };

    // The row being handled, 0 between rows; ids start at 1, so 0 cannot be mistaken for one.
    qint64 current = 0;
    std::exception_ptr stop;
    try {
        // With 70 rows the batches hold 32, 32 and 6.
        for (qsizetype first = 0; first < rows.size(); first += kBatch) {
            const qsizetype end = qMin(first + kBatch, rows.size());
            QList<Stored> stored;
            std::exception_ptr batchFailure;
            {
                Timer t(m_timings.database);
                // A non-const copy, which transaction() needs; it refers to the same connection.
                QSqlDatabase tx = db;
                const bool grouped = tx.transaction();
                try {
                    // The statement has a fixed number of placeholders, so a short batch is filled
                    // up with 0, which matches no row: 6 rows leave 26 zeros.
                    for (qsizetype j = first; j < first + kBatch; ++j)
                        claimBatch.addBindValue(j < end ? rows.at(j).id : qint64(0));
                    run(claimBatch);
                    while (claimBatch.next())
                        stored.append(readStored(claimBatch));
                    // Ends the statement before the commit, which an open one could block, and
                    // frees it for the next batch.
                    claimBatch.finish();
                    if (grouped && !tx.commit())
                        throw OfflineException(QStringLiteral("Erro no banco offline: ") + tx.lastError().text());
                } catch (...) {
                    claimBatch.finish();
                    // After the rollback the rows are no longer claimed, so what was read must not
                    // be sent. Every row of this batch then gets the batch's error at its turn.
                    stored.clear();
                    batchFailure = std::current_exception();
                    if (grouped)
                        tx.rollback();
                }
            }
            // Looked up by id because RETURNING promises no order; the loop below keeps the order
            // of rows.
            QHash<qint64, Claimed> claimed;
            for (const Stored& one : stored) {
                // Recorded before the first await of the batch, so a page that runs meanwhile
                // already sees these rows as waiting and may edit them.
                m_claimedAhead.insert(one.id, statusBefore.value(one.id));
                claimed.insert(one.id, toClaimed(one));
            }
            for (qsizetype j = first; j < end; ++j) {
                const Row& row = rows.at(j);
                std::exception_ptr failure = batchFailure;
                Claimed c;
                if (!failure) {
                    // remove both asks and clears: it returns whether the id was there, so a
                    // release is acted on once.
                    if (m_releasedAhead.remove(row.id)) {
                        // A page edited or deleted it after the batch was claimed: what is there now is sent.
                        std::optional<Stored> again;
                        {
                            Timer t(m_timings.database);
                            claimOne.addBindValue(row.id);
                            run(claimOne);
                            if (claimOne.next())
                                again = readStored(claimOne);
                            claimOne.finish();
                        }
                        // Claiming again found nothing, so a page has deleted the row.
                        if (!again)
                            continue;
                        c = toClaimed(*again);
                    } else if (m_claimedAhead.remove(row.id)) {
                        c = claimed.take(row.id);
                    } else {
                        continue; // no longer waiting when the batch was claimed
                    }
                    failure = c.failure;
                }
                current = row.id;
                if (!failure) {
                    try {
                        // Pages and other coroutines run during this await; they may change later
                        // rows, which is why each row is looked up again at its turn.
                        const QString sentFile = co_await processPending(std::move(c.payload), c.operacao, c.recurso);
                        {
                            Timer t(m_timings.database);
                            deleteOne.addBindValue(row.id);
                            run(deleteOne);
                        }
                        ++m_sentInRun;
                        if (!sentFile.isEmpty())
                            QFile::remove(sentFile);
                    } catch (...) {
                        failure = std::current_exception();
                    }
                }
                if (failure)
                    recordFailure(row, failure);
                current = 0;
            }
        }
    } catch (...) {
        stop = std::current_exception();
    }
    // Reached by a failure outside the sending of one row, such as a database error while
    // recording; the unsent rows go back to their earlier status.
    if (stop)
        releaseUnsent(current);
    m_claimedAhead.clear();
    m_releasedAhead.clear();
    // Done after the run, also a failed one, because automatic copying was put off while it
    // lasted.
    if (!rows.isEmpty())
        checkpointInBackground();
    if (stop)
        std::rethrow_exception(stop);
}

// Sends one queued save and throws if the backend does not take it. For a photo sent from a file
// it returns the file's path, which the caller deletes after the row; otherwise it returns an
// empty text.
QCoro::Task<QString> OfflineService::processPending(QJsonObject payload, QString operacao, QString recurso)
{
    if (recurso == QLatin1String("FOTO_OPERACAO") && operacao == QLatin1String("UPLOAD")) {
        // Taken out, not just read: the rest of the payload is written as the table row, where a
        // path on this device has no place.
        const QString file = payload.take(QStringLiteral("local_file_path")).toString();
        const QString bucket = QStringLiteral("fotos-operacao");
        const QString path = payload.value(QStringLiteral("storage_path")).toString();
        if (file.isEmpty() || !QFileInfo::exists(file)) {
            // An earlier run sent it and ended before its row was gone: the object is there, so it was sent.
            bool stored = false;
            if (!path.isEmpty()) {
                Timer t(m_timings.backend);
                stored = co_await m_env->objectExists(bucket, path);
                if (stored)
                    co_await m_env->upsertRow(QStringLiteral("fotos_operacao"), payload,
                                              QStringLiteral("storage_path"));
            }
            // Neither on the device nor in the storage: the photo cannot be sent, and the row is
            // kept with this error.
            if (!stored)
                throw OfflineException(QStringLiteral("Arquivo offline nao encontrado para sincronizacao."));
            co_return QString();
        }
        QFile in(file);
        if (!in.open(QIODevice::ReadOnly))
            throw OfflineException(QStringLiteral("Arquivo offline ilegivel: ") + in.errorString());
        QByteArray bytes;
        {
            const QByteArray stored = in.readAll();
            Timer t(m_timings.crypto);
            bytes = m_cipher.decryptBinaryNow(stored);
        }
        in.close();
        {
            Timer t(m_timings.backend);
            // The object goes up before its table row, so the table does not name a photo that is
            // not stored. Overwriting and the upsert on storage_path let a retry repeat both steps
            // without a conflict.
            co_await m_env->uploadObject(bucket, path, bytes, payload.value(QStringLiteral("mime_type")).toString(),
                                         true);
            co_await m_env->upsertRow(QStringLiteral("fotos_operacao"), payload, QStringLiteral("storage_path"));
        }
        co_return file; // removed by the caller once the row is gone
    }
    // Every other queued save belongs to a module, which registered how it becomes one RPC call.
    const OfflineHandler* handler = ModuleRegistry::offlineHandler(recurso, operacao);
    if (!handler)
        throw OfflineException(QStringLiteral("Operacao offline desconhecida: ") + recurso + QLatin1Char('/') +
                               operacao);
    // The handler only translates the payload into an RPC name and its parameters; the call itself
    // is made here, so its failure is recorded like any other.
    const OfflineCall call = (*handler)(payload);
    Timer t(m_timings.backend);
    co_await m_env->callRpc(call.rpc, call.params);
    co_return QString();
}
