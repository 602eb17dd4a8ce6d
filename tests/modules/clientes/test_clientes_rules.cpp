// The customers' pure rules: the list's search, the form's row, and the history's balances, statuses and
// formats.
#include "clientes/core/cliente_dados.h"
#include "clientes/core/cliente_endereco.h"
#include "clientes/core/cliente_filtro.h"
#include "clientes/core/cliente_historico.h"
#include "core/telefone_busca.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {

// Malformed JSON gives a null document, whose object() is empty. A typo in one of the literals
// below would therefore show up as a row with no columns, not as a parse error.
QJsonObject obj(const char* json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

// Decodes the literal as UTF-8, so accented text such as "érica" or "Ç" reaches the rules as real
// letters and the upper-casing and accent cases test what they seem to.
QString q(const char* s)
{
    return QString::fromUtf8(s);
}

} // namespace

// The expected values are row positions in the order given to setClientes, not customer ids, so
// moving a row in the array changes the whole table of cases.
TEST(ClienteFiltro, SearchesNamePhonesDocumentAndTheJoinedAddress)
{
    // Row 0 fills the address columns that the joined-address searches cross. Row 1 has two short
    // phones, row 2 a number stored as JSON number instead of text. Row 3 has a null name and no
    // other column, so it is found by blank searches alone.
    const QJsonArray rows = {
        obj(R"({"nome":"MARIA SOUZA","telefone":"(11) 98765-4321","telefone2":"3344-5566","cpf_cnpj":"123.456.789-00",
                "logradouro":"RUA DAS FLORES","numero":"123","bairro":"CENTRO","cidade":"CAMPINAS","uf":"SP",
                "cep":"13010-000"})"),
        obj(R"({"nome":"JOÃO LIMA","telefone":"1199","telefone2":"887766"})"),
        obj(R"({"nome":"ANA","numero":45,"complemento":"FUNDOS","referencia":"PERTO DA PRAÇA"})"),
        obj(R"({"nome":null})"),
    };
    ClienteFiltro f;
    f.setClientes(rows);
    struct Caso
    {
        // Typed as the user would type it: the filter itself has to trim the ends and ignore case,
        // as "  João " finding "JOÃO LIMA" shows.
        const char* busca;
        QVector<int> esperado;
    };
    // Row 0's phones reduce to 11987654321 and 33445566, compared as one run of digits. "43213344"
    // is found where the two meet, while "654" is too short for the digits rule and the stored
    // text has a hyphen between the 5 and the 4. The address joins as RUA DAS FLORES 123 CENTRO
    // CAMPINAS SP 13010-000, so a search must follow that order without skipping a column.
    const Caso casos[] = {
        {"", {0, 1, 2, 3}},
        {"   ", {0, 1, 2, 3}},
        {"maria", {0}},
        {"  João ", {1}},
        {"6543", {0}},               // digits next to each other once the hyphen is gone
        {"9876-5", {0}},             // as stored
        {"987654", {0}},             // digits rule, six digits across the hyphen
        {"4321", {0}},               // plain substring of the stored phone
        {"43213344", {0}},           // across the two phones: the end of the first, then the second
        {"1199887", {1}},            // across the two phones of another row
        {"654", {}},                 // three digits: no digits rule, and "654" is nowhere as stored
        {"987", {0}},                // three digits found as stored
        {"456.789", {0}},            // the document as stored, punctuation included
        {"45678900", {}},            // the document is not compared digits-only
        {"rua das flores 123", {0}}, // street, a space, the number
        {"centro sp", {}},           // the city stands between neighbourhood and state
        {"campinas sp 13010", {0}},
        {"45 ", {0, 2}},       // the document's "456", and a numeric column by its text
        {"fundos perto", {2}}, // complement then reference
        {"zzz", {}},
    };
    // The rows are loaded once and the same filter answers each search, so a search that left
    // something behind would upset the cases after it.
    for (const Caso& c : casos)
        EXPECT_EQ(f.filtrar(q(c.busca)), c.esperado) << c.busca;
}

TEST(ClienteFiltro, PhoneDigitsRuleNeedsFourDigits)
{
    // Letters go as well as punctuation: the trailing "a" is dropped and the digits keep their
    // order.
    EXPECT_EQ(TelefoneBusca::digitos(q("(11) 9.8765-43a")), q("119876543"));
    EXPECT_EQ(TelefoneBusca::digitosTelefones(q("(11) 1"), q("2-3")), q("11123"));
    // "1112" sits in "9111234" from its second digit on, so a match may start anywhere in the
    // phones.
    EXPECT_TRUE(TelefoneBusca::casa(q("1112"), q("9111234")));
    // "111" is also part of "9111234", so it is the length below four that turns it down.
    EXPECT_FALSE(TelefoneBusca::casa(q("111"), q("9111234")));
    // An empty text is contained in any text. Without the minimum length, a search with no digits
    // in it would match each customer by phone.
    EXPECT_FALSE(TelefoneBusca::casa(q(""), q("9111234")));
}

TEST(ClienteDados, AvatarLetterAndSubtitle)
{
    // The name is trimmed before its first letter is taken, otherwise the avatar would show a
    // blank. The upper-casing has to handle accents, as é gives É.
    EXPECT_EQ(ClienteDados::letraAvatar(obj(R"({"nome":"  érica"})")), q("É"));
    // A name of blanks counts as no name and falls back to the same "C" as a row without the
    // column.
    EXPECT_EQ(ClienteDados::letraAvatar(obj(R"({"nome":"   "})")), q("C"));
    EXPECT_EQ(ClienteDados::letraAvatar(obj(R"({})")), q("C"));
    EXPECT_EQ(ClienteDados::subtitulo(obj(R"({"telefone":"11 2222","cpf_cnpj":"1","cidade":"RIO"})")),
              q("Tel: 11 2222  |  Doc: 1  |  Cidade: RIO"));
    // A phone of two blanks still counts as filled and is shown untrimmed, which gives "Tel:" and
    // three spaces. The empty city is left out together with its label.
    EXPECT_EQ(ClienteDados::subtitulo(obj(R"({"telefone":"  ","cidade":""})")), q("Tel:   "));
    // Null and empty texts add no part, and with no part left the fixed sentence takes the place
    // of the subtitle.
    EXPECT_EQ(ClienteDados::subtitulo(obj(R"({"telefone":null,"cpf_cnpj":""})")), q("Sem dados complementares"));
}

// The form's texts go in keyed by column name and come out as a complete row. The person type and
// the active switch are not set at first, so the first half also pins their defaults, FISICA and
// true.
TEST(ClienteDados, RowTrimsNullsEmptiesAndUpperCasesAllButEmailAndCep)
{
    ClienteDados::Formulario f;
    f.id = q("11111111-1111-1111-1111-111111111111");
    f.empresaId = q("22222222-2222-2222-2222-222222222222");
    // Eight columns are given here. The text columns not listed, such as rg_ie and telefone, must
    // still appear in the row as null. The trailing line break in observacao checks that trimming
    // covers more than spaces.
    f.textos = {
        {q("nome"), q("  josé da silva ")},
        {q("nome_fantasia"), q("   ")},
        {q("cpf_cnpj"), q(" abc.123 ")},
        {q("email"), q(" Jose@Exemplo.com ")},
        {q("cep"), q(" 13010-000 ")},
        {q("logradouro"), q("rua ç")},
        {q("uf"), q(" sp ")},
        {q("observacao"), q(" nota\n")},
    };
    const QJsonObject row = ClienteDados::montarLinha(f);
    struct Caso
    {
        const char* coluna;
        // A default QJsonValue is JSON null, which differs from the undefined value that a missing
        // key returns, so an expected null also requires the key to be there.
        QJsonValue esperado;
    };
    const Caso casos[] = {
        {"id", q("11111111-1111-1111-1111-111111111111")},
        {"empresa_id", q("22222222-2222-2222-2222-222222222222")},
        {"tipo_pessoa", q("FISICA")},
        {"nome", q("JOSÉ DA SILVA")},
        {"nome_fantasia", QJsonValue()},
        {"cpf_cnpj", q("ABC.123")},
        {"rg_ie", QJsonValue()},
        {"telefone", QJsonValue()},
        {"telefone2", QJsonValue()},
        {"email", q("Jose@Exemplo.com")},
        {"cep", q("13010-000")},
        {"logradouro", q("RUA Ç")},
        {"numero", QJsonValue()},
        {"bairro", QJsonValue()},
        {"cidade", QJsonValue()},
        {"uf", q("SP")},
        {"complemento", QJsonValue()},
        {"referencia", QJsonValue()},
        {"observacao", q("NOTA")},
        {"ativo", true},
    };
    // The equal size together with the contains check on each column proves that the row has
    // exactly these twenty columns. A column added to the row needs a line in the table too.
    EXPECT_EQ(row.size(), qsizetype(std::size(casos)));
    for (const Caso& c : casos) {
        EXPECT_TRUE(row.contains(QLatin1String(c.coluna))) << c.coluna;
        EXPECT_EQ(row.value(QLatin1String(c.coluna)), c.esperado) << c.coluna;
    }
    // Without an id the row has none; the person type and the switch go as chosen.
    f.id.clear();
    f.tipoPessoa = q("JURIDICA");
    f.ativo = false;
    const QJsonObject semId = ClienteDados::montarLinha(f);
    // An empty id removes the key itself, unlike the other empty texts, which stay in the row as
    // null.
    EXPECT_FALSE(semId.contains(QStringLiteral("id")));
    EXPECT_EQ(semId.value(QStringLiteral("tipo_pessoa")), q("JURIDICA"));
    EXPECT_EQ(semId.value(QStringLiteral("ativo")), false);
}

// Both functions receive the raw JSON value, so the colour has to come from the normalised status
// and not from the spelling that was stored.
TEST(ClienteHistorico, StatusNormalisedAndColoured)
{
    struct Caso
    {
        QJsonValue status;
        const char* normalizado;
        ClienteHistorico::CorStatus cor;
    };
    using C = ClienteHistorico::CorStatus;
    // Two damaged spellings, with several other characters where the accented letter belongs. They
    // are written as escapes because one of those characters is an invisible control code that an
    // editor could lose.
    const QString mojibake1 = QString::fromUtf16(u"CONCLU\u00C3\u0192\u00C2\u008DDA");
    const QString mojibake2 = QString::fromUtf16(u"CONCLU\u00C3\u0192\u00C6\u2019\u00C3\u201A\u00C2\u008DDO");
    // Normalising trims, upper-cases and removes the accent but keeps the underscore of
    // EM_ANDAMENTO. A null status becomes an empty text and gets orange, the colour that RECEBIDO
    // and EM_ANDAMENTO have as well.
    const Caso casos[] = {
        {q(" recebido "), "RECEBIDO", C::Laranja},
        {q("Concluída"), "CONCLUIDA", C::Verde},
        {q("CONCLUÍDA"), "CONCLUIDA", C::Verde},
        {mojibake1, "CONCLUIDA", C::Verde},
        {mojibake2, "CONCLUIDO", C::Verde},
        {q("finalizado"), "FINALIZADO", C::Verde},
        {q("CANCELADA"), "CANCELADA", C::Vermelho},
        {q("aberto"), "ABERTO", C::Azul},
        {q("EM_ANDAMENTO"), "EM_ANDAMENTO", C::Laranja},
        {QJsonValue(), "", C::Laranja},
    };
    for (const Caso& c : casos) {
        EXPECT_EQ(ClienteHistorico::statusNormalizado(c.status), q(c.normalizado)) << c.normalizado;
        EXPECT_EQ(ClienteHistorico::corStatusOs(c.status), c.cor) << c.normalizado;
    }
}

TEST(ClienteHistorico, BalanceOpenAndOverdue)
{
    // The day is passed in, so the overdue cases do not depend on the date on which the test runs.
    const QDate hoje(2026, 12, 15);
    struct Caso
    {
        const char* conta;
        double saldo;
        bool aberta;
        bool atrasada;
    };
    // The balance is total minus received, never below zero: 100 - 40 gives 60, and 50 - 80 gives
    // 0. An account is open when something is left and it is neither received nor cancelled, so "
    // recebido " keeps a balance of 100 and is still closed. Overdue needs an open account with a
    // readable due date before today. The status VENCIDO alone is not enough, as the case due on
    // the 15th shows, and "ontem" never makes an account late.
    const Caso casos[] = {
        {R"({"status":"PENDENTE","valor_total":100,"valor_recebido":40,"vencimento":"2026-12-14"})", 60, true, true},
        {R"({"status":"PENDENTE","valor_total":100,"vencimento":"2026-12-15"})", 100, true, false},
        {R"({"status":"PARCIAL","valor_total":100,"valor_recebido":100,"vencimento":"2026-01-01"})", 0, false, false},
        {R"({"status":" recebido ","valor_total":100,"valor_recebido":0})", 100, false, false},
        {R"({"status":"CANCELADO","valor_total":100})", 100, false, false},
        {R"({"status":"PENDENTE","valor_total":50,"valor_recebido":80})", 0, false, false},
        {R"({"status":"PENDENTE","valor_total":"150,5","vencimento":null})", 150.5, true, false},
        {R"({"status":"PENDENTE","valor_total":"1.234,56","vencimento":"ontem"})", 1234.56, true, false},
        {R"({"status":"VENCIDO","valor_total":10,"vencimento":"2026-12-15T01:00:00-03:00"})", 10, true, false},
        {R"({"status":"VENCIDO","valor_total":10,"vencimento":"2026-12-14T23:00:00Z"})", 10, true, true},
        {R"({"status":"ESTRANHO","valor_total":0})", 0, false, false},
    };
    for (const Caso& c : casos) {
        const QJsonObject conta = obj(c.conta);
        EXPECT_DOUBLE_EQ(ClienteHistorico::saldo(conta), c.saldo) << c.conta;
        EXPECT_EQ(ClienteHistorico::contaAberta(conta), c.aberta) << c.conta;
        EXPECT_EQ(ClienteHistorico::contaAtrasada(conta, hoje), c.atrasada) << c.conta;
    }
    // The decimal comma survives the whole path: the text "150,5" becomes the number 150.5 and is
    // written back with two decimals.
    EXPECT_EQ(ClienteHistorico::formatarMoeda(ClienteHistorico::saldo(obj(R"({"valor_total":"150,5"})"))),
              q("R$ 150,50"));
}

TEST(ClienteHistorico, MoneyDatesTitlesAndNotes)
{
    // Rounding to cents comes before the grouping and the sign. So 999.999 carries over into R$
    // 1.000,00, and -0.001 becomes zero without a minus. Null and unreadable text count as zero.
    const struct
    {
        QJsonValue valor;
        const char* texto;
    } moedas[] = {
        {1234567.891, "R$ 1.234.567,89"}, {5, "R$ 5,00"},        {-1234.5, "R$ -1.234,50"},
        {QJsonValue(), "R$ 0,00"},        {q("abc"), "R$ 0,00"}, {q("1.234,56"), "R$ 1.234,56"},
        {999.999, "R$ 1.000,00"},         {-0.001, "R$ 0,00"},   {100, "R$ 100,00"},
    };
    for (const auto& m : moedas)
        EXPECT_EQ(ClienteHistorico::formatarMoeda(m.valor), q(m.texto)) << m.texto;

    // A time without an offset keeps its written day. One with an offset is moved to UTC first:
    // 23:30 at -03:00 is 02:30 on the 6th. Text that is no date is returned as it came, so the
    // user still sees it.
    const struct
    {
        QJsonValue valor;
        const char* texto;
    } datas[] = {
        {QJsonValue(), "-"},
        {q(""), "-"},
        {q("2026-03-05"), "05/03/2026"},
        {q("2026-03-05T23:30:00"), "05/03/2026"},
        {q("2026-03-05T23:30:00-03:00"), "06/03/2026"}, // taken in UTC
        {q("2026-03-05 10:00:00+00"), "05/03/2026"},
        {q("amanhã"), "amanhã"},
    };
    for (const auto& d : datas)
        EXPECT_EQ(ClienteHistorico::formatarData(d.valor), q(d.texto)) << d.texto;

    // With no execution date the title uses the opening date.
    EXPECT_EQ(ClienteHistorico::tituloOs(obj(R"({"numero_os":12,"data_execucao":null,"data_abertura":"2026-01-02"})")),
              q("OS 12 - 02/01/2026"));
    // An empty order number leaves the number out, not the title.
    EXPECT_EQ(ClienteHistorico::tituloOs(obj(R"({"numero_os":"","data_execucao":"2026-02-03"})")),
              q("Ordem de serviço - 03/02/2026"));
    // With neither date, the "-" of formatarData follows the separator, hence the two dashes.
    EXPECT_EQ(ClienteHistorico::tituloOs(obj(R"({})")), q("Ordem de serviço - -"));
    // A null valor_final gives way to valor_total, and the value comes back as JSON, not as
    // formatted money.
    EXPECT_EQ(ClienteHistorico::valorOs(obj(R"({"valor_final":null,"valor_total":7})")), QJsonValue(7));
    EXPECT_EQ(ClienteHistorico::observacaoOs(obj(R"({"observacao_interna":"  b ","observacao":"c"})")), q("b"));
    // An empty observacao_cliente is still taken before observacao, so the answer is empty and not
    // "c".
    EXPECT_EQ(ClienteHistorico::observacaoOs(obj(R"({"observacao_cliente":"","observacao":"c"})")), q(""));
    EXPECT_EQ(ClienteHistorico::quantidadeLinha(obj(R"({"quantidade":2})")), q("2"));
    EXPECT_EQ(ClienteHistorico::quantidadeLinha(obj(R"({"quantidade":1.5})")), q("1,5"));
    // A line without a quantity counts as one unit.
    EXPECT_EQ(ClienteHistorico::quantidadeLinha(obj(R"({})")), q("1"));
}

TEST(ClienteEndereco, DetailsFirstThenParsedTextAndTypedValuesNeverBlanked)
{
    // What the user typed before picking a suggestion. The neighbourhood and the postal code are
    // empty, so a field that no source fills can stay empty.
    const EnderecoCampos digitado{q("RUA VELHA"), q("77"), q(""), q("SANTOS"), q("SP"), q("")};
    const EnderecoCampos lido{q("Rua das Flores"), q("123"), q("Centro"), q("Campinas"), q("SP"), q("13010-000")};
    struct Caso
    {
        const char* nome;
        // No value means that there are no details at all, which must lead to the same result as
        // details whose fields are blank.
        std::optional<EnderecoCampos> detalhes;
        EnderecoCampos lido;
        EnderecoCampos esperado;
    };
    // Each field is chosen on its own: the trimmed detail, then the parsed text, then the typed
    // value. In the fourth case the street comes from the details, "Bela Vista" from the parsed
    // text, and 77, SANTOS and SP from what was typed. The {} fields are null strings, which
    // QString compares as equal to empty ones.
    const Caso casos[] = {
        {"details win, trimmed",
         EnderecoCampos{q(" Rua das Flores "), q("123"), q("Centro "), q("Campinas"), q("SP"), q("13010-000")},
         EnderecoCampos{},
         EnderecoCampos{q("Rua das Flores"), q("123"), q("Centro"), q("Campinas"), q("SP"), q("13010-000")}},
        {"blank details fall back to the parsed text",
         EnderecoCampos{q("Rua das Flores"), q("  "), q(""), q(""), q(""), q("")}, lido, lido},
        {"no details (failed or none): parsed text", std::nullopt, lido, lido},
        {"neither source has a number: the typed one stays", EnderecoCampos{q("Avenida X"), {}, {}, {}, {}, {}},
         EnderecoCampos{q("Avenida X"), {}, q("Bela Vista"), {}, {}, {}},
         EnderecoCampos{q("Avenida X"), q("77"), q("Bela Vista"), q("SANTOS"), q("SP"), q("")}},
        {"nothing at all: every field as typed", std::nullopt, EnderecoCampos{}, digitado},
    };
    for (const Caso& c : casos)
        EXPECT_EQ(ClienteEndereco::preencher(digitado, c.detalhes, c.lido), c.esperado) << c.nome;
}
