// The address suggestion parser and the address search service, the backend function replaced by a fake.
#include "core/address_autocomplete_service.h"
#include "core/endereco_sugestao.h"

#include "qt_test_support.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace EnderecoSugestao;

TEST(EnderecoSugestao, SplitsSuggestionTexts)
{
    // One suggestion text and the parts expected from it; an empty string means the part must come
    // back empty.
    struct Caso
    {
        const char* texto;
        const char* rua;
        const char* numero;
        const char* bairro;
        const char* cidade;
        const char* uf;
        const char* cep;
        // Expected from cidadeDaDescricao, a separate function from the full parser. The two
        // differ on "Curitiba, PR": the parser finds the city, while this one gives nothing
        // without the "city - UF" form.
        const char* cidadeDescricao;
    };
    // The rows vary one thing at a time: a number after a comma or at the end of the street, a
    // state after a dash or in its own part, a postal code with or without its hyphen or missing.
    // In "Rua X, Centro, Brasil" no state is found, so "Centro" is taken as the neighbourhood and
    // the city stays empty.
    const Caso casos[] = {
        {"Rua das Flores, 123 - Centro, Campinas - SP, 13010-000, Brasil", "Rua das Flores", "123", "Centro",
         "Campinas", "SP", "13010-000", "Campinas"},
        {"Avenida Paulista 1000, Bela Vista, São Paulo - SP, Brasil", "Avenida Paulista", "1000", "Bela Vista",
         "São Paulo", "SP", "", "São Paulo"},
        {"Rua A, 45B, Curitiba, PR", "Rua A", "45B", "", "Curitiba", "PR", "", ""},
        {"Rua X, Centro, Brasil", "Rua X", "", "Centro", "", "", "", ""},
        // A street named with a number keeps it when the number came from its own part.
        {"Rua 10, 200 - Setor Oeste, Goiânia - GO, 74120-020, Brasil", "Rua 10", "200", "Setor Oeste", "Goiânia", "GO",
         "74120-020", "Goiânia"},
        // Roman numerals are no state: the state comes from "city - UF".
        {"Rua XV de Novembro, 100 - Centro, Curitiba - PR, 80020-310, Brasil", "Rua XV de Novembro", "100", "Centro",
         "Curitiba", "PR", "80020-310", "Curitiba"},
        // The second part is already the city: no number and no neighbourhood.
        {"Praça da Sé - Sé, São Paulo - SP, Brasil", "Praça da Sé - Sé", "", "", "São Paulo", "SP", "", "São Paulo"},
        {"Rua B, 12, Bairro Novo, Recife - PE, 50000000", "Rua B", "12", "", "Recife", "PE", "50000000", "Recife"},
        // A "number" that does not start with a digit is the neighbourhood's business, not the number's.
        {"Rua C, S/N - Centro, Natal - RN", "Rua C", "", "Centro", "Natal", "RN", "", "Natal"},
        {"", "", "", "", "", "", "", ""},
    };
    for (const Caso& c : casos) {
        const AddressDetails d = enderecoPeloTextoDaSugestao(QString::fromUtf8(c.texto));
        // Names the row in each failure below, since the checks share the same lines for the whole
        // table.
        SCOPED_TRACE(c.texto);
        EXPECT_EQ(d.street, QString::fromUtf8(c.rua));
        EXPECT_EQ(d.number, QString::fromUtf8(c.numero));
        EXPECT_EQ(d.neighborhood, QString::fromUtf8(c.bairro));
        EXPECT_EQ(d.city, QString::fromUtf8(c.cidade));
        EXPECT_EQ(d.state, QString::fromUtf8(c.uf));
        EXPECT_EQ(d.postalCode, QString::fromUtf8(c.cep));
        // The full text is handed back unchanged, whatever was recognised in it.
        EXPECT_EQ(d.formattedAddress, QString::fromUtf8(c.texto));
        EXPECT_EQ(cidadeDaDescricao(QString::fromUtf8(c.texto)), QString::fromUtf8(c.cidadeDescricao));
    }
}

// The first text that is not blank wins and comes back trimmed; when all are blank the result is
// empty. A state must be a real one in capitals, so "XV" and "sp" are both refused.
TEST(EnderecoSugestao, FirstFilledAndStates)
{
    EXPECT_EQ(primeiroPreenchido({QStringLiteral("  "), QStringLiteral(" Centro "), QStringLiteral("x")}),
              QStringLiteral("Centro"));
    EXPECT_EQ(primeiroPreenchido({QString(), QStringLiteral(" ")}), QString());
    EXPECT_TRUE(ufValida(QStringLiteral("DF")));
    EXPECT_FALSE(ufValida(QStringLiteral("XV")));
    EXPECT_FALSE(ufValida(QStringLiteral("sp")));
}

namespace {

// Records every call and answers what the test gives it.
struct FakeFunction
{
    // The request bodies in call order. A test can count them to prove that nothing was asked.
    QList<QJsonObject> chamadas;
    QJsonValue resposta;
    bool falhar = false;

    // The returned function points back to this object, so the fake must outlive the service using
    // it; the tests declare it first for that. It also reads the answer and the failure flag at
    // call time, so a test can change them between calls on the same service.
    AddressAutocompleteService::Invoker invoker()
    {
        // The arguments are taken by value because a coroutine keeps its own copies of them in its
        // frame, where a reference could outlast the caller's object.
        return [this](QString funcao, QJsonValue corpo) -> QCoro::Task<QJsonValue> {
            EXPECT_EQ(funcao, QStringLiteral("google-address"));
            // Recorded before the failure is raised, so a failing call is counted as well.
            chamadas.append(corpo.toObject());
            // Thrown inside the coroutine, it is kept in the task and raised again where the task
            // is awaited, as a failed network call would be.
            if (falhar)
                throw std::runtime_error("503 Busca de endereços não configurada no servidor.");
            co_return resposta;
        };
    }
};

// Only objects and arrays come through as written; text that does not parse ends as an empty
// array.
QJsonValue json(const char* texto)
{
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray(texto));
    return doc.isObject() ? QJsonValue(doc.object()) : QJsonValue(doc.array());
}

} // namespace

TEST(AddressAutocompleteService, ShortInputAsksNothingAndLongerInputGoesAsTyped)
{
    FakeFunction f;
    f.resposta = json(R"({"suggestions":[]})");
    AddressAutocompleteService s(f.invoker());
    // The length that counts is the trimmed one: "  ab  " has six characters but only two that
    // matter, so no request is made.
    const char* curtos[] = {"", "ab", "  ab  ", " a "};
    for (const char* t : curtos)
        EXPECT_TRUE(vt::wait(s.search(QString::fromUtf8(t))).isEmpty()) << t;
    EXPECT_TRUE(f.chamadas.isEmpty());

    // Three letters are enough, and the trailing space is still sent: trimming decides whether to
    // ask, not what is asked.
    vt::wait(s.search(QStringLiteral("abc ")));
    ASSERT_EQ(f.chamadas.size(), 1);
    EXPECT_EQ(f.chamadas[0].value(QStringLiteral("action")).toString(), QStringLiteral("search"));
    EXPECT_EQ(f.chamadas[0].value(QStringLiteral("input")).toString(), QStringLiteral("abc "));
    EXPECT_EQ(f.chamadas[0].value(QStringLiteral("sessionToken")).toString(), s.sessionToken());
}

// A suggestion needs both an id and a description. In the first row the entry without an id, the
// one with an empty description and the bare 7 are dropped, while the numeric id 9 is accepted,
// leaving "Rua A" and "Rua B" in their order.
TEST(AddressAutocompleteService, KeepsOnlyCompleteSuggestionsInOrder)
{
    struct Caso
    {
        const char* resposta;
        QStringList descricoes;
        // A "suggestions" value that is not a list must raise an error, whereas an answer without
        // that key, or a plain array, just means no suggestions.
        bool falha;
    };
    const Caso casos[] = {
        {R"({"suggestions":[{"placeId":"a","description":"Rua A"},{"description":"sem id"},
            {"placeId":"c","description":""},7,{"placeId":9,"description":"Rua B"}]})",
         {QStringLiteral("Rua A"), QStringLiteral("Rua B")},
         false},
        {R"({})", {}, false},
        {R"([1,2])", {}, false},
        {R"({"suggestions":"x"})", {}, true},
    };
    for (const Caso& c : casos) {
        // A fresh fake and service per row, so no row depends on an earlier one.
        FakeFunction f;
        f.resposta = json(c.resposta);
        AddressAutocompleteService s(f.invoker());
        if (c.falha) {
            EXPECT_ANY_THROW(vt::wait(s.search(QStringLiteral("rua"))));
            continue;
        }
        QStringList obtidas;
        for (const auto& sug : vt::wait(s.search(QStringLiteral("rua"))))
            obtidas.append(sug.description);
        EXPECT_EQ(obtidas, c.descricoes) << c.resposta;
    }
}

TEST(AddressAutocompleteService, DetailsReadEveryPartAsText)
{
    FakeFunction f;
    AddressAutocompleteService s(f.invoker());
    // The postal code is given as a number on purpose: it must come back as the text "13010000".
    // The missing house number must come back empty rather than fail the whole answer.
    f.resposta = json(R"({"details":{"street":"Rua A","city":"Campinas","postalCode":13010000}})");
    const auto d = vt::wait(s.details({QStringLiteral("p1"), QStringLiteral("Rua A, Campinas")}));
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(d->street, QStringLiteral("Rua A"));
    EXPECT_EQ(d->number, QString());
    EXPECT_EQ(d->postalCode, QStringLiteral("13010000"));
    EXPECT_EQ(f.chamadas[0].value(QStringLiteral("placeId")).toString(), QStringLiteral("p1"));
    EXPECT_FALSE(f.chamadas[0].contains(QStringLiteral("sessionToken")));

    // A valid answer with no details is "nothing found", an empty optional; a failed call is an
    // exception. Callers can tell the two apart.
    f.resposta = json(R"({"ok":true})");
    EXPECT_FALSE(vt::wait(s.details({QStringLiteral("p1"), QStringLiteral("x")})).has_value());
    f.falhar = true;
    EXPECT_ANY_THROW(vt::wait(s.details({QStringLiteral("p1"), QStringLiteral("x")})));
}

TEST(AddressAutocompleteService, EachServiceHasItsOwnTokenAndResetChangesOnlyItsOwn)
{
    FakeFunction f;
    f.resposta = json(R"({"suggestions":[]})");
    AddressAutocompleteService a(f.invoker());
    AddressAutocompleteService b(f.invoker());
    // Sixteen letters or digits, with no separators.
    static const QRegularExpression formato(QStringLiteral("^[A-Za-z0-9]{16}$"));
    EXPECT_TRUE(formato.match(a.sessionToken()).hasMatch());
    EXPECT_NE(a.sessionToken(), b.sessionToken());
    // Copies taken before the reset, to show that it changes one service's token and leaves the
    // other's alone.
    const QString antesA = a.sessionToken();
    const QString antesB = b.sessionToken();
    a.resetSession();
    EXPECT_NE(a.sessionToken(), antesA);
    EXPECT_EQ(b.sessionToken(), antesB);
    vt::wait(a.search(QStringLiteral("rua x")));
    // The search after the reset must send the new token, so the service cannot go on using one it
    // stored earlier.
    EXPECT_EQ(f.chamadas.last().value(QStringLiteral("sessionToken")).toString(), a.sessionToken());
}
