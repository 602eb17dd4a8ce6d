// The notes board's rules: palette, filters and search, author names, dates and grid columns.
#include "anotacoes/core/anotacoes_regras.h"

#include <QJsonObject>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace AnotacoesRegras;

namespace {

// The "autor" object is added only when nomeJoin is given, so a call without it stands for a row
// that came back without its author joined, the case where the rules must find a name elsewhere.
QJsonObject nota(const QString& id, const QString& autor, bool compartilhada, const QString& titulo,
                 const QString& conteudo = {}, const QString& nomeJoin = {})
{
    QJsonObject n{
        {"id", id}, {"autor_id", autor}, {"compartilhada", compartilhada}, {"titulo", titulo}, {"conteudo", conteudo}};
    if (!nomeJoin.isEmpty())
        n.insert(QStringLiteral("autor"), QJsonObject{{"nome", nomeJoin}});
    return n;
}

// filtrar answers with indexes into the list it was given, not with notes. Turning them into ids
// in the order returned lets the tests check both which notes stay and their order.
QStringList ids(const QList<QJsonObject>& notas, const QList<int>& idx)
{
    QStringList out;
    for (int i : idx)
        out << notas[i].value(QStringLiteral("id")).toString();
    return out;
}

const Usuario eu{QStringLiteral("u1"), QStringLiteral("e1"), QStringLiteral("MARIA SOUZA")};

TEST(AnotacoesRegras, ColourNormalisation)
{
    // The expected key is upper case while the card colour is lower case, because QColor::name()
    // writes hex that way. " #dcfce7 " is trimmed and gives the key "#DCFCE7"; "#123456" is
    // well-formed hex but has no key, so its card takes #fff7cc, the first palette entry.
    const struct
    {
        const char* cor;
        std::optional<QString> chave;
        const char* cartao;
    } casos[] = {
        {"#DBEAFE", QStringLiteral("#DBEAFE"), "#dbeafe"},
        {" #dcfce7 ", QStringLiteral("#DCFCE7"), "#dcfce7"},
        {"#ffffff", QStringLiteral("#FFFFFF"), "#ffffff"},
        {"#123456", std::nullopt, "#fff7cc"},
        {"", std::nullopt, "#fff7cc"},
        {"azul", std::nullopt, "#fff7cc"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.cor);
        EXPECT_EQ(normalizarCor(QString::fromUtf8(c.cor)), c.chave);
        EXPECT_EQ(corCartao(QString::fromUtf8(c.cor)).name(), QString::fromUtf8(c.cartao));
    }
    EXPECT_EQ(paleta().first(), QStringLiteral("#FFF7CC"));
    EXPECT_EQ(paleta().size(), 6);
}

TEST(AnotacoesRegras, FiltersKeepOwnPrivateAndSharedNotesAsAsked)
{
    // One note for each pairing of owner (u1 is `eu`) and sharing, so a filter that mixes up the
    // two conditions returns a visibly wrong list.
    const QList<QJsonObject> notas = {nota("minha-priv", "u1", false, "A"), nota("minha-comp", "u1", true, "B"),
                                      nota("dele-comp", "u2", true, "C"), nota("dele-priv", "u2", false, "D")};
    // Todas drops nothing, not even another author's private note: filtrar narrows the list it
    // receives and does not decide who may see a note.
    EXPECT_EQ(ids(notas, filtrar(notas, eu, Filtro::Todas, {})),
              QStringList({"minha-priv", "minha-comp", "dele-comp", "dele-priv"}));
    EXPECT_EQ(ids(notas, filtrar(notas, eu, Filtro::Minhas, {})), QStringList({"minha-priv", "minha-comp"}));
    EXPECT_EQ(ids(notas, filtrar(notas, eu, Filtro::Privadas, {})), QStringList({"minha-priv"}));
    EXPECT_EQ(ids(notas, filtrar(notas, eu, Filtro::Empresa, {})), QStringList({"minha-comp", "dele-comp"}));
}

TEST(AnotacoesRegras, SearchIsTrimmedCaseInsensitiveOverTitleBodyAndAuthor)
{
    // Each searched word sits in a single field of a single note, so a match proves that this
    // field is searched.
    const QList<QJsonObject> notas = {
        nota("t", "u2", true, "COMPRAR CAPACITOR"), nota("c", "u2", true, "X", "LIGAR PARA O CLIENTE"),
        nota("a", "u2", true, "Y", {}, "JOÃO TÉCNICO"), nota("proprio-sem-join", "u1", false, "Z")};
    EXPECT_EQ(ids(notas, filtrar(notas, eu, Filtro::Todas, "  capacitor ")), QStringList({"t"}));
    EXPECT_EQ(ids(notas, filtrar(notas, eu, Filtro::Todas, "cliente")), QStringList({"c"}));
    EXPECT_EQ(ids(notas, filtrar(notas, eu, Filtro::Todas, "joão")), QStringList({"a"}));
    // An own note without the join is found by the user's own name.
    EXPECT_EQ(ids(notas, filtrar(notas, eu, Filtro::Todas, "maria")), QStringList({"proprio-sem-join"}));
    EXPECT_TRUE(filtrar(notas, eu, Filtro::Todas, "inexistente").isEmpty());
}

TEST(AnotacoesRegras, AuthorNames)
{
    // The joined name wins; without it an own note takes the user's name, or "Voce" when that is
    // empty, and another author's note becomes "Usuario".
    EXPECT_EQ(nomeAutor(nota("1", "u2", true, "T", {}, "ANA"), eu), "ANA");
    EXPECT_EQ(nomeAutor(nota("1", "u1", true, "T"), eu), "MARIA SOUZA");
    EXPECT_EQ(nomeAutor(nota("1", "u1", true, "T"), Usuario{"u1", "e1", {}}), "Voce");
    EXPECT_EQ(nomeAutor(nota("1", "u2", true, "T"), eu), "Usuario");
}

// On the company's clock (São Paulo's), whatever the computer's zone.
TEST(AnotacoesRegras, DatesAreTheCompanysOrADash)
{
    // São Paulo is three hours behind UTC, so 15:30 reads 12:30. Both the ISO form with
    // microseconds and the database's text form, with a space and a two-digit offset, must parse.
    EXPECT_EQ(dataFormatada(QJsonValue("2026-12-14T15:30:00.123456+00:00")), "14/12/2026 12:30");
    EXPECT_EQ(dataFormatada(QJsonValue("2026-12-14 15:30:00+00")), "14/12/2026 12:30");
    EXPECT_EQ(dataFormatada(QJsonValue()), "-");
    EXPECT_EQ(dataFormatada(QJsonValue("ontem")), "-");
}

TEST(AnotacoesRegras, GridColumnsByWidth)
{
    // The pairs sit on both sides of each threshold (560, 850 and 1200), and width 0 still gives
    // one column, so a layout never gets zero.
    const std::pair<int, int> casos[] = {{1199, 3}, {1200, 4}, {849, 2}, {850, 3}, {559, 1}, {560, 2}, {0, 1}};
    for (const auto& [largura, colunasEsperadas] : casos)
        EXPECT_EQ(colunas(largura), colunasEsperadas) << largura;
}

} // namespace
