#include "json_body.h"
#include "jwt.h"
#include "server.h"
#include "storage_paths.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <system_error>

namespace fs = std::filesystem;
using nlohmann::json;

namespace vb {
namespace {

// The statements this file runs. Object and bucket rows come back in the column order objectRow and
// bucketRow read.
#define VB_OBJECT_COLUMNS                                                                                              \
    "id, bucket_id, name, owner, metadata, to_json(created_at)#>>'{}', to_json(updated_at)#>>'{}', "                   \
    "to_json(last_accessed_at)#>>'{}'"
#define VB_BUCKET_COLUMNS                                                                                              \
    "id, name, public, file_size_limit, array_to_json(allowed_mime_types), owner, to_json(created_at)#>>'{}', "        \
    "to_json(updated_at)#>>'{}'"

const char* const kBucketSettingsSql = R"SQL(
select id, public, file_size_limit, coalesce(array_to_json(allowed_mime_types), '[]')
from storage.buckets where id = $1
)SQL";

const char* const kUpdateObjectSql = R"SQL(
update storage.objects set metadata = $3::jsonb, updated_at = now(), owner = $4
where bucket_id = $1 and name = $2 returning id
)SQL";

const char* const kUpsertObjectSql = R"SQL(
insert into storage.objects (bucket_id, name, owner, metadata) values ($1, $2, $4, $3::jsonb)
on conflict (bucket_id, name) do update set metadata = excluded.metadata, owner = excluded.owner, updated_at = now()
returning id
)SQL";

const char* const kInsertObjectSql = R"SQL(
insert into storage.objects (bucket_id, name, owner, metadata) values ($1, $2, $4, $3::jsonb) returning id
)SQL";

const char* const kObjectMetadataSql = R"SQL(
select coalesce(metadata, '{}')::text from storage.objects where bucket_id = $1 and name = $2
)SQL";

const char* const kObjectVisibleSql = "select 1 from storage.objects where bucket_id = $1 and name = $2";

const char* const kVisibleNamesSql = "select name from storage.objects where bucket_id = $1 and name = any($2::text[])";

const char* const kDeleteObjectsSql =
    "delete from storage.objects where bucket_id = $1 and name = any($2::text[]) returning " VB_OBJECT_COLUMNS;

const char* const kListObjectsSql =
    "select " VB_OBJECT_COLUMNS " from storage.objects where bucket_id = $1 and name like $2 order by name";

const char* const kListBucketsSql = "select " VB_BUCKET_COLUMNS " from storage.buckets order by id";

const char* const kGetBucketSql = "select " VB_BUCKET_COLUMNS " from storage.buckets where id = $1";

const char* const kCreateBucketSql = R"SQL(
insert into storage.buckets (id, name, public, file_size_limit, allowed_mime_types, owner)
values ($1, $1, $2, $3::bigint, (select array_agg(x) from json_array_elements_text($4::json) x), nullif($5, '')::uuid)
)SQL";

#undef VB_OBJECT_COLUMNS
#undef VB_BUCKET_COLUMNS

// Errors in the storage service's own shape: the status is repeated as a string in the body.
void sendStorageError(Response& res, int status, const std::string& error, const std::string& message)
{
    sendJson(res, status, {{"statusCode", std::to_string(status)}, {"error", error}, {"message", message}});
}

void sendNotFound(Response& res)
{
    sendStorageError(res, 404, "not_found", "Object not found");
}

// A request's JSON body; null when it is malformed or nests too deep (every caller then answers 400).
json bodyOf(const std::string& text)
{
    return parseJsonBody(text).value_or(json());
}

// Maps a database failure met while running as the caller.
void sendStoragePgError(Response& res, const PgError& e)
{
    if (isUnavailable(e.sqlstate)) {
        res.set_header("Retry-After", "1");
        sendStorageError(res, 503, "DatabaseError", "Database unavailable");
    } else if (e.sqlstate == "42501")
        sendStorageError(res, 403, "Unauthorized", e.message);
    else if (e.sqlstate == "23505")
        sendStorageError(res, 409, "Duplicate", "The resource already exists");
    else if (e.sqlstate == "23503")
        sendStorageError(res, 404, "Bucket not found", "Bucket not found");
    else if (e.sqlstate == "PT413") // the company's quota
        sendStorageError(res, 413, "Payload too large", e.message);
    else if (e.sqlstate == "PT429") // the user's or company's uploads of the last minute
        sendStorageError(res, 429, "TooManyRequests", e.message);
    else
        sendStorageError(res, statusForSqlState(e, "authenticated"), "DatabaseError", e.message);
}

// The caller as the storage service sees it: Bearer token, else the apikey header, else anonymous.
std::optional<Claims> storageCaller(const ServerContext& ctx, const Request& req, Response& res)
{
    Caller caller = resolveCaller(ctx, req);
    if (caller.claims)
        return caller.claims;
    if (caller.badScheme)
        sendStorageError(res, 401, "InvalidJWT", "Expected Bearer authorization");
    else if (caller.error == JwtError::Expired)
        sendStorageError(res, 401, "InvalidJWT", "jwt expired");
    else
        sendStorageError(res, 401, "InvalidJWT", "invalid signature");
    return std::nullopt;
}

// No storage route takes a body from a caller the server does not know: it is refused before any of it is read.
bool refusesUnknownBody(const Claims& caller, Response& res)
{
    if (knownCaller(caller))
        return false;
    sendStorageError(res, 401, "Unauthorized", "Sign in to send a request body");
    return true;
}

// Runs a request's work for its caller once the token checks out; a database failure becomes the storage
// error it stands for.
template <typename Work> void forCaller(const ServerContext& ctx, const Request& req, Response& res, Work&& work)
{
    const auto caller = storageCaller(ctx, req, res);
    if (!caller)
        return;
    try {
        work(*caller);
    } catch (const PgError& e) {
        sendStoragePgError(res, e);
    }
}

// The bucket and object of a route like ".../<bucket>/<name>"; an invalid one is answered here.
struct ObjectPath
{
    std::string bucket;
    std::string name;
};

std::optional<ObjectPath> objectInPath(const Request& req, Response& res)
{
    const std::string bucketId = req.matches[1];
    const auto name = normaliseObjectName(req.matches[2].str());
    if (!isValidBucketId(bucketId) || !name) {
        sendStorageError(res, 400, "InvalidKey", "Invalid key: " + std::string(req.matches[2]));
        return std::nullopt;
    }
    return ObjectPath{bucketId, *name};
}

struct Bucket
{
    std::string id;
    bool isPublic = false;
    std::optional<long long> fileSizeLimit;
    std::vector<std::string> allowedMimeTypes;
};

// Bucket settings are read with the internal connection: they decide size limits and the public
// route, never whether the caller may touch an object (the policies on storage.objects do that).
std::optional<Bucket> findBucket(ServerContext& ctx, const std::string& id)
{
    auto conn = ctx.adminPool->acquire();
    const auto r = conn->exec(kBucketSettingsSql, {id});
    if (r.rows() == 0)
        return std::nullopt;
    Bucket b;
    b.id = std::string(r.get(0, 0));
    b.isPublic = r.get(0, 1) == "t";
    if (!r.isNull(0, 2))
        b.fileSizeLimit = std::stoll(std::string(r.get(0, 2)));
    for (const auto& m : json::parse(r.get(0, 3)))
        if (m.is_string())
            b.allowedMimeTypes.push_back(m.get<std::string>());
    return b;
}

std::string md5Hex(const std::string& data)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(data.data(), data.size(), digest, &len, EVP_md5(), nullptr);
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < len; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out;
}

bool mimeAllowed(const Bucket& b, const std::string& mime)
{
    if (b.allowedMimeTypes.empty())
        return true;
    const std::string base = mime.substr(0, mime.find(';'));
    for (const auto& allowed : b.allowedMimeTypes) {
        if (allowed == base)
            return true;
        if (allowed.size() > 2 && allowed.compare(allowed.size() - 2, 2, "/*") == 0 &&
            base.compare(0, allowed.size() - 1, allowed, 0, allowed.size() - 1) == 0)
            return true;
    }
    return false;
}

// A bucket that takes only images gets an image: its bytes must begin as one of the types it takes does, as the
// application checks a logo before sending it. The declared type alone let any bytes in as "image/png".
bool bytesFitImageBucket(const Bucket& b, const std::string& bytes)
{
    if (b.allowedMimeTypes.empty())
        return true;
    for (const auto& allowed : b.allowedMimeTypes)
        if (allowed.rfind("image/", 0) != 0)
            return true;
    const auto starts = [&](std::string_view magic, size_t at = 0) {
        return bytes.size() >= at + magic.size() && std::string_view(bytes).substr(at, magic.size()) == magic;
    };
    std::string sniffed;
    if (starts(std::string_view("\x89PNG\r\n\x1a\n", 8)))
        sniffed = "image/png";
    else if (starts(std::string_view("\xFF\xD8\xFF", 3)))
        sniffed = "image/jpeg";
    else if (starts("RIFF") && starts("WEBP", 8))
        sniffed = "image/webp";
    return !sniffed.empty() && mimeAllowed(b, sniffed);
}

// A file written beside its final place; renamed over it on commit, removed otherwise.
class StagedFile
{
public:
    StagedFile(const fs::path& target, const std::string& bytes) : m_target(target)
    {
        // Folders made for this object go again when it is not stored.
        for (fs::path p = target.parent_path(); !p.empty() && !fs::exists(p); p = p.parent_path())
            m_createdTop = p;
        fs::create_directories(target.parent_path());
        m_temp = target.parent_path() / (".upload-" + randomHex(12));
        std::ofstream out(m_temp, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.close();
        if (!out)
            throw std::runtime_error("cannot write the object's bytes");
    }
    ~StagedFile()
    {
        if (!m_done) {
            std::error_code ec;
            fs::remove(m_temp, ec);
            if (!m_createdTop.empty())
                for (fs::path p = m_target.parent_path(); fs::remove(p, ec) && p != m_createdTop; p = p.parent_path()) {
                }
        }
    }
    void commit()
    {
        if (std::rename(m_temp.c_str(), m_target.c_str()) != 0)
            throw fs::filesystem_error("cannot store the object's bytes", m_temp, m_target,
                                       std::error_code(errno, std::generic_category()));
        m_done = true;
    }

private:
    fs::path m_target;
    fs::path m_temp;
    fs::path m_createdTop; // highest folder this upload created, if any
    bool m_done = false;
};

bool readFile(const fs::path& p, std::string& out)
{
    std::ifstream in(p, std::ios::binary);
    if (!in)
        return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// Sends the stored bytes with the metadata kept at upload.
void sendObject(const ServerContext& ctx, const Request& req, Response& res, const std::string& bucket,
                const std::string& name, const std::string& metadataText)
{
    std::string bytes;
    if (!readFile(ctx.cfg.storageDir() / bucket / name, bytes)) {
        sendNotFound(res);
        return;
    }
    json meta = json::parse(metadataText, nullptr, false);
    if (!meta.is_object())
        meta = json::object();
    const std::string mime = meta.value("mimetype", std::string("application/octet-stream"));
    if (meta.contains("cacheControl") && meta["cacheControl"].is_string())
        res.set_header("Cache-Control", meta["cacheControl"].get<std::string>());
    if (meta.contains("eTag") && meta["eTag"].is_string())
        res.set_header("ETag", meta["eTag"].get<std::string>());
    if (req.has_param("download")) {
        std::string fileName = req.get_param_value("download");
        if (fileName.empty())
            fileName = name.substr(name.rfind('/') + 1);
        // Quotes and control characters would break the header; the name is only a suggestion.
        fileName.erase(std::remove_if(fileName.begin(), fileName.end(),
                                      [](unsigned char c) { return c < 0x20 || c == '"' || c == '\\' || c == 0x7f; }),
                       fileName.end());
        res.set_header("Content-Disposition", "attachment; filename=\"" + fileName + "\"");
    }
    res.status = 200;
    res.set_content(std::move(bytes), mime.c_str());
}

// The statement that records an upload: $1 bucket, $2 name, $3 metadata, $4 owner.
const char* uploadSql(bool update, bool upsert)
{
    return update ? kUpdateObjectSql : upsert ? kUpsertObjectSql : kInsertObjectSql;
}

long long objectLimit(const ServerContext& ctx, const Bucket& bucket)
{
    long long limit = ctx.cfg.maxUploadBytes;
    if (bucket.fileSizeLimit && *bucket.fileSizeLimit > 0)
        limit = std::min(limit, *bucket.fileSizeLimit);
    return limit;
}

// Room for the part headers and boundaries around the file in a multipart body.
constexpr long long kMultipartSlack = 64 * 1024;

void sendTooLarge(Response& res)
{
    sendStorageError(res, 413, "Payload too large", "The object exceeded the maximum allowed size");
}

// Whether the disk keeps its floor of free space with these bytes more; answers 507 when it would not, so that
// uploads never fill the disk the database writes to.
bool diskHasRoom(const ServerContext& ctx, long long bytes, Response& res)
{
    std::error_code ec;
    fs::path where = ctx.cfg.storageDir();
    while (!fs::exists(where, ec) && where.has_parent_path() && where != where.parent_path())
        where = where.parent_path();
    const auto space = fs::space(where, ec);
    if (!ec && static_cast<long long>(std::min<std::uintmax_t>(space.available, LLONG_MAX)) - bytes >=
                   ctx.cfg.storageMinFreeBytes)
        return true;
    sendStorageError(res, 507, "InsufficientStorage", "O servidor está sem espaço para novos arquivos.");
    return false;
}

struct Upload
{
    std::string bytes;
    std::string mime = "text/plain;charset=UTF-8";
    std::string cacheControl = "no-cache";
};

// The body is the file itself, or a multipart form as the JavaScript client sends for Blobs.
Upload readUpload(const Request& req)
{
    Upload u;
    if (req.is_multipart_form_data()) {
        for (const auto& [key, file] : req.files) {
            if (key == "cacheControl") {
                u.cacheControl = "max-age=" + file.content;
            } else if (key != "metadata" && (!file.filename.empty() || key.empty())) {
                u.bytes = file.content;
                if (!file.content_type.empty())
                    u.mime = file.content_type;
            }
        }
    } else {
        u.bytes = req.body;
        if (req.has_header("Content-Type"))
            u.mime = req.get_header_value("Content-Type");
    }
    if (req.has_header("cache-control"))
        u.cacheControl = req.get_header_value("cache-control");
    return u;
}

void handleUpload(ServerContext& ctx, const Request& req, Response& res, bool update)
{
    forCaller(ctx, req, res, [&](const Claims& caller) {
        const auto path = objectInPath(req, res);
        if (!path)
            return;
        const auto& [bucketId, name] = *path;
        const auto bucket = findBucket(ctx, bucketId);
        if (!bucket) {
            sendStorageError(res, 404, "Bucket not found", "Bucket not found");
            return;
        }
        Upload up = readUpload(req);
        if (static_cast<long long>(up.bytes.size()) > objectLimit(ctx, *bucket)) {
            sendTooLarge(res);
            return;
        }
        if (!diskHasRoom(ctx, static_cast<long long>(up.bytes.size()), res))
            return;
        if (!mimeAllowed(*bucket, up.mime)) {
            sendStorageError(res, 415, "invalid_mime_type", "mime type " + up.mime + " is not supported");
            return;
        }
        if (!bytesFitImageBucket(*bucket, up.bytes)) {
            sendStorageError(res, 415, "invalid_mime_type", "the file is not an image of a type the bucket takes");
            return;
        }
        const bool upsert = update || req.get_header_value("x-upsert") == "true";
        const json metadata = {
            {"eTag", "\"" + md5Hex(up.bytes) + "\""}, {"size", up.bytes.size()},          {"mimetype", up.mime},
            {"cacheControl", up.cacheControl},        {"contentLength", up.bytes.size()}, {"httpStatusCode", 200}};
        const Param owner = caller.sub.empty() ? Param{} : Param{caller.sub};

        const fs::path target = ctx.cfg.storageDir() / bucketId / name;
        try {
            StagedFile staged(target, up.bytes);
            const std::string id = runAs(*ctx.pool, caller, [&](PgConn& conn) -> std::string {
                const PgResult r = conn.exec(uploadSql(update, upsert), {bucketId, name, metadata.dump(), owner});
                if (r.rows() == 0)
                    return {};
                // Last step before the commit: a failed rename rolls the row back.
                staged.commit();
                return std::string(r.get(0, 0));
            });
            if (id.empty()) {
                sendNotFound(res);
                return;
            }
            sendJson(res, 200, {{"Key", bucketId + "/" + name}, {"Id", id}});
        } catch (const fs::filesystem_error&) {
            // Typically a name whose folder is already an object ("a" exists, "a/b" asked).
            sendStorageError(res, 400, "InvalidKey", "Invalid key: " + name);
        }
    });
}

// Before any of the body is read: the caller, the bucket, the declared size, and the insert (or update) policy
// tried as the caller and rolled back, so a refused upload costs neither the transfer nor a write.
BodyGrant uploadGate(ServerContext& ctx, const Request& req, Response& res, bool update)
{
    BodyGrant grant;
    forCaller(ctx, req, res, [&](const Claims& caller) {
        if (refusesUnknownBody(caller, res))
            return;
        const auto path = objectInPath(req, res);
        if (!path)
            return;
        const auto bucket = findBucket(ctx, path->bucket);
        if (!bucket) {
            sendStorageError(res, 404, "Bucket not found", "Bucket not found");
            return;
        }
        const long long limit = objectLimit(ctx, *bucket) + (req.is_multipart_form_data() ? kMultipartSlack : 0);
        const std::string declared = req.get_header_value("Content-Length");
        if (!declared.empty() && (declared.size() > 18 || std::stoll(declared) > limit)) {
            sendTooLarge(res);
            return;
        }
        if (!diskHasRoom(ctx, declared.empty() ? 0 : std::stoll(declared), res))
            return;
        const bool upsert = update || req.get_header_value("x-upsert") == "true";
        const Param owner = caller.sub.empty() ? Param{} : Param{caller.sub};
        auto conn = ctx.pool->acquire(caller.share());
        try {
            conn->pipeline({{"BEGIN", {}},
                            {kSetClaimsSql, {caller.role, caller.json}},
                            {uploadSql(update, upsert), {path->bucket, path->name, "{}", owner}}});
        } catch (...) {
            if (conn->ok() && conn->inTransaction())
                conn->execScript("ROLLBACK");
            throw;
        }
        conn->execScript("ROLLBACK");
        grant = bodyGrant(caller, limit, true);
    });
    return grant;
}

// The caller's token holds and names it: bodies of the other storage routes are small JSON, counted as such.
BodyGrant callerGate(ServerContext& ctx, const Request& req, Response& res)
{
    const auto caller = storageCaller(ctx, req, res);
    if (!caller || refusesUnknownBody(*caller, res))
        return {};
    return bodyGrant(*caller, ctx.cfg.maxJsonBytes);
}

// Downloads through the caller's rights: the select policy decides.
void handleAuthenticatedDownload(ServerContext& ctx, const Request& req, Response& res)
{
    forCaller(ctx, req, res, [&](const Claims& caller) {
        const auto path = objectInPath(req, res);
        if (!path)
            return;
        const auto meta = runAs(*ctx.pool, caller, [&](PgConn& conn) {
            const auto r = conn.exec(kObjectMetadataSql, {path->bucket, path->name});
            return r.rows() ? r.value(0, 0) : std::nullopt;
        });
        if (!meta) {
            sendNotFound(res);
            return;
        }
        sendObject(ctx, req, res, path->bucket, path->name, *meta);
    });
}

// Sends an object whose access was settled otherwise (a public bucket, a signed URL): its row is read with
// the internal connection.
void sendObjectAsAdmin(ServerContext& ctx, const Request& req, Response& res, const ObjectPath& path)
{
    auto conn = ctx.adminPool->acquire();
    const auto r = conn->exec(kObjectMetadataSql, {path.bucket, path.name});
    if (!r.rows()) {
        sendNotFound(res);
        return;
    }
    sendObject(ctx, req, res, path.bucket, path.name, std::string(r.get(0, 0)));
}

void handlePublicDownload(ServerContext& ctx, const Request& req, Response& res)
{
    const auto path = objectInPath(req, res);
    if (!path)
        return;
    const auto bucket = findBucket(ctx, path->bucket);
    // A private bucket answers exactly as a missing object: nothing about it leaks.
    if (!bucket || !bucket->isPublic) {
        sendNotFound(res);
        return;
    }
    sendObjectAsAdmin(ctx, req, res, *path);
}

long long expiresInFrom(const json& body)
{
    long long expiresIn = 0;
    if (body.contains("expiresIn")) {
        const json& v = body["expiresIn"];
        // A float beyond the range of long long would not convert; ten years is plenty.
        if (v.is_number() && v.get<double>() >= 0 && v.get<double>() <= 10.0 * 365 * 86400)
            expiresIn = v.get<long long>();
        else if (body["expiresIn"].is_string())
            expiresIn = std::atoll(body["expiresIn"].get<std::string>().c_str());
    }
    return std::min<long long>(expiresIn, 10LL * 365 * 86400);
}

std::string signObject(const ServerContext& ctx, const std::string& bucket, const std::string& name,
                       long long expiresIn)
{
    const long long now = nowSeconds();
    const std::string token =
        signJwt({{"url", bucket + "/" + name}, {"iat", now}, {"exp", now + expiresIn}}, ctx.jwtSecret);
    return "/object/sign/" + bucket + "/" + name + "?token=" + token;
}

// Signing needs the caller to see the object, as a download would.
void handleSign(ServerContext& ctx, const Request& req, Response& res)
{
    forCaller(ctx, req, res, [&](const Claims& caller) {
        const auto path = objectInPath(req, res);
        if (!path)
            return;
        const json body = bodyOf(req.body);
        const long long expiresIn = body.is_object() ? expiresInFrom(body) : 0;
        if (expiresIn <= 0) {
            sendStorageError(res, 400, "InvalidRequest", "expiresIn must be a positive number of seconds");
            return;
        }
        const bool visible = runAs(*ctx.pool, caller, [&](PgConn& conn) {
            return conn.exec(kObjectVisibleSql, {path->bucket, path->name}).rows() > 0;
        });
        if (!visible) {
            sendNotFound(res);
            return;
        }
        sendJson(res, 200, {{"signedURL", signObject(ctx, path->bucket, path->name, expiresIn)}});
    });
}

// Several paths at once; the answer lists each path with its URL or its error.
void handleSignMany(ServerContext& ctx, const Request& req, Response& res)
{
    forCaller(ctx, req, res, [&](const Claims& caller) {
        const std::string bucketId = req.matches[1];
        const json body = bodyOf(req.body);
        const long long expiresIn = body.is_object() ? expiresInFrom(body) : 0;
        if (!isValidBucketId(bucketId) || expiresIn <= 0 || !body.contains("paths") || !body["paths"].is_array()) {
            sendStorageError(res, 400, "InvalidRequest", "expiresIn and paths are required");
            return;
        }
        std::vector<std::string> names;
        for (const auto& p : body["paths"])
            names.push_back(p.is_string() ? p.get<std::string>() : std::string());
        const std::set<std::string> visible = runAs(*ctx.pool, caller, [&](PgConn& conn) {
            std::set<std::string> found;
            const auto r = conn.exec(kVisibleNamesSql, {bucketId, pgTextArray(names)});
            for (int i = 0; i < r.rows(); ++i)
                found.insert(std::string(r.get(i, 0)));
            return found;
        });
        json out = json::array();
        for (const auto& n : names) {
            const auto name = normaliseObjectName(n);
            if (name && visible.count(*name))
                out.push_back(
                    {{"path", *name}, {"signedURL", signObject(ctx, bucketId, *name, expiresIn)}, {"error", nullptr}});
            else
                out.push_back({{"path", n},
                               {"signedURL", nullptr},
                               {"error", "Either the object does not exist or you do not have access to it"}});
        }
        sendJson(res, 200, out);
    });
}

// The token alone grants access, but only to the exact object it was made for.
void handleSignedDownload(ServerContext& ctx, const Request& req, Response& res)
{
    const auto path = objectInPath(req, res);
    if (!path)
        return;
    const std::string token = req.get_param_value("token");
    if (token.empty()) {
        sendStorageError(res, 400, "InvalidSignature", "Missing token");
        return;
    }
    const auto r = verifyJwt(token, ctx.jwtSecret, nowSeconds());
    if (r.error == JwtError::Expired) {
        sendStorageError(res, 400, "InvalidSignature", "jwt expired");
        return;
    }
    if (r.error != JwtError::None || !r.claims.contains("url") || !r.claims["url"].is_string() ||
        r.claims["url"].get<std::string>() != path->bucket + "/" + path->name) {
        sendStorageError(res, 400, "InvalidSignature", "The signature is invalid for this object");
        return;
    }
    sendObjectAsAdmin(ctx, req, res, *path);
}

json objectRow(const PgResult& r, int i)
{
    return {{"id", r.value(i, 0).value_or("")},
            {"bucket_id", r.value(i, 1).value_or("")},
            {"name", r.value(i, 2).value_or("")},
            {"owner", r.isNull(i, 3) ? json(nullptr) : json(std::string(r.get(i, 3)))},
            {"metadata", r.isNull(i, 4) ? json(nullptr) : json::parse(r.get(i, 4), nullptr, false)},
            {"created_at", r.value(i, 5).value_or("")},
            {"updated_at", r.value(i, 6).value_or("")},
            {"last_accessed_at", r.isNull(i, 7) ? json(nullptr) : json(std::string(r.get(i, 7)))}};
}

// Removes the rows the delete policy lets go, then their bytes; the answer lists what was removed.
void removeObjects(ServerContext& ctx, const Request& req, Response& res, const std::string& bucketId,
                   const std::vector<std::string>& names, bool single)
{
    forCaller(ctx, req, res, [&](const Claims& caller) {
        const auto removed = runAs(*ctx.pool, caller, [&](PgConn& conn) {
            return conn.exec(kDeleteObjectsSql, {bucketId, pgTextArray(names)});
        });
        json out = json::array();
        for (int i = 0; i < removed.rows(); ++i) {
            std::error_code ec;
            fs::remove(ctx.cfg.storageDir() / bucketId / std::string(removed.get(i, 2)), ec);
            out.push_back(objectRow(removed, i));
        }
        if (single) {
            if (out.empty())
                sendNotFound(res);
            else
                sendJson(res, 200, {{"message", "Successfully deleted"}});
            return;
        }
        sendJson(res, 200, out);
    });
}

void handleRemoveMany(ServerContext& ctx, const Request& req, Response& res)
{
    const std::string bucketId = req.matches[1];
    const json body = bodyOf(req.body);
    if (!isValidBucketId(bucketId) || !body.is_object() || !body.contains("prefixes") || !body["prefixes"].is_array() ||
        body["prefixes"].size() > 1000) {
        sendStorageError(res, 400, "InvalidRequest", "prefixes must be a list of at most 1000 object names");
        return;
    }
    std::vector<std::string> names;
    for (const auto& p : body["prefixes"]) {
        const auto name = p.is_string() ? normaliseObjectName(p.get<std::string>()) : std::nullopt;
        if (!name) {
            sendStorageError(res, 400, "InvalidKey",
                             "Invalid key: " + (p.is_string() ? p.get<std::string>() : p.dump()));
            return;
        }
        names.push_back(*name);
    }
    removeObjects(ctx, req, res, bucketId, names, false);
}

void handleRemoveOne(ServerContext& ctx, const Request& req, Response& res)
{
    const auto path = objectInPath(req, res);
    if (!path)
        return;
    removeObjects(ctx, req, res, path->bucket, {path->name}, true);
}

std::string likeEscape(const std::string& s)
{
    std::string out;
    for (char c : s) {
        if (c == '\\' || c == '%' || c == '_')
            out += '\\';
        out += c;
    }
    return out;
}

// One folder level, as the hosted list: files with their rows, sub-folders with only a name.
void handleList(ServerContext& ctx, const Request& req, Response& res)
{
    forCaller(ctx, req, res, [&](const Claims& caller) {
        const std::string bucketId = req.matches[1];
        const json body = bodyOf(req.body.empty() ? "{}" : req.body);
        const auto typed = [&](const char* key, bool (json::*is)() const noexcept) {
            return !body.contains(key) || body[key].is_null() || (body[key].*is)();
        };
        if (!isValidBucketId(bucketId) || !body.is_object() || !typed("prefix", &json::is_string) ||
            !typed("search", &json::is_string) || !typed("limit", &json::is_number) ||
            !typed("offset", &json::is_number) || !typed("sortBy", &json::is_object) ||
            (body.contains("sortBy") && body["sortBy"].is_object() && body["sortBy"].contains("order") &&
             !body["sortBy"]["order"].is_string())) {
            sendStorageError(res, 400, "InvalidRequest", "Invalid list request");
            return;
        }
        const auto text = [&](const char* key) {
            return body.contains(key) && body[key].is_string() ? body[key].get<std::string>() : std::string();
        };
        // Read as a double and bounded before it becomes an integer: a float past the range of long long (1e300)
        // has no integer value, and converting it is undefined.
        const auto number = [&](const char* key, long long fallback) {
            if (!body.contains(key) || !body[key].is_number())
                return fallback;
            return static_cast<long long>(std::clamp(body[key].get<double>(), -1e15, 1e15));
        };
        std::string prefix = text("prefix");
        while (!prefix.empty() && prefix.back() == '/')
            prefix.pop_back();
        if (!prefix.empty()) {
            if (!normaliseObjectName(prefix)) {
                sendStorageError(res, 400, "InvalidKey", "Invalid key: " + prefix);
                return;
            }
            prefix += '/';
        }
        const long long limit = std::clamp<long long>(number("limit", 100), 0, 1000);
        const long long offset = std::max<long long>(number("offset", 0), 0);
        const std::string search = text("search");
        const bool descending = body.contains("sortBy") && body["sortBy"].is_object() &&
                                body["sortBy"].value("order", json("asc")) == json("desc");

        const auto rows = runAs(*ctx.pool, caller, [&](PgConn& conn) {
            return conn.exec(kListObjectsSql, {bucketId, likeEscape(prefix) + "%"});
        });
        std::map<std::string, json> entries;
        for (int i = 0; i < rows.rows(); ++i) {
            const std::string rest = std::string(rows.get(i, 2)).substr(prefix.size());
            const auto slash = rest.find('/');
            const std::string entry = slash == std::string::npos ? rest : rest.substr(0, slash);
            if (!search.empty() && entry.rfind(search, 0) != 0)
                continue;
            if (slash == std::string::npos) {
                json row = objectRow(rows, i);
                row["name"] = entry;
                row.erase("bucket_id");
                row.erase("owner");
                entries[entry] = row;
            } else if (!entries.count(entry)) {
                entries[entry] = {{"name", entry},
                                  {"id", nullptr},
                                  {"updated_at", nullptr},
                                  {"created_at", nullptr},
                                  {"last_accessed_at", nullptr},
                                  {"metadata", nullptr}};
            }
        }
        std::vector<json> ordered;
        for (auto& [_, e] : entries)
            ordered.push_back(std::move(e));
        if (descending)
            std::reverse(ordered.begin(), ordered.end());
        json out = json::array();
        for (long long i = offset; i < static_cast<long long>(ordered.size()) && i < offset + limit; ++i)
            out.push_back(ordered[static_cast<size_t>(i)]);
        sendJson(res, 200, out);
    });
}

json bucketRow(const PgResult& r, int i)
{
    return {{"id", r.value(i, 0).value_or("")},
            {"name", r.value(i, 1).value_or("")},
            {"public", r.get(i, 2) == "t"},
            {"file_size_limit", r.isNull(i, 3) ? json(nullptr) : json(std::stoll(std::string(r.get(i, 3))))},
            {"allowed_mime_types", r.isNull(i, 4) ? json(nullptr) : json::parse(r.get(i, 4), nullptr, false)},
            {"owner", r.isNull(i, 5) ? json(nullptr) : json(std::string(r.get(i, 5)))},
            {"created_at", r.value(i, 6).value_or("")},
            {"updated_at", r.value(i, 7).value_or("")}};
}

void handleListBuckets(ServerContext& ctx, const Request& req, Response& res)
{
    forCaller(ctx, req, res, [&](const Claims& caller) {
        const auto rows = runAs(*ctx.pool, caller, [&](PgConn& conn) { return conn.exec(kListBucketsSql); });
        json out = json::array();
        for (int i = 0; i < rows.rows(); ++i)
            out.push_back(bucketRow(rows, i));
        sendJson(res, 200, out);
    });
}

void handleGetBucket(ServerContext& ctx, const Request& req, Response& res)
{
    forCaller(ctx, req, res, [&](const Claims& caller) {
        const auto rows = runAs(*ctx.pool, caller,
                                [&](PgConn& conn) { return conn.exec(kGetBucketSql, {std::string(req.matches[1])}); });
        if (rows.rows() == 0)
            sendStorageError(res, 404, "Bucket not found", "Bucket not found");
        else
            sendJson(res, 200, bucketRow(rows, 0));
    });
}

// Creating a bucket is for the service role: the others have no insert right on storage.buckets.
void handleCreateBucket(ServerContext& ctx, const Request& req, Response& res)
{
    forCaller(ctx, req, res, [&](const Claims& caller) {
        const json body = bodyOf(req.body);
        const std::string id = body.is_object() ? body.value("id", body.value("name", std::string())) : std::string();
        if (!isValidBucketId(id)) {
            sendStorageError(res, 400, "InvalidBucketName", "The bucket name is invalid");
            return;
        }
        Param sizeLimit;
        if (body.contains("file_size_limit") && body["file_size_limit"].is_number_integer())
            sizeLimit = std::to_string(body["file_size_limit"].get<long long>());
        Param mimeTypes;
        if (body.contains("allowed_mime_types") && body["allowed_mime_types"].is_array())
            mimeTypes = body["allowed_mime_types"].dump();
        runAs(*ctx.pool, caller, [&](PgConn& conn) {
            conn.exec(kCreateBucketSql, {id, std::string(body.value("public", false) ? "true" : "false"), sizeLimit,
                                         mimeTypes, caller.sub});
        });
        sendJson(res, 200, {{"name", id}});
    });
}

} // namespace

void registerStorageRoutes(Router& server, ServerContext& ctx)
{
    using Fn = void (*)(ServerContext&, const Request&, Response&);
    // Whatever a handler meets that the client caused (a body of the wrong shape) or that the database
    // answers outside a caller's transaction still becomes a storage error, never an internal one.
    // Every answer says its type is the one it declares: an object's bytes are never sniffed into a page.
    const auto guarded = [&ctx](Fn h) -> Handler {
        return [&ctx, h](const Request& req, Response& res) {
            try {
                h(ctx, req, res);
            } catch (const PgError& e) {
                sendStoragePgError(res, e);
            } catch (const json::exception&) {
                sendStorageError(res, 400, "InvalidRequest", "Invalid request body");
            }
            res.set_header("X-Content-Type-Options", "nosniff");
        };
    };
    const Fn upload = [](ServerContext& c, const Request& req, Response& res) { handleUpload(c, req, res, false); };
    const Fn update = [](ServerContext& c, const Request& req, Response& res) { handleUpload(c, req, res, true); };
    // Bodies are read only once these pass: the caller for every write, the insert policy for an upload.
    // The server marks a gate's refusal nosniff itself.
    const Gate caller = [&ctx](const Request& req, Response& res) { return callerGate(ctx, req, res); };
    const Gate uploadCaller = [&ctx](const Request& req, Response& res) { return uploadGate(ctx, req, res, false); };
    const Gate updateCaller = [&ctx](const Request& req, Response& res) { return uploadGate(ctx, req, res, true); };
    // Routes are tried in order: the fixed words (list, sign, public, authenticated) come first.
    const std::string obj = "/storage/v1/object";
    server.Post(obj + "/list/([^/]+)", guarded(handleList), caller);
    server.Post(obj + "/sign/([^/]+)/(.+)", guarded(handleSign), caller);
    server.Post(obj + "/sign/([^/]+)", guarded(handleSignMany), caller);
    server.Get(obj + "/sign/([^/]+)/(.+)", guarded(handleSignedDownload));
    server.Get(obj + "/public/([^/]+)/(.+)", guarded(handlePublicDownload));
    server.Get(obj + "/authenticated/([^/]+)/(.+)", guarded(handleAuthenticatedDownload));
    server.Get(obj + "/([^/]+)/(.+)", guarded(handleAuthenticatedDownload));
    server.Post(obj + "/([^/]+)/(.+)", guarded(upload), uploadCaller);
    server.Put(obj + "/([^/]+)/(.+)", guarded(update), updateCaller);
    server.Delete(obj + "/([^/]+)", guarded(handleRemoveMany), caller);
    server.Delete(obj + "/([^/]+)/(.+)", guarded(handleRemoveOne), caller);

    server.Get("/storage/v1/bucket", guarded(handleListBuckets));
    server.Post("/storage/v1/bucket", guarded(handleCreateBucket), caller);
    server.Get("/storage/v1/bucket/([^/]+)", guarded(handleGetBucket));

    // A path or method none of these takes (OPTIONS on an object too) is a storage answer all the same; a body
    // sent with it is never read.
    const Fn unknown = [](ServerContext&, const Request&, Response& res) {
        sendStorageError(res, 404, "not_found", "Route not found");
    };
    const Gate unknownGate = [unknown, &ctx](const Request& req, Response& res) -> BodyGrant {
        unknown(ctx, req, res);
        return {};
    };
    for (const char* method : {"GET", "POST", "PUT", "PATCH", "DELETE", "OPTIONS"})
        server.add(method, "/storage/v1(/.*)?", guarded(unknown), unknownGate);
}

} // namespace vb
