// The offline store and the photo card against the test backend, with the real client.
#include "fake_offline_environment.h"
#include "qt_test_support.h"

#include "backend/supabase_client.h"
#include "company_factory.h"
#include "core/offline_service.h"
#include "document_offline_handlers.h"
#include "platform/app_paths.h"
#include "platform/connectivity.h"
#include "platform/secure_store.h"
#include "platform_ui/dialogs.h"
#include "platform_ui/file_dialogs.h"
#include "platform_ui/message_bar.h"
#include "platform_ui/themed_dialog.h"
#include "test_env.h"
#include "widgets/fotos_operacao_widget.h"

#include <QBuffer>
#include <QCoro/QCoroSignal>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QUuid>

#include <gtest/gtest.h>

namespace {

QString q(const std::string& s)
{
    return QString::fromStdString(s);
}

// A file on disk, as the picker would give it.
FileDialogs::PickedFile pickedFile(const QString& name, const QByteArray& bytes)
{
    // Static, so the files stay on disk until the process ends, long enough for an upload that is
    // queued and sent later.
    static QTemporaryDir dir;
    // The UUID lets two picks share a name without overwriting each other; the caller still gets
    // the bare name, which is what the card shows and stores.
    const QString path = QDir(dir.path()).filePath(QUuid::createUuid().toString(QUuid::WithoutBraces) + name);
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
    return {name, path, bytes.size()};
}

// Gives a decodable PNG of exactly the asked length, provided that length is above the encoded
// picture's own. A smaller size is ignored and the picture comes back whole, never cut.
QByteArray pngBytes(int size)
{
    QImage img(40, 30, QImage::Format_RGB32);
    img.fill(QColor(0x25, 0x63, 0xEB));
    QByteArray out;
    QBuffer buf(&out);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    if (size > out.size())
        out.append(QByteArray(size - out.size(), '\0')); // trailing bytes after IEND still decode
    return out;
}

// All tests share one signed-in company and one set of singletons. They keep apart by using a new
// entity id each, so a row count concerns only the test's own photos. SetUp puts the connection
// back, but not the session: a test that signs in as someone else must sign the company's admin in
// again.
class OfflineBackend : public ::testing::Test
{
protected:
    // The order matters: the test folder, secure store and connectivity are installed before
    // OfflineService::instance() is first used, and the sign-in comes before initialize(), so the
    // service starts on the replacements and with a user present.
    static void SetUpTestSuite()
    {
        AppPaths::setRootForTests(suiteRoot().path());
        SecureStore::setInstanceForTests(std::make_unique<MemorySecureStore>());
        Connectivity::setInstanceForTests(&connectivity());
        registerDocumentOfflineHandlers();
        const auto& env = vt::TestEnv::get();
        sb::ClientOptions o;
        o.url = QStringLiteral("https://localhost:%1").arg(env.port);
        o.anonKey = q(env.anonKey);
        o.caFile = q(env.caFile);
        // Shorter than the 30 seconds the waits below allow, so one stalled request can fail by
        // itself before the test gives up on it.
        o.timeoutMs = 20000;
        sb::SupabaseClient::initialize(o);
        company() = vt::createCompany();
        vt::wait(sb::SupabaseClient::instance().auth().signInWithPassword(q(company().admin.email),
                                                                          q(company().admin.password)));
        vt::wait(OfflineService::instance().initialize());
    }
    void SetUp() override
    {
        // An earlier test may have stopped while the connection was "none", or left answers queued
        // for a dialog that never opened; either would change the outcome of the next one.
        connectivity().simulate({QStringLiteral("wifi")});
        OfflineService::instance().markServerAvailable();
        Dialogs::clearAnswers();
        FileDialogs::clearAnswers();
    }
    static QTemporaryDir& suiteRoot()
    {
        static QTemporaryDir root;
        return root;
    }
    // A function-local static, like its neighbours: built on first use and alive until the process
    // exits, which the address given to Connectivity in SetUpTestSuite needs.
    static FakeConnectivity& connectivity()
    {
        static FakeConnectivity c;
        return c;
    }
    static vt::TestCompany& company()
    {
        static vt::TestCompany c;
        return c;
    }
    static QString empresaId() { return q(company().id); }

    // qWaitFor keeps the event loop running between checks, so replies and timers go on being
    // handled; it returns false after 30 seconds.
    static bool waitUntil(const std::function<bool()>& done) { return QTest::qWaitFor(done, 30000); }
    // Asks through the real client as whoever is signed in at that moment, so the answer depends
    // on the session as well as on the id.
    static QJsonArray photoRows(const QString& entidadeId)
    {
        auto query = sb::SupabaseClient::instance().from(QStringLiteral("fotos_operacao"));
        query.select().eq(QStringLiteral("entidade_id"), entidadeId).order(QStringLiteral("created_at"), false);
        return vt::wait(query.execute());
    }
    std::unique_ptr<FotosOperacaoWidget> card(const QString& entidadeId, std::function<void(bool)> busy = {})
    {
        auto w = std::make_unique<FotosOperacaoWidget>(empresaId(), QStringLiteral("ORDEM_SERVICO"), entidadeId,
                                                       QStringLiteral("Fotos dos servicos executados"), busy);
        // The spy is attached before show(), so a load that ends quickly is not missed. The check
        // is an EXPECT because gtest's ASSERT macros cannot be used in a function that returns a
        // value.
        QSignalSpy spy(w.get(), &FotosOperacaoWidget::loaded);
        w->show();
        EXPECT_TRUE(spy.wait(30000));
        return w;
    }
};

} // namespace

// Nothing here asks for a synchronisation: bringing the connection back must be enough to send the
// queue.
TEST_F(OfflineBackend, PhotoTakenOfflineAppearsAfterTheConnectionReturns)
{
    const QString os = QUuid::createUuid().toString(QUuid::WithoutBraces);
    auto w = card(os);
    // card() has already waited for the first load, so the connection drops between that load and
    // the upload.
    connectivity().simulate({QStringLiteral("none")});
    // Both files hold the same bytes, so the download below can be compared with this array
    // whichever row comes first.
    const QByteArray photo = pngBytes(3000);
    FileDialogs::answerNextPick(QList<FileDialogs::PickedFile>{pickedFile(QStringLiteral("Compressor.png"), photo),
                                                               pickedFile(QStringLiteral("Placa.jpeg"), photo)});
    vt::wait(w->pickAndUpload());
    EXPECT_EQ(MessageBar::lastText(), QStringLiteral("2 foto(s) aguardando sincronizacao."));
    EXPECT_TRUE(photoRows(os).isEmpty());

    connectivity().simulate({QStringLiteral("wifi")});
    auto& s = OfflineService::instance();
    // Both conditions are needed: before the run starts nothing is synchronising but two photos
    // are pending, and an empty queue alone does not show that the run has ended.
    ASSERT_TRUE(waitUntil([&] { return !s.isSynchronizing() && s.state().pendingCount == 0; }))
        << s.state().lastError.toStdString();
    const QJsonArray rows = photoRows(os);
    ASSERT_EQ(rows.size(), 2);
    QStringList names;
    for (const auto& r : rows)
        names << r.toObject().value(QStringLiteral("nome_arquivo")).toString();
    // Sorted so that the comparison does not depend on which photo was stored first.
    names.sort();
    EXPECT_EQ(names, (QStringList{QStringLiteral("Compressor.png"), QStringLiteral("Placa.jpeg")}));
    const QString path = rows[0].toObject().value(QStringLiteral("storage_path")).toString();
    EXPECT_EQ(vt::wait(sb::SupabaseClient::instance().storage().from(QStringLiteral("fotos-operacao")).download(path)),
              photo);

    QSignalSpy spy(w.get(), &FotosOperacaoWidget::loaded);
    w->load();
    // QSignalSpy::wait only sees signals that arrive after it begins, so the count is checked
    // first in case load() has already emitted.
    ASSERT_TRUE(spy.count() > 0 || spy.wait(30000));
    EXPECT_EQ(w->findChild<QListWidget*>(QStringLiteral("fotosLista"))->count(), 2);
}

TEST_F(OfflineBackend, OnlineUploadStoresObjectAndRow)
{
    const QString os = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // Records each call of the busy callback in order, so a missing, repeated or swapped notice
    // shows up as a different list.
    QList<bool> busy;
    auto w = card(os, [&](bool b) { busy << b; });
    EXPECT_TRUE(w->findChild<QLabel*>(QStringLiteral("semFotosLabel"))->isVisible());
    FileDialogs::answerNextPick(QList<FileDialogs::PickedFile>{pickedFile(QStringLiteral("Foto.PNG"), pngBytes(2000))});
    vt::wait(w->pickAndUpload());
    EXPECT_EQ(MessageBar::lastText(), QStringLiteral("1 foto(s) enviada(s)."));
    EXPECT_EQ(busy, (QList<bool>{true, false}));
    const QJsonArray rows = photoRows(os);
    ASSERT_EQ(rows.size(), 1);
    const QJsonObject row = rows[0].toObject();
    EXPECT_EQ(row.value(QStringLiteral("nome_arquivo")).toString(), QStringLiteral("Foto.PNG"));
    // pngBytes padded the picture to this length, so the row must carry the size of the whole
    // file, trailing zeros included.
    EXPECT_EQ(row.value(QStringLiteral("tamanho_bytes")).toInt(), 2000);
    EXPECT_EQ(row.value(QStringLiteral("mime_type")).toString(), QStringLiteral("image/png"));
    // The expected path is company, entity type in lower case, entity id, then sixteen digits, an
    // underscore and the first eight characters of the user's id. The extension is lower-cased
    // too: Foto.PNG is stored under .png while nome_arquivo keeps the capitals.
    const QString prefix = empresaId() + QStringLiteral("/ordem_servico/") + os + QLatin1Char('/');
    const QString user = q(company().admin.authUserId).left(8);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^") + QRegularExpression::escape(prefix) +
                                   QStringLiteral("\\d{16}_") + QRegularExpression::escape(user) +
                                   QStringLiteral("\\.png$"))
                    .match(row.value(QStringLiteral("storage_path")).toString())
                    .hasMatch())
        << row.value(QStringLiteral("storage_path")).toString().toStdString();
    EXPECT_EQ(w->findChild<QListWidget*>(QStringLiteral("fotosLista"))->count(), 1);
    if (qEnvironmentVariableIsSet("VANTIRO_SCREENSHOT_DIR")) {
        w->resize(480, 240);
        // A window may take its new size only after some events, so the picture waits for it.
        EXPECT_TRUE(vt::waitUntil([&] { return w->size() == QSize(480, 240); }, "o cartao no novo tamanho"));
        w->grab().save(qEnvironmentVariable("VANTIRO_SCREENSHOT_DIR") + QStringLiteral("/fotos_card.png"));
    }
    // The viewer is one of the application's dialogs: the file's name inside, a close icon, the ribbon's corner.
    w->preview(row);
    auto* visor = w->findChild<ThemedDialog*>(QStringLiteral("fotoPreviewDialog"));
    // ASSERT, since the lines below use the pointer.
    ASSERT_NE(visor, nullptr);
    EXPECT_EQ(visor->title(), QStringLiteral("Foto.PNG"));
    EXPECT_TRUE(visor->property("environmentRibbon").toBool());
    if (qEnvironmentVariableIsSet("VANTIRO_SCREENSHOT_DIR"))
        visor->grab().save(qEnvironmentVariable("VANTIRO_SCREENSHOT_DIR") + QStringLiteral("/fotos_visor.png"));
    // QPointer turns null when its object is destroyed, so the wait proves that the close icon
    // deletes the viewer and does not merely hide it.
    QPointer<ThemedDialog> vivo(visor);
    QTest::mouseClick(visor->findChild<QToolButton*>(QStringLiteral("fecharPreviewButton")), Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return !vivo; }));

    // Cancelling the picker only tells the page it is no longer busy.
    busy.clear();
    // nullopt stands for a cancelled picker, unlike a list of files. The single false expected
    // below shows that busy was never raised.
    FileDialogs::answerNextPick(std::nullopt);
    vt::wait(w->pickAndUpload());
    EXPECT_EQ(busy, QList<bool>{false});
}

// The limit is inclusive: 10 x 1024 x 1024 = 10485760 bytes pass and one byte more is refused. The
// files are handled in the order picked, so the good one comes first and is already stored when
// the second stops the upload.
TEST_F(OfflineBackend, SizeLimitIsTenMegabytes)
{
    const QString os = QUuid::createUuid().toString(QUuid::WithoutBraces);
    auto w = card(os);
    QByteArray exact = pngBytes(10485760);
    QByteArray over = pngBytes(10485761);
    FileDialogs::answerNextPick(QList<FileDialogs::PickedFile>{pickedFile(QStringLiteral("limite.png"), exact),
                                                               pickedFile(QStringLiteral("grande.png"), over)});
    vt::wait(w->pickAndUpload());
    EXPECT_EQ(MessageBar::lastText(), QStringLiteral("Erro ao enviar foto: grande.png ultrapassa o limite de 10 MB."));
    EXPECT_EQ(MessageBar::lastKind(), MessageBar::Kind::Error);
    const QJsonArray rows = photoRows(os);
    ASSERT_EQ(rows.size(), 1) << "the file before the refused one stays stored";
    EXPECT_EQ(rows[0].toObject().value(QStringLiteral("tamanho_bytes")).toInt(), 10485760);
    EXPECT_FALSE(w->isUploading());
}

// Each refusal names the file, stores nothing and leaves the card (and the page) no longer busy.
TEST_F(OfflineBackend, PickerRefusesHugeUnreadableAndNonImageFiles)
{
    struct Case
    {
        const char* name;
        // Called inside the loop, so each file is made, enlarged or removed only when its own case
        // runs.
        std::function<FileDialogs::PickedFile()> pick;
        QString message;
    };
    const Case cases[] = {
        {"huge",
         [] {
             // A sparse file of 2 GB: refused by its size, never read.
             FileDialogs::PickedFile f = pickedFile(QStringLiteral("enorme.jpg"), QByteArray("\xFF\xD8\xFF"));
             // resize() extends the file without writing its content. The LL suffix is needed
             // because 2147483648 is one more than a 32-bit int holds. The size is then read
             // again, as pickedFile had reported only the three bytes written.
             QFile(f.path).resize(2LL * 1024 * 1024 * 1024);
             f.size = QFileInfo(f.path).size();
             return f;
         },
         QStringLiteral("Erro ao enviar foto: enorme.jpg ultrapassa o limite de 10 MB.")},
        {"unreadable",
         [] {
             // The picked entry keeps its small size after the file is removed, so the size limit
             // is not what refuses it; reading is.
             FileDialogs::PickedFile f = pickedFile(QStringLiteral("sumiu.png"), pngBytes(500));
             QFile::remove(f.path); // gone between the picker and the upload
             return f;
         },
         QStringLiteral("Erro ao enviar foto: Nao foi possivel ler sumiu.png: ")},
        {"not_an_image", [] { return pickedFile(QStringLiteral("contrato.pdf"), QByteArray("%PDF-1.4\n%...")); },
         QStringLiteral("Erro ao enviar foto: contrato.pdf nao e uma imagem JPG, PNG ou WEBP.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString os = QUuid::createUuid().toString(QUuid::WithoutBraces);
        QList<bool> busy;
        auto w = card(os, [&](bool b) { busy << b; });
        FileDialogs::answerNextPick(QList<FileDialogs::PickedFile>{c.pick()});
        vt::wait(w->pickAndUpload());
        // Compared by prefix because the unreadable case goes on with a reason after the colon.
        EXPECT_TRUE(MessageBar::lastText().startsWith(c.message)) << MessageBar::lastText().toStdString();
        EXPECT_EQ(MessageBar::lastKind(), MessageBar::Kind::Error);
        EXPECT_EQ(busy, (QList<bool>{true, false}));
        EXPECT_FALSE(w->isUploading());
        EXPECT_TRUE(photoRows(os).isEmpty());
    }
}

TEST_F(OfflineBackend, DeleteAsksFirstAndRemovesRowAndObject)
{
    const QString os = QUuid::createUuid().toString(QUuid::WithoutBraces);
    auto w = card(os);
    FileDialogs::answerNextPick(QList<FileDialogs::PickedFile>{pickedFile(QStringLiteral("a.jpg"), pngBytes(500))});
    vt::wait(w->pickAndUpload());
    const QJsonObject row = photoRows(os)[0].toObject();

    // The answer is queued before the call because the question is asked while deletePhoto runs.
    // Answer 0 declines and must leave the row; answer 1, below, confirms.
    Dialogs::answerNext(0);
    vt::wait(w->deletePhoto(row));
    EXPECT_EQ(Dialogs::askedForTests().last(), QStringLiteral("Excluir foto"));
    EXPECT_EQ(photoRows(os).size(), 1);

    Dialogs::answerNext(1);
    vt::wait(w->deletePhoto(row));
    EXPECT_TRUE(photoRows(os).isEmpty());
    const QString path = row.value(QStringLiteral("storage_path")).toString();
    // Looks in the storage table as superuser, so access rules cannot hide the object and zero
    // means it is really gone. The count is cast to text to be read as a string.
    EXPECT_EQ(vt::sqlAsSuperuser(
                  "select count(*)::text as n from storage.objects where bucket_id = 'fotos-operacao' and name = $1",
                  {path.toStdString()})
                  .at(0)
                  .at("n")
                  .get<std::string>(),
              "0");
    EXPECT_TRUE(w->findChild<QLabel*>(QStringLiteral("semFotosLabel"))->isVisible());
}

TEST_F(OfflineBackend, MissingObjectShowsAPlaceholderTile)
{
    const QString os = QUuid::createUuid().toString(QUuid::WithoutBraces);
    {
        // The first card lives only in this block; the one made later loads both rows afresh, with
        // nothing kept from the upload.
        auto w = card(os);
        FileDialogs::answerNextPick(
            QList<FileDialogs::PickedFile>{pickedFile(QStringLiteral("boa.png"), pngBytes(500))});
        vt::wait(w->pickAndUpload());
    }
    // A row written straight to the table names an object that was never uploaded, a state that
    // the card's own upload would not leave.
    const std::string orphan = company().id + "/ordem_servico/" + os.toStdString() + "/1_sumiu.png";
    vt::sqlAsSuperuser(
        "insert into public.fotos_operacao (empresa_id, entidade_tipo, entidade_id, storage_path, nome_arquivo, "
        "tamanho_bytes, mime_type) values ($1, 'ORDEM_SERVICO', $2, $3, 'sumiu.png', 10, 'image/png')",
        {company().id, os.toStdString(), orphan});
    auto w = card(os);
    const auto tiles = w->findChildren<QToolButton*>(QStringLiteral("fotoThumbnail"));
    ASSERT_EQ(tiles.size(), 2);
    int withUrl = 0;
    for (auto* t : tiles)
        withUrl += t->property("temUrl").toBool() ? 1 : 0;
    // Both rows get a tile, but only boa.png has a URL; the row without an object must neither
    // vanish nor spoil its neighbour.
    EXPECT_EQ(withUrl, 1);
}

TEST_F(OfflineBackend, AnotherCompanySeesNoPhotosAndCannotWriteUnderThisCompany)
{
    const QString os = QUuid::createUuid().toString(QUuid::WithoutBraces);
    {
        auto w = card(os);
        FileDialogs::answerNextPick(QList<FileDialogs::PickedFile>{pickedFile(QStringLiteral("x.png"), pngBytes(500))});
        vt::wait(w->pickAndUpload());
    }
    // Read while the owner is still signed in, since the same query comes back empty after the
    // switch.
    const QString path = photoRows(os)[0].toObject().value(QStringLiteral("storage_path")).toString();
    const vt::TestCompany other = vt::createCompany();
    auto& client = sb::SupabaseClient::instance();
    // Changes the session of the one client the whole suite shares, hence the sign-in at the end.
    vt::wait(client.auth().signInWithPassword(q(other.admin.email), q(other.admin.password)));
    EXPECT_TRUE(photoRows(os).isEmpty());
    bool refused = false;
    try {
        vt::wait(client.storage().from(QStringLiteral("fotos-operacao")).download(path));
    } catch (const sb::BackendException&) {
        // Only the backend's own exception counts as a refusal; any other type leaves the test and
        // fails it.
        refused = true;
    }
    EXPECT_TRUE(refused);
    // Cleared so that the refused download cannot pass for a refused upload.
    refused = false;
    try {
        vt::wait(client.storage()
                     .from(QStringLiteral("fotos-operacao"))
                     .upload(empresaId() + QStringLiteral("/ordem_servico/") + os + QStringLiteral("/intruso.png"),
                             pngBytes(100), QStringLiteral("image/png")));
    } catch (const sb::BackendException&) {
        refused = true;
    }
    EXPECT_TRUE(refused);
    vt::wait(client.auth().signInWithPassword(q(company().admin.email), q(company().admin.password)));
}
