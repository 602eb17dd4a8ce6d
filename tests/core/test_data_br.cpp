// Dates as people type and read them, and as the backend stores them: one reader and one writer for all screens.
#include "core/data_br.h"

#include <QJsonValue>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

// Checks that dates are read, written and tidied the same way wherever they come from. A table
// runs each text through three readers that differ in how much they accept, and a null QDate in a
// row means that the reader must refuse the text. The other tests take the opposite direction,
// from a date to its text for people or for the wire, and then the rewriting of what was typed
// into a field.
struct Leitura
{
    const char* texto;
    QDate ler;              // what a person typed, or a stored value prefilled
    QDate lerIso;           // the wire's form only
    QDate lerComTransporte; // older rows, numbers carrying over
};

// Eight bare digits are accepted by ler alone, which refuses impossible days. lerComTransporte
// carries them over instead: February 2024 has 29 days, so 31/02/2024 lands on 2 March, month 13
// of 2027 on January 2028, and day 00 of January on 31 December. The carrying covers the slashed
// form only, as 2027-02-30 is refused by all three.
const Leitura kLeituras[] = {
    {"15/01/2027", QDate(2027, 1, 15), {}, QDate(2027, 1, 15)},
    {" 15/01/2027 ", QDate(2027, 1, 15), {}, QDate(2027, 1, 15)},
    {"15012027", QDate(2027, 1, 15), {}, {}},
    {"1/2/2027", QDate(2027, 2, 1), {}, QDate(2027, 2, 1)},
    {"29/02/2028", QDate(2028, 2, 29), {}, QDate(2028, 2, 29)},
    {"29/02/2027", {}, {}, QDate(2027, 3, 1)},
    {"31/02/2024", {}, {}, QDate(2024, 3, 2)},
    {"31042027", {}, {}, {}},
    {"01/13/2027", {}, {}, QDate(2028, 1, 1)},
    {"00/01/2027", {}, {}, QDate(2026, 12, 31)},
    {"15/01/27", {}, {}, QDate(27, 1, 15)},
    {"15/01/2027x", {}, {}, {}},
    {"1501202", {}, {}, {}},
    {"2027-01-15", QDate(2027, 1, 15), QDate(2027, 1, 15), QDate(2027, 1, 15)},
    {"2027-01-15T10:30:00", QDate(2027, 1, 15), QDate(2027, 1, 15), QDate(2027, 1, 15)},
    {"2027-01-15 10:30:00.123456+00", QDate(2027, 1, 15), QDate(2027, 1, 15), QDate(2027, 1, 15)},
    // A zone counts in UTC: 23:30 at -03:00 is already the next day there.
    {"2027-01-15T23:30:00-03:00", QDate(2027, 1, 16), QDate(2027, 1, 16), QDate(2027, 1, 16)},
    {"2027-02-30", {}, {}, {}},
    {"2027-01-15Tlixo", {}, {}, {}},
    {"2027-1-5", {}, {}, {}},
    {"", {}, {}, {}},
    {"   ", {}, {}, {}},
    {"amanha", {}, {}, {}},
};

TEST(DataBr, ReadsWhatPeopleTypeAndWhatTheBackendStores)
{
    for (const Leitura& c : kLeituras) {
        const QString t = QString::fromUtf8(c.texto);
        // An empty optional becomes a null QDate, so a refusal can be compared with the {} of the
        // table.
        EXPECT_EQ(DataBr::ler(t).value_or(QDate()), c.ler) << c.texto;
        EXPECT_EQ(DataBr::lerIso(t).value_or(QDate()), c.lerIso) << c.texto;
        EXPECT_EQ(DataBr::lerComTransporte(t).value_or(QDate()), c.lerComTransporte) << c.texto;
    }
    // Comparing the optional with a plain date also fails when it is empty, so no separate check
    // for a value is needed.
    EXPECT_EQ(DataBr::ler(QJsonValue(QStringLiteral("2027-01-15"))), QDate(2027, 1, 15));
    EXPECT_FALSE(DataBr::ler(QJsonValue()));
    // A JSON number is refused even when its digits look like a date; the JSON reader wants a
    // string.
    EXPECT_FALSE(DataBr::ler(QJsonValue(20270115)));
}

TEST(DataBr, WritesForPeopleAndForTheWire)
{
    const struct
    {
        QDate data;
        const char* texto;
        const char* iso;
    } casos[] = {{QDate(2027, 1, 5), "05/01/2027", "2027-01-05"},
                 {QDate(2026, 12, 31), "31/12/2026", "2026-12-31"},
                 {QDate(987, 3, 4), "04/03/0987", "0987-03-04"}};
    // The year 987 shows the padding to four digits, 0987, without which the text would not read
    // back in either form.
    for (const auto& c : casos) {
        EXPECT_EQ(DataBr::texto(c.data), QString::fromUtf8(c.texto));
        EXPECT_EQ(DataBr::iso(c.data), QString::fromUtf8(c.iso));
        // What is written reads back as the same day.
        EXPECT_EQ(DataBr::ler(DataBr::texto(c.data)), c.data);
        EXPECT_EQ(DataBr::lerIso(DataBr::iso(c.data)), c.data);
    }
    // A missing date gives an empty string unless the caller passes a placeholder.
    EXPECT_EQ(DataBr::texto(std::nullopt), QString());
    EXPECT_EQ(DataBr::texto(std::nullopt, QStringLiteral("--/--/----")), QStringLiteral("--/--/----"));
    EXPECT_EQ(DataBr::textoHora(QDateTime(QDate(2027, 1, 5), QTime(9, 7))), QStringLiteral("05/01/2027 09:07"));
    EXPECT_EQ(DataBr::deIso(QJsonValue(QStringLiteral("2027-01-05"))), QStringLiteral("05/01/2027"));
    // deIso takes the wire's form only, so a date already written for people falls back to the
    // placeholder, although ler would read it.
    EXPECT_EQ(DataBr::deIso(QJsonValue(QStringLiteral("05/01/2027")), QStringLiteral("-")), QStringLiteral("-"));
    EXPECT_EQ(DataBr::deIso(QJsonValue()), QString());
}

TEST(DataBr, TypedDatesAreWrittenBackWhole)
{
    // Text that reads as no date stays as typed, so the person can correct it: 31022027 would be
    // 31 February, and 15/01 has no year. Readable dates are trimmed and padded, as 1/2/2027 to
    // 01/02/2027.
    const struct
    {
        const char* digitado;
        const char* campo;
    } casos[] = {{"15012027", "15/01/2027"}, {"1/2/2027", "01/02/2027"}, {" 15/01/2027 ", "15/01/2027"},
                 {"31022027", "31022027"},   {"15/01", "15/01"},         {"", ""}};
    for (const auto& c : casos)
        EXPECT_EQ(DataBr::normalizar(QString::fromUtf8(c.digitado)), QString::fromUtf8(c.campo)) << c.digitado;
}

} // namespace
