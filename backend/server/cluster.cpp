#include "cluster.h"
#include "pg.h"
#include "source_dir.h"

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <pwd.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace vb {
namespace {

bool isRoot()
{
    return geteuid() == 0;
}

void chownToPostgres(const fs::path& p)
{
    if (!isRoot())
        return;
    const passwd* pw = getpwnam("postgres");
    if (!pw)
        throw std::runtime_error("the postgres system user does not exist (install postgresql-15)");
    if (::chown(p.c_str(), pw->pw_uid, pw->pw_gid) != 0)
        throw std::runtime_error("cannot hand " + p.string() + " to the postgres user");
}

std::string readFile(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + p.string());
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string sqlLiteral(const std::string& s)
{
    std::string out = "'";
    for (char c : s) {
        if (c == '\'')
            out += '\'';
        out += c;
    }
    return out + "'";
}

bool clusterExists(const Config& cfg)
{
    return fs::exists(cfg.pgDir() / "PG_VERSION");
}

// Settings every cluster of ours runs with, added to clusters made before they existed: UTC whatever the
// machine's zone (as on the hosted platform), and pg_cron for scheduled jobs when its package is installed
// (preloading a missing library would stop the server from starting). Answers whether it added any.
bool ensureServerSettings(const Config& cfg)
{
    const fs::path autoConf = cfg.pgDir() / "postgresql.auto.conf";
    std::string current;
    if (fs::exists(autoConf))
        current = readFile(autoConf);
    std::vector<std::pair<std::string, std::string>> wanted = {{"timezone", "'UTC'"}, {"log_timezone", "'UTC'"}};
    if (fs::exists(fs::path(pgBinDir()).parent_path() / "lib/pg_cron.so")) {
        wanted.push_back({"shared_preload_libraries", "'pg_cron'"});
        wanted.push_back({"cron.database_name", "'vantiro'"});
        // Jobs run in background workers: a connection of pg_cron's own would need a password.
        wanted.push_back({"cron.use_background_workers", "on"});
        wanted.push_back({"max_worker_processes", "32"});
    }
    std::ofstream conf(autoConf, std::ios::app);
    bool added = false;
    for (const auto& [key, value] : wanted) {
        if (current.find("\n" + key + " = ") == std::string::npos) {
            conf << key << " = " << value << "\n";
            added = true;
        }
    }
    return added;
}

} // namespace

std::string pgBinDir()
{
    if (const char* b = std::getenv("VANTIRO_PG_BIN"); b && *b)
        return b;
    return "/usr/lib/postgresql/15/bin";
}

// The C library's allocator settings every database process starts with: fixed thresholds instead of its moving
// ones. With those, a backend whose statements build some 10 kB or more (a JSON list, an aggregate) could settle into
// giving the memory back to the system at the end of every statement and taking it again at the next: a page fault
// for each of its pages, and with each release a TLB flush sent to every core the process had run on. A connection
// in that state stayed there, at up to seven times the CPU a statement.
constexpr const char* kDatabaseMallocTunables =
    "glibc.malloc.mmap_threshold=4194304:glibc.malloc.trim_threshold=8388608";

int runProgram(const std::vector<std::string>& argv, bool asPostgres, const std::string& outputFile,
               const std::vector<std::string>& environment)
{
    // Built before fork: the child only calls what is safe there.
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        env.emplace_back(*e);
    for (const auto& add : environment) {
        const std::string name = add.substr(0, add.find('=') + 1);
        std::erase_if(env, [&](const std::string& e) { return e.rfind(name, 0) == 0; });
        env.push_back(add);
    }
    std::vector<char*> envp;
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    std::vector<std::string> full;
    if (asPostgres && isRoot())
        full = {"/usr/sbin/runuser", "-u", "postgres", "--"};
    full.insert(full.end(), argv.begin(), argv.end());
    std::vector<char*> args;
    for (auto& a : full)
        args.push_back(a.data());
    args.push_back(nullptr);
    const pid_t pid = fork();
    if (pid < 0)
        return 127;
    if (pid == 0) {
        // The child must not keep our working directory when it is unreachable for postgres.
        if (asPostgres && isRoot() && chdir("/") != 0)
            _exit(127);
        if (!outputFile.empty()) {
            const int fd = ::open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            if (fd >= 0) {
                ::dup2(fd, 1);
                ::dup2(fd, 2);
            }
        }
        execve(args[0], args.data(), envp.data());
        _exit(127);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return 127;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

int dbInit(const Config& cfg)
{
    if (clusterExists(cfg)) {
        std::cout << "database cluster already initialised in " << cfg.pgDir() << "\n";
        return 0;
    }
    fs::create_directories(cfg.dataDir);
    // PostgreSQL (as the postgres user) must be able to reach its folders under ours.
    ::chmod(cfg.dataDir.c_str(), 0755);
    fs::create_directories(cfg.pgDir());
    fs::create_directories(cfg.socketDir());
    ::chmod(cfg.pgDir().c_str(), 0700);
    chownToPostgres(cfg.pgDir());
    chownToPostgres(cfg.socketDir());

    const std::string password = readOrCreateSecret(cfg, "pg_superuser_password");
    readOrCreateSecret(cfg, "pg_authenticator_password");
    const fs::path pwfile = cfg.socketDir() / ".initdb-pw";
    const fs::path initdbLog = cfg.dataDir / "initdb.log";
    {
        const mode_t old = ::umask(077);
        std::ofstream out(pwfile, std::ios::trunc);
        ::umask(old);
        out << password << '\n';
    }
    chownToPostgres(pwfile);
    const int rc =
        runProgram({pgBinDir() + "/initdb", "-D", cfg.pgDir().string(), "-U", "postgres", "--auth=scram-sha-256",
                    "--pwfile=" + pwfile.string(), "-E", "UTF8", "--locale=C.UTF-8", "--no-sync"},
                   true, initdbLog.string());
    fs::remove(pwfile);
    if (rc != 0) {
        // Its hints ("start the server with pg_ctl") would mislead; only a failure shows what it said.
        std::ifstream said(initdbLog);
        std::string line;
        while (std::getline(said, line))
            std::cerr << line << '\n';
        std::cerr << "initdb failed (exit " << rc << ")\n";
        return rc;
    }
    std::ofstream conf(cfg.pgDir() / "postgresql.auto.conf", std::ios::app);
    conf << "listen_addresses = '127.0.0.1'\n"
         << "port = " << cfg.dbPort << "\n"
         << "unix_socket_directories = '" << cfg.socketDir().string() << "'\n"
         << "max_connections = " << kClusterConnections << "\n"
         << "shared_buffers = '128MB'\n"
         << "fsync = on\n";
    conf.close();
    ensureServerSettings(cfg);
    std::cout << "database cluster initialised in " << cfg.pgDir() << "\n";
    return 0;
}

int dbStart(const Config& cfg)
{
    if (!clusterExists(cfg)) {
        std::cerr << "no database cluster in " << cfg.pgDir() << ": run 'vantiro-backend db init' first\n";
        return 1;
    }
    if (runProgram({pgBinDir() + "/pg_ctl", "-D", cfg.pgDir().string(), "status"}, true, "/dev/null") == 0) {
        std::cout << "database already running\n";
        if (ensureServerSettings(cfg))
            std::cout
                << "new server settings (UTC, pg_cron) take effect after 'vantiro-backend db stop' and 'db start'\n";
        return 0;
    }
    ensureServerSettings(cfg);
    return runProgram({pgBinDir() + "/pg_ctl", "-D", cfg.pgDir().string(), "-l", (cfg.pgDir() / "server.log").string(),
                       "-w", "-t", "60", "-o", "-p " + std::to_string(cfg.dbPort), "start"},
                      true, {}, {std::string("GLIBC_TUNABLES=") + kDatabaseMallocTunables});
}

int dbStop(const Config& cfg)
{
    if (!clusterExists(cfg))
        return 0;
    return runProgram({pgBinDir() + "/pg_ctl", "-D", cfg.pgDir().string(), "-m", "fast", "-w", "stop"}, true);
}

int dbStatus(const Config& cfg)
{
    if (!clusterExists(cfg)) {
        std::cout << "no database cluster in " << cfg.pgDir() << "\n";
        return 3;
    }
    return runProgram({pgBinDir() + "/pg_ctl", "-D", cfg.pgDir().string(), "status"}, true);
}

int migrate(const Config& cfg)
{
    {
        PgConn root("host=127.0.0.1 port=" + std::to_string(cfg.dbPort) +
                    " dbname=postgres user=postgres password=" + readOrCreateSecret(cfg, "pg_superuser_password"));
        if (root.exec("select 1 from pg_database where datname = 'vantiro'").rows() == 0)
            root.execScript("create database vantiro");
        // Connections made with another zone in their settings still start in UTC.
        root.execScript("alter database vantiro set timezone to 'UTC'");
        // Where this server is reached: the database accepts only its own addresses as company logos.
        root.execScript("alter database vantiro set app.project_url to " + sqlLiteral(cfg.publicUrl()));
    }
    PgConn db(superuserConninfo(cfg));

    const fs::path bootstrap = fs::path(sourceDir()) / "backend/server/sql/bootstrap.sql";
    db.execScript("begin");
    db.execScript(readFile(bootstrap));
    db.execScript("alter role authenticator with login noinherit password " +
                  sqlLiteral(readOrCreateSecret(cfg, "pg_authenticator_password")));
    db.execScript("create schema if not exists vantiro_meta;"
                  "create table if not exists vantiro_meta.schema_migrations("
                  " version text primary key, applied_at timestamptz not null default now())");
    db.execScript("commit");

    std::vector<fs::path> files;
    if (fs::exists(cfg.migrationsDir))
        for (const auto& e : fs::directory_iterator(cfg.migrationsDir))
            if (e.is_regular_file() && e.path().extension() == ".sql")
                files.push_back(e.path());
    std::sort(files.begin(), files.end());

    int applied = 0;
    for (const auto& f : files) {
        const std::string version = f.stem().string();
        if (db.exec("select 1 from vantiro_meta.schema_migrations where version = $1", {version}).rows() > 0)
            continue;
        try {
            db.execScript("begin");
            db.execScript(readFile(f));
            db.exec("insert into vantiro_meta.schema_migrations(version) values ($1)", {version});
            db.execScript("commit");
        } catch (const PgError& e) {
            if (db.ok())
                db.execScript("rollback");
            std::cerr << "migration " << f.filename().string() << " failed: " << e.message;
            if (!e.detail.empty())
                std::cerr << " (" << e.detail << ")";
            std::cerr << "\n";
            return 1;
        }
        std::cout << "applied " << f.filename().string() << "\n";
        ++applied;
    }
    db.execScript("notify pgrst, 'reload schema'");
    std::cout << (applied ? std::to_string(applied) + " migration(s) applied\n" : "database is up to date\n");
    return 0;
}

} // namespace vb
