/*
 * Checks how a company's document settings are loaded, saved, restored and guarded, against a test
 * backend. The fixture's tests start signed out, sign in as a login of some company and run the
 * service's calls through dt::run, which hands back the result or lets the exception out. The
 * login decides which company's row a call works on, so each signIn must come before the calls it
 * is meant for. Results are compared with the defaults and, in places, with the row read straight
 * from the database.
 */
#include "backend/backend_errors.h"
#include "core/documento_config_service.h"
#include "docs_backend_support.h"
#include "platform/clock.h"

#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

class DocumentoConfig : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dt::startClient();
        dt::signOut();
    }
    // An empty function takes away the fixed time a test may have set, so it does not carry over
    // into later tests of the same process.
    void TearDown() override { Clock::setForTests({}); }

    static std::string storedColumn(const std::string& empresaId, const std::string& column)
    {
        const auto rows = vt::sqlAsSuperuser(
            "select " + column + "::text as v from public.empresa_documento_config where empresa_id = $1", {empresaId});
        return rows.empty() || rows[0]["v"].is_null() ? std::string("<none>") : rows[0]["v"].get<std::string>();
    }
};

TEST_F(DocumentoConfig, WithoutACompanyLoadGivesTheDefaultsAndSaveIsRefused)
{
    const QJsonObject loaded = dt::run(DocumentoConfigService().carregar());
    EXPECT_EQ(loaded, DocumentoConfigService::defaults());
    EXPECT_EQ(loaded.size(), 14);
    // EXPECT_THROW would check the type alone; the message matters too, so the exception is caught
    // by hand.
    try {
        dt::run(DocumentoConfigService().salvar(loaded));
        FAIL() << "saved without a company";
    } catch (const sb::BackendException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Empresa nao identificada."));
    }
    // A login without a company-user row is in the same place.
    dt::signIn(vt::createLogin());
    EXPECT_EQ(dt::run(DocumentoConfigService().carregar()), DocumentoConfigService::defaults());
    EXPECT_THROW(dt::run(DocumentoConfigService().restaurar()), sb::BackendException);
}

TEST_F(DocumentoConfig, SavedValuesComeBackOverTheDefaultsWithTheRowsOwnColumns)
{
    const vt::TestCompany company = vt::createCompany();
    dt::signIn(company.admin);
    EXPECT_EQ(dt::run(DocumentoConfigService().carregar()), DocumentoConfigService::defaults());

    // Kept on the company's clock (São Paulo's), whatever the computer's zone.
    Clock::setForTests([] { return QDateTime(QDate(2026, 3, 1), QTime(13, 0), QTimeZone::utc()); });
    QJsonObject edit = DocumentoConfigService::defaults();
    edit.insert(QStringLiteral("titulo_orcamento"), QStringLiteral("Proposta"));
    edit.insert(QStringLiteral("texto_garantia"), QString());        // empty stays empty
    edit.insert(QStringLiteral("cor_secundaria"), QJsonValue::Null); // null falls back to the default
    edit.remove(QStringLiteral("cor_texto"));                        // absent falls back too
    edit.insert(QStringLiteral("exibir_logo"), false);
    edit.insert(QStringLiteral("campo_estranho"), QStringLiteral("x")); // not a setting: not sent
    dt::run(DocumentoConfigService().salvar(edit));

    const QJsonObject back = dt::run(DocumentoConfigService().carregar());
    EXPECT_EQ(back.value(QStringLiteral("titulo_orcamento")).toString(), QStringLiteral("Proposta"));
    // Compared as a JSON value, because toString() would also turn a null or a missing key into an
    // empty string.
    EXPECT_EQ(back.value(QStringLiteral("texto_garantia")), QJsonValue(QString()));
    EXPECT_EQ(back.value(QStringLiteral("cor_secundaria")).toString(), QStringLiteral("#E2E8F0"));
    EXPECT_EQ(back.value(QStringLiteral("cor_texto")).toString(), QStringLiteral("#0F172A"));
    EXPECT_EQ(back.value(QStringLiteral("exibir_logo")), QJsonValue(false));
    EXPECT_EQ(back.value(QStringLiteral("empresa_id")).toString().toStdString(), company.id);
    // 13:00 UTC is 10:00 in São Paulo, three hours behind, and the stored text must carry that
    // local hour.
    EXPECT_TRUE(back.value(QStringLiteral("updated_at")).toString().startsWith(QStringLiteral("2026-03-01T10:00:00")));
    EXPECT_TRUE(back.contains(QStringLiteral("id")));
    EXPECT_FALSE(back.contains(QStringLiteral("campo_estranho")));

    // The same values saved later still rewrite the time, so every digest of the settings changes.
    Clock::setForTests([] { return QDateTime(QDate(2026, 3, 2), QTime(12, 30), QTimeZone::utc()); });
    // The loaded object goes back in whole, old updated_at included; the new time must still come
    // from the clock, 12:30 UTC giving 09:30.
    dt::run(DocumentoConfigService().salvar(back));
    const QJsonObject again = dt::run(DocumentoConfigService().carregar());
    EXPECT_TRUE(again.value(QStringLiteral("updated_at")).toString().startsWith(QStringLiteral("2026-03-02T09:30:00")));
    EXPECT_EQ(again.value(QStringLiteral("titulo_orcamento")).toString(), QStringLiteral("Proposta"));
}

TEST_F(DocumentoConfig, AStoredNullStaysNullAndRestoreBringsTheDefaultsBack)
{
    const vt::TestCompany company = vt::createCompany();
    dt::signIn(company.admin);
    QJsonObject edit = DocumentoConfigService::defaults();
    edit.insert(QStringLiteral("titulo_os"), QStringLiteral("OS da Oficina"));
    dt::run(DocumentoConfigService().salvar(edit));
    // Written by SQL because salvar replaces a null with the default, as the test above shows for
    // cor_secundaria, so it could not leave one in the row.
    vt::sqlAsSuperuser("update public.empresa_documento_config set texto_aceite = null where empresa_id = $1",
                       {company.id});
    EXPECT_TRUE(dt::run(DocumentoConfigService().carregar()).value(QStringLiteral("texto_aceite")).isNull());

    dt::run(DocumentoConfigService().restaurar());
    const QJsonObject restored = dt::run(DocumentoConfigService().carregar());
    const QJsonObject defaults = DocumentoConfigService::defaults();
    // Goes key by key because the restored row also carries columns of its own, such as
    // empresa_id, and the whole objects would differ.
    for (const QString& key : DocumentoConfigService::keys())
        EXPECT_EQ(restored.value(key), defaults.value(key)) << key.toStdString();
    EXPECT_EQ(restored.value(QStringLiteral("empresa_id")).toString().toStdString(), company.id);
}

TEST_F(DocumentoConfig, OnlyAdministratorsAndHoldersOfTheKeyWriteAndOnlyTheCompanyReads)
{
    vt::CompanyOptions options;
    vt::EmployeeOptions tecnico, comercial;
    comercial.perfil = "COMERCIAL";
    comercial.permissoes = {"personalizacao_documentos"};
    // The order counts: employees[0] below is the one without the key, employees[1] the one
    // holding personalizacao_documentos.
    options.employees = {tecnico, comercial};
    const vt::TestCompany company = vt::createCompany(options);
    dt::signIn(company.admin);
    QJsonObject edit = DocumentoConfigService::defaults();
    edit.insert(QStringLiteral("titulo_orcamento"), QStringLiteral("Do administrador"));
    dt::run(DocumentoConfigService().salvar(edit));

    // An employee without the key reads the settings (documents need them) but cannot change them.
    dt::signIn(company.employees[0]);
    const QJsonObject read = dt::run(DocumentoConfigService().carregar());
    EXPECT_EQ(read.value(QStringLiteral("titulo_orcamento")).toString(), QStringLiteral("Do administrador"));
    edit.insert(QStringLiteral("titulo_orcamento"), QStringLiteral("Do tecnico"));
    EXPECT_THROW(dt::run(DocumentoConfigService().salvar(edit)), sb::PostgrestException);
    EXPECT_THROW(dt::run(DocumentoConfigService().restaurar()), sb::PostgrestException);
    EXPECT_EQ(storedColumn(company.id, "titulo_orcamento"), "Do administrador");

    dt::signIn(company.employees[1]);
    edit.insert(QStringLiteral("titulo_orcamento"), QStringLiteral("Do comercial"));
    dt::run(DocumentoConfigService().salvar(edit));
    EXPECT_EQ(storedColumn(company.id, "titulo_orcamento"), "Do comercial");

    // Another company sees only its own (missing) row.
    const vt::TestCompany other = vt::createCompany();
    dt::signIn(other.admin);
    // Equality with the bare defaults also shows that no id or empresa_id of the first company's
    // row came through.
    EXPECT_EQ(dt::run(DocumentoConfigService().carregar()), DocumentoConfigService::defaults());
}

TEST(DocumentoConfigRules, RowForSendsTheFourteenKeysWithDefaultsForMissingOnes)
{
    QJsonObject settings{{QStringLiteral("titulo_os"), QStringLiteral("X")},
                         {QStringLiteral("exibir_logo"), QJsonValue::Null},
                         {QStringLiteral("id"), QStringLiteral("abc")}};
    const QJsonObject row = DocumentoConfigService::rowFor(QStringLiteral("e1"), settings, QStringLiteral("t"));
    // Fourteen settings plus the company and the time passed as arguments make 16. The id in the
    // input is dropped, and the null exibir_logo becomes its default, true.
    EXPECT_EQ(row.size(), 16);
    EXPECT_EQ(row.value(QStringLiteral("titulo_os")).toString(), QStringLiteral("X"));
    EXPECT_EQ(row.value(QStringLiteral("exibir_logo")), QJsonValue(true));
    EXPECT_FALSE(row.contains(QStringLiteral("id")));
}

} // namespace
