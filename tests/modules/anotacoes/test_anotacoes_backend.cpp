// Who reads and writes which notes, checked as the API roles see them: own and shared notes are read within
// the company, only the author writes, and the author and company are the session's.
#include "company_factory.h"

#include <gtest/gtest.h>

using nlohmann::json;

namespace {

// Runs SQL on the anotacoes table as signed-in users and checks the rows, affected counts and
// SQLSTATEs that come back. Each test builds its own Equipe, a new company with an administrator
// and one colleague, so no test relies on rows left by another. Statements go through
// vt::sqlAsUser, which leaves the outcome to the database's rules, with no page or form in
// between. vt::sqlAsSuperuser is kept for inspecting or arranging rows from outside a user's view.
struct Equipe
{
    // The one employee requested here is the one colega() reads at index 0, so the list must keep
    // at least one entry.
    vt::TestCompany c = vt::createCompany({.employees = {{.perfil = "TECNICO"}}});
    const vt::TestUser& admin() const { return c.admin; }
    const vt::TestUser& colega() const { return c.employees[0]; }
};

// The author is always the acting user's own empresaUsuarioId, while the company is passed
// separately. A refused insert is recorded as a non-fatal failure and gives an empty id, so the
// calling test carries on.
std::string inserir(const vt::TestUser& u, const std::string& empresa, const std::string& titulo, bool compartilhada)
{
    const auto r =
        vt::sqlAsUser(u.authUserId,
                      "insert into anotacoes (empresa_id, autor_id, titulo, compartilhada) values ($1, $2, $3, "
                      "$4::boolean) returning id::text",
                      {empresa, u.empresaUsuarioId, titulo, compartilhada ? "true" : "false"});
    EXPECT_TRUE(r.ok) << r.message;
    return r.ok ? r.rows[0]["id"].get<std::string>() : std::string();
}

// Filters by company only, not by author or sharing, so any note missing from the result was
// withheld by the database. The ordering by title lets callers compare whole vectors.
std::vector<std::string> titulosVistos(const vt::TestUser& u, const std::string& empresa)
{
    std::vector<std::string> out;
    for (const auto& row :
         vt::sqlAsUser(u.authUserId, "select titulo from anotacoes where empresa_id = $1 order by titulo", {empresa})
             .rows)
        out.push_back(row["titulo"]);
    return out;
}

TEST(AnotacoesBackend, ColleaguesReadSharedNotesAndOnlyTheAuthorWrites)
{
    Equipe e;
    const std::string compartilhada = inserir(e.admin(), e.c.id, "A COMPARTILHADA", true);
    const std::string privada = inserir(e.admin(), e.c.id, "B PRIVADA", false);
    // The colleague's own private note shows that privacy works in both directions: the
    // administrator must not see it either.
    inserir(e.colega(), e.c.id, "C DO COLEGA", false);

    EXPECT_EQ(titulosVistos(e.admin(), e.c.id), (std::vector<std::string>{"A COMPARTILHADA", "B PRIVADA"}));
    EXPECT_EQ(titulosVistos(e.colega(), e.c.id), (std::vector<std::string>{"A COMPARTILHADA", "C DO COLEGA"}));

    // The colleague can neither change nor remove the administrator's shared note.
    auto upd = vt::sqlAsUser(e.colega().authUserId, "update anotacoes set titulo = 'X' where id = $1", {compartilhada});
    // Row-level security hides rows from an update instead of raising an error, so the refusal
    // shows as a successful statement with zero rows affected.
    EXPECT_TRUE(upd.ok && upd.affected == 0) << upd.message;
    auto del = vt::sqlAsUser(e.colega().authUserId, "delete from anotacoes where id = $1", {privada});
    EXPECT_TRUE(del.ok && del.affected == 0) << del.message;
    EXPECT_EQ(vt::sqlAsSuperuser("select count(*)::text as n from anotacoes where empresa_id = $1 and titulo like 'X%'",
                                 {e.c.id})[0]["n"],
              "0");

    // Another company sees nothing of these.
    const auto outra = vt::createCompany();
    // The query names the first company's id explicitly, so the empty result comes from who is
    // asking and not from the where clause.
    EXPECT_TRUE(titulosVistos(outra.admin, e.c.id).empty());
}

TEST(AnotacoesBackend, AuthorAndCompanyComeFromTheSession)
{
    Equipe e;
    const auto outra = vt::createCompany();
    const struct
    {
        const char* caso;
        std::string empresa, autor;
    } casos[] = {
        {"autor colega", e.c.id, e.colega().empresaUsuarioId},
        {"outra empresa", outra.id, e.admin().empresaUsuarioId},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        const auto r = vt::sqlAsUser(e.admin().authUserId,
                                     "insert into anotacoes (empresa_id, autor_id, titulo) values ($1, $2, 'T')",
                                     {c.empresa, c.autor});
        EXPECT_FALSE(r.ok);
        // 42501 is PostgreSQL's insufficient_privilege. Checking the code keeps a failure of
        // another kind, such as a constraint violation, from passing as the expected refusal.
        EXPECT_EQ(r.sqlstate, "42501") << r.message;
    }
    const auto r = vt::sqlAsUser(e.colega().authUserId,
                                 "insert into anotacoes (empresa_id, autor_id, titulo) values ($1, $2, 'SEM IDS')"
                                 " returning conteudo, cor",
                                 {e.c.id, e.colega().empresaUsuarioId});
    ASSERT_TRUE(r.ok) << r.message;
    // The insert named neither conteudo nor cor, so both values were filled in by the database.
    EXPECT_EQ(r.rows[0]["conteudo"], "");
    EXPECT_EQ(r.rows[0]["cor"], "#FFF7CC");
    // The author is not an updatable column.
    const auto mover =
        vt::sqlAsUser(e.colega().authUserId, "update anotacoes set autor_id = $1 where titulo = 'SEM IDS'",
                      {e.admin().empresaUsuarioId});
    // Unlike the colleague's update in the first test, which succeeds on zero rows, this one must
    // fail outright, even though the note belongs to the user running it.
    EXPECT_FALSE(mover.ok);
    EXPECT_EQ(mover.sqlstate, "42501");
}

TEST(AnotacoesBackend, ChecksAndTheTimeOfChange)
{
    Equipe e;
    const struct
    {
        const char* caso;
        std::string titulo, cor;
        bool ok;
    } casos[] = {
        {"titulo em branco", "   ", "#FFF7CC", false},
        {"titulo de 161", std::string(161, 'A'), "#FFF7CC", false},
        {"titulo de 160", std::string(160, 'A'), "#FFF7CC", true},
        {"cor fora da paleta", "T", "#123456", false},
        {"cor da paleta", "T", "#F3E8FF", true},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        const auto r = vt::sqlAsUser(
            e.admin().authUserId, "insert into anotacoes (empresa_id, autor_id, titulo, cor) values ($1, $2, $3, $4)",
            {e.c.id, e.admin().empresaUsuarioId, c.titulo, c.cor});
        EXPECT_EQ(r.ok, c.ok) << r.message;
    }
    const std::string id = inserir(e.admin(), e.c.id, "HORA", false);
    // Without moving updated_at back a day, a timestamp set by the insert a moment earlier would
    // already be under a minute old, and the check below would pass even if the update never
    // touched it.
    vt::sqlAsSuperuser("update anotacoes set updated_at = now() - interval '1 day' where id = $1", {id});
    const auto r = vt::sqlAsUser(e.admin().authUserId,
                                 "update anotacoes set fixada = true where id = $1 returning (updated_at > now() - "
                                 "interval '1 minute')::text as recente",
                                 {id});
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(r.rows[0]["recente"], "true");
}

} // namespace
