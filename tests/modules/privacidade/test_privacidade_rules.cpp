// The privacy centre's rules and the legal documents' line converter.
#include "core/documento_legal.h"
#include "privacidade/core/privacidade_regras.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace PrivacidadeRegras;
using DocumentoLegal::Linha;

namespace {

// Checks the privacy rules and the legal text converter as plain functions, with no page or
// database. The helper exclusao builds a deletion request that is scheduled, with JSON null for
// its cancelled and processed dates, and the tests insert a date to close it. The rules take such
// JSON and return labels, a yes or no, the pending request or a message. The converter takes a
// whole text and returns one typed line for each line of input.
QJsonObject exclusao(const QString& id, const QString& autor, const QString& escopo, const QString& status = "RECEBIDA")
{
    return {{"id", id},
            {"tipo", "EXCLUSAO"},
            {"solicitante_auth_user_id", autor},
            {"exclusao_escopo", escopo},
            {"status", status},
            {"exclusao_agendada_em", "2026-12-21T12:00:00+00:00"},
            {"exclusao_cancelada_em", QJsonValue()},
            {"exclusao_processada_em", QJsonValue()}};
}

TEST(PrivacidadeRegras, LabelsFallBackToTheKey)
{
    EXPECT_EQ(rotuloTipo("CORRECAO"), "Correção");
    // The form's label is longer than the one rotuloTipo gives for the same type. The index ties
    // this check to the order of tipos().
    EXPECT_EQ(tipos()[1].rotuloFormulario, "Correção de dados");
    EXPECT_EQ(rotuloTipo("REVOGACAO_CONSENTIMENTO"), "Revogação de consentimento");
    EXPECT_EQ(rotuloTipo("NOVO_TIPO"), "NOVO_TIPO");
    EXPECT_EQ(rotuloStatus("EM_ANALISE"), "Em análise");
    EXPECT_EQ(rotuloStatus("X"), "X");
}

TEST(PrivacidadeRegras, AdministratorByProfileAnyCase)
{
    EXPECT_TRUE(isAdmin(QJsonObject{{"perfil", "admin"}}));
    EXPECT_FALSE(isAdmin(QJsonObject{{"perfil", "TECNICO"}}));
    // A user without a profile and no user at all both count as not being an administrator.
    EXPECT_FALSE(isAdmin(QJsonObject{}));
    EXPECT_FALSE(isAdmin(std::nullopt));
}

TEST(PrivacidadeRegras, PendingDeletionIsTheCallersOwnOrTheCompanysClosure)
{
    // Of type EXCLUSAO but with no scheduled date or scope: the type alone does not make a request
    // pending.
    QJsonObject plain{
        {"id", "plain"}, {"tipo", "EXCLUSAO"}, {"solicitante_auth_user_id", "eu"}, {"status", "RECEBIDA"}};
    QJsonObject cancelada = exclusao("cancelada", "eu", "CONTA");
    // insert replaces the null that the helper put under this key.
    cancelada.insert("exclusao_cancelada_em", "2026-12-15T10:00:00+00:00");
    // A refused closure is cancelled by the database; the status alone decides nothing.
    QJsonObject recusada = exclusao("recusada", "eu", "EMPRESA", "RECUSADA");
    recusada.insert("exclusao_cancelada_em", "2026-12-15T11:00:00+00:00");
    QJsonObject feita = exclusao("feita", "eu", "CONTA", "CONCLUIDA");
    feita.insert("exclusao_processada_em", "2026-12-15T12:00:00+00:00");
    // The company's closure stands before the caller's own request, so the first check below shows
    // that a caller who is not an administrator skips it and does not simply get the first open
    // entry.
    const QJsonArray lista = {plain,
                              cancelada,
                              recusada,
                              feita,
                              exclusao("de-outro", "outro", "CONTA"),
                              exclusao("empresa", "outro-admin", "EMPRESA"),
                              exclusao("minha", "eu", "CONTA")};
    // A plain request, a cancelled, refused or carried-out one, and another user's account are never the card's.
    EXPECT_EQ(exclusaoPendente(lista, "eu", false)->value("id").toString(), "minha");
    // For an administrator the closure counts even though someone else filed it. The next check
    // shows that this does not extend to another user's account.
    EXPECT_EQ(exclusaoPendente(lista, "eu", true)->value("id").toString(), "empresa");
    EXPECT_FALSE(exclusaoPendente(QJsonArray{plain, exclusao("de-outro", "outro", "CONTA")}, "eu", true));
    // Still scheduled: whatever the answer's status says, it is pending.
    for (const char* status : {"EM_ANALISE", "CONCLUIDA", "RECUSADA"}) {
        SCOPED_TRACE(status);
        EXPECT_EQ(exclusaoPendente(QJsonArray{exclusao("x", "eu", "CONTA", status)}, "eu", false)->value("id"), "x");
    }
}

TEST(PrivacidadeRegras, TypedPhrase)
{
    // The flag selects the phrase, EXCLUIR EMPRESA for true and EXCLUIR CONTA for false. Case and
    // outer spaces are ignored, but the whole phrase is needed.
    EXPECT_TRUE(fraseConfere("  excluir empresa ", true));
    EXPECT_FALSE(fraseConfere("EXCLUIR CONTA", true));
    EXPECT_TRUE(fraseConfere("Excluir Conta", false));
    EXPECT_FALSE(fraseConfere("EXCLUIR", false));
}

TEST(PrivacidadeRegras, SchedulingMessageMentionsTheEmailOnlyWhenSent)
{
    // The half second checks that a timestamp with a fraction is read too.
    const QJsonObject base{{"exclusao_agendada_em", "2026-12-21T12:00:00.5+00:00"}};
    // The expected date comes from the same helper, so the test holds in any time zone. The ASSERT
    // is needed because a date that failed to parse would be empty on both sides and still compare
    // equal.
    const QString data = dataHoraLocal(base.value("exclusao_agendada_em"));
    ASSERT_FALSE(data.isEmpty());
    EXPECT_EQ(mensagemAgendamento(base), "Exclusão programada para " + data + ".");
    QJsonObject enviado = base;
    enviado.insert("email_enviado", false);
    EXPECT_EQ(mensagemAgendamento(enviado), "Exclusão programada para " + data + ".");
    enviado.insert("email_enviado", true);
    EXPECT_EQ(mensagemAgendamento(enviado),
              "Exclusão programada para " + data + ". Enviamos a confirmação por e-mail.");
}

TEST(DocumentoLegalConversor, LinesByTheirStart)
{
    // A marker counts only with a space after it, and three hashes stay as text. Double asterisks
    // and backticks are removed, while single asterisks, links and numbering are kept. Only a
    // paragraph that opens with ** is semi-bold, not an item. In the last row the outer spaces go
    // first, then the dash, leaving "recuado".
    const struct
    {
        const char* linha;
        Linha::Tipo tipo;
        const char* texto;
        bool seminegrito;
    } casos[] = {
        {"", Linha::Tipo::Espaco, "", false},
        {"   ", Linha::Tipo::Espaco, "", false},
        {"# Termos `v1`", Linha::Tipo::Titulo, "Termos v1", false},
        {"## Seção `um`", Linha::Tipo::Secao, "Seção um", false},
        {"### Terceiro nível", Linha::Tipo::Paragrafo, "### Terceiro nível", false},
        {"#sem espaço", Linha::Tipo::Paragrafo, "#sem espaço", false},
        {"- **item em negrito**", Linha::Tipo::Item, "item em negrito", false},
        {"**Versão 1** — vigente", Linha::Tipo::Paragrafo, "Versão 1 — vigente", true},
        {"uma `palavra` marcada", Linha::Tipo::Paragrafo, "uma palavra marcada", false},
        {"1. numerada *itálico* [link](x)", Linha::Tipo::Paragrafo, "1. numerada *itálico* [link](x)", false},
        {"  - recuado  ", Linha::Tipo::Item, "recuado", false},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.linha);
        const auto linhas = DocumentoLegal::converter(QString::fromUtf8(c.linha));
        // Even an empty text gives one line, and the ASSERT protects the index below.
        ASSERT_EQ(linhas.size(), 1);
        EXPECT_EQ(linhas[0].tipo, c.tipo);
        EXPECT_EQ(linhas[0].texto, QString::fromUtf8(c.texto));
        EXPECT_EQ(linhas[0].seminegrito, c.seminegrito);
    }
}

TEST(DocumentoLegalConversor, BlankLinesAndCarriageReturns)
{
    // Four line feeds split the text into five lines, and the three blank ones between a and b are
    // kept, not merged.
    const auto gaps = DocumentoLegal::converter("a\n\n\n\nb");
    ASSERT_EQ(gaps.size(), 5);
    for (int i = 1; i <= 3; ++i)
        EXPECT_EQ(gaps[i].tipo, Linha::Tipo::Espaco);

    const QString lf = "# T\n## S\n- i\n**p** q\n";
    const QString crlf = "# T\r\n## S\r\n- i\r\n**p** q\r\n";
    const auto a = DocumentoLegal::converter(lf);
    const auto b = DocumentoLegal::converter(crlf);
    // The sizes must match before the loop indexes both lists. A carriage return left at the end
    // of a line would show up as a different text or type.
    ASSERT_EQ(a.size(), b.size());
    for (int i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].tipo, b[i].tipo);
        EXPECT_EQ(a[i].texto, b[i].texto);
        EXPECT_EQ(a[i].seminegrito, b[i].seminegrito);
    }
    // Marks are removed even when unpaired, like the last **, and the result is not trimmed: the
    // space before it remains.
    EXPECT_EQ(DocumentoLegal::limpar("**a** `b` **"), "a b ");
}

} // namespace
