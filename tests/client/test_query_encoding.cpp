// The query string a builder produces, as PostgREST reads it; no server needed.
#include "backend/supabase_client.h"

#include <QTimeZone>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <functional>

using namespace sb;

namespace {

// Checks the query text and HTTP verb that a builder's calls lead to. Each table row holds a
// callback that applies calls to a fresh builder, and the parameterised test compares the
// resulting query string with the expected one character by character. Two tests stand outside the
// table: one decodes a query with Qt's own parser to show that an awkward value stays a single
// parameter, the other looks at the verb each write selects. The builders get a null client, as
// only their text and verb are read.
struct Case
{
    const char* name;
    // Takes the builder by reference: the calls change it in place, so a callback can drop what
    // the last chained call returns.
    std::function<void(QueryBuilder&)> build;
    const char* expected; // encoded query string
};

// GoogleTest finds this through argument-dependent lookup, so it must stay in the namespace of
// Case; without it a failure would print the raw bytes of the struct.
void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

class QueryEncoding : public ::testing::TestWithParam<Case>
{
};

TEST_P(QueryEncoding, ProducesTheWireForm)
{
    QueryBuilder q(nullptr, QStringLiteral("clientes"));
    GetParam().build(q);
    EXPECT_EQ(q.queryString().toStdString(), std::string(GetParam().expected));
}

// The expected strings also fix what stays bare: commas, parentheses, colons, "!" and "*" are left
// readable, while "&", "=", "+", "#", "%", spaces and double quotes are percent-encoded.
const Case kCases[] = {
    {"select_embedded_and_blanks_dropped",
     [](QueryBuilder& q) { q.select(QStringLiteral("id, nome, cliente:clientes!cliente_id(nome)")); },
     "select=id,nome,cliente:clientes!cliente_id(nome)"},
    {"eq_plain", [](QueryBuilder& q) { q.eq(QStringLiteral("status"), QStringLiteral("ATIVO")); }, "status=eq.ATIVO"},
    {"eq_reserved_characters_are_percent_encoded",
     [](QueryBuilder& q) { q.eq(QStringLiteral("nome"), QStringLiteral("a&b=c+d#e%f")); },
     "nome=eq.a%26b%3Dc%2Bd%23e%25f"},
    {"eq_accents_utf8", [](QueryBuilder& q) { q.eq(QStringLiteral("cidade"), QStringLiteral("São João")); },
     "cidade=eq.S%C3%A3o%20Jo%C3%A3o"},
    {"numbers_and_bools",
     [](QueryBuilder& q) {
         q.gt(QStringLiteral("valor"), 10.5).lte(QStringLiteral("qtd"), 3).eq(QStringLiteral("ativo"), true);
     },
     "valor=gt.10.5&qtd=lte.3&ativo=eq.true"},
    {"is_null_and_not_is_null",
     [](QueryBuilder& q) {
         // An invalid QVariant is written as the word null, and the negation goes in front of the
         // operator, giving not.is.null.
         q.is(QStringLiteral("deleted_at"), QVariant()).not_(QStringLiteral("email"), QStringLiteral("is"), QVariant());
     },
     "deleted_at=is.null&email=not.is.null"},
    {"in_list_quotes_reserved_items",
     [](QueryBuilder& q) {
         // Quoting is decided item by item. Commas and parentheses would otherwise read as list
         // syntax, and quotes and backslashes inside a quoted item get a backslash first: diz "oi"
         // becomes "diz \"oi\"", and only then is it percent-encoded.
         q.in_(QStringLiteral("nome"),
               QVariantList{QStringLiteral("a,b"), QStringLiteral("(x)"), QStringLiteral("diz \"oi\""),
                            QStringLiteral("c\\d"), QStringLiteral("simples"), 7});
     },
     "nome=in.(%22a,b%22,%22(x)%22,%22diz%20%5C%22oi%5C%22%22,%22c%5C%5Cd%22,simples,7)"},
    {"not_in",
     [](QueryBuilder& q) {
         q.not_(QStringLiteral("status"), QStringLiteral("in"),
                QVariantList{QStringLiteral("CANCELADA"), QStringLiteral("PAGA")});
     },
     "status=not.in.(CANCELADA,PAGA)"},
    {"or_group_with_quoted_value",
     [](QueryBuilder& q) {
         // The condition text is passed to or_ as written, so a value with a comma or parentheses
         // must be quoted beforehand. One arg call fills both %1 markers, and or_ adds the outer
         // parentheses.
         const QString term = quoteFilterValue(QStringLiteral("*silva, (jr)*"));
         q.or_(QStringLiteral("nome.ilike.%1,email.ilike.%1").arg(term));
     },
     "or=(nome.ilike.%22*silva,%20(jr)*%22,email.ilike.%22*silva,%20(jr)*%22)"},
    {"ilike_wildcards", [](QueryBuilder& q) { q.ilike(QStringLiteral("nome"), QStringLiteral("*ana*")); },
     "nome=ilike.*ana*"},
    {"order_several_with_nulls",
     [](QueryBuilder& q) {
         // Repeated calls extend one order parameter, the first call being the main sort key. The
         // second argument is true for ascending; leaving out the third adds no nulls suffix.
         q.order(QStringLiteral("data"), false, false)
             .order(QStringLiteral("nome"), true)
             .order(QStringLiteral("id"), true, true);
     },
     "order=data.desc.nullslast,nome.asc,id.asc.nullsfirst"},
    {"range_is_offset_and_limit", [](QueryBuilder& q) { q.range(20, 29); }, "offset=20&limit=10"},
    {"upsert_on_conflict",
     [](QueryBuilder& q) {
         // The object is absent from the query string; only the conflict columns show. A bare
         // select() asks for "*" and comes first in the text although it is called last.
         q.upsert(QJsonObject{{"id", 1}}, QStringLiteral("empresa_id,chave")).select();
     },
     "select=*&on_conflict=empresa_id,chave"},
    {"dates_iso", [](QueryBuilder& q) { q.gte(QStringLiteral("data"), QDate(2024, 2, 29)); }, "data=gte.2024-02-29"},
    {"datetime_with_offset_encodes_plus",
     [](QueryBuilder& q) {
         q.lt(QStringLiteral("criado_em"), QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5), QTimeZone(-3 * 3600)));
     },
     "criado_em=lt.2024-01-02T03:04:05.000-03:00"},
    {"datetime_utc_positive_offset",
     [](QueryBuilder& q) {
         // The offset is in seconds, so 3600 is +01:00. Its plus must travel as %2B, since a bare
         // one in a query string can be decoded as a space.
         q.lt(QStringLiteral("criado_em"), QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5), QTimeZone(3600)));
     },
     "criado_em=lt.2024-01-02T03:04:05.000%2B01:00"},
};

// GoogleTest accepts only letters, digits and underscores in these names and needs them unique, so
// a new row must follow suit.
INSTANTIATE_TEST_SUITE_P(Cases, QueryEncoding, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(QueryEncodingRoundTrip, DecodedQueryGivesBackEveryValueUnchanged)
{
    // Whatever a user types comes back intact after the server's percent-decoding, and never adds a parameter.
    const QString nasty = QStringLiteral("a&b=c; drop table x;--, (\"é\") \\ +%20 #frag");
    QueryBuilder q(nullptr, QStringLiteral("clientes"));
    q.eq(QStringLiteral("nome"), nasty);
    const QUrlQuery parsed(QString::fromLatin1(q.queryString()));
    const auto items = parsed.queryItems(QUrl::FullyDecoded);
    // An unencoded "&" in the value would split it and raise the count. The fatal assertion also
    // keeps the indexing below from running on an empty list.
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items.at(0).first, QStringLiteral("nome"));
    // The literal %20 in the value must return as three characters, not as a space, which needs
    // its own percent sign encoded.
    EXPECT_EQ(items.at(0).second, QStringLiteral("eq.") + nasty);
}

TEST(QueryEncodingMethods, WritesUseTheirVerbs)
{
    QueryBuilder q(nullptr, QStringLiteral("t"));
    EXPECT_EQ(q.method(), "GET");
    // Each write works on a copy of q, so the verb set by one cannot affect the next.
    EXPECT_EQ(QueryBuilder(q).insert(QJsonObject()).method(), "POST");
    EXPECT_EQ(QueryBuilder(q).upsert(QJsonObject()).method(), "POST");
    EXPECT_EQ(QueryBuilder(q).update(QJsonObject()).method(), "PATCH");
    EXPECT_EQ(QueryBuilder(q).remove().method(), "DELETE");
}

} // namespace
