/*
 * Checks the start-up rules that can be decided without a backend: connection settings,
 * environment titles and banner, form field messages, sign-in error texts, support links, user
 * blocking, and the runner's window scaling and argument conversion. Settings and single-value
 * field rules run as tables, where a row holds the input and the exact message and an empty
 * message means accepted. The banner tests build real windows, and one of them goes through the
 * root view to the login screen.
 */
#include "core/credential_rules.h"
#include "core/supabase_config.h"
#include "pages/app_entry_page.h"
#include "pages/environment_banner.h"
#include "pages/login_page.h"
#include "pages/navigator.h"
#include "pages/root_view.h"
#include "platform_ui/themed_dialog.h"
#include "runner_rules.h"

#include <QDialog>
#include <QMainWindow>
#include <QStackedWidget>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Exactly the shortest key the rule accepts, so one character less has to be refused.
const QString kKey40 = QString(40, QLatin1Char('k'));

struct SettingsCase
{
    const char* name;
    SupabaseConfig::Settings settings;
    QString expected; // empty: accepted
};

class SettingsValidation : public ::testing::TestWithParam<SettingsCase>
{
};

TEST_P(SettingsValidation, GivesTheFirstFailingRule)
{
    const auto& c = GetParam();
    const auto error = SupabaseConfig::validate(c.settings);
    // No error becomes an empty string, which lets accepted and refused rows share one comparison.
    EXPECT_EQ(error.value_or(QString()), c.expected);
}

// The rules run in the order environment, URL, key, and the first failure is the answer: \"teste\"
// with an http address and an empty key reports the environment alone. The URL needs https and a
// host ending in a dot plus the domain, so abc.supabase.co passes and supabase.co does not. The
// key is measured after trimming: 39 characters between four spaces make 43 but are refused, while
// 40 between two spaces pass.
INSTANTIATE_TEST_SUITE_P(
    Startup, SettingsValidation,
    ::testing::Values(
        SettingsCase{"local_ok", {"local", "https://api.localhost:54321", kKey40, "localhost", {}}, {}},
        SettingsCase{"upper_case_environment", {"PRODUCAO", "https://abc.supabase.co", kKey40, "supabase.co", {}}, {}},
        SettingsCase{
            "mixed_case_environment", {"Homologacao", "https://abc.supabase.co", kKey40, "supabase.co", {}}, {}},
        SettingsCase{"unknown_environment",
                     {"staging", "https://abc.supabase.co", kKey40, "supabase.co", {}},
                     "AMBIENTE invalido: staging."},
        SettingsCase{"http_refused_even_with_domain",
                     {"producao", "http://abc.supabase.co", kKey40, "supabase.co", {}},
                     "SUPABASE_URL invalida para o ambiente producao."},
        SettingsCase{"url_without_provider_domain",
                     {"producao", "https://abc.example.com", kKey40, "supabase.co", {}},
                     "SUPABASE_URL invalida para o ambiente producao."},
        SettingsCase{"domain_needs_the_dot_before_it",
                     {"producao", "https://supabase.co", kKey40, "supabase.co", {}},
                     "SUPABASE_URL invalida para o ambiente producao."},
        SettingsCase{"environment_checked_before_url",
                     {"teste", "http://x", "", "supabase.co", {}},
                     "AMBIENTE invalido: teste."},
        SettingsCase{"key_of_39_after_trimming",
                     {"local", "https://api.localhost", "  " + QString(39, QLatin1Char('k')) + "  ", "localhost", {}},
                     "SUPABASE_ANON_KEY ausente ou invalida."},
        SettingsCase{
            "key_of_40_after_trimming", {"local", "https://api.localhost", " " + kKey40 + " ", "localhost", {}}, {}},
        SettingsCase{"empty_key",
                     {"local", "https://api.localhost", "", "localhost", {}},
                     "SUPABASE_ANON_KEY ausente ou invalida."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Environment, TitleAndLabelPerEnvironment)
{
    EXPECT_EQ(SupabaseConfig::appTitle("producao"), "Tremaso");
    // The environment's name is compared without regard to case, here as in the two predicates
    // below.
    EXPECT_EQ(SupabaseConfig::appTitle("PRODUCAO"), "Tremaso");
    EXPECT_EQ(SupabaseConfig::appTitle("homologacao"), "Tremaso - HOMOLOGACAO");
    EXPECT_EQ(SupabaseConfig::appTitle("local"), "Tremaso - AMBIENTE LOCAL");
    EXPECT_TRUE(SupabaseConfig::isProducao("Producao"));
    EXPECT_TRUE(SupabaseConfig::isHomologacao("HOMOLOGACAO"));
    EXPECT_FALSE(SupabaseConfig::isProducao("local"));
}

// Runs before any banner installer exists in this process.
TEST(Environment, ProductionHasNoBanner)
{
    QWidget window;
    // For production the call adds no child to the window, instead of adding a hidden banner.
    EnvironmentBanner::installFor("producao", &window);
    EXPECT_EQ(window.findChild<EnvironmentBanner*>(), nullptr);
}

TEST(Environment, LocalRootViewHasPurpleBannerOnEveryWindowAndOpensLogin)
{
    QMainWindow window;
    // Sets the title, puts the banner on the window and leaves the first screen on the navigator's
    // stack, which the checks below read one by one.
    MyApp::build(&window, "local");
    window.resize(900, 600);
    window.show();
    EXPECT_EQ(window.windowTitle(), "Tremaso - AMBIENTE LOCAL");
    auto* banner = window.findChild<EnvironmentBanner*>();
    ASSERT_NE(banner, nullptr);
    EXPECT_EQ(banner->label(), "AMBIENTE LOCAL");
    EXPECT_EQ(banner->color(), QColor(0x7B, 0x1F, 0xA2));
    // QRect counts its right edge inclusively, so at a width of 900 the banner's top right corner
    // is at x = 899.
    EXPECT_EQ(banner->geometry().topRight(), QPoint(window.width() - 1, 0));
    // Without a session the first screen is the login screen.
    ASSERT_NE(Navigator::instance()->top(), nullptr);
    EXPECT_EQ(Navigator::instance()->top()->objectName(), "loginPage");

    // A window of its own gets one too; a dialog over the main window keeps that window's in sight.
    QDialog standalone;
    standalone.show();
    EXPECT_NE(standalone.findChild<EnvironmentBanner*>(), nullptr);
    QDialog over(&window);
    over.show();
    EXPECT_EQ(over.findChild<EnvironmentBanner*>(), nullptr);
    // The application's own dialogs keep their corner clear and carry the ribbon.
    ThemedDialog themed(QStringLiteral("Aviso"), &window);
    themed.show();
    EXPECT_NE(themed.findChild<EnvironmentBanner*>(), nullptr);
    // The dialog leaves free at its corner exactly the side the banner takes for this label; if
    // one changes without the other, the ribbon covers the dialog's content or leaves a gap.
    EXPECT_EQ(ThemedDialog::cornerRoom(), EnvironmentBanner::sideFor("AMBIENTE LOCAL"));
}

struct RuleCase
{
    const char* name;
    // A plain function pointer, so one table can mix the rules that take a single text and return
    // its message.
    QString (*rule)(const QString&);
    QString value;
    QString expected;
};

class FieldRules : public ::testing::TestWithParam<RuleCase>
{
};

TEST_P(FieldRules, AnswerTheirMessage)
{
    EXPECT_EQ(GetParam().rule(GetParam().value), GetParam().expected);
}

// E-mails are trimmed before the check: three spaces count as empty at login, and an address with
// spaces around it passes. The login password counts a space as a character, so \"abc de\" has its
// six. For a new password the length comes first: \"abc1\" has letters and a digit but only four
// characters. Only unaccented letters count as letters, so seven accented ones and a digit are
// still refused. The phone counts digits alone: \"(11) 9876-543\" has nine and fails, one more
// passes.
INSTANTIATE_TEST_SUITE_P(
    Startup, FieldRules,
    ::testing::Values(
        RuleCase{"login_email_empty", CredentialRules::emailLogin, "   ", "Informe o e-mail"},
        RuleCase{"login_email_without_at", CredentialRules::emailLogin, "ana.exemplo.com", "Informe um e-mail válido"},
        RuleCase{"login_email_with_spaces_passes", CredentialRules::emailLogin, "  ana@exemplo.com ", ""},
        RuleCase{"login_password_empty", CredentialRules::senhaLogin, "", "Informe a senha"},
        RuleCase{"login_password_of_five", CredentialRules::senhaLogin, "abcde",
                 "A senha deve ter pelo menos 6 caracteres"},
        RuleCase{"login_password_six_with_space", CredentialRules::senhaLogin, "abc de", ""},
        RuleCase{"new_password_empty", CredentialRules::novaSenha, "", "Informe a nova senha"},
        RuleCase{"seven_letters_one_digit", CredentialRules::novaSenha, "abcdefg1", ""},
        RuleCase{"eight_letters_no_digit", CredentialRules::novaSenha, "abcdefgh", "Inclua letras e numeros"},
        RuleCase{"three_letters_one_digit", CredentialRules::novaSenha, "abc1", "Use pelo menos 8 caracteres"},
        RuleCase{"eight_accented_letters", CredentialRules::novaSenha, QString::fromUtf8("áéíóúãõç"),
                 "Inclua letras e numeros"},
        RuleCase{"accented_letters_and_digit", CredentialRules::novaSenha, QString::fromUtf8("áéíóúãõ1"),
                 "Inclua letras e numeros"},
        RuleCase{"digits_only", CredentialRules::novaSenha, "12345678", "Inclua letras e numeros"},
        RuleCase{"phone_nine_digits_with_marks", CredentialRules::telefone, "(11) 9876-543",
                 "Informe um telefone válido"},
        RuleCase{"phone_ten_digits", CredentialRules::telefone, "(11) 9876-5432", ""},
        RuleCase{"access_email_blank", CredentialRules::emailAcesso, "   ", "Informe um e-mail válido"},
        RuleCase{"access_email_without_at", CredentialRules::emailAcesso, "ana", "Informe um e-mail válido"}),
    [](const auto& info) { return std::string(info.param.name); });

// Stands outside the table because the rule takes two texts: the password and its repetition.
TEST(FieldRules, ConfirmationMustMatchExactly)
{
    EXPECT_EQ(CredentialRules::confirmacaoSenha("abcdefg1", "abcdefg1"), "");
    EXPECT_EQ(CredentialRules::confirmacaoSenha("abcdefg1", ""), "As senhas nao conferem");
    // Nothing is trimmed here: a space at the end makes the two differ.
    EXPECT_EQ(CredentialRules::confirmacaoSenha("abcdefg1", "abcdefg1 "), "As senhas nao conferem");
}

TEST(SignInErrors, KnownCodesInPortugueseOthersUnchanged)
{
    // The code picks the text. An unknown or empty code gives the message back as it came, which
    // keeps texts that are already in Portuguese.
    const struct
    {
        const char* code;
        const char* message;
        const char* shown;
    } cases[] = {
        {"invalid_credentials", "Invalid login credentials", "E-mail ou senha incorretos."},
        {"over_request_rate_limit", "Request rate limit reached",
         "Muitas tentativas em pouco tempo. Aguarde alguns minutos e tente novamente."},
        {"email_not_confirmed", "Email not confirmed",
         "Este e-mail ainda não foi confirmado. Confirme-o antes de entrar."},
        {"user_banned", "User is banned", "Este acesso está bloqueado. Fale com o administrador da empresa."},
        {"some_new_code", "Something new happened", "Something new happened"},
        {"", "Sessão expirada. Entre novamente.", "Sessão expirada. Entre novamente."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CredentialRules::mensagemErroAutenticacao(c.code, QString::fromUtf8(c.message)),
                  QString::fromUtf8(c.shown))
            << c.code;
}

TEST(SupportLinks, CarryTheEncodedMessage)
{
    const QString msg = CredentialRules::mensagemSuporte("ana@x.com");
    EXPECT_EQ(msg, QString::fromUtf8("Olá, equipe Morvek! Preciso recuperar meu acesso ao Morvek - Calvetra.\n\n"
                                     "E-mail da conta: ana@x.com\n\n"
                                     "Por favor, envie as orientações para redefinir minha senha."));
    const QString app = CredentialRules::linkWhatsappApp("5511930000000", msg);
    // The message is percent-encoded as UTF-8: á becomes %C3%A1, and a space becomes %20, not a
    // plus sign. The line breaks and the @ below become %0A and %40.
    EXPECT_TRUE(app.startsWith("whatsapp://send?phone=5511930000000&text=Ol%C3%A1%2C%20equipe"));
    EXPECT_TRUE(app.contains("Calvetra.%0A%0AE-mail%20da%20conta%3A%20ana%40x.com"));
    const QString web = CredentialRules::linkWhatsappWeb("5511930000000", msg);
    EXPECT_TRUE(web.startsWith("https://wa.me/5511930000000?text=Ol%C3%A1"));
}

TEST(EntryRouter, BlockedOrInactiveUsersAreRecognised)
{
    // Builds a record with just the two fields the rule reads. Either one is enough to block: a
    // blocked or inactive status, in upper or lower case, or ativo being false. A pending user is
    // let in.
    auto rec = [](const char* status, bool ativo) {
        QJsonObject o;
        o.insert("status", status);
        o.insert("ativo", ativo);
        return o;
    };
    EXPECT_FALSE(AppEntryPage::usuarioBloqueado(rec("ATIVO", true)));
    EXPECT_FALSE(AppEntryPage::usuarioBloqueado(rec("PENDENTE", true)));
    EXPECT_TRUE(AppEntryPage::usuarioBloqueado(rec("BLOQUEADO", true)));
    EXPECT_TRUE(AppEntryPage::usuarioBloqueado(rec("inativo", true)));
    EXPECT_TRUE(AppEntryPage::usuarioBloqueado(rec("ATIVO", false)));
}

TEST(Runner, WindowScalesWithTheMonitorDpi)
{
    const runner::WindowRect base{10, 10, 1280, 720};
    auto at = [&](unsigned dpi) {
        // The factor is dpi / 96, applied to position and size alike: 144 gives 1.5, so 10 becomes
        // 15 and 1280 becomes 1920. At 120 the factor is 1.25 and the position, 12.5, drops to 12.
        const auto r = runner::scaleForDpi(base, dpi);
        return std::vector<int>{r.x, r.y, r.width, r.height};
    };
    EXPECT_EQ(at(96), (std::vector<int>{10, 10, 1280, 720}));
    EXPECT_EQ(at(144), (std::vector<int>{15, 15, 1920, 1080}));
    EXPECT_EQ(at(120), (std::vector<int>{12, 12, 1600, 900}));
    // Truncated toward zero: 10 * 1.3125 = 13.125, 720 * 1.3125 = 945.
    EXPECT_EQ(at(126), (std::vector<int>{13, 13, 1680, 945}));
}

TEST(Runner, ArgumentsBecomeUtf8AndInvalidOnesEmpty)
{
    EXPECT_EQ(runner::utf16ToUtf8(u""), "");
    EXPECT_EQ(runner::utf16ToUtf8(u"--modo"), "--modo");
    EXPECT_EQ(runner::utf16ToUtf8(u"S\u00e3o Paulo"), "S\xc3\xa3o Paulo");
    EXPECT_EQ(runner::utf16ToUtf8(u"\u20ac"), "\xe2\x82\xac");
    // One character held as a surrogate pair in UTF-16, which has to come out as a single
    // four-byte sequence and not as two of three bytes.
    EXPECT_EQ(runner::utf16ToUtf8(u"\U0001F600"), "\xf0\x9f\x98\x80");
    // One bad unit empties the whole argument: the a and the b around it are not kept. The arrays
    // have no terminator, so the views are given their lengths.
    const char16_t unpairedHigh[] = {u'a', 0xD83D, u'b'};
    EXPECT_EQ(runner::utf16ToUtf8(std::u16string_view(unpairedHigh, 3)), "");
    const char16_t loneLow[] = {0xDE00};
    EXPECT_EQ(runner::utf16ToUtf8(std::u16string_view(loneLow, 1)), "");
    const char16_t highAtEnd[] = {u'x', 0xD83D};
    EXPECT_EQ(runner::utf16ToUtf8(std::u16string_view(highAtEnd, 2)), "");
}

} // namespace
