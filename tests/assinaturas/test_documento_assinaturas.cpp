// Signatures against the test backend: collecting, checking, what voids a signature and what does not, one
// valid signature per document, the clean-up of a failed insert, and what another company cannot do.
#include "screen_test.h"
#include "test_env.h"
#include "test_images.h"

#include "backend/backend_errors.h"
#include "backend/supabase_client.h"
#include "core/documento_assinatura_service.h"
#include "core/documento_config_service.h"

#include <QUuid>

#include <algorithm>
#include <filesystem>

using nlohmann::json;

namespace {

// QUuid writes braces by default; without them the text equals what PostgreSQL returns for
// `id::text` and what the storage paths contain.
std::string uuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
}

// Returns the single value of a query as text, with an empty string for no row and for null. The
// query must name its column `v` and cast it to text, since get<std::string> throws on any other
// JSON type.
std::string one(const std::string& sql, const std::vector<std::string>& params = {})
{
    const json rows = vt::sqlAsSuperuser(sql, params);
    return rows.empty() || rows[0]["v"].is_null() ? std::string() : rows[0]["v"].get<std::string>();
}

// The tests compare stored bytes and hashes with a second call of this function, so it must give
// the same bytes every time.
QByteArray pngDeTeste()
{
    return vt::png(12, 8, Qt::white, true);
}

// Plays the part of the signature dialog: ignores both arguments and answers at once, nullopt
// meaning that the user cancelled. The lambda is a coroutine, so `resultado` lives in the lambda
// object and not in the coroutine frame; the Captura must outlive the task it returns.
DocumentoAssinaturaService::Captura captura(std::optional<AssinaturaCapturada> resultado)
{
    return [resultado](QString, QString) -> QCoro::Task<std::optional<AssinaturaCapturada>> { co_return resultado; };
}

AssinaturaCapturada maria(std::optional<QString> cpf = QStringLiteral("123.456.789-00"))
{
    return {QStringLiteral("MARIA DA SILVA"), cpf, pngDeTeste()};
}

// Fixture with one client, one service, one product and one saved order. Its members are public
// because the Alteracao callbacks, which are not members, call salvar on the running test.
class Assinaturas : public vt::ScreenTest
{
public:
    void SetUp() override
    {
        ScreenTest::SetUp();
        cliente = one("insert into public.clientes (empresa_id, nome) values ($1, 'CLIENTE') returning id::text as v",
                      {company.id});
        servico = one("insert into public.servicos (empresa_id, nome, valor_padrao) values ($1, 'INSTALACAO', 100)"
                      " returning id::text as v",
                      {company.id});
        produto = one("insert into public.produtos (empresa_id, nome, estoque_atual, custo, preco_venda)"
                      " values ($1, 'CABO', 50, 2, 10) returning id::text as v",
                      {company.id});
        // The test picks the order's id itself, so that every salvar names the same order: the
        // first call creates it and later ones change it.
        ordemId = uuid();
        salvar();
    }

    // Saves the order through the same call the form uses; every save gives the lines new ids.
    void salvar(const json& extra = json::object(), const std::string& descricaoServico = "INSTALACAO",
                const std::string& status = "ABERTA")
    {
        json ordem{{"id", ordemId},
                   {"empresa_id", company.id},
                   {"cliente_id", cliente},
                   {"status", status},
                   {"data_abertura", "2024-05-10"},
                   {"equipamento", "SPLIT 12000"},
                   {"desconto_percentual", 0},
                   {"desconto_valor", 10.5},
                   {"ativo", true}};
        // Keys in `extra` replace those above, so `{{"desconto_valor", 11}}` turns 10.5 into 11
        // and leaves the rest alone. A caller passing `{}` hands over a null value, not an empty
        // object, and update would throw on it; hence the check.
        if (extra.is_object())
            ordem.update(extra);
        const json servicos = json::array(
            {{{"servico_id", servico}, {"descricao", descricaoServico}, {"quantidade", 1}, {"valor_unitario", 150}}});
        const json produtos =
            json::array({{{"produto_id", produto}, {"descricao", "CABO"}, {"quantidade", 2}, {"valor_unitario", 10}}});
        const auto r = vt::sqlAsUser(company.admin.authUserId,
                                     "select public.salvar_ordem_servico($1::uuid, $2::jsonb, $3::jsonb, $4::jsonb,"
                                     " '{}'::jsonb, null)::text as r",
                                     {uuid(), ordem.dump(), servicos.dump(), produtos.dump()});
        // ASSERT_TRUE leaves only salvar, not the test that called it, so a test goes on after a
        // failed save, which is still reported. The macro also needs a function returning void.
        ASSERT_TRUE(r.ok) << r.message;
    }

    // Reads as superuser, so row-level security hides nothing. `valida` comes back as the text
    // "true" or "false", which is why the tests compare it with strings. Rows are ordered by
    // signing time, so rows[0] is the oldest signature.
    json assinaturas() const
    {
        return vt::sqlAsSuperuser("select id::text, valida::text, motivo_invalidacao, cpf_assinante, assinatura_path"
                                  " from public.documento_assinaturas where documento_id = $1 order by assinado_em",
                                  {ordemId});
    }
    // Counts the database's object rows under this order's folder, not the files on disk. The
    // count is cast to text because `one` returns strings; an aggregate always yields a row, so
    // stoi never sees an empty string.
    int objetos() const
    {
        return std::stoi(
            one("select count(*)::text as v from storage.objects where bucket_id = 'assinaturas-documentos'"
                " and name like $1",
                {company.id + "/ordem_servico/" + ordemId + "/%"}));
    }
    // Signs the order and waits for the outcome. The service is a temporary that lives until the
    // end of the full expression, so the wait has to be part of that same expression.
    bool coletar(std::optional<AssinaturaCapturada> c = maria())
    {
        return vt::wait(
            DocumentoAssinaturaService(captura(std::move(c))).coletar(vt::q(ordemId), QStringLiteral("ORDEM_SERVICO")));
    }
    // Looks up the valid signature with a service built without a capture callback, since a lookup
    // asks the user nothing.
    std::optional<DocumentoAssinatura> buscar()
    {
        return vt::wait(DocumentoAssinaturaService().buscarValida(vt::q(ordemId), QStringLiteral("ORDEM_SERVICO")));
    }

    std::string cliente, servico, produto, ordemId;
};

TEST_F(Assinaturas, SignedOrderIsValidAndKeepsItThroughBookkeeping)
{
    ASSERT_TRUE(coletar());
    auto valida = buscar();
    ASSERT_TRUE(valida);
    // The picture has gone through storage and back, so this shows that it is kept unchanged, byte
    // for byte.
    EXPECT_EQ(valida->imagemPng, pngDeTeste());
    EXPECT_EQ(valida->registro.value("nome_assinante").toString(), "MARIA DA SILVA");
    EXPECT_EQ(valida->registro.value("cpf_assinante").toString(), "123.456.789-00");
    EXPECT_EQ(valida->registro.value("coletado_por").toString(), vt::q(company.admin.empresaUsuarioId));
    EXPECT_EQ(valida->registro.value("texto_aceite").toString(),
              DocumentoConfigService::defaults().value("texto_aceite").toString());
    const QString path = valida->registro.value("assinatura_path").toString();
    EXPECT_TRUE(path.startsWith(vt::q(company.id + "/ordem_servico/" + ordemId + "/")) && path.endsWith(".png"));
    // The file hash is taken over the raw PNG bytes, while the document's digest is taken over
    // canonical JSON text.
    EXPECT_EQ(valida->registro.value("arquivo_hash").toString(), CanonicalJson::sha256Hex(pngDeTeste()));

    // Saving again unchanged (new line ids), concluding, deactivating, saving the settings unchanged.
    salvar();
    salvar({}, "INSTALACAO", "CONCLUIDA");
    // Updates the table directly so that `ativo` is the only field sent; salvar would save the
    // whole order again.
    vt::wait(sb::SupabaseClient::instance()
                 .from("ordens_servico")
                 .update(QJsonObject{{"ativo", false}})
                 .eq("id", vt::q(ordemId))
                 .execute());
    // The settings are part of what is signed. Loading them and saving the same object back must
    // therefore leave the digest as it was.
    vt::wait(DocumentoConfigService().salvar(vt::wait(DocumentoConfigService().carregar())));
    ASSERT_TRUE(buscar());
    // Still a single row: the signature survived, and none of the steps above added another.
    EXPECT_EQ(assinaturas().size(), 1u);
}

// One way of changing signed content. `aplicar` receives the fixture as an argument because the
// table of cases is built before any test object exists.
struct Alteracao
{
    const char* nome;
    std::function<void(Assinaturas&)> aplicar;
};

// Uses WithParamInterface and not TestWithParam: the latter derives from testing::Test, which
// Assinaturas already does, and the class would end up with two Test bases.
class AssinaturaAnulada : public Assinaturas, public testing::WithParamInterface<Alteracao>
{
};

TEST_P(AssinaturaAnulada, AnyChangeOfWhatWasSignedVoidsIt)
{
    ASSERT_TRUE(coletar());
    GetParam().aplicar(*this);
    // The lookup comes before the row is read, so the checks below hold whether the change itself
    // or this lookup marks the signature as invalid.
    EXPECT_FALSE(buscar());
    const json rows = assinaturas();
    // The voided signature keeps its row and gains a reason; it is not deleted.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["valida"], "false");
    EXPECT_EQ(rows[0]["motivo_invalidacao"], "Documento alterado apos a assinatura");
    // A new signature of the changed document is valid again.
    ASSERT_TRUE(coletar());
    EXPECT_TRUE(buscar());
}

INSTANTIATE_TEST_SUITE_P(Alteracoes, AssinaturaAnulada,
                         testing::Values(Alteracao{"Amount",
                                                   [](Assinaturas& t) {
                                                       // Moves the discount from 10.5 to 11 and nothing
                                                       // else, so a single amount is enough to void the
                                                       // signature.
                                                       t.salvar({{"desconto_valor", 11}});
                                                   }},
                                         Alteracao{"Line",
                                                   [](Assinaturas& t) { t.salvar({}, "INSTALACAO E LIMPEZA"); }},
                                         Alteracao{"Settings",
                                                   [](Assinaturas&) {
                                                       // Loads all the settings, changes one text and saves
                                                       // them whole. The order is not touched, which shows
                                                       // that the settings count as signed content too.
                                                       QJsonObject s = vt::wait(DocumentoConfigService().carregar());
                                                       s.insert("texto_garantia", "90 dias");
                                                       vt::wait(DocumentoConfigService().salvar(s));
                                                   }}),
                         [](const testing::TestParamInfo<Alteracao>& info) { return info.param.nome; });

TEST_F(Assinaturas, OneValidSignaturePerDocumentEvenWhenCollectedAtOnce)
{
    ASSERT_TRUE(coletar());
    // Signs the unchanged document a second time, now without a CPF. The older row must give way
    // although its digest still matches, hence a different reason from the one for a changed
    // document.
    ASSERT_TRUE(coletar(maria(std::nullopt)));
    json rows = assinaturas();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]["valida"], "false");
    EXPECT_EQ(rows[0]["motivo_invalidacao"], "Substituida por nova assinatura");
    EXPECT_EQ(rows[1]["valida"], "true");
    EXPECT_TRUE(rows[1]["cpf_assinante"].is_null()); // a blank CPF is stored as null
    ASSERT_TRUE(buscar());
    // The lookup must return the newer row, so ids are compared and not just the presence of a
    // result.
    EXPECT_EQ(buscar()->registro.value("id").toString(), vt::q(rows[1]["id"].get<std::string>()));
    // An invalidated row never turns valid again.
    const auto revalidada = vt::sqlAsUser(company.admin.authUserId,
                                          "update public.documento_assinaturas set valida = true,"
                                          " motivo_invalidacao = null where id = $1::uuid",
                                          {rows[0]["id"].get<std::string>()});
    // The database may refuse with an error or simply match no row; either passes, and only an
    // update that really changed the row fails.
    EXPECT_FALSE(revalidada.ok && revalidada.affected > 0);

    // Two named services, because each must outlive its task. Both tasks are started before the
    // first wait, so the two collections overlap and do not run one after the other.
    DocumentoAssinaturaService a(captura(maria())), b(captura(maria()));
    auto t1 = a.coletar(vt::q(ordemId), "ORDEM_SERVICO");
    auto t2 = b.coletar(vt::q(ordemId), "ORDEM_SERVICO");
    EXPECT_TRUE(vt::wait(std::move(t1)));
    EXPECT_TRUE(vt::wait(std::move(t2)));
    rows = assinaturas();
    // Two signatures from before plus the two just collected. Which of the last two stays valid
    // depends on timing, so the next check only counts that exactly one does.
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(std::count_if(rows.begin(), rows.end(), [](const json& r) { return r["valida"] == "true"; }), 1);
    EXPECT_EQ(objetos(), 4); // images stay when their row is invalidated
}

TEST_F(Assinaturas, CancelledDialogWritesNothing)
{
    EXPECT_FALSE(coletar(std::nullopt));
    EXPECT_TRUE(assinaturas().empty());
    // No object either: a cancelled capture must leave nothing in storage, not only no row.
    EXPECT_EQ(objetos(), 0);
    EXPECT_FALSE(buscar());
}

TEST_F(Assinaturas, MissingImageGivesNoSignatureAndTheRowStaysValid)
{
    ASSERT_TRUE(coletar());
    const std::string path = assinaturas()[0]["assinatura_path"];
    // Deletes the file from the backend's data directory behind its back, so the signature row
    // still points to a picture that can no longer be read.
    std::filesystem::remove(std::filesystem::path(vt::TestEnv::get().dataDir) / "storage" / "assinaturas-documentos" /
                            path);
    // A missing picture is not a changed document: the lookup gives no signature, but it must not
    // void the row, since an invalidated row cannot become valid again.
    EXPECT_FALSE(buscar());
    EXPECT_EQ(assinaturas()[0]["valida"], "true");
}

TEST_F(Assinaturas, FailedInsertRemovesTheUploadedImage)
{
    AssinaturaCapturada longo = maria();
    // The name is the only difference from captures that other tests store, so its 301 characters
    // must be what makes the call fail.
    longo.nomeSignatario = QString(301, QLatin1Char('M'));
    EXPECT_THROW(coletar(longo), sb::BackendException);
    EXPECT_TRUE(assinaturas().empty());
    // Zero objects shows that no picture is left behind without a row pointing to it.
    EXPECT_EQ(objetos(), 0);
}

TEST_F(Assinaturas, AnotherCompanyCanNeitherReadNorSignNorTouchTheImages)
{
    ASSERT_TRUE(coletar());
    const std::string path = assinaturas()[0]["assinatura_path"];
    const vt::TestCompany outra = vt::createCompany();

    // Its user reads nothing and cannot insert a row for this document, even naming its own company.
    const auto lidas = vt::sqlAsUser(outra.admin.authUserId,
                                     "select count(*)::text as n from public.documento_assinaturas"
                                     " where documento_id = $1",
                                     {ordemId});
    ASSERT_TRUE(lidas.ok) << lidas.message;
    // Row-level security filters and raises no error, so the query succeeds and counts zero rows.
    EXPECT_EQ(lidas.rows[0]["n"], "0");
    // 64 hex characters, the length of a SHA-256 digest, so the row is not turned down for a
    // malformed hash before permissions are looked at.
    const std::string h(64, 'a');
    const auto inserida = vt::sqlAsUser(
        outra.admin.authUserId,
        "insert into public.documento_assinaturas (empresa_id, tipo_documento, documento_id, nome_assinante,"
        " texto_aceite, assinatura_path, documento_hash, arquivo_hash, operacao_id, coletado_por)"
        " values ($1::uuid, 'ORDEM_SERVICO', $2::uuid, 'X', 'ACEITE', $5, $3, $3, $3, $4::uuid)",
        {outra.id, ordemId, h, outra.admin.empresaUsuarioId,
         outra.id + "/ordem_servico/" + ordemId + "/" + h + ".png"});
    EXPECT_FALSE(inserida.ok);
    // 42501 is PostgreSQL's insufficient_privilege, also raised when a row breaks a row-level
    // security policy. Checking the code rules out a refusal for some other reason, such as a bad
    // value.
    EXPECT_EQ(inserida.sqlstate, "42501");

    // Through the application: the document is not there for it, its images cannot be overwritten or deleted.
    signIn(outra.admin);
    EXPECT_THROW(coletar(), sb::BackendException);
    EXPECT_THROW(buscar(), sb::BackendException);
    auto bucket = sb::SupabaseClient::instance().storage().from("assinaturas-documentos");
    // Uses the path of the picture already stored, so this is an attempt to replace it and not a
    // plain upload.
    EXPECT_THROW(vt::wait(bucket.upload(vt::q(path), "x", "image/png", "3600", true)), sb::BackendException);
    // A refused delete may throw or may answer without removing anything. Both are accepted here,
    // because the object count further down decides.
    try {
        vt::wait(bucket.remove({vt::q(path)}));
    } catch (const sb::BackendException&) {
    }
    // Not even its own company deletes an image a row points to.
    signIn(company.admin);
    try {
        vt::wait(bucket.remove({vt::q(path)}));
    } catch (const sb::BackendException&) {
    }
    EXPECT_EQ(objetos(), 1);
    // After all the attempts the picture must still be readable and its row valid, which the count
    // alone would not show.
    ASSERT_TRUE(buscar());
}

// Every column of a signed document's row is in its digest but the bookkeeping and workflow ones: the table
// is the database's own column list, so a column added later is covered, and a column left out is caught.
TEST(AssinaturaDigest, EveryColumnButBookkeepingAndWorkflowIsSigned)
{
    struct Caso
    {
        const char* tipo;
        const char* tabela;
        // Columns whose change must leave the digest alone; every other column of the table must
        // alter it.
        std::vector<std::string> foraDoDigest;
    };
    const Caso casos[] = {
        {"ORDEM_SERVICO", "ordens_servico", {"created_at", "updated_at", "status", "ativo", "estoque_baixado"}},
        {"ORCAMENTO", "orcamentos", {"created_at", "updated_at", "status", "ordem_servico_id"}},
        {"CONTRATO", "contratos", {"created_at", "updated_at", "status"}},
    };
    for (const Caso& c : casos) {
        // A table that does not exist gives no rows here and not an error, which is what the check
        // below relies on.
        const json colunas = vt::sqlAsSuperuser("select column_name as c from information_schema.columns "
                                                "where table_schema = 'public' and table_name = $1",
                                                {c.tabela});
        if (colunas.empty())
            continue; // not built yet
        const auto& d = DocumentoAssinaturaService::descritor(QString::fromLatin1(c.tipo));
        // Starts from a document in which every column holds the text "v", whatever its real type,
        // and which has no lines or settings. Only the column names can then make a difference.
        DocumentoAssinaturaService::Conteudo base;
        base.documento = CanonicalJson::Value::map();
        for (const auto& col : colunas)
            base.documento.insert(QString::fromStdString(col["c"].get<std::string>()),
                                  CanonicalJson::fromQt(QJsonValue(QStringLiteral("v"))));
        const QString antes = DocumentoAssinaturaService::hashDe(d, base);
        for (const auto& col : colunas) {
            const std::string nome = col["c"];
            // Changes one column from "v" to "w" in a fresh copy, so earlier rounds have no
            // influence. Inserting under a key that exists must replace its value.
            DocumentoAssinaturaService::Conteudo mudado = base;
            mudado.documento.insert(QString::fromStdString(nome),
                                    CanonicalJson::fromQt(QJsonValue(QStringLiteral("w"))));
            const bool fora = std::find(c.foraDoDigest.begin(), c.foraDoDigest.end(), nome) != c.foraDoDigest.end();
            // Compares two booleans, so it fails both ways: changing `status` must keep the digest
            // (true == true), and changing an unlisted column must alter it (false == false). A
            // signed column left out and a bookkeeping column let in are both reported by name.
            EXPECT_EQ(DocumentoAssinaturaService::hashDe(d, mudado) == antes, fora) << c.tabela << "." << nome;
        }
    }
}

} // namespace
