/*
 * Checks the offline queue end to end against a simulated device. Tests put operations in the
 * fila_sincronizacao table while the service is offline, then start a run with
 * synchronizePending(), a network report or a restart. What would reach the backend is recorded in
 * order in FakeDevice::calls; outcomes are read from that list, from the table by SQL and from the
 * service's state(). Hooks on the device (failWhen, duringCall, suspendCalls, reachable) make a
 * call fail, run code in the middle of it, hang it or answer a probe, so they must be set before
 * the run they are meant to affect.
 */
#include "offline_test_util.h"

#include "core/module_registry.h"

#include <QCoro/QCoroSignal>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QSignalSpy>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// Company id given to the queued operations; the photo storage paths built by these tests also
// begin with it.
const QString kEmpresa = QStringLiteral("22222222-0000-4000-8000-000000000002");

// Uses the one text op as operation id, document id and the id argument of the service, so a test
// can recognise its row both in the table and among the recorded calls. Returns the row id, which
// updatePendingOperation() and deletePendingOperation() need.
qint64 enqueue(OfflineService& s, const QString& op, const QString& recurso = QStringLiteral("ORDEM_SERVICO"),
               const QString& operacao = QStringLiteral("SALVAR"))
{
    const QJsonObject payload{{QStringLiteral("operacao_id"), op},
                              {QStringLiteral("documento"), QJsonObject{{QStringLiteral("id"), op}}}};
    return vt::wait(s.enqueue(payload, kEmpresa, operacao, op, recurso));
}

// Queues the operations one minute apart, in the order given.
void enqueueInTurn(OfflineService& s, FixedClock& clock, std::initializer_list<const char*> ops)
{
    for (const char* op : ops) {
        enqueue(s, QString::fromLatin1(op));
        // The clock moves after each insert, so it ends one minute past the last row: three
        // operations get +0, +60 and +120 seconds and leave the clock at +180.
        clock.now = clock.now.addSecs(60);
    }
}

// The backend refuses the operation with this id.
std::function<void(const FakeDevice::Call&)> refuseOperation(const QString& op, const QString& message)
{
    // Captures by value because the function is stored in failWhen and outlives the arguments. A
    // call with another id, or with no p_operacao_id at all, goes through.
    return [op, message](const FakeDevice::Call& c) {
        if (c.params.value(QStringLiteral("p_operacao_id")).toString() == op)
            throw OfflineException(message);
    };
}

// Lists the calls in the order made, refused ones included, so an operation that failed and was
// retried appears twice. A call without p_operacao_id, such as a photo upload, would add an empty
// string.
QStringList sentOperationIds(const FakeDevice& d)
{
    QStringList out;
    for (const auto& c : d.calls)
        out << c.params.value(QStringLiteral("p_operacao_id")).toString();
    return out;
}

// A device that starts online with an offline queue built while the network was down.
struct OfflineDevice : Device
{
    std::unique_ptr<OfflineService> s;
    OfflineDevice()
    {
        // The report must come before start(): the service then begins without a network and rows
        // queued by the test stay in the table until the test lets them go.
        connectivity.simulate({QStringLiteral("none")});
        s = start();
    }
    // The report itself starts a run, and callers read the recorded calls straight after it.
    // markServerAvailable() differs: it only ends the offline state, and the test starts the run
    // itself, which leaves room to set hooks in between.
    void goOnline() { connectivity.simulate({QStringLiteral("wifi")}); }
};

} // namespace

// Rows go by creation time, not by insertion: 10:02 is queued first but sent last. The two rows at
// 10:00 tie and go in the order they were queued.
TEST(OfflineSync, SendsOldestFirstThenById)
{
    FixedClock clock;
    OfflineDevice d;
    clock.now = QDateTime(QDate(2026, 3, 10), QTime(10, 2), Qt::UTC);
    enqueue(*d.s, QStringLiteral("as-10h02"));
    clock.now = QDateTime(QDate(2026, 3, 10), QTime(10, 0), Qt::UTC);
    enqueue(*d.s, QStringLiteral("as-10h00-a"));
    enqueue(*d.s, QStringLiteral("as-10h00-b"));
    clock.now = QDateTime(QDate(2026, 3, 10), QTime(10, 1), Qt::UTC);
    enqueue(*d.s, QStringLiteral("as-10h01"));
    d.s->markServerAvailable();
    vt::wait(d.s->synchronizePending());
    EXPECT_EQ(sentOperationIds(*d.state), (QStringList{QStringLiteral("as-10h00-a"), QStringLiteral("as-10h00-b"),
                                                       QStringLiteral("as-10h01"), QStringLiteral("as-10h02")}));
    // A row that was sent is deleted, so an empty table means that all four were accepted.
    EXPECT_EQ(d.scalar(QStringLiteral("SELECT COUNT(*) FROM fila_sincronizacao")).toInt(), 0);
}

// Three rows, the middle one refused: the run must go on to the third, keep only the refused row,
// and send that row again in later runs although its status is ERRO.
TEST(OfflineSync, FailingRowIsKeptWithItsErrorAndTheRunGoesOn)
{
    FixedClock clock;
    OfflineDevice d;
    enqueueInTurn(*d.s, clock, {"primeiro", "segundo", "terceiro"});
    d.state->failWhen = refuseOperation(QStringLiteral("segundo"), QStringLiteral("estoque insuficiente"));
    d.s->markServerAvailable();
    // Read after markServerAvailable(), so a difference seen later can only come from the run.
    const QDateTime syncBefore = d.s->state().lastSync;
    vt::wait(d.s->synchronizePending());

    // The concatenation covers the whole table, so this single entry also proves that the first
    // and third rows are gone.
    EXPECT_EQ(
        d.scalar(QStringLiteral(
                     "SELECT group_concat(operacao_id || '/' || status || '/' || tentativas) FROM fila_sincronizacao"))
            .toString(),
        QStringLiteral("segundo/ERRO/1"));
    // The stored error carries the ENC_V1: prefix, while state() and pendingOperations() give back
    // the readable message. Code that reads the column directly does not get the text.
    EXPECT_TRUE(d.scalar(QStringLiteral("SELECT ultimo_erro FROM fila_sincronizacao"))
                    .toString()
                    .startsWith(QStringLiteral("ENC_V1:")));
    EXPECT_EQ(d.s->state().pendingCount, 1);
    EXPECT_EQ(d.s->state().lastError, QStringLiteral("estoque insuficiente"));
    // One refused row is enough to keep lastSync where it was, even though two others were sent in
    // the same run.
    EXPECT_EQ(d.s->state().lastSync, syncBefore);
    const auto ops = vt::wait(d.s->pendingOperations(QStringLiteral("ORDEM_SERVICO")));
    EXPECT_EQ(ops[0].toObject().value(QStringLiteral("ultimo_erro")).toString(),
              QStringLiteral("estoque insuficiente"));

    // Fails again: attempts go up.
    vt::wait(d.s->synchronizePending());
    EXPECT_EQ(d.scalar(QStringLiteral("SELECT tentativas FROM fila_sincronizacao")).toInt(), 2);

    // The backend accepts it now.
    d.state->failWhen = nullptr;
    // Moving the clock an hour makes the new lastSync distinguishable from earlier times: it can
    // equal clock.now only if this run set it.
    clock.now = clock.now.addSecs(3600);
    vt::wait(d.s->synchronizePending());
    EXPECT_EQ(d.s->state().pendingCount, 0);
    EXPECT_EQ(d.s->state().lastSync, clock.now);
    EXPECT_TRUE(d.s->state().lastError.isEmpty());
}

// A run that finds no rows still counts as a successful exchange: after an outage has come and
// gone, lastSync is the clock's time and no error text is left.
TEST(OfflineSync, EmptyQueueMarksASuccessfulExchange)
{
    FixedClock clock;
    Device d;
    auto s = d.start();
    s->setProperty("x", 1);
    s->markServerUnavailable(QStringLiteral("antigo"));
    s->markServerAvailable();
    vt::wait(s->synchronizePending());
    EXPECT_EQ(s->state().lastSync, clock.now);
    EXPECT_TRUE(s->state().lastError.isEmpty());
}

// A row belongs to the user signed in when it was queued. Runs and pendingCount look at the
// current user's rows only, so the other row neither goes out under the wrong user nor shows in
// the count.
TEST(OfflineSync, AnotherUsersRowsWaitForThatUser)
{
    OfflineDevice d;
    const QString me = d.state->userId;
    d.state->userId = QStringLiteral("33333333-0000-4000-8000-000000000003");
    enqueue(*d.s, QStringLiteral("do-outro"));
    d.state->userId = me;
    enqueue(*d.s, QStringLiteral("meu"));
    // Two rows are in the table, but only "meu" belongs to the current user.
    EXPECT_EQ(d.s->state().pendingCount, 1);
    d.goOnline();
    EXPECT_EQ(sentOperationIds(*d.state), QStringList{QStringLiteral("meu")});
    EXPECT_EQ(d.s->state().pendingCount, 0);
    EXPECT_EQ(d.scalar(QStringLiteral("SELECT status FROM fila_sincronizacao WHERE operacao_id='do-outro'")).toString(),
              QStringLiteral("PENDENTE"));

    // No restart or network report is needed after the change of user: the next run picks the rows
    // of whoever is signed in at that moment. The call list keeps growing, so "meu" from the first
    // run is still at its head.
    d.state->userId = QStringLiteral("33333333-0000-4000-8000-000000000003");
    vt::wait(d.s->synchronizePending());
    EXPECT_EQ(sentOperationIds(*d.state), (QStringList{QStringLiteral("meu"), QStringLiteral("do-outro")}));
}

// Runs must not overlap, or a row could be sent twice. The second request is made from inside the
// first backend call, the moment when a run is certain to be in progress.
TEST(OfflineSync, SecondCallWhileRunningReturnsAtOnce)
{
    OfflineDevice d;
    enqueue(*d.s, QStringLiteral("a"));
    enqueue(*d.s, QStringLiteral("b"));
    d.s->markServerAvailable();
    int nested = 0;
    d.state->duringCall = [&] {
        // The counter limits the nested request to the first call. The inner synchronizePending()
        // has to return without waiting for the outer run: that run cannot go on until this hook
        // returns, so waiting here would never end.
        if (nested++ == 0) {
            EXPECT_TRUE(d.s->isSynchronizing());
            vt::wait(d.s->synchronizePending());
        }
    };
    vt::wait(d.s->synchronizePending());
    EXPECT_EQ(sentOperationIds(*d.state), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_FALSE(d.s->isSynchronizing());
}

// Even an explicit request does nothing while offline: no call is made, and the row keeps its
// status instead of being marked as failed.
TEST(OfflineSync, OfflineStateSendsNothing)
{
    OfflineDevice d;
    enqueue(*d.s, QStringLiteral("a"));
    vt::wait(d.s->synchronizePending());
    EXPECT_TRUE(d.state->calls.isEmpty());
    EXPECT_EQ(d.scalar(QStringLiteral("SELECT status FROM fila_sincronizacao")).toString(), QStringLiteral("PENDENTE"));
    EXPECT_EQ(d.s->state().pendingCount, 1);
}

// Feeds a series of network reports to one service. callsAfter is a running total, so the single
// queued row raises it from 0 to 1 at "wifi" and it stays 1 afterwards. An empty report counts as
// offline, and so does a list that holds "none" beside "mobile".
TEST(OfflineSync, ConnectivityTransitions)
{
    struct Step
    {
        QStringList report;
        bool offlineAfter;
        int callsAfter;
    };
    OfflineDevice d;
    enqueue(*d.s, QStringLiteral("a"));
    const QList<Step> steps{
        {{QStringLiteral("none")}, true, 0},
        {{}, true, 0},
        {{QStringLiteral("wifi")}, false, 1},     // back online: the queue goes
        {{QStringLiteral("ethernet")}, false, 1}, // still online: nothing new starts
        {{QStringLiteral("mobile"), QStringLiteral("none")}, true, 1},
    };
    for (const Step& st : steps) {
        d.connectivity.simulate(st.report);
        // The joined report is printed on failure to tell which step broke; for the empty report
        // that label is blank.
        EXPECT_EQ(d.s->isOffline(), st.offlineAfter) << st.report.join(',').toStdString();
        EXPECT_EQ(d.state->calls.size(), st.callsAfter) << st.report.join(',').toStdString();
    }
    // A report of a network clears a flag set by a failed backend call.
    d.connectivity.simulate({QStringLiteral("wifi")});
    // The last report was a network, so here the offline state comes from this flag alone.
    d.s->markServerUnavailable(QStringLiteral("timed out"));
    d.connectivity.simulate({QStringLiteral("wifi")});
    EXPECT_FALSE(d.s->isOffline());
}

// Each resource is sent to its own backend function with a fixed set of parameters. The set must
// match exactly: a payload key the resource does not use is dropped, and a parameter the payload
// lacks is still sent, as null.
TEST(OfflineSync, RpcParametersFollowTheResource)
{
    struct Case
    {
        QString recurso;
        QString rpc;
        QStringList params;
    };
    const QList<Case> cases{
        {QStringLiteral("ORCAMENTO"),
         QStringLiteral("sincronizar_orcamento_offline"),
         {QStringLiteral("p_base_updated_at"), QStringLiteral("p_itens"), QStringLiteral("p_operacao_id"),
          QStringLiteral("p_orcamento")}},
        {QStringLiteral("ORDEM_SERVICO"),
         QStringLiteral("sincronizar_os_offline"),
         {QStringLiteral("p_base_updated_at"), QStringLiteral("p_financeiro"), QStringLiteral("p_operacao_id"),
          QStringLiteral("p_ordem"), QStringLiteral("p_produtos"), QStringLiteral("p_servicos")}},
        {QStringLiteral("VENDA_RAPIDA"),
         QStringLiteral("sincronizar_venda_rapida_configuravel_offline"),
         {QStringLiteral("p_cliente_id"), QStringLiteral("p_empresa_id"), QStringLiteral("p_forma_pagamento_id"),
          QStringLiteral("p_itens"), QStringLiteral("p_observacao"), QStringLiteral("p_operacao_id"),
          QStringLiteral("p_vendedor_id"), QStringLiteral("p_venda_id")}},
    };
    for (const Case& c : cases) {
        // A new device per case keeps the queue and the call list separate, so the one recorded
        // call belongs to this resource.
        OfflineDevice d;
        // One payload serves all three resources. It leaves out most of the optional values to
        // show the nulls, and holds chave_extra to show that unknown keys are not passed on.
        const QJsonObject payload{{QStringLiteral("operacao_id"), QStringLiteral("op")},
                                  {QStringLiteral("documento"), QJsonObject{{QStringLiteral("id"), 7}}},
                                  {QStringLiteral("documento_id"), QStringLiteral("venda-local")},
                                  {QStringLiteral("itens"), QJsonArray{1, 2}},
                                  {QStringLiteral("chave_extra"), QStringLiteral("nao enviada")}};
        vt::wait(d.s->enqueue(payload, kEmpresa, QStringLiteral("SALVAR"), QStringLiteral("op"), c.recurso));
        d.goOnline();
        ASSERT_EQ(d.state->calls.size(), 1) << c.recurso.toStdString();
        const auto& call = d.state->calls.first();
        EXPECT_EQ(call.name, c.rpc);
        QStringList keys = call.params.keys();
        keys.sort();
        // Both lists are sorted because the table above is not in strict order: p_vendedor_id is
        // written before p_venda_id but sorts after it.
        QStringList expected = c.params;
        expected.sort();
        EXPECT_EQ(keys, expected) << c.recurso.toStdString();
        EXPECT_EQ(call.params.value(QStringLiteral("p_operacao_id")).toString(), QStringLiteral("op"));
        // The quick sale has no p_base_updated_at; instead its p_venda_id is filled from the
        // payload's documento_id.
        if (c.recurso != QLatin1String("VENDA_RAPIDA")) {
            EXPECT_TRUE(call.params.value(QStringLiteral("p_base_updated_at")).isNull()) << "missing keys go as null";
        } else {
            EXPECT_EQ(call.params.value(QStringLiteral("p_venda_id")).toString(), QStringLiteral("venda-local"));
            EXPECT_TRUE(call.params.value(QStringLiteral("p_cliente_id")).isNull());
        }
    }
}

// A module's queued save goes to the handler the module registered; once it is gone, the pair is unknown.
TEST(OfflineSync, QueuedOperationGoesToTheHandlerItsModuleRegistered)
{
    // The registry is reached through static functions and not through the device, so the handler
    // would outlast this test if it were not removed below. The handler turns the stored payload
    // into the backend call's name and parameters.
    ModuleRegistry::registerOfflineHandler(
        QStringLiteral("MODULO_TESTE"), QStringLiteral("AJUSTAR"), [](const QJsonObject& p) {
            return OfflineCall{QStringLiteral("ajustar_teste_offline"),
                               {{QStringLiteral("p_operacao_id"), ModuleRegistry::payloadParam(p, "operacao_id")},
                                {QStringLiteral("p_quantidade"), ModuleRegistry::payloadParam(p, "quantidade")}}};
        });
    OfflineDevice d;
    enqueue(*d.s, QStringLiteral("ajuste-1"), QStringLiteral("MODULO_TESTE"), QStringLiteral("AJUSTAR"));
    d.goOnline();
    ASSERT_EQ(d.state->calls.size(), 1);
    EXPECT_EQ(d.state->calls.first().name, QStringLiteral("ajustar_teste_offline"));
    EXPECT_EQ(d.state->calls.first().params.value(QStringLiteral("p_operacao_id")).toString(),
              QStringLiteral("ajuste-1"));
    // The helper's payload has no quantidade, and payloadParam() gives null for a missing key.
    EXPECT_TRUE(d.state->calls.first().params.value(QStringLiteral("p_quantidade")).isNull());
    EXPECT_TRUE(vt::wait(d.s->pendingOperations(QStringLiteral("MODULO_TESTE"))).isEmpty());

    ModuleRegistry::removeOfflineHandler(QStringLiteral("MODULO_TESTE"), QStringLiteral("AJUSTAR"));
    // The handler is looked up when the row is sent, not when it is queued: queuing still succeeds
    // for a pair nobody handles, and the run then marks the row ERRO.
    enqueue(*d.s, QStringLiteral("ajuste-2"), QStringLiteral("MODULO_TESTE"), QStringLiteral("AJUSTAR"));
    vt::wait(d.s->synchronizePending());
    const auto ops = vt::wait(d.s->pendingOperations(QStringLiteral("MODULO_TESTE")));
    ASSERT_EQ(ops.size(), 1);
    EXPECT_EQ(ops[0].toObject().value(QStringLiteral("status")).toString(), QStringLiteral("ERRO"));
    EXPECT_EQ(ops[0].toObject().value(QStringLiteral("ultimo_erro")).toString(),
              QStringLiteral("Operacao offline desconhecida: MODULO_TESTE/AJUSTAR"));
    // Still the one call from the first half: an unknown pair fails before anything is sent.
    EXPECT_EQ(d.state->calls.size(), 1);
}

// Two rows that cannot be sent, for different reasons, stay in the queue with a readable error.
// The first shows that resource and operation are looked up as a pair: ORCAMENTO is known with
// SALVAR but not with EXCLUIR.
TEST(OfflineSync, UnknownOperationAndMissingPhotoStayAsErrors)
{
    OfflineDevice d;
    enqueue(*d.s, QStringLiteral("orc"), QStringLiteral("ORCAMENTO"), QStringLiteral("EXCLUIR"));
    vt::wait(d.s->enqueueBinary("foto", QJsonObject{{QStringLiteral("storage_path"), QStringLiteral("e/f.jpg")}},
                                kEmpresa, QStringLiteral("e/f.jpg")));
    // enqueueBinary() keeps the bytes in a local file and the row holds its path. The test takes
    // that path from the listing in order to delete the file before the network returns.
    const QString file = vt::wait(d.s->pendingOperations(QStringLiteral("FOTO_OPERACAO")))[0]
                             .toObject()
                             .value(QStringLiteral("data"))
                             .toObject()
                             .value(QStringLiteral("local_file_path"))
                             .toString();
    QFile::remove(file);
    d.goOnline();
    const auto orc = vt::wait(d.s->pendingOperations(QStringLiteral("ORCAMENTO")));
    ASSERT_EQ(orc.size(), 1);
    EXPECT_EQ(orc[0].toObject().value(QStringLiteral("status")).toString(), QStringLiteral("ERRO"));
    EXPECT_EQ(orc[0].toObject().value(QStringLiteral("ultimo_erro")).toString(),
              QStringLiteral("Operacao offline desconhecida: ORCAMENTO/EXCLUIR"));
    const auto foto = vt::wait(d.s->pendingOperations(QStringLiteral("FOTO_OPERACAO")));
    ASSERT_EQ(foto.size(), 1);
    EXPECT_EQ(foto[0].toObject().value(QStringLiteral("ultimo_erro")).toString(),
              QStringLiteral("Arquivo offline nao encontrado para sincronizacao."));
    // With the file gone, the service asks the storage whether the object is already there.
    // Nothing was ever uploaded here, so the photo fails; the unknown operation adds no call of
    // its own.
    ASSERT_EQ(d.state->calls.size(), 1) << "only asked whether an earlier run had stored it";
    EXPECT_EQ(d.state->calls[0].name, QStringLiteral("exists:fotos-operacao"));
}

// Follows a photo from the local file to the backend. The object is uploaded first and its table
// row written second, so the row is not written for an object that has yet to be stored.
TEST(OfflineSync, PhotoQueuedOfflineIsUploadedAfterReconnection)
{
    OfflineDevice d;
    // The pattern i * 7 is cut to one byte and runs through all 256 values, zero included (i = 37
    // gives 259, kept as 3). Bytes handled as text or cut at a zero would therefore not compare
    // equal.
    QByteArray photo(5000, '\0');
    for (int i = 0; i < photo.size(); ++i)
        photo[i] = char(i * 7);
    const QJsonObject row{{QStringLiteral("empresa_id"), kEmpresa},
                          {QStringLiteral("entidade_tipo"), QStringLiteral("ORDEM_SERVICO")},
                          {QStringLiteral("entidade_id"), QStringLiteral("os-1")},
                          {QStringLiteral("storage_path"), kEmpresa + QStringLiteral("/ordem_servico/os-1/1_abc.jpg")},
                          {QStringLiteral("nome_arquivo"), QStringLiteral("Foto.JPG")},
                          {QStringLiteral("tamanho_bytes"), photo.size()},
                          {QStringLiteral("mime_type"), QStringLiteral("image/jpeg")}};
    vt::wait(d.s->enqueueBinary(photo, row, kEmpresa, row.value(QStringLiteral("storage_path")).toString()));
    d.goOnline();
    ASSERT_EQ(d.state->calls.size(), 2);
    EXPECT_EQ(d.state->calls[0].name, QStringLiteral("upload:fotos-operacao"));
    // Overwriting must be allowed because the same photo can be sent again after an interrupted
    // run; the upsert by storage_path makes the row write repeatable in the same way.
    EXPECT_TRUE(d.state->calls[0].params.value(QStringLiteral("overwrite")).toBool());
    EXPECT_EQ(d.state->calls[0].params.value(QStringLiteral("contentType")).toString(), QStringLiteral("image/jpeg"));
    EXPECT_EQ(d.state->objects.value(QStringLiteral("fotos-operacao/") +
                                     row.value(QStringLiteral("storage_path")).toString()),
              photo);
    EXPECT_EQ(d.state->calls[1].name, QStringLiteral("upsert:fotos_operacao:storage_path"));
    EXPECT_EQ(d.state->calls[1].params, row) << "the seven row fields, without the local path";
    // The local copy is removed along with the queue row, otherwise sent photos would pile up on
    // the device.
    EXPECT_TRUE(
        QDir(QDir(d.state->dir.path()).filePath(QStringLiteral("offline_uploads"))).entryList(QDir::Files).isEmpty());
    EXPECT_EQ(d.s->state().pendingCount, 0);
}

// The service cannot know whether a save whose answer never came was applied, so it sends it
// again. This works because the operation id is fixed when the row is queued: the backend sees the
// same id twice and applies it once.
TEST(OfflineSync, CrashBetweenTheCallAndTheDeleteSendsTheSameOperationAgain)
{
    Device d;
    d.connectivity.simulate({QStringLiteral("none")});
    auto first = d.start();
    const QString op = OfflineService::createLocalUuid();
    enqueue(*first, op);

    // The backend applies the save, then the process dies before the row is deleted: the call never returns.
    auto* never = new QTimer; // never started, never deleted: the suspended send must not resume
    d.state->suspendCalls = never;
    first->markServerAvailable();
    // The task is kept but not waited for, since it never finishes. It has already run up to the
    // hanging call when synchronizePending() returns, which is why the next checks can follow at
    // once.
    auto running = first->synchronizePending();
    ASSERT_EQ(d.state->appliedCount, 1);
    // The status is written before the call goes out, so the row of an interrupted run is left as
    // ENVIANDO and a new start has to make it eligible again.
    EXPECT_EQ(d.scalar(QStringLiteral("SELECT status FROM fila_sincronizacao")).toString(), QStringLiteral("ENVIANDO"));
    (void)first.release(); // the process ends: nothing more of it runs
    // Calls made by the second service have to return normally.
    d.state->suspendCalls = nullptr;

    d.connectivity.simulate({QStringLiteral("wifi")});
    auto second = d.start(); // the row is waiting again and goes at start-up
    // Two calls with one id, yet appliedCount below stays at 1.
    EXPECT_EQ(sentOperationIds(*d.state), (QStringList{op, op}));
    EXPECT_EQ(d.state->appliedCount, 1);
    EXPECT_EQ(d.scalar(QStringLiteral("SELECT COUNT(*) FROM fila_sincronizacao")).toInt(), 0);
    EXPECT_EQ(second->state().pendingCount, 0);
}

namespace {

// The row's seven fields for a photo called name. tamanho_bytes is 4 because the callers queue the
// four bytes "foto".
QJsonObject photoRow(const QString& name)
{
    return QJsonObject{{QStringLiteral("empresa_id"), kEmpresa},
                       {QStringLiteral("entidade_tipo"), QStringLiteral("ORDEM_SERVICO")},
                       {QStringLiteral("entidade_id"), QStringLiteral("os-1")},
                       {QStringLiteral("storage_path"), kEmpresa + QStringLiteral("/ordem_servico/os-1/") + name},
                       {QStringLiteral("nome_arquivo"), name},
                       {QStringLiteral("tamanho_bytes"), 4},
                       {QStringLiteral("mime_type"), QStringLiteral("image/jpeg")}};
}

// Counts calls by exact name, for tests where other kinds of call may be recorded as well.
int callsNamed(const FakeDevice& d, const QString& name)
{
    int n = 0;
    for (const auto& c : d.calls)
        n += c.name == name ? 1 : 0;
    return n;
}

// Names, without their folder, of the photo files still waiting on the device. The list is also
// empty when the folder does not exist.
QStringList uploadsLeft(const Device& d)
{
    return QDir(QDir(d.state->dir.path()).filePath(QStringLiteral("offline_uploads"))).entryList(QDir::Files);
}

} // namespace

// The photo is stored and its row written, then the process dies before the queue row is deleted: at the next
// start the same object is written over and the row deleted; nothing is left failing.
TEST(OfflineSync, CrashAfterAPhotoWasSentLeavesNothingFailingAtRestart)
{
    Device d;
    d.connectivity.simulate({QStringLiteral("none")});
    auto first = d.start();
    const QJsonObject row = photoRow(QStringLiteral("1_abc.jpg"));
    const QString path = row.value(QStringLiteral("storage_path")).toString();
    vt::wait(first->enqueueBinary("foto", row, kEmpresa, path));

    auto* never = new QTimer; // never started, never deleted: the suspended send must not resume
    d.state->suspendCalls = never;
    first->markServerAvailable();
    auto running = first->synchronizePending();
    // The photo's row has been written, so the run is now hanging after the backend's work and
    // before its own clean-up.
    ASSERT_EQ(d.state->photoRows.size(), 1);
    (void)first.release(); // the process ends here
    d.state->suspendCalls = nullptr;

    d.connectivity.simulate({QStringLiteral("wifi")});
    auto second = d.start();
    // The object's key is its storage path, so sending it twice leaves one object and not two.
    EXPECT_EQ(d.state->objects.keys(), QStringList{QStringLiteral("fotos-operacao/") + path});
    EXPECT_EQ(d.state->objects.value(QStringLiteral("fotos-operacao/") + path), QByteArray("foto"));
    EXPECT_EQ(d.scalar(QStringLiteral("SELECT COUNT(*) FROM fila_sincronizacao")).toInt(), 0);
    EXPECT_TRUE(uploadsLeft(d).isEmpty());
    EXPECT_EQ(second->state().pendingCount, 0);
    EXPECT_TRUE(second->state().lastError.isEmpty());
}

// A row an older version left "ENVIANDO" after removing the photo's file: the object is already stored, so the
// photo counts as sent (its row written again) instead of failing for good.
TEST(OfflineSync, PhotoWhoseObjectIsAlreadyStoredCountsAsSent)
{
    Device d;
    d.connectivity.simulate({QStringLiteral("none")});
    const QJsonObject row = photoRow(QStringLiteral("2_abc.jpg"));
    const QString path = row.value(QStringLiteral("storage_path")).toString();
    {
        // The scope ends the first service normally before the test changes the files and the
        // table behind it.
        auto first = d.start();
        vt::wait(first->enqueueBinary("foto", row, kEmpresa, path));
    }
    for (const QString& f : uploadsLeft(d))
        QFile::remove(QDir(QDir(d.state->dir.path()).filePath(QStringLiteral("offline_uploads"))).filePath(f));
    // Builds the leftover state by hand: local file gone, row still ENVIANDO, and below, the
    // object present in the storage under bucket name and path.
    ASSERT_TRUE(d.run(QStringLiteral("UPDATE fila_sincronizacao SET status = 'ENVIANDO'")));
    d.state->objects.insert(QStringLiteral("fotos-operacao/") + path, "foto");

    d.connectivity.simulate({QStringLiteral("wifi")});
    auto second = d.start();
    EXPECT_EQ(callsNamed(*d.state, QStringLiteral("upload:fotos-operacao")), 0) << "sent once, by the older run";
    // The upload is skipped but the table row is still written, since the earlier run may have
    // stopped between the two.
    ASSERT_EQ(d.state->photoRows.size(), 1);
    EXPECT_EQ(d.state->photoRows[0], row);
    EXPECT_EQ(d.scalar(QStringLiteral("SELECT COUNT(*) FROM fila_sincronizacao")).toInt(), 0);
    EXPECT_EQ(second->state().pendingCount, 0);
    EXPECT_TRUE(second->state().lastError.isEmpty());
}

// prepareSignOut() first tries to send the queue, then asks about the rows that remain, passing
// their number. A refusal returns false and keeps the rows; acceptance deletes them and returns
// true.
TEST(OfflineSignOut, UnsentRowsAreDeletedOnlyAfterConfirmation)
{
    OfflineDevice d;
    enqueue(*d.s, QStringLiteral("a"));
    enqueue(*d.s, QStringLiteral("b"));
    d.s->markServerAvailable();
    d.state->failWhen = [](const FakeDevice::Call&) { throw OfflineException(QStringLiteral("connection refused")); };
    int asked = -1;
    // The callback is a coroutine that reaches asked through the lambda object, so the lambda is
    // held in a variable that lives until the wait is over.
    auto refuse = [&](int n) -> QCoro::Task<bool> {
        asked = n;
        co_return false;
    };
    EXPECT_FALSE(vt::wait(d.s->prepareSignOut(refuse)));
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(d.state->calls.size(), 2) << "a synchronisation is tried first";
    EXPECT_EQ(d.scalar(QStringLiteral("SELECT COUNT(*) FROM fila_sincronizacao")).toInt(), 2);

    // Now "a" gets through and only "b" is refused, so the question is about one row and the
    // confirmation deletes just that one.
    d.state->failWhen = refuseOperation(QStringLiteral("b"), QStringLiteral("connection refused"));
    auto accept = [&](int n) -> QCoro::Task<bool> {
        asked = n;
        co_return true;
    };
    EXPECT_TRUE(vt::wait(d.s->prepareSignOut(accept)));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(d.scalar(QStringLiteral("SELECT COUNT(*) FROM fila_sincronizacao")).toInt(), 0);

    // Back to a value no count can have, so that a callback which is not called can be told apart
    // from one called with 0.
    asked = -1;
    EXPECT_TRUE(vt::wait(d.s->prepareSignOut(accept)));
    EXPECT_EQ(asked, -1) << "nothing waiting: no question";
}

// While "a" is in the middle of its call, the test tries to edit and delete it, edits "b" and
// deletes "c". Changing a row whose old content is already on its way would lose the change, so
// those attempts report 0 rows; the waiting rows report 1.
TEST(OfflineSync, EditingARowBeingSentChangesNothingAndSaysSo)
{
    OfflineDevice d;
    const qint64 sending = enqueue(*d.s, QStringLiteral("a"));
    const qint64 waiting = enqueue(*d.s, QStringLiteral("b"));
    const qint64 dropped = enqueue(*d.s, QStringLiteral("c"));
    d.s->markServerAvailable();
    int updatedSending = -1, deletedSending = -1, updatedWaiting = -1, deletedWaiting = -1, countDuringCall = -1;
    QStringList listedDuringCall;
    d.state->duringCall = [&] {
        // The hook fires again when "b" is sent; the edits must be made only during the call for
        // "a".
        if (updatedSending != -1)
            return;
        for (const auto& op : vt::wait(d.s->pendingOperations(QStringLiteral("ORDEM_SERVICO"))))
            listedDuringCall << op.toObject().value(QStringLiteral("operacao_id")).toString() + QLatin1Char('/') +
                                    op.toObject().value(QStringLiteral("status")).toString();
        const QJsonObject edit{{QStringLiteral("operacao_id"), QStringLiteral("a")}, {QStringLiteral("editado"), true}};
        updatedSending = vt::wait(d.s->updatePendingOperation(edit, sending));
        deletedSending = vt::wait(d.s->deletePendingOperation(sending));
        // Rows not reached yet can still be edited or deleted, even though the run has already read them; the
        // new payload is what goes, and a deleted row does not go.
        updatedWaiting =
            vt::wait(d.s->updatePendingOperation(QJsonObject{{QStringLiteral("operacao_id"), QStringLiteral("b")},
                                                             {QStringLiteral("documento"), QStringLiteral("novo")}},
                                                 waiting));
        // Taken before "c" is deleted: "b" and "c" count as waiting, "a" does not.
        countDuringCall = d.s->state().pendingCount;
        deletedWaiting = vt::wait(d.s->deletePendingOperation(dropped));
    };
    vt::wait(d.s->synchronizePending());
    EXPECT_EQ(countDuringCall, 2) << "the edited row and the one read ahead both still wait";
    EXPECT_EQ(listedDuringCall, (QStringList{QStringLiteral("c/PENDENTE"), QStringLiteral("b/PENDENTE")}))
        << "rows read ahead are listed as waiting, the one being sent is not";
    EXPECT_EQ(updatedSending, 0);
    EXPECT_EQ(deletedSending, 0);
    EXPECT_EQ(updatedWaiting, 1);
    EXPECT_EQ(deletedWaiting, 1);
    EXPECT_EQ(sentOperationIds(*d.state), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    // The second call carries the edited document, so the payload is read again just before
    // sending and not taken from the earlier read.
    EXPECT_EQ(d.state->calls[1].params.value(QStringLiteral("p_ordem")).toString(), QStringLiteral("novo"));
    EXPECT_EQ(d.scalar(QStringLiteral("SELECT COUNT(*) FROM fila_sincronizacao")).toInt(), 0);
    EXPECT_EQ(d.s->state().pendingCount, 0);
}

// Seventy-five rows one second apart, with a refusal at the 41st. The 34 rows after it must still
// go, in order and once each, and the refused row must not be picked up a second time within the
// same run.
TEST(OfflineSync, LongQueueKeepsItsOrderAcrossReadBatches)
{
    FixedClock clock;
    OfflineDevice d;
    QStringList queued;
    for (int i = 0; i < 75; ++i) {
        // Two digits with a leading zero: op-00 to op-74.
        queued << QStringLiteral("op-%1").arg(i, 2, 10, QLatin1Char('0'));
        enqueue(*d.s, queued.last());
        clock.now = clock.now.addSecs(1);
    }
    d.state->failWhen = refuseOperation(QStringLiteral("op-40"), QStringLiteral("recusado"));
    d.s->markServerAvailable();
    vt::wait(d.s->synchronizePending());
    EXPECT_EQ(sentOperationIds(*d.state), queued);
    EXPECT_EQ(d.scalar(QStringLiteral("SELECT group_concat(operacao_id || '/' || status || '/' || tentativas) "
                                      "FROM fila_sincronizacao"))
                  .toString(),
              QStringLiteral("op-40/ERRO/1"));
    EXPECT_EQ(d.s->state().pendingCount, 1);
}

// When a run breaks off with an exception, rows it had read but not finished must return to the
// status they had before, or they would look as if they were still being sent.
TEST(OfflineSync, ARunThatStopsGivesBackTheRowsItHadRead)
{
    FixedClock clock;
    OfflineDevice d;
    enqueueInTurn(*d.s, clock, {"a", "b", "c"});
    // "c" starts as an earlier failure with two attempts, to show that it gets back ERRO/2 and is
    // not reset to PENDENTE/0.
    ASSERT_TRUE(d.run(QStringLiteral("UPDATE fila_sincronizacao SET status = 'ERRO', tentativas = 2 "
                                     "WHERE operacao_id = 'c'")));
    // "a" fails at the backend and its failure cannot be written: the run stops there.
    d.state->failWhen = refuseOperation(QStringLiteral("a"), QStringLiteral("recusado"));
    // The trigger stops only updates that change ultimo_erro, so status changes, including those
    // that give the rows back, still work. IS NOT also counts a change from NULL, which a plain <>
    // would miss.
    ASSERT_TRUE(d.run(QStringLiteral("CREATE TRIGGER disco_cheio BEFORE UPDATE ON fila_sincronizacao "
                                     "WHEN NEW.ultimo_erro IS NOT OLD.ultimo_erro "
                                     "BEGIN SELECT RAISE(ABORT, 'disco cheio'); END")));
    d.s->markServerAvailable();
    EXPECT_NE(failureOf([&] { vt::wait(d.s->synchronizePending()); }), QString());
    // The running mark has to be cleared on failure too; otherwise later requests would return at
    // once and the queue would stand still.
    EXPECT_FALSE(d.s->isSynchronizing());
    // The inner query fixes the order by id, because group_concat does not promise one. "a" is
    // back at zero attempts, since its failure could not be recorded.
    EXPECT_EQ(d.scalar(QStringLiteral("SELECT group_concat(operacao_id || '/' || status || '/' || tentativas) "
                                      "FROM (SELECT * FROM fila_sincronizacao ORDER BY id)"))
                  .toString(),
              QStringLiteral("a/PENDENTE/0,b/PENDENTE/0,c/ERRO/2"));
    EXPECT_EQ(d.s->state().pendingCount, 3);

    ASSERT_TRUE(d.run(QStringLiteral("DROP TRIGGER disco_cheio")));
    d.state->failWhen = nullptr;
    vt::wait(d.s->synchronizePending());
    // "a" appears twice because the refused call of the first run was recorded as well.
    EXPECT_EQ(sentOperationIds(*d.state),
              (QStringList{QStringLiteral("a"), QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
    EXPECT_EQ(d.scalar(QStringLiteral("SELECT COUNT(*) FROM fila_sincronizacao")).toInt(), 0);
}

// A run may change database settings while it works, but saves made afterwards must find the usual
// ones, and the write-ahead log must be copied into the main file.
TEST(OfflineSync, ARunRestoresTheDatabaseSettingsAndCopiesTheLogBack)
{
    OfflineDevice d;
    const auto setting = [&](const char* name) { return d.scalar(QStringLiteral("PRAGMA ") + QLatin1String(name)); };
    // Compared with its own earlier value and not with a constant, because SQLite's default for
    // secure_delete depends on how the library was built.
    const QVariant secureDelete = setting("secure_delete");
    for (const char* op : {"a", "b", "c"})
        enqueue(*d.s, QString::fromLatin1(op));
    const qint64 before = QFileInfo(d.dbPath()).size();
    d.s->markServerAvailable();
    vt::wait(d.s->synchronizePending());
    // Part of the work goes on after synchronizePending() has finished, so settings and file size
    // are read only once it is done.
    d.s->waitForHousekeeping();
    EXPECT_EQ(setting("synchronous").toInt(), 2) << "full flush for saves again";
    EXPECT_EQ(setting("secure_delete"), secureDelete);
    EXPECT_EQ(setting("wal_autocheckpoint").toInt(), 1000);
    EXPECT_GT(QFileInfo(d.dbPath()).size(), before) << "the queue's pages were written back into the database";
    EXPECT_GT(d.s->timings().checkpoint, 0);
}

// The backend stopped and started again while the network stays up: no connectivity report comes, the probe finds
// it back within the back-off and the queue goes once; the pauses double while it stays away.
TEST(OfflineReachability, BackendBackWithTheNetworkUpGoesOnlineAndSendsTheQueueOnce)
{
    Device d;
    auto s = d.start();
    // First pause and upper limit in milliseconds. The pauses go 20, 40, 80 and then stay at 80,
    // which is why the next delay is 80 after three failed probes.
    s->setReachabilityIntervals(20, 80);
    s->markServerUnavailable(QStringLiteral("connection refused"));
    enqueue(*s, QStringLiteral("a"));
    enqueue(*s, QStringLiteral("b"));
    ASSERT_TRUE(vt::waitUntil([&] { return d.state->probes >= 3; }, "tres sondagens"));
    EXPECT_TRUE(s->isOffline());
    EXPECT_TRUE(d.state->calls.isEmpty());
    EXPECT_EQ(s->nextReachabilityDelayMs(), 80);

    // The spy has to be in place before the backend becomes reachable, or the signal could be
    // missed. Its argument is the number of rows sent.
    QSignalSpy sincronizou(s.get(), &OfflineService::synchronized);
    d.state->reachable = true;
    ASSERT_TRUE(vt::waitUntil([&] { return !s->isOffline() && s->state().pendingCount == 0; }, "voltar sozinho"));
    // Waited for separately, as the count can reach zero before the signal is emitted.
    ASSERT_TRUE(vt::waitUntil([&] { return sincronizou.count() == 1; }, "aviso de sincronizacao"));
    EXPECT_EQ(sincronizou.at(0).at(0).toInt(), 2);
    EXPECT_EQ(sentOperationIds(*d.state), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    // Online, nothing is asked any more.
    const int probes = d.state->probes;
    // 200 ms is more than twice the longest pause, so a probe timer that was still running would
    // show up in the count. Being online also puts the delay back to its first value.
    QTest::qWait(200);
    EXPECT_EQ(d.state->probes, probes);
    EXPECT_EQ(s->nextReachabilityDelayMs(), 20);
}

// A save about to be made asks at once, without waiting for the next pause; without a network nothing is asked.
TEST(OfflineReachability, AnAskAtOnceAnswersAndNoNetworkAsksNothing)
{
    Device d;
    auto s = d.start();
    // With pauses of a minute the timer does not fire during the test, so the answers come from
    // checkReachability() alone.
    s->setReachabilityIntervals(60000, 60000);
    s->markServerUnavailable(QStringLiteral("connection refused"));
    EXPECT_FALSE(vt::wait(s->checkReachability()));
    EXPECT_TRUE(s->isOffline());
    d.state->reachable = true;
    EXPECT_TRUE(vt::wait(s->checkReachability()));
    EXPECT_FALSE(s->isOffline());

    d.connectivity.simulate({QStringLiteral("none")});
    // Without a network the answer is false although the backend is still set as reachable; the
    // unchanged count shows that it was not asked.
    const int probes = d.state->probes;
    EXPECT_FALSE(vt::wait(s->checkReachability()));
    EXPECT_TRUE(s->isOffline());
    EXPECT_EQ(d.state->probes, probes);
}

// A company id the session already knew proves nothing about the backend: the flag stays until the backend answers.
TEST(OfflineReachability, CompanyIdFromTheSessionDoesNotTurnTheBannerOnline)
{
    Device d;
    auto s = d.start();
    // Long pauses again, so a change of the flag can only come from resolveEmpresaId() itself.
    s->setReachabilityIntervals(60000, 60000);
    s->markServerUnavailable(QStringLiteral("connection refused"));
    const QString id = vt::wait(s->resolveEmpresaId([]() -> QCoro::Task<QString> { co_return kEmpresa; }));
    EXPECT_EQ(id, kEmpresa);
    EXPECT_TRUE(s->isOffline());
    d.state->reachable = true;
    // The same id is returned as before; the difference is that the backend now answers, and that
    // is what ends the offline state.
    vt::wait(s->resolveEmpresaId([]() -> QCoro::Task<QString> { co_return kEmpresa; }));
    EXPECT_FALSE(s->isOffline());
}
