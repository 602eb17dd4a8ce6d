#pragma once

#include "contador_cargas.h"
#include "offline_cipher.h"
#include "offline_environment.h"
#include "offline_state.h"

#include <QCoro/QCoroTask>
#include <QFuture>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QThreadPool>
#include <QVariantList>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class Connectivity;
class QTimer;

// The device's encrypted copy of screen data and its queue of saves waiting for the backend
// ("agenda_offline.db" in the support folder). One instance per process.
class OfflineService final : public QObject
{
    Q_OBJECT
public:
    static constexpr const char* kDatabaseFile = "agenda_offline.db";
    static constexpr const char* kUploadsFolder = "offline_uploads";
    static constexpr qint64 kCacheLifetimeMs = 45LL * 24 * 3600 * 1000;

    static OfflineService& instance();
    // Tests: a separate store over the given environment and connectivity (one per simulated process start).
    static std::unique_ptr<OfflineService> createForTests(std::unique_ptr<OfflineEnvironment> env,
                                                          Connectivity* connectivity);
    // Replaces the environment the process-wide instance uses; call before the first use of instance().
    static void setApplicationEnvironment(std::unique_ptr<OfflineEnvironment> env);

    ~OfflineService() override;

    QCoro::Task<void> initialize();
    bool supportsOffline() const;
    // After initialize() failed with OfflineKeyException: the operations still queued on the device (of any
    // user), read without the key, for the warning before a reset.
    int queuedOperationsOnDevice() const;
    // Gives up what the device holds (database, queued photos) and stores a new key; initialize() may then
    // run again. Only after the user has been warned: queued saves are lost.
    QCoro::Task<void> resetLocalStore();
    // Problems met at start-up that did not stop it (for instance a queued file that could not be read).
    QStringList startupWarnings() const { return m_startupWarnings; }

    // State
    const OfflineState& state() const { return m_state; }
    bool isOffline() const { return m_state.offline; }
    void markServerAvailable();
    void markServerUnavailable(const QString& errorText);
    // Whether a failed save goes to the device queue: the store is offline, or the backend could not be reached.
    bool shouldQueue(const std::exception& error) const;

    QCoro::Task<QString> resolveEmpresaId(std::function<QCoro::Task<QString>()> lookup);
    // The signed-in user's company, as the backend says or as this device last knew it.
    QCoro::Task<QString> empresaDoUsuarioLogado();

    // Cache. A copy is serialised, encrypted and written on a thread of its own, one at a time in the order
    // asked (the newest kept); the task ends when it is written and throws when it was not.
    QCoro::Task<void> saveCache(QString name, QJsonObject data, QString empresaId);
    QCoro::Task<std::optional<QJsonObject>> loadCache(QString name, QString empresaId);

    // A screen's load with the device copy behind it.
    struct CargaLida
    {
        enum class Origem { Servidor, Aparelho, Nenhuma };
        Origem origem = Origem::Nenhuma;
        QJsonObject dados; // the backend's answer as the copy keeps it, or the copy
        QString empresaId; // whose data it is; empty with Nenhuma when no company is known
        QString erro;      // why the backend's answer is not shown; with Servidor, why the copy was not written
    };
    struct PedidoCarga
    {
        QString copia;      // the device copy's name
        QString semEmpresa; // the failure when the user has no company
        // The signed-in user's company, online; asked again through resolveEmpresaId for the copy.
        std::function<QCoro::Task<QString>()> empresa;
        // The company's data from the backend, as the copy keeps it; none when the screen gave up (it has gone).
        std::function<QCoro::Task<std::optional<QJsonObject>>(QString empresaId)> ler;
        QString empresaAnterior; // the company of the screen's earlier load, for the copy
        bool guardar = true;     // false: a partial answer, not written as the copy
        // Given, the answer is handed to it before the copy is written (the screen paints first), and a copy
        // that cannot be written comes back in CargaLida::erro instead of falling back.
        std::function<void(const CargaLida&)> mostrarAntes;
    };
    // Reads online and writes the answer as the device copy; on any failure (company, reads, the write) the
    // copy of the company (this load's, else the earlier one, else the one resolveEmpresaId gives) stands in
    // and, when there is one, the backend is marked unavailable. None when `carga` stopped being the newest
    // load or the screen gave up: nothing is shown, and a stale answer is never written.
    QCoro::Task<std::optional<CargaLida>> carregarComCopia(PedidoCarga pedido, ContadorCargas::Carga carga);

    // Queue
    QCoro::Task<qint64> enqueue(QJsonObject payload, QString empresaId, QString operacao, QString operacaoId,
                                QString recurso);
    QCoro::Task<qint64> enqueueBinary(QByteArray bytes, QJsonObject payload, QString empresaId, QString operacaoId);
    QCoro::Task<QJsonArray> pendingOperations(QString recurso);
    // Gives the number of rows changed: 0 when the row is being sent or no longer waits, so the caller can
    // queue the edit again instead of reporting a save that did not happen.
    QCoro::Task<int> updatePendingOperation(QJsonObject payload, qint64 queueId);
    // The same, but a row a synchronisation is sending is waited for and tried again: 0 then means it was sent,
    // and the edit goes in the queue anew.
    QCoro::Task<int> updatePendingOperationAfterSend(QJsonObject payload, qint64 queueId);
    QCoro::Task<int> deletePendingOperation(qint64 queueId);
    static QString createLocalUuid();
    // The current instant in microseconds for file and object names, strictly increasing in the process.
    static qint64 uniqueMicros();
    QCoro::Task<void> clearCurrentUserCache();
    // Rows of the signed-in user still in the queue in any status (what signing out would delete).
    int unsentCountForCurrentUser();
    // Before signing out: tries to send what waits; when rows remain, asks confirmDiscard with their count
    // and clears the user's data only if it agrees. False means the sign-out should not go on.
    QCoro::Task<bool> prepareSignOut(std::function<QCoro::Task<bool>(int)> confirmDiscard);

    // Synchronisation
    QCoro::Task<void> synchronizePending();
    bool isSynchronizing() const { return m_synchronizing; }

    // Reachability: while offline with a network present, the backend is asked now and then (a light request,
    // the pause doubling from the first to the last interval); an answer clears the offline flag and starts a
    // synchronisation, as a regained connection does. checkReachability asks at once (a save about to be
    // made, the window activated) and gives whether the state is online afterwards.
    QCoro::Task<bool> checkReachability();
    void setReachabilityIntervals(int firstMs, int lastMs);
    int nextReachabilityDelayMs() const { return m_probeDelayMs; }

    // Tests and the benchmark: time spent per kind of work since the last reset, in nanoseconds.
    struct Timings
    {
        qint64 crypto = 0;
        qint64 json = 0; // encoding and decoding payloads
        qint64 database = 0;
        qint64 backend = 0;
        qint64 checkpoint = 0; // copying the log back into the database, in the background after a run
    };
    Timings timings() const;
    void resetTimings();
    // Waits for the background work a synchronisation leaves (the log copy) to finish.
    void waitForHousekeeping() { m_housekeeping.waitForDone(); }

signals:
    void stateChanged(const OfflineState& state);
    // After a synchronisation that sent rows: screens showing saved data read it again.
    void synchronized(int sent);
    void reachabilityChecked(bool reachable);

private:
    OfflineService(std::unique_ptr<OfflineEnvironment> env, Connectivity* connectivity);

    void setState(const OfflineState& s);
    QString userId() const;
    QString uploadsDir() const;
    QString connectionName() const { return m_connectionName; }
    void openDatabase();
    // Waits for the copy being written, so what follows reads or removes the newest one.
    QCoro::Task<void> cacheWritten();
    void encryptLegacyData();
    void pruneOldCache();
    void refreshPendingCount();
    void releaseClaimedAhead(qint64 id);
    int editWaitingRow(const QString& sqlUpToCondition, const QVariantList& binds, qint64 queueId);
    void checkpointInBackground();
    void updateConnectivity(const QStringList& kinds);
    void startSynchronization();
    bool networkPresent() const;
    void scheduleReachability();
    // Sends one operation; gives the local file to remove once its row is deleted (empty when none).
    QCoro::Task<QString> processPending(QJsonObject payload, QString operacao, QString recurso);
    QCoro::Task<void> synchronizeRows();

    std::unique_ptr<OfflineEnvironment> m_env;
    QPointer<Connectivity> m_connectivity;
    OfflineCipher m_cipher;
    OfflineState m_state;
    QString m_connectionName;
    QString m_databasePath;
    bool m_databaseOpen = false;
    bool m_started = false;
    bool m_synchronizing = false;
    int m_sentInRun = 0;
    QTimer* m_probeTimer = nullptr;
    bool m_probing = false;
    int m_probeFirstMs = 2000;
    int m_probeLastMs = 30000;
    int m_probeDelayMs = 2000;
    // Rows the running synchronisation has claimed ahead of their turn (id -> status before the claim), and
    // those a page edited or deleted since: these were let go and are read again at their turn.
    QHash<qint64, QString> m_claimedAhead;
    QSet<qint64> m_releasedAhead;
    QStringList m_startupWarnings;
    Timings m_timings;
    std::atomic<qint64> m_checkpointNs{0};
    QThreadPool m_cacheWriter; // one thread: copies are written in the order asked
    QFuture<QString> m_lastCacheWrite;
    QThreadPool m_housekeeping; // last member: its destruction waits for the background work
};
