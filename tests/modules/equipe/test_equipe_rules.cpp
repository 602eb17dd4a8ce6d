// The employees screen's rules without a screen: titles and profiles, agenda colours, the list line and search.
#include "equipe/core/equipe_regras.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

using namespace EquipeRegras;

// Only some titles have a profile of their own. Gerente and an empty title both come out as ADMIN.
TEST(EquipeRegras, TitleGivesTheProfile)
{
    const struct
    {
        const char* cargo;
        const char* perfil;
    } casos[] = {{"Financeiro", "FINANCEIRO"}, {"Admin", "ADMIN"},   {"Técnico", "TECNICO"},
                 {"Vendedor", "COMERCIAL"},    {"Gerente", "ADMIN"}, {"", "ADMIN"}};
    for (const auto& c : casos)
        EXPECT_EQ(perfilDoCargo(QString::fromUtf8(c.cargo)), QString::fromUtf8(c.perfil)) << c.cargo;
}

// A title in the row wins over its profile: Supervisor stays although the profile is ADMIN. A
// missing title, or one of spaces only, falls back to the profile, so TECNICO gives Técnico; with
// neither the result is empty.
TEST(EquipeRegras, RowOpensWithItsTitleOrTheTitleOfItsProfile)
{
    const struct
    {
        QJsonObject row;
        const char* cargo;
    } casos[] = {
        {{{"cargo", "Supervisor"}, {"perfil", "ADMIN"}}, "Supervisor"},
        {{{"cargo", "  "}, {"perfil", "TECNICO"}}, "Técnico"},
        {{{"perfil", "COMERCIAL"}}, "Vendedor"},
        {{{"perfil", "FINANCEIRO"}}, "Financeiro"},
        {{{"perfil", "ADMIN"}}, "Admin"},
        {{}, ""}, // a new employee: "Selecione o cargo"
    };
    for (const auto& c : casos)
        EXPECT_EQ(cargoDaLinha(c.row), QString::fromUtf8(c.cargo));
}

TEST(EquipeRegras, AgendaColourIsNormalisedAndReservedOnesGiveTheDefault)
{
    // Spaces are trimmed, a missing # is added and the letters become capitals. The default
    // #1A73E8 replaces whatever is not six hex digits after at most one #, a value that is not
    // text, and the reserved colours: fb8c00 is well formed and still refused.
    const struct
    {
        QJsonValue valor;
        const char* cor;
    } casos[] = {{QStringLiteral("00897b"), "#00897B"},
                 {QStringLiteral(" #7b1fa2 "), "#7B1FA2"},
                 {QStringLiteral("#d93025"), "#1A73E8"},
                 {QStringLiteral("fb8c00"), "#1A73E8"},
                 {QStringLiteral("#12345"), "#1A73E8"},
                 {QStringLiteral("##123456"), "#1A73E8"},
                 {QStringLiteral("#GGGGGG"), "#1A73E8"},
                 {QJsonValue(), "#1A73E8"},
                 {QJsonValue(12), "#1A73E8"}};
    for (const auto& c : casos)
        EXPECT_EQ(normalizarCorAgenda(c.valor), QString::fromLatin1(c.cor)) << c.valor.toString().toStdString();
    // The check for reserved colours takes lower case too.
    EXPECT_TRUE(corAgendaReservada(QStringLiteral("#f44336")));
    EXPECT_FALSE(corAgendaReservada(QStringLiteral("#1A73E8")));
}

TEST(EquipeRegras, PasswordIsTrimmedAndNeedsSixCharacters)
{
    const QString vazia = QStringLiteral("Informe a senha");
    const QString curta = QStringLiteral("A senha deve ter pelo menos 6 caracteres");
    const struct
    {
        // The caller supplies the message for an empty password, and spaces alone count as empty.
        // " 12345 " has five characters once trimmed and is too short; "  abc def " keeps its
        // inner space and has seven. A null QString means no error.
        const char* senha;
        QString erro;
    } casos[] = {{"", vazia}, {"   ", vazia}, {" 12345 ", curta}, {"123456", QString()}, {"  abc def ", QString()}};
    for (const auto& k : casos)
        EXPECT_EQ(erroSenha(QString::fromUtf8(k.senha), vazia), k.erro) << k.senha;
}

TEST(EquipeRegras, LineAndSearch)
{
    const QJsonObject a{{"nome", "ANA"},     {"email", "ana@x.com"},         {"cargo", "Técnico"},
                        {"status", "ATIVO"}, {"telefone", "(11) 9999-0000"}, {"perfil", "TECNICO"}};
    const QJsonObject b{{"nome", "BRUNO"}, {"status", "INATIVO"}, {"perfil", "FINANCEIRO"}};
    const QJsonObject c{{"nome", "CARLA"}, {"status", "BLOQUEADO"}, {"perfil", "COMERCIAL"}};
    // Missing parts keep their separators: without e-mail and title the line is two bullets and
    // the status.
    EXPECT_EQ(linhaSecundaria(b), QStringLiteral(" •  • INATIVO"));
    EXPECT_EQ(linhaSecundaria(a), QStringLiteral("ana@x.com • Técnico • ATIVO"));
    const QJsonArray rows{a, b, c};
    // The search trims its text, ignores case and matches anywhere in a field. So "ativo" finds
    // ATIVO and INATIVO but not BLOQUEADO, "financeiro" finds BRUNO by profile alone, and "(11)"
    // is taken literally, not as a pattern.
    const struct
    {
        const char* busca;
        int quantos;
    } casos[] = {{"   ", 3}, {"ativo", 2}, {"9999", 1}, {"(11)", 1}, {"financeiro", 1}, {"zzz", 0}, {"  ANA ", 1}};
    for (const auto& k : casos)
        EXPECT_EQ(filtrar(rows, QString::fromUtf8(k.busca)).size(), k.quantos) << k.busca;
}

} // namespace
