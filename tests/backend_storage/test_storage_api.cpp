#include "config.h"
#include "jwt.h"
#include "pg.h"
#include "test_env.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

long long now()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// A caller of one company: the policies below compare the first folder of a path with this claim.
std::string tokenFor(const std::string& empresa, const std::string& sub = "")
{
    const auto& env = vt::TestEnv::get();
    return vb::signJwt({{"role", "authenticated"},
                        {"sub", sub.empty() ? "00000000-0000-4000-8000-" + vb::randomHex(6) : sub},
                        {"empresa", empresa},
                        {"exp", now() + 600}},
                       env.jwtSecret);
}

class StorageApi : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const auto& env = vt::TestEnv::get();
        m_client = std::make_unique<httplib::SSLClient>("localhost", env.port);
        m_client->set_ca_cert_path(env.caFile.c_str());
        m_client->enable_server_certificate_verification(true);
        m_client->set_url_encode(false);
        bucket = "t-" + vb::randomHex(5);
        publicBucket = bucket + "-pub";
        imageBucket = bucket + "-img";
        vb::PgConn db(env.superuserConninfo);
        db.exec(
            "insert into storage.buckets (id, name, public, file_size_limit, allowed_mime_types) values"
            " ($1, $1, false, 64, null), ($2, $2, true, null, null), ($3, $3, false, null, '{image/png,image/jpeg}')",
            {bucket, publicBucket, imageBucket});
        // Each company reaches only its own folder, in the buckets of this test.
        const std::string rule = "bucket_id in ('" + bucket + "', '" + publicBucket + "', '" + imageBucket +
                                 "') and (storage.foldername(name))[1] = auth.jwt() ->> 'empresa'";
        db.execScript("create policy \"" + bucket + " select\" on storage.objects for select to authenticated using (" +
                      rule +
                      ");"
                      "create policy \"" +
                      bucket + " insert\" on storage.objects for insert to authenticated with check (" + rule +
                      ");"
                      "create policy \"" +
                      bucket + " update\" on storage.objects for update to authenticated using (" + rule +
                      ") with check (" + rule +
                      ");"
                      "create policy \"" +
                      bucket + " delete\" on storage.objects for delete to authenticated using (" + rule + ");");
        tokenA = tokenFor("empresa-a");
        tokenB = tokenFor("empresa-b");
    }

    httplib::Headers auth(const std::string& token, httplib::Headers extra = {})
    {
        extra.emplace("Authorization", "Bearer " + token);
        return extra;
    }

    httplib::Result upload(const std::string& token, const std::string& path, const std::string& bytes,
                           bool upsert = false, const std::string& b = "")
    {
        httplib::Headers h = auth(token);
        if (upsert)
            h.emplace("x-upsert", "true");
        h.emplace("cache-control", "max-age=60");
        return m_client->Post(("/storage/v1/object/" + (b.empty() ? bucket : b) + "/" + path).c_str(), h, bytes,
                              "text/plain");
    }

    httplib::Result download(const std::string& token, const std::string& path, httplib::Headers extra = {})
    {
        return m_client->Get(("/storage/v1/object/authenticated/" + bucket + "/" + path).c_str(),
                             auth(token, std::move(extra)));
    }

    httplib::Result sign(const std::string& token, const std::string& path, long long expiresIn = 60)
    {
        return m_client->Post(("/storage/v1/object/sign/" + bucket + "/" + path).c_str(), auth(token),
                              json{{"expiresIn", expiresIn}}.dump(), "application/json");
    }

    httplib::Result remove(const std::string& token, const json& prefixes, const std::string& b = "")
    {
        return m_client->Delete(("/storage/v1/object/" + (b.empty() ? bucket : b)).c_str(), auth(token),
                                json{{"prefixes", prefixes}}.dump(), "application/json");
    }

    fs::path stored(const std::string& path) const
    {
        return fs::path(vt::TestEnv::get().dataDir) / "storage" / bucket / path;
    }

    std::unique_ptr<httplib::SSLClient> m_client;
    std::string bucket;
    std::string publicBucket;
    std::string imageBucket; // takes PNG and JPEG only
    std::string tokenA;
    std::string tokenB;
};

void expectStorageError(const httplib::Result& r, int status)
{
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, status) << r->body;
    const json body = json::parse(r->body, nullptr, false);
    ASSERT_TRUE(body.is_object()) << r->body;
    EXPECT_EQ(body.value("statusCode", ""), std::to_string(status)) << r->body;
    EXPECT_TRUE(body.contains("error") && body.contains("message")) << r->body;
}

TEST_F(StorageApi, UploadKeepsTypeAndRefusesOverwriteWithoutUpsert)
{
    auto r = upload(tokenA, "empresa-a/os/1.txt", "primeira");
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200) << r->body;
    const json answer = json::parse(r->body);
    EXPECT_EQ(answer["Key"], bucket + "/empresa-a/os/1.txt");
    EXPECT_FALSE(answer["Id"].get<std::string>().empty());

    expectStorageError(upload(tokenA, "empresa-a/os/1.txt", "segunda"), 409);
    r = download(tokenA, "empresa-a/os/1.txt");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->body, "primeira");

    r = upload(tokenA, "empresa-a/os/1.txt", "terceira", true);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200) << r->body;
    r = m_client->Get(("/storage/v1/object/" + bucket + "/empresa-a/os/1.txt").c_str(), auth(tokenA));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->body, "terceira");
    EXPECT_EQ(r->get_header_value("Content-Type"), "text/plain");
    EXPECT_EQ(r->get_header_value("Cache-Control"), "max-age=60");

    // PUT replaces an existing object and refuses a missing one.
    r = m_client->Put(("/storage/v1/object/" + bucket + "/empresa-a/os/1.txt").c_str(), auth(tokenA), "quarta",
                      "text/plain");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200) << r->body;
    EXPECT_EQ(download(tokenA, "empresa-a/os/1.txt")->body, "quarta");
    r = m_client->Put(("/storage/v1/object/" + bucket + "/empresa-a/os/nao-existe.txt").c_str(), auth(tokenA), "x",
                      "text/plain");
    expectStorageError(r, 404);
    EXPECT_FALSE(fs::exists(stored("empresa-a/os/nao-existe.txt")));

    expectStorageError(download(tokenA, "empresa-a/os/outro.txt"), 404);
}

TEST_F(StorageApi, SignedUrlOpensOnlyItsObjectUntilItExpires)
{
    ASSERT_EQ(upload(tokenA, "empresa-a/foto.jpg", "bytes da foto")->status, 200);
    ASSERT_EQ(upload(tokenA, "empresa-a/outra.jpg", "outros bytes")->status, 200);

    auto r = sign(tokenA, "empresa-a/foto.jpg");
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200) << r->body;
    const std::string url = json::parse(r->body)["signedURL"];
    ASSERT_EQ(url.rfind("/object/sign/" + bucket + "/empresa-a/foto.jpg?token=", 0), 0u) << url;
    const std::string token = url.substr(url.find("token=") + 6);

    r = m_client->Get(("/storage/v1" + url).c_str()); // no Authorization: the token is enough
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200) << r->body;
    EXPECT_EQ(r->body, "bytes da foto");

    const auto& env = vt::TestEnv::get();
    const std::string expired = vb::signJwt(
        {{"url", bucket + "/empresa-a/foto.jpg"}, {"iat", now() - 120}, {"exp", now() - 60}}, env.jwtSecret);
    const std::string forged =
        vb::signJwt({{"url", bucket + "/empresa-a/foto.jpg"}, {"exp", now() + 60}}, "outro segredo qualquer");
    const std::string accessToken = tokenA; // a session token is no signature
    const struct
    {
        std::string path;
        std::string token;
    } refused[] = {
        {"empresa-a/outra.jpg", token},      {"empresa-a/foto.jpg", expired}, {"empresa-a/foto.jpg", forged},
        {"empresa-a/foto.jpg", accessToken}, {"empresa-a/foto.jpg", ""},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.path + " " + c.token.substr(0, 20));
        r = m_client->Get(("/storage/v1/object/sign/" + bucket + "/" + c.path + "?token=" + c.token).c_str());
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 400) << r->body;
        EXPECT_EQ(r->body.find("bytes"), std::string::npos);
    }

    expectStorageError(sign(tokenA, "empresa-a/nao-existe.jpg"), 404);
    expectStorageError(sign(tokenA, "empresa-a/foto.jpg", 0), 400);
}

TEST_F(StorageApi, PathsThatLeaveTheBucketAreRefusedAndWriteNothing)
{
    const std::string marker = "escape-" + vb::randomHex(4);
    const std::string paths[] = {
        "../" + marker,
        "empresa-a/../../" + marker,
        "empresa-a/../../../../" + marker,
        "%2e%2e/" + marker,
        "empresa-a/%2E%2E/%2e%2e/" + marker,
        "empresa-a//" + marker,
        "/" + marker,
        "empresa-a/./" + marker,
        "empresa-a/" + marker + "/",
        "empresa-a%5c..%5c" + marker,
        "empresa-a/" + marker + "%00.txt",
        "..",
    };
    for (const auto& p : paths) {
        SCOPED_TRACE(p);
        auto r = upload(tokenA, p, "x");
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 400) << r->body;
        r = download(tokenA, p);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 400) << r->body;
    }
    for (const auto& e : fs::recursive_directory_iterator(vt::TestEnv::get().dataDir))
        EXPECT_EQ(e.path().string().find(marker), std::string::npos) << e.path();
    vb::PgConn db(vt::TestEnv::get().superuserConninfo);
    EXPECT_EQ(db.exec("select 1 from storage.objects where name like $1", {"%" + marker + "%"}).rows(), 0);
}

TEST_F(StorageApi, FailedWriteLeavesNoRow)
{
    // "empresa-a/pasta" is a folder on disk, so its bytes cannot be stored: the row must roll back.
    ASSERT_EQ(upload(tokenA, "empresa-a/pasta/arquivo.txt", "x")->status, 200);
    expectStorageError(upload(tokenA, "empresa-a/pasta", "y"), 400);
    vb::PgConn db(vt::TestEnv::get().superuserConninfo);
    EXPECT_EQ(
        db.exec("select 1 from storage.objects where bucket_id = $1 and name = 'empresa-a/pasta'", {bucket}).rows(), 0);
    EXPECT_EQ(download(tokenA, "empresa-a/pasta/arquivo.txt")->body, "x");
    for (const auto& e : fs::directory_iterator(stored("empresa-a")))
        EXPECT_EQ(e.path().filename().string().rfind(".upload-", 0), std::string::npos) << e.path();
}

TEST_F(StorageApi, SizeLimitOfTheBucket)
{
    expectStorageError(upload(tokenA, "empresa-a/grande.bin", std::string(65, 'x')), 413);
    EXPECT_FALSE(fs::exists(stored("empresa-a/grande.bin")));
    auto r = upload(tokenA, "empresa-a/limite.bin", std::string(64, 'x'));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200) << r->body;
}

// Uploads refused for what they are or how much their company and user have sent: each stores neither a row nor a
// file. A company is its objects' first folder; its usage and what it and the user sent beforehand are set first,
// the uploads of the last 60 seconds as "bytes,uploads,seconds ago" (the first upload carries the bytes). Those a
// minute old no longer count, whatever the clock's minute.
TEST_F(StorageApi, UploadsPastQuotaRateOrTypeStoreNothing)
{
    const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "resto";
    const std::string jpeg = std::string("\xFF\xD8\xFF\xE0", 4) + "resto";
    const std::string webp = std::string("RIFF\x10\x00\x00\x00WEBPVP8 ", 16) + "resto";
    struct Case
    {
        const char* name;
        std::string bytes, type;
        std::string usoEmpresa;                   // bytes, objects of the company beforehand ("" none)
        std::string envioMinuto;                  // bytes, uploads of the user in this calendar minute ("" none)
        std::string janelaUsuario, janelaEmpresa; // bytes, uploads, seconds ago ("" none)
        int status;
    };
    const long long gb20 = 20LL * 1024 * 1024 * 1024, mb500 = 500LL * 1024 * 1024, gb1 = 1024LL * 1024 * 1024;
    const std::vector<Case> cases{
        {"random bytes declared PNG", "\x12\x34 nada de imagem", "image/png", "", "", "", "", 415},
        {"WEBP bytes in a PNG and JPEG bucket", webp, "image/png", "", "", "", "", 415},
        {"WEBP bytes declared WEBP in a PNG and JPEG bucket", webp, "image/webp", "", "", "", "", 415},
        {"company at its byte quota", png, "image/png", std::to_string(gb20) + ",1", "", "", "", 413},
        {"company at its object quota", png, "image/png", "0,200000", "", "", "", 413},
        {"user at the minute's bytes", jpeg, "image/jpeg", "", std::to_string(mb500) + ",1", "", "", 429},
        {"user at the minute's uploads", png, "image/png", "", "0,120", "", "", 429},
        {"user's bytes of 30 s ago", png, "image/png", "", "", std::to_string(mb500) + ",1,30", "", 429},
        {"user's uploads of 30 s ago", png, "image/png", "", "", "0,120,30", "", 429},
        {"company's bytes of 30 s ago, by its other users", png, "image/png", "", "", "", std::to_string(gb1) + ",1,30",
         429},
        {"company's uploads of 30 s ago, by its other users", png, "image/png", "", "", "", "0,300,30", 429},
        {"user's and company's uploads of 61 s ago", png, "image/png", "", "", std::to_string(mb500) + ",120,61",
         std::to_string(gb1) + ",300,61", 200},
        {"company's uploads of 30 s ago, one short of its bound", png, "image/png", "", "", "",
         std::to_string(gb1 - static_cast<long long>(png.size())) + ",299,30", 200},
    };
    vb::PgConn db(vt::TestEnv::get().superuserConninfo);
    const auto sentBefore = [&](const std::string& chave, const std::string& janela) {
        if (!janela.empty())
            db.exec("insert into public.storage_envios_janela (chave, quando, bytes)"
                    " select $1, array_agg(now() - split_part($2, ',', 3)::int * interval '1 second'),"
                    " array_agg(case when g = 1 then split_part($2, ',', 1)::bigint else 0 end)"
                    " from generate_series(1, split_part($2, ',', 2)::int) g",
                    {chave, janela});
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string empresa(db.exec("select gen_random_uuid()::text").get(0, 0));
        const std::string usuario(db.exec("select gen_random_uuid()::text").get(0, 0));
        if (!c.usoEmpresa.empty())
            db.exec("insert into public.storage_uso_empresas (empresa_id, bytes, objetos)"
                    " select $1::uuid, split_part($2, ',', 1)::bigint, split_part($2, ',', 2)::int",
                    {empresa, c.usoEmpresa});
        // This minute and the next: the upload may begin in either.
        if (!c.envioMinuto.empty())
            db.exec("insert into public.storage_envios_usuarios (usuario_id, minuto, bytes, objetos)"
                    " select $1::uuid, date_trunc('minute', now()) + m * interval '1 minute',"
                    " split_part($2, ',', 1)::bigint, split_part($2, ',', 2)::int from generate_series(0, 1) m",
                    {usuario, c.envioMinuto});
        sentBefore("usuario:" + usuario, c.janelaUsuario);
        sentBefore("empresa:" + empresa, c.janelaEmpresa);
        const std::string name = empresa + "/foto.png";
        const auto r = m_client->Post(("/storage/v1/object/" + imageBucket + "/" + name).c_str(),
                                      auth(tokenFor(empresa, usuario)), c.bytes, c.type.c_str());
        const bool taken = c.status == 200;
        if (taken) {
            ASSERT_TRUE(r);
            EXPECT_EQ(r->status, 200) << r->body;
        } else {
            expectStorageError(r, c.status);
        }
        EXPECT_EQ(
            db.exec("select 1 from storage.objects where bucket_id = $1 and name = $2", {imageBucket, name}).rows(),
            taken ? 1 : 0);
        EXPECT_EQ(fs::exists(fs::path(vt::TestEnv::get().dataDir) / "storage" / imageBucket / name), taken);
    }
    // The same upload from a company and user with room is taken, and counted.
    const std::string empresa(db.exec("select gen_random_uuid()::text").get(0, 0));
    const auto r = m_client->Post(("/storage/v1/object/" + imageBucket + "/" + empresa + "/foto.png").c_str(),
                                  auth(tokenFor(empresa)), png, "image/png");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200) << r->body;
    const auto uso = db.exec(
        "select bytes::text || ',' || objetos from public.storage_uso_empresas where empresa_id = $1", {empresa});
    ASSERT_EQ(uso.rows(), 1);
    EXPECT_EQ(uso.get(0, 0), std::to_string(png.size()) + ",1");
}

// A company already past its quota may still shrink and remove what it has; only growth is refused.
TEST_F(StorageApi, CompanyPastItsQuotaShrinksAndRemovesButDoesNotGrow)
{
    const std::string png = std::string("\x89PNG\r\n\x1a\n", 8);
    vb::PgConn db(vt::TestEnv::get().superuserConninfo);
    const std::string empresa(db.exec("select gen_random_uuid()::text").get(0, 0));
    const std::string token = tokenFor(empresa);
    const std::string path = "/storage/v1/object/" + imageBucket + "/" + empresa + "/foto.png";
    auto r = m_client->Post(path.c_str(), auth(token), png + std::string(100, 'x'), "image/png");
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200) << r->body;
    // 1000 bytes past the 20 GB.
    db.exec("update public.storage_uso_empresas set bytes = 21474837480 where empresa_id = $1::uuid", {empresa});
    const struct
    {
        const char* name;
        const char* method;
        size_t size; // the object's size after the overwrite
        int status;
    } cases[] = {
        {"grows by upsert", "POST", 120, 413},
        {"grows by update", "PUT", 120, 413},
        {"shrinks by upsert", "POST", 80, 200},
        {"shrinks by update", "PUT", 60, 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bytes = png + std::string(c.size - png.size(), 'y');
        r = std::string(c.method) == "PUT"
                ? m_client->Put(path.c_str(), auth(token), bytes, "image/png")
                : m_client->Post(path.c_str(), auth(token, {{"x-upsert", "true"}}), bytes, "image/png");
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, c.status) << r->body;
    }
    r = m_client->Get(("/storage/v1/object/authenticated/" + imageBucket + "/" + empresa + "/foto.png").c_str(),
                      auth(token));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->body.size(), 60u);
    r = m_client->Delete(path.c_str(), auth(token));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200) << r->body;
    EXPECT_EQ(db.exec("select 1 from storage.objects where bucket_id = $1 and name = $2",
                      {imageBucket, empresa + "/foto.png"})
                  .rows(),
              0);
    EXPECT_EQ(std::string(
                  db.exec("select bytes::text from public.storage_uso_empresas where empresa_id = $1::uuid", {empresa})
                      .get(0, 0)),
              "21474837372");
}

// Every bucket of the product that takes only images takes an image of its types and nothing else, whatever type is
// declared.
TEST_F(StorageApi, ProductImageBucketsTakeOnlyImagesOfTheirTypes)
{
    const auto& env = vt::TestEnv::get();
    const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "resto";
    const std::string webp = std::string("RIFF\x10\x00\x00\x00WEBPVP8 ", 16) + "resto";
    const struct
    {
        const char* bucket;
        const std::string& image; // of a type it takes
        const char* type;
    } buckets[] = {{"assinaturas-documentos", png, "image/png"},
                   {"fotos-operacao", webp, "image/webp"},
                   {"logos-empresas", webp, "image/webp"}};
    vb::PgConn db(env.superuserConninfo);
    for (const auto& b : buckets) {
        SCOPED_TRACE(b.bucket);
        const std::string folder = std::string(db.exec("select gen_random_uuid()::text").get(0, 0)) + "/teste/";
        const auto put = [&](const std::string& name, const std::string& bytes, const char* type) {
            return m_client->Post(("/storage/v1/object/" + std::string(b.bucket) + "/" + folder + name).c_str(),
                                  auth(env.serviceKey), bytes, type);
        };
        expectStorageError(put("a.png", "\x12\x34 nada de imagem", "image/png"), 415);
        expectStorageError(put("b.png", "<html><script>alert(1)</script></html>", "image/png"), 415);
        const auto r = put("c.img", b.image, b.type);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 200) << r->body;
        remove(env.serviceKey, {folder + "c.img"}, b.bucket);
    }
}

// A Range answer carries exactly the bytes asked; and no storage answer, object, refusal or error, lets a browser
// take its bytes for another type than the one declared.
TEST_F(StorageApi, RangeAnswersTheBytesAskedAndNothingIsSniffed)
{
    ASSERT_EQ(upload(tokenA, "empresa-a/faixa.txt", "0123456789")->status, 200);
    const struct
    {
        const char* range;
        const char* body;
        const char* contentRange;
    } ranges[] = {
        {"bytes=2-5", "2345", "bytes 2-5/10"}, {"bytes=0-0", "0", "bytes 0-0/10"},
        {"bytes=7-", "789", "bytes 7-9/10"},   {"bytes=-3", "789", "bytes 7-9/10"},
        {"bytes=8-20", "89", "bytes 8-9/10"},
    };
    for (const auto& c : ranges) {
        SCOPED_TRACE(c.range);
        const auto r = m_client->Get(("/storage/v1/object/authenticated/" + bucket + "/empresa-a/faixa.txt").c_str(),
                                     auth(tokenA, {{"Range", c.range}}));
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 206);
        EXPECT_EQ(r->body, c.body);
        EXPECT_EQ(r->get_header_value("Content-Range"), c.contentRange);
    }

    const std::string objeto = "/storage/v1/object/" + bucket + "/empresa-a/faixa.txt";
    const std::string lista = "/storage/v1/object/list/" + bucket;
    const struct
    {
        const char* nome;
        httplib::Result r;
        int status;
    } answers[] = {
        {"download", download(tokenA, "empresa-a/faixa.txt"), 200},
        {"range", download(tokenA, "empresa-a/faixa.txt", {{"Range", "bytes=2-5"}}), 206},
        {"upload", upload(tokenA, "empresa-a/outra.txt", "x"), 200},
        {"missing_object", download(tokenA, "empresa-a/nao-existe.txt"), 404},
        {"upload_bad_token", upload("x.y.z", "empresa-a/recusada.txt", "x"), 401},
        {"public_of_private", m_client->Get(("/storage/v1/object/public/" + bucket + "/empresa-a/faixa.txt").c_str()),
         404},
        {"list_bad_token", m_client->Post(lista.c_str(), auth("x.y.z"), "{}", "application/json"), 401},
        {"list_bad_body", m_client->Post(lista.c_str(), auth(tokenA), "[1]", "application/json"), 400},
        {"sign_bad_token", sign("x.y.z", "empresa-a/faixa.txt"), 401},
        {"sign_other_company", sign(tokenB, "empresa-a/faixa.txt"), 404},
        {"remove_bad_token", remove("x.y.z", {"empresa-a/faixa.txt"}), 401},
        {"remove_bad_body", remove(tokenA, {{"x", 1}}), 400},
        {"unknown_path", m_client->Get("/storage/v1/nada"), 404},
        {"unknown_path_with_body", m_client->Post("/storage/v1/nada/mais", "{}", "application/json"), 404},
        {"options_on_object", m_client->Options(objeto.c_str()), 404},
    };
    for (const auto& a : answers) {
        SCOPED_TRACE(a.nome);
        ASSERT_TRUE(a.r);
        EXPECT_EQ(a.r->status, a.status) << a.r->body;
        EXPECT_EQ(a.r->get_header_value("X-Content-Type-Options"), "nosniff");
    }
}

TEST_F(StorageApi, PublicUrlOnlyForPublicBuckets)
{
    ASSERT_EQ(upload(tokenA, "empresa-a/logo.png", "logo", false, publicBucket)->status, 200);
    ASSERT_EQ(upload(tokenA, "empresa-a/privado.png", "privado")->status, 200);

    auto r = m_client->Get(("/storage/v1/object/public/" + publicBucket + "/empresa-a/logo.png").c_str());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->body, "logo");
    expectStorageError(m_client->Get(("/storage/v1/object/public/" + bucket + "/empresa-a/privado.png").c_str()), 404);
}

TEST_F(StorageApi, RemovesSeveralPathsAndAnswersWhatWasRemoved)
{
    for (const char* p : {"empresa-a/r/1.txt", "empresa-a/r/2.txt", "empresa-a/r/3.txt"})
        ASSERT_EQ(upload(tokenA, p, p)->status, 200);
    auto r = remove(tokenA, {"empresa-a/r/1.txt", "empresa-a/r/2.txt", "empresa-a/r/nao-existe.txt"});
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200) << r->body;
    const json removed = json::parse(r->body);
    ASSERT_EQ(removed.size(), 2u);
    std::set<std::string> names;
    for (const auto& o : removed)
        names.insert(o["name"].get<std::string>());
    EXPECT_EQ(names, (std::set<std::string>{"empresa-a/r/1.txt", "empresa-a/r/2.txt"}));
    EXPECT_FALSE(fs::exists(stored("empresa-a/r/1.txt")));
    EXPECT_FALSE(fs::exists(stored("empresa-a/r/2.txt")));
    EXPECT_TRUE(fs::exists(stored("empresa-a/r/3.txt")));
    expectStorageError(download(tokenA, "empresa-a/r/1.txt"), 404);
    expectStorageError(remove(tokenA, {"empresa-a/../x"}), 400);
}

TEST_F(StorageApi, ListShowsOneFolderLevel)
{
    for (const char* p : {"empresa-a/l/b.txt", "empresa-a/l/a.txt", "empresa-a/l/sub/c.txt"})
        ASSERT_EQ(upload(tokenA, p, "x")->status, 200);
    ASSERT_EQ(upload(tokenB, "empresa-b/l/b.txt", "x")->status, 200);
    auto r = m_client->Post(("/storage/v1/object/list/" + bucket).c_str(), auth(tokenA),
                            json{{"prefix", "empresa-a/l"}, {"limit", 10}, {"offset", 0}}.dump(), "application/json");
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200) << r->body;
    const json list = json::parse(r->body);
    ASSERT_EQ(list.size(), 3u) << r->body;
    EXPECT_EQ(list[0]["name"], "a.txt");
    EXPECT_FALSE(list[0]["id"].is_null());
    EXPECT_EQ(list[2]["name"], "sub");
    EXPECT_TRUE(list[2]["id"].is_null());
}

TEST_F(StorageApi, OnlyTheServiceRoleCreatesBuckets)
{
    const auto& env = vt::TestEnv::get();
    const std::string id = bucket + "-novo";
    const std::string body = json{{"id", id}, {"name", id}, {"public", false}}.dump();
    expectStorageError(m_client->Post("/storage/v1/bucket", auth(tokenA), body, "application/json"), 403);
    auto r = m_client->Post("/storage/v1/bucket", auth(env.serviceKey), body, "application/json");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200) << r->body;
    r = m_client->Get(("/storage/v1/bucket/" + id).c_str(), auth(env.serviceKey));
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200) << r->body;
    EXPECT_EQ(json::parse(r->body)["public"], false);
    expectStorageError(m_client->Post("/storage/v1/bucket", auth(env.serviceKey), body, "application/json"), 409);
}

TEST_F(StorageApi, AnotherCompanyCanNeitherReadSignOverwriteNorDelete)
{
    ASSERT_EQ(upload(tokenA, "empresa-a/contrato.pdf", "contrato da A")->status, 200);

    expectStorageError(download(tokenB, "empresa-a/contrato.pdf"), 404);
    expectStorageError(sign(tokenB, "empresa-a/contrato.pdf"), 404);
    expectStorageError(upload(tokenB, "empresa-a/contrato.pdf", "trocado", true), 403);
    expectStorageError(upload(tokenB, "empresa-a/novo.pdf", "intruso"), 403);
    auto r = m_client->Put(("/storage/v1/object/" + bucket + "/empresa-a/contrato.pdf").c_str(), auth(tokenB),
                           "trocado", "text/plain");
    expectStorageError(r, 404);
    r = remove(tokenB, {"empresa-a/contrato.pdf"});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(json::parse(r->body).size(), 0u);

    // Nor can an anonymous caller or a forged token.
    r = m_client->Get(("/storage/v1/object/authenticated/" + bucket + "/empresa-a/contrato.pdf").c_str(),
                      httplib::Headers{{"apikey", vt::TestEnv::get().anonKey}});
    expectStorageError(r, 404);
    const std::string forged = vb::signJwt({{"role", "service_role"}, {"exp", now() + 60}}, "outro segredo");
    expectStorageError(download(forged, "empresa-a/contrato.pdf"), 401);
    r = m_client->Get(("/storage/v1/object/" + bucket + "/empresa-a/contrato.pdf").c_str(),
                      httplib::Headers{{"Authorization", "Basic YTpi"}});
    expectStorageError(r, 401);

    EXPECT_EQ(download(tokenA, "empresa-a/contrato.pdf")->body, "contrato da A");
    EXPECT_FALSE(fs::exists(stored("empresa-a/novo.pdf")));
}

} // namespace
