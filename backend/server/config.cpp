/*
 * Builds the server's settings and makes the secrets it keeps on disk. loadConfig starts from the
 * defaults in Config, lays backend.conf over them and then the environment, and sends both through
 * apply, so a key is parsed and checked alike wherever it comes from. readOrCreateSecret hands out
 * a named secret and makes it on first use, with DirLock keeping two processes from making it at
 * once. The two conninfo functions join both halves: the configured port and a stored password.
 */
#include "config.h"
#include "jwt.h"
#include "source_dir.h"
#include "text_util.h"

#include <openssl/rand.h>

#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace vb {
namespace {

// The first match wins: the explicit variable, the fixed folder for root, the XDG folder, the home
// folder, and last a folder relative to the working directory. A variable that is set but empty
// counts as unset.
fs::path defaultDataDir()
{
    if (const char* d = std::getenv("VANTIRO_DATA_DIR"); d && *d)
        return d;
    // PostgreSQL runs as the postgres user when we are root, and it cannot reach /root.
    if (geteuid() == 0)
        return "/var/lib/vantiro-backend";
    if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x)
        return fs::path(x) / "vantiro-backend";
    if (const char* h = std::getenv("HOME"); h && *h)
        return fs::path(h) / ".local/share/vantiro-backend";
    return "vantiro-backend-data";
}

// Sets the one field that key names. std::stoi and std::stoll throw on text that does not start
// with a number or does not fit the type, and an unknown key throws too, so a misspelt setting
// stops the loading instead of being passed over.
void apply(Config& c, const std::string& key, const std::string& value)
{
    if (key == "listen_address")
        c.listenAddress = value;
    else if (key == "port")
        c.port = std::stoi(value);
    else if (key == "db_port")
        c.dbPort = std::stoi(value);
    else if (key == "schema")
        c.schema = value;
    else if (key == "public_host")
        c.publicHost = value;
    else if (key == "migrations_dir")
        c.migrationsDir = value;
    else if (key == "functions_dir")
        c.functionsDir = value;
    else if (key == "tls_cert")
        c.tlsCert = value;
    else if (key == "tls_key")
        c.tlsKey = value;
    else if (key == "deno")
        c.denoPath = value;
    else if (key == "max_upload_bytes")
        c.maxUploadBytes = std::stoll(value);
    else if (key == "storage_min_free_bytes")
        c.storageMinFreeBytes = std::stoll(value);
    else if (key == "jwt_expiry")
        c.jwtExpirySeconds = std::stoi(value);
    else if (key == "refresh_reuse_interval")
        c.refreshReuseSeconds = std::stoi(value);
    else if (key == "pool_size")
        c.poolSize = std::stoi(value);
    else if (key == "pool_per_user")
        c.poolPerUser = std::stoi(value);
    else if (key == "pool_per_company")
        c.poolPerCompany = std::stoi(value);
    else if (key == "pool_reserve")
        c.poolReserve = std::stoi(value);
    else if (key == "pool_extra")
        c.poolExtra = std::stoi(value);
    else if (key == "pool_extra_after_ms")
        c.poolExtraAfterMs = std::stoi(value);
    else if (key == "max_json_bytes")
        c.maxJsonBytes = std::stoll(value);
    else if (key == "statement_timeout_ms")
        c.statementTimeoutMs = std::stoi(value);
    else if (key == "pool_wait_ms")
        c.poolWaitMs = std::stoi(value);
    else if (key == "max_function_connections")
        c.maxFunctionConnections = std::stoi(value);
    else if (key == "send_queued_calls") {
        // Just the two digits are taken, so that a word such as "false" is an error and not
        // quietly read as off.
        if (value != "0" && value != "1")
            throw std::runtime_error("send_queued_calls must be 0 or 1");
        c.sendQueuedCalls = value == "1";
    } else if (key == "max_connections")
        c.maxConnections = std::stoi(value);
    else if (key == "idle_timeout")
        c.idleTimeoutSeconds = std::stoi(value);
    else if (key == "header_timeout")
        c.headerTimeoutSeconds = std::stoi(value);
    else if (key == "max_connections_per_address")
        c.maxConnectionsPerAddress = std::stoi(value);
    else if (key == "max_opening_per_address")
        c.maxOpeningPerAddress = std::stoi(value);
    else if (key == "max_body_memory")
        c.maxBodyMemory = std::stoll(value);
    else if (key == "max_body_memory_per_company")
        c.maxBodyMemoryPerCompany = std::stoll(value);
    else if (key == "min_body_rate")
        c.minBodyRate = std::stoi(value);
    else if (key == "body_stall_timeout")
        c.bodyStallSeconds = std::stoi(value);
    else if (key == "password_hash_cost") {
        c.passwordHashCost = std::stoi(value);
        // The field is already set here, but the exception leaves loadConfig as well, so no caller
        // receives a Config holding the refused cost.
        if (c.passwordHashCost < 4 || c.passwordHashCost > 31)
            throw std::runtime_error("password_hash_cost must be 4 to 31");
    } else
        throw std::runtime_error("unknown setting: " + key);
}

} // namespace

// The order decides precedence: a later apply overwrites an earlier one. The data folder has to be
// settled first because backend.conf lies in it, which is also why apply has no key for it.
Config loadConfig()
{
    Config c;
    c.dataDir = defaultDataDir();
    c.migrationsDir = fs::path(sourceDir()) / "supabase/migrations";
    c.functionsDir = fs::path(sourceDir()) / "supabase/functions";

    // A file that cannot be opened yields no lines, which leaves the defaults in place.
    std::ifstream in(c.dataDir / "backend.conf");
    std::string line;
    while (std::getline(in, line)) {
        line = trim(line);
        if (line.empty() || line[0] == '#')
            continue;
        // Splits at the first '=', so a value may hold further ones: "schema = a=b" gives the key
        // "schema" and the value "a=b".
        const auto eq = line.find('=');
        if (eq == std::string::npos)
            throw std::runtime_error("backend.conf: expected key = value: " + line);
        apply(c, trim(line.substr(0, eq)), trim(line.substr(eq + 1)));
    }

    // Maps each variable to the key apply knows. A new setting needs its branch in apply and a row
    // here, or it can be set from the file alone.
    static const std::pair<const char*, const char*> envs[] = {
        {"VANTIRO_LISTEN", "listen_address"},
        {"VANTIRO_PORT", "port"},
        {"VANTIRO_DB_PORT", "db_port"},
        {"VANTIRO_SCHEMA", "schema"},
        {"VANTIRO_PUBLIC_HOST", "public_host"},
        {"VANTIRO_MIGRATIONS_DIR", "migrations_dir"},
        {"VANTIRO_FUNCTIONS_DIR", "functions_dir"},
        {"VANTIRO_TLS_CERT", "tls_cert"},
        {"VANTIRO_TLS_KEY", "tls_key"},
        {"VANTIRO_DENO", "deno"},
        {"VANTIRO_MAX_UPLOAD_BYTES", "max_upload_bytes"},
        {"VANTIRO_STORAGE_MIN_FREE_BYTES", "storage_min_free_bytes"},
        {"VANTIRO_JWT_EXPIRY", "jwt_expiry"},
        {"VANTIRO_POOL_SIZE", "pool_size"},
        {"VANTIRO_POOL_PER_USER", "pool_per_user"},
        {"VANTIRO_POOL_PER_COMPANY", "pool_per_company"},
        {"VANTIRO_POOL_RESERVE", "pool_reserve"},
        {"VANTIRO_POOL_EXTRA", "pool_extra"},
        {"VANTIRO_POOL_EXTRA_AFTER_MS", "pool_extra_after_ms"},
        {"VANTIRO_REFRESH_REUSE_INTERVAL", "refresh_reuse_interval"},
        {"VANTIRO_MAX_JSON_BYTES", "max_json_bytes"},
        {"VANTIRO_STATEMENT_TIMEOUT_MS", "statement_timeout_ms"},
        {"VANTIRO_POOL_WAIT_MS", "pool_wait_ms"},
        {"VANTIRO_MAX_FUNCTION_CONNECTIONS", "max_function_connections"},
        {"VANTIRO_SEND_QUEUED_CALLS", "send_queued_calls"},
        {"VANTIRO_MAX_CONNECTIONS", "max_connections"},
        {"VANTIRO_IDLE_TIMEOUT", "idle_timeout"},
        {"VANTIRO_HEADER_TIMEOUT", "header_timeout"},
        {"VANTIRO_MAX_CONNECTIONS_PER_ADDRESS", "max_connections_per_address"},
        {"VANTIRO_MAX_OPENING_PER_ADDRESS", "max_opening_per_address"},
        {"VANTIRO_MAX_BODY_MEMORY", "max_body_memory"},
        {"VANTIRO_MAX_BODY_MEMORY_PER_COMPANY", "max_body_memory_per_company"},
        {"VANTIRO_MIN_BODY_RATE", "min_body_rate"},
        {"VANTIRO_BODY_STALL_TIMEOUT", "body_stall_timeout"},
        {"VANTIRO_PASSWORD_HASH_COST", "password_hash_cost"},
    };
    // An empty variable is skipped, so it cannot blank a value that the file has set.
    for (const auto& [env, key] : envs)
        if (const char* v = std::getenv(env); v && *v)
            apply(c, key, v);
    return c;
}

namespace {

std::string randomBytes(size_t bytes)
{
    std::string raw(bytes, '\0');
    // RAND_bytes reports success with exactly 1. On anything else the buffer must not be used,
    // since it could still be zeros.
    if (RAND_bytes(reinterpret_cast<unsigned char*>(raw.data()), static_cast<int>(bytes)) != 1)
        throw std::runtime_error("no secure random source");
    return raw;
}

} // namespace

std::string toHex(std::string_view data)
{
    static const char* hex = "0123456789abcdef";
    std::string out;
    out.reserve(data.size() * 2);
    // The unsigned type matters: a plain char above 127 may be negative and would index before the
    // table. Byte 0xAB gives 171 >> 4 = 10, 'a', and 171 & 15 = 11, 'b'.
    for (unsigned char ch : data) {
        out += hex[ch >> 4];
        out += hex[ch & 15];
    }
    return out;
}

std::string randomBase64Url(size_t bytes)
{
    return base64UrlEncode(randomBytes(bytes));
}

// The text is twice as long as the count asked for: 16 bytes give 32 digits.
std::string randomHex(size_t bytes)
{
    return toHex(randomBytes(bytes));
}

// Blocks until the present holder lets go. The lock belongs to this one open of the file, so a
// second DirLock on the same folder waits even within one process; a thread that already holds one
// must not take another.
DirLock::DirLock(const fs::path& dir)
{
    fs::create_directories(dir);
    m_fd = ::open((dir / ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (m_fd < 0 || ::flock(m_fd, LOCK_EX) != 0)
        throw std::runtime_error("cannot lock " + dir.string());
}

DirLock::~DirLock()
{
    if (m_fd >= 0)
        ::close(m_fd); // releases the lock
}

// Returns the stored value without surrounding white space, or stores and returns a new one. Later
// calls with the same name get the same value for as long as the file stays.
std::string readOrCreateSecret(const Config& cfg, const std::string& name, size_t randomBytes)
{
    const fs::path path = cfg.secretsDir() / name;
    fs::create_directories(cfg.secretsDir());
    ::chmod(cfg.secretsDir().c_str(), 0700);
    // Taken before the file is looked at: of two processes starting together, the second waits
    // here and then reads what the first wrote, instead of replacing it.
    DirLock lock(cfg.secretsDir());
    if (std::ifstream in(path); in) {
        std::stringstream ss;
        ss << in.rdbuf();
        auto v = trim(ss.str());
        // A blank file counts as missing and is filled below.
        if (!v.empty())
            return v;
    }
    const std::string value = randomBase64Url(randomBytes);
    // The value goes to a temporary file first and is renamed into place, so the final name never
    // shows a half-written secret.
    const fs::path tmp = path.string() + ".tmp";
    {
        // The file is private from the moment it is created, not just after the chmod below. The
        // umask belongs to the whole process, so it is put back right after the open.
        const mode_t old = ::umask(077);
        std::ofstream out(tmp, std::ios::trunc);
        ::umask(old);
        if (!out)
            throw std::runtime_error("cannot write " + path.string());
        out << value << '\n';
    }
    ::chmod(tmp.c_str(), 0600);
    // The block above has closed the stream by now, so its buffer is written out before the name
    // changes.
    fs::rename(tmp, path);
    return value;
}

// Makes the password when it does not exist yet, so this can write to the secrets folder. The
// generated text is base64url, which has no spaces or quotes and so needs no quoting in the
// connection string.
std::string superuserConninfo(const Config& cfg)
{
    return "host=127.0.0.1 port=" + std::to_string(cfg.dbPort) +
           " dbname=vantiro user=postgres password=" + readOrCreateSecret(cfg, "pg_superuser_password");
}

std::string authenticatorConninfo(const Config& cfg)
{
    return "host=127.0.0.1 port=" + std::to_string(cfg.dbPort) +
           " dbname=vantiro user=authenticator password=" + readOrCreateSecret(cfg, "pg_authenticator_password");
}

} // namespace vb
