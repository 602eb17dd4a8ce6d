/*
 * Signs the two fixed API keys and carries out the create-company command. The command reads its
 * options, takes the password from a file or twice from the terminal, and checks all of that
 * before it opens a superuser connection. One transaction then inserts the login, the company and
 * the row that links them, in that order, because the link needs both ids. The exit code is 0 for
 * success, 1 for a failure while running and 2 for wrong usage; standard output carries just the
 * new company's id.
 */
#include "admin.h"
#include "jwt.h"
#include "pg.h"
#include "text_util.h"

#include <fstream>
#include <iostream>
#include <termios.h>
#include <unistd.h>

namespace vb {
namespace {

std::string key(const std::string& role, const std::string& secret)
{
    // Fixed issue and expiry times keep the keys the same across restarts.
    return signJwt({{"iss", "vantiro-backend"}, {"role", role}, {"iat", 1765000000}, {"exp", 2080000000}}, secret);
}

// Reads one line from the terminal without echoing it.
std::optional<std::string> promptHidden(const std::string& prompt)
{
    // Uses the controlling terminal rather than stdin and stdout, so the prompt still works when
    // those are redirected and stays out of the printed id.
    std::FILE* tty = std::fopen("/dev/tty", "r+");
    if (!tty)
        return std::nullopt;
    const int fd = fileno(tty);
    termios old{};
    const bool isTerm = tcgetattr(fd, &old) == 0;
    if (isTerm) {
        termios quiet = old;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        // TCSAFLUSH also drops keys typed before the prompt, so they do not end up in the
        // password.
        tcsetattr(fd, TCSAFLUSH, &quiet);
    }
    std::fputs(prompt.c_str(), tty);
    std::fflush(tty);
    std::string line;
    // An int, so that EOF stays distinct from a byte of value 0xFF.
    int c;
    while ((c = std::fgetc(tty)) != EOF && c != '\n')
        line += static_cast<char>(c);
    if (isTerm)
        tcsetattr(fd, TCSAFLUSH, &old);
    std::fputs("\n", tty);
    std::fclose(tty);
    // Enter alone gives an empty string; an end of input with nothing typed counts as no answer.
    if (c == EOF && line.empty())
        return std::nullopt;
    return line;
}

int usageError(const std::string& msg)
{
    std::cerr << "create-company: " << msg << "\n"
              << "usage: vantiro-backend create-company --nome N --email E [--admin-nome A] [--password-file F]\n";
    return 2;
}

} // namespace

std::string anonKey(const std::string& secret)
{
    return key("anon", secret);
}
std::string serviceKey(const std::string& secret)
{
    return key("service_role", secret);
}

int createCompany(const Config& cfg, const std::vector<std::string>& args)
{
    std::string nome, email, adminNome, passwordFile;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Options come in pairs and the next argument is taken as the value whatever it looks
        // like: "--nome --email x" sets the name to "--email" and then stops at "x" with a missing
        // value.
        if (i + 1 >= args.size())
            return usageError("missing value for " + a);
        const std::string& v = args[++i];
        if (a == "--nome")
            nome = trim(v);
        else if (a == "--email")
            email = lower(trim(v));
        else if (a == "--admin-nome")
            adminNome = trim(v);
        else if (a == "--password-file")
            passwordFile = v;
        else
            return usageError("unknown option " + a);
    }
    if (nome.empty())
        return usageError("--nome is required");
    if (email.empty() || email.find('@') == std::string::npos)
        return usageError("--email needs an e-mail address");
    if (adminNome.empty())
        adminNome = nome;

    std::string password;
    if (!passwordFile.empty()) {
        std::ifstream in(passwordFile);
        if (!in) {
            std::cerr << "create-company: cannot read " << passwordFile << "\n";
            return 1;
        }
        // The password is the first line alone. getline drops the line feed and the next step the
        // carriage return of a file with CRLF line ends; an empty file falls through to the length
        // check.
        std::getline(in, password);
        if (!password.empty() && password.back() == '\r')
            password.pop_back();
    } else {
        auto first = promptHidden("Senha do administrador: ");
        if (!first) {
            std::cerr << "create-company: no terminal to ask the password on; use --password-file\n";
            return 1;
        }
        auto again = promptHidden("Repita a senha: ");
        if (!again || *again != *first) {
            std::cerr << "create-company: the passwords differ\n";
            return 1;
        }
        password = *first;
    }
    if (password.size() < 6) {
        std::cerr << "create-company: the password needs at least 6 characters\n";
        return 1;
    }

    PgConn db(superuserConninfo(cfg));
    db.execScript("begin");
    try {
        if (db.exec("select 1 from auth.users where email = $1", {email}).rows() > 0) {
            db.execScript("rollback");
            std::cerr << "create-company: a login with the e-mail " << email << " already exists\n";
            return 1;
        }
        // The login comes first because the membership row needs its id. $4 is the bcrypt cost,
        // sent as text and cast in the query.
        const std::string userId(
            db.exec("insert into auth.users (email, encrypted_password, email_confirmed_at, raw_user_meta_data)"
                    " values ($1, extensions.crypt($2, extensions.gen_salt('bf', $4::int)), now(), "
                    "jsonb_build_object('nome', "
                    "$3::text))"
                    " returning id",
                    {email, password, adminNome, std::to_string(cfg.passwordHashCost)})
                .get(0, 0));
        const std::string empresaId(
            db.exec("insert into public.empresas (razao_social, nome_fantasia, email) values ($1, $1, $2) returning id",
                    {nome, email})
                .get(0, 0));
        db.exec("insert into public.empresa_usuarios (empresa_id, auth_user_id, nome, email, cargo, perfil, status,"
                " ativo, deve_alterar_senha) values ($1, $2, $3, $4, 'Admin', 'ADMIN', 'ATIVO', true, false)",
                {empresaId, userId, adminNome, email});
        db.execScript("commit");
        std::cout << empresaId << "\n";
        return 0;
    } catch (const PgError& e) {
        if (db.ok())
            db.execScript("rollback");
        std::cerr << "create-company: " << e.message;
        // 42P01 is PostgreSQL's code for an undefined table, the sign of a database without the
        // schema.
        if (e.sqlstate == "42P01")
            std::cerr << " (run 'vantiro-backend migrate' first)";
        std::cerr << "\n";
        return 1;
    }
}

} // namespace vb
