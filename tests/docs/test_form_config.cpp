/*
 * Checks where the form switches come from and where a save puts them, for the general forms and
 * for the service order. The values live in two places: the campos object of the company's row in
 * empresa_os_config, and a copy in the device's Preferences under keys that carry the company id.
 * The tests prepare either side directly, sign in, load or save through the services and then look
 * at the results. Preparation has to come before the load, since a load rewrites the device copy
 * and an administrator's load of the service order can create the row.
 */
#include "backend/backend_errors.h"
#include "backend/supabase_client.h"
#include "core/form_config_service.h"
#include "core/os_form_config.h"
#include "docs_backend_support.h"
#include "platform/preferences.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {

// Replaces the whole campos object, creating the row if there is none. Keys not in the given JSON
// are gone afterwards, unlike with the services' saves, which merge; a test can use it to play
// another device's write.
void setCampos(const std::string& empresaId, const std::string& json)
{
    vt::sqlAsSuperuser("insert into public.empresa_os_config (empresa_id, campos) values ($1, $2::jsonb) "
                       "on conflict (empresa_id) do update set campos = excluded.campos",
                       {empresaId, json});
}

// A missing row and an empty campos object both come back as an empty object; hasRow tells the two
// apart.
QJsonObject campos(const std::string& empresaId)
{
    const auto rows =
        vt::sqlAsSuperuser("select campos::text as c from public.empresa_os_config where empresa_id = $1", {empresaId});
    if (rows.empty())
        return {};
    return QJsonDocument::fromJson(QByteArray::fromStdString(rows[0]["c"].get<std::string>())).object();
}

bool hasRow(const std::string& empresaId)
{
    return !vt::sqlAsSuperuser("select 1 as x from public.empresa_os_config where empresa_id = $1", {empresaId})
                .empty();
}

class FormConfig : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dt::startClient();
        dt::signOut();
    }
    // The company id as the device keys need it; a test must pass it to reach the same Preferences
    // entries as the services.
    static QString scope(const vt::TestCompany& c) { return QString::fromStdString(c.id); }
};

TEST_F(FormConfig, AFreshDeviceWithoutACompanyShowsEveryFieldButTheQuickSalesServices)
{
    for (const QString& form : FormConfigService::forms()) {
        const QJsonObject values = dt::run(FormConfigService::load(form));
        EXPECT_EQ(values.size(), FormConfigService::keys(form).size());
        for (auto it = values.begin(); it != values.end(); ++it) {
            const bool expected =
                !(form == QLatin1String("vendaRapida") && it.key() == QLatin1String("permitirServicos"));
            EXPECT_EQ(it.value().toBool(), expected) << form.toStdString() << "." << it.key().toStdString();
        }
    }
    EXPECT_EQ(dt::run(OsFormConfig::load()), OsFormConfig::defaults());
    // A form name the service does not know gives an empty object, not an error.
    EXPECT_TRUE(FormConfigService::defaults(QStringLiteral("estoque")).isEmpty());
    EXPECT_TRUE(dt::run(FormConfigService::load(QStringLiteral("estoque"))).isEmpty());

    // Without a company a save changes the device copy only, and succeeds.
    QJsonObject produtos = FormConfigService::defaults(QStringLiteral("produtos"));
    produtos.insert(QStringLiteral("custo"), false);
    dt::run(FormConfigService::save(QStringLiteral("produtos"), produtos));
    // Still signed out, so the false can come only from the device copy.
    EXPECT_FALSE(dt::run(FormConfigService::load(QStringLiteral("produtos"))).value(QStringLiteral("custo")).toBool());
}

// The company's copy wins over the device's, the device's over the defaults; for the service order a company
// object answers alone (a key it lacks is on, whatever the device says).
struct PrecedenceCase
{
    const char* name;
    const char* campos; // nullptr: no row
    bool deviceValue;
    bool expectedProdutosFotos;
    bool expectedOsMarca;
};

// Takes sign-out and scope() from the plain fixture. Each case creates its own company, so cases
// share neither a row nor a device key.
class FormConfigPrecedence : public FormConfig, public ::testing::WithParamInterface<PrecedenceCase>
{
};

TEST_P(FormConfigPrecedence, CompanyOverDeviceOverDefaults)
{
    const PrecedenceCase& c = GetParam();
    vt::TestCompany company = vt::createCompany();
    // Null leaves the company without a row, which is not the same as "{}": there the row exists
    // and answers for the service order.
    if (c.campos)
        setCampos(company.id, c.campos);
    Preferences& prefs = Preferences::instance();
    prefs.setBool(FormConfigService::localKey(scope(company), QStringLiteral("produtos"), QStringLiteral("fotos")),
                  c.deviceValue);
    prefs.setBool(OsFormConfig::prefKey(scope(company), QStringLiteral("marca")), c.deviceValue);
    dt::signIn(company.admin);
    const QJsonObject produtos = dt::run(FormConfigService::load(QStringLiteral("produtos")));
    EXPECT_EQ(produtos.value(QStringLiteral("fotos")).toBool(), c.expectedProdutosFotos);
    const QJsonObject os = dt::run(OsFormConfig::load());
    EXPECT_EQ(os.value(QStringLiteral("marca")).toBool(), c.expectedOsMarca);
    // The device copy now holds what was shown.
    EXPECT_EQ(
        FormConfigService::readLocal(prefs, scope(company), QStringLiteral("produtos")).value(QStringLiteral("fotos")),
        produtos.value(QStringLiteral("fotos")));
}

// In company_lacks_key the row holds neither switch: fotos falls to the device's false, while
// marca is on because the row answers alone. In text_true_is_absent both entries are strings, not
// booleans, so they count as missing and give the same results. With no row at all, the device's
// false reaches marca too.
INSTANTIATE_TEST_SUITE_P(
    Cases, FormConfigPrecedence,
    ::testing::Values(
        PrecedenceCase{"company_false_wins", R"({"produtos_fotos": false, "marca": false})", true, false, false},
        PrecedenceCase{"company_lacks_key", R"({"clientes_email": false})", false, false, true},
        PrecedenceCase{"text_true_is_absent", R"({"produtos_fotos": "true", "marca": "false"})", false, false, true},
        PrecedenceCase{"no_row_device_answers", nullptr, false, false, false},
        PrecedenceCase{"empty_object", R"({})", true, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FormConfig, AnAdministratorSeedsAMissingRowWithTheDevicesChoicesOthersDoNot)
{
    vt::CompanyOptions options;
    options.employees.resize(1);
    const vt::TestCompany company = vt::createCompany(options);
    Preferences& prefs = Preferences::instance();
    prefs.setBool(OsFormConfig::prefKey(scope(company), QStringLiteral("diagnostico")), false);

    // The employee goes first: once the administrator has loaded, the row exists, and it could no
    // longer be seen that an employee's load creates none.
    dt::signIn(company.employees[0]);
    dt::run(OsFormConfig::load());
    EXPECT_FALSE(hasRow(company.id));

    dt::signIn(company.admin);
    const QJsonObject loaded = dt::run(OsFormConfig::load());
    EXPECT_FALSE(loaded.value(QStringLiteral("diagnostico")).toBool());
    const QJsonObject stored = campos(company.id);
    // The seed is the full set, not just the changed switch: diagnostico comes from the device as
    // false, and marca, which the device never stored, is written as true.
    EXPECT_EQ(stored.size(), 12);
    EXPECT_EQ(stored.value(QStringLiteral("diagnostico")), QJsonValue(false));
    EXPECT_EQ(stored.value(QStringLiteral("marca")), QJsonValue(true));
}

TEST_F(FormConfig, SavesMergeTheirOwnKeysWithoutLosingAnotherDevicesChange)
{
    const vt::TestCompany company = vt::createCompany();
    dt::signIn(company.admin);
    setCampos(company.id, R"({"marca": false, "clientes_email": false})");

    // Loaded before another device changes a switch of another form...
    QJsonObject produtos = dt::run(FormConfigService::load(QStringLiteral("produtos")));
    setCampos(company.id, R"({"marca": false, "clientes_email": false, "servicos_duracao": false})");
    // Edits the copy loaded before servicos_duracao changed. That change survives because the save
    // touches the keys of its own form and leaves the rest of the row alone.
    produtos.insert(QStringLiteral("custo"), false);
    dt::run(FormConfigService::save(QStringLiteral("produtos"), produtos));

    QJsonObject stored = campos(company.id);
    EXPECT_EQ(stored.value(QStringLiteral("produtos_custo")), QJsonValue(false));
    // This switch was neither in the row nor edited here: a save writes the form's unchanged
    // switches too.
    EXPECT_EQ(stored.value(QStringLiteral("produtos_fotos")), QJsonValue(true));
    EXPECT_EQ(stored.value(QStringLiteral("servicos_duracao")), QJsonValue(false)); // ...which survives
    EXPECT_EQ(stored.value(QStringLiteral("clientes_email")), QJsonValue(false));
    EXPECT_EQ(stored.value(QStringLiteral("marca")), QJsonValue(false));

    QJsonObject os = OsFormConfig::defaults();
    os.insert(QStringLiteral("solucao"), false);
    dt::run(OsFormConfig::save(os));
    stored = campos(company.id);
    EXPECT_EQ(stored.value(QStringLiteral("solucao")), QJsonValue(false));
    // Back on, because the service order's save carries its own keys in full and the defaults have
    // marca on.
    EXPECT_EQ(stored.value(QStringLiteral("marca")), QJsonValue(true));
    EXPECT_EQ(stored.value(QStringLiteral("produtos_custo")), QJsonValue(false));

    // Resets: the forms' defaults into the device copy; the service order's device entries removed.
    dt::run(FormConfigService::reset(QStringLiteral("produtos")));
    dt::run(OsFormConfig::reset());
    stored = campos(company.id);
    EXPECT_EQ(stored.value(QStringLiteral("produtos_custo")), QJsonValue(true));
    EXPECT_EQ(stored.value(QStringLiteral("solucao")), QJsonValue(true));
    EXPECT_EQ(stored.value(QStringLiteral("servicos_duracao")), QJsonValue(false));
    Preferences& prefs = Preferences::instance();
    // Presence is checked rather than the value, since an entry stored as true would read the same
    // as the default.
    EXPECT_FALSE(prefs.contains(OsFormConfig::prefKey(scope(company), QStringLiteral("solucao"))));
    EXPECT_TRUE(prefs.getBool(
        FormConfigService::localKey(scope(company), QStringLiteral("produtos"), QStringLiteral("custo"))));
}

TEST_F(FormConfig, WritesNeedTheAdministratorOrTheKeyAndARefusalKeepsTheDeviceCopy)
{
    vt::CompanyOptions options;
    vt::EmployeeOptions semChave, comChave;
    comChave.permissoes = {"configuracoes_os"};
    options.employees = {semChave, comChave};
    const vt::TestCompany company = vt::createCompany(options);
    Preferences& prefs = Preferences::instance();

    dt::signIn(company.employees[0]);
    QJsonObject produtos = FormConfigService::defaults(QStringLiteral("produtos"));
    produtos.insert(QStringLiteral("custo"), false);
    // The device copy is written although the backend refuses, and the exception still reaches the
    // caller.
    EXPECT_THROW(dt::run(FormConfigService::save(QStringLiteral("produtos"), produtos)), sb::PostgrestException);
    const QString custoKey =
        FormConfigService::localKey(scope(company), QStringLiteral("produtos"), QStringLiteral("custo"));
    ASSERT_TRUE(prefs.contains(custoKey)) << "the device keeps what was chosen";
    // The fallback passed is true, so a false can only be the stored choice.
    EXPECT_FALSE(prefs.getBool(custoKey, true));
    QJsonObject os = OsFormConfig::defaults();
    os.insert(QStringLiteral("marca"), false);
    EXPECT_THROW(dt::run(OsFormConfig::save(os)), sb::PostgrestException);
    // There is no row, so the load takes the device copy and shows the refused false. After the
    // refused reset the same load gives true, because the device entry is gone and the default
    // answers.
    EXPECT_FALSE(dt::run(OsFormConfig::load()).value(QStringLiteral("marca")).toBool());
    EXPECT_THROW(dt::run(OsFormConfig::reset()), sb::PostgrestException);
    EXPECT_TRUE(dt::run(OsFormConfig::load()).value(QStringLiteral("marca")).toBool());
    EXPECT_FALSE(hasRow(company.id));

    // Nor can the table be written around the merging function.
    QJsonObject row{{QStringLiteral("empresa_id"), QString::fromStdString(company.id)},
                    {QStringLiteral("campos"), QJsonObject{{QStringLiteral("marca"), false}}}};
    // Goes to the table with no settings service in between, so the refusal is the backend's own.
    auto direct = sb::SupabaseClient::instance().from(QStringLiteral("empresa_os_config"));
    direct.upsert(row, QStringLiteral("empresa_id"));
    EXPECT_THROW(dt::run(direct.execute()), sb::PostgrestException);

    dt::signIn(company.employees[1]);
    dt::run(FormConfigService::save(QStringLiteral("produtos"), produtos));
    EXPECT_EQ(campos(company.id).value(QStringLiteral("produtos_custo")), QJsonValue(false));

    // Values that are not switches are refused by the backend.
    QJsonObject bad;
    // A string where a boolean belongs. This login holds the key and has just saved, so the
    // refusal is due to the value and not to the rights.
    bad.insert(QStringLiteral("p_campos"), QJsonObject{{QStringLiteral("marca"), QStringLiteral("sim")}});
    EXPECT_THROW(dt::run(sb::SupabaseClient::instance().rpc(QStringLiteral("mesclar_campos_formulario"), bad)),
                 sb::PostgrestException);
}

TEST_F(FormConfig, EachCompanyKeepsItsOwnDeviceCopyOnASharedComputer)
{
    vt::CompanyOptions options;
    options.employees.resize(1); // a technician of B: loads never seed B's row
    const vt::TestCompany a = vt::createCompany();
    const vt::TestCompany b = vt::createCompany(options);

    dt::signIn(a.admin);
    QJsonObject produtos = FormConfigService::defaults(QStringLiteral("produtos"));
    produtos.insert(QStringLiteral("custo"), false);
    dt::run(FormConfigService::save(QStringLiteral("produtos"), produtos));
    QJsonObject os = OsFormConfig::defaults();
    os.insert(QStringLiteral("marca"), false);
    dt::run(OsFormConfig::save(os));

    dt::signIn(b.employees[0]);
    // B has no row, so the device copy answers: if the device keys did not carry the company id,
    // A's false would show up here.
    EXPECT_TRUE(dt::run(FormConfigService::load(QStringLiteral("produtos"))).value(QStringLiteral("custo")).toBool());
    EXPECT_TRUE(dt::run(OsFormConfig::load()).value(QStringLiteral("marca")).toBool());

    dt::signIn(a.admin);
    EXPECT_FALSE(dt::run(FormConfigService::load(QStringLiteral("produtos"))).value(QStringLiteral("custo")).toBool());
}

} // namespace
