/*
 * Builds the sign-in screen and runs its two slow tasks, signing in and asking for a new password,
 * as coroutines that may outlive the page. Each holds the page in a QPointer and tests it after a
 * wait before touching the page again. One flag marks a running sign-in and another a password
 * request, and together they decide which buttons respond. A successful sign-in swaps this page
 * for AppEntryPage; a password request goes through a choice, then the e-mail dialog, then either
 * the service or a WhatsApp link.
 */
#include "login_page.h"

#include "app_entry_page.h"
#include "core/credential_rules.h"
#include "core/suporte.h"
#include "navigator.h"
#include "platform/url_launcher.h"
#include "platform_ui/dialog_wait.h"
#include "platform_ui/dialogs.h"
#include "platform_ui/message_bar.h"
#include "solicitar_acesso_page.h"
#include "widgets/material_icon.h"
#include "widgets/page_parts.h"
#include "widgets/theme.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// The logo is a PNG: read by Qt's own reader, without loading every image format plugin to ask whether it
// reads PNG too (a few milliseconds of the first screen).
QPixmap logoPixmap()
{
    QImageReader reader(QString::fromLatin1(LoginPage::kLogoResource), "png");
    // With detection off the reader relies on the "png" given above. A failed read yields a null
    // pixmap, which the constructor answers with a text logo.
    reader.setAutoDetectImageFormat(false);
    return QPixmap::fromImage(reader.read());
}

} // namespace

LoginPage::LoginPage(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("loginPage"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 24, 24, 24);
    // Stretches above, below and on both sides keep the card centred at any window size.
    outer->addStretch();
    auto* row = new QHBoxLayout;
    row->addStretch();
    QVBoxLayout* l = nullptr;
    auto* card = PageParts::card(this, &l, 380);
    card->setMinimumWidth(340);
    row->addWidget(card);
    row->addStretch();
    outer->addLayout(row);
    outer->addStretch();

    auto* logo = new QLabel(card);
    logo->setObjectName(QStringLiteral("logoLabel"));
    logo->setAlignment(Qt::AlignCenter);
    logo->setAccessibleName(QStringLiteral("Morvek - Calvetra"));
    const QPixmap pm = logoPixmap();
    if (!pm.isNull()) {
        // The logo is scaled in device pixels and then tagged with the ratio, so it stays sharp
        // yet takes 68 logical pixels. At a ratio of 1.5 it is scaled to 102 pixels high, and 102
        // / 1.5 gives 68 again, matching the fixed height of the label.
        const qreal dpr = devicePixelRatioF();
        QPixmap scaled = pm.scaledToHeight(qRound(68 * dpr), Qt::SmoothTransformation);
        scaled.setDevicePixelRatio(dpr);
        logo->setPixmap(scaled);
        logo->setFixedHeight(68);
    } else {
        logo->setText(QStringLiteral("Morvek"));
        QFont f = logo->font();
        f.setPointSizeF(30);
        f.setWeight(QFont::ExtraBold);
        logo->setFont(f);
    }
    l->addWidget(logo);
    auto* produto = PageParts::label(QStringLiteral("Calvetra"), 17, QFont::DemiBold, Theme::mutedText, card);
    produto->setAlignment(Qt::AlignCenter);
    l->addWidget(produto);
    auto* titulo = PageParts::label(QStringLiteral("Acesse sua conta"), 22, QFont::Bold, QColor(), card);
    titulo->setAlignment(Qt::AlignCenter);
    l->addWidget(titulo);
    l->addSpacing(8);

    l->addWidget(PageParts::field(card, QStringLiteral("E-mail"), &m_email, &m_emailError, QStringLiteral("email")));
    m_email->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    l->addWidget(PageParts::field(card, QStringLiteral("Senha"), &m_senha, &m_senhaError, QStringLiteral("senha")));
    PageParts::addRevealButton(m_senha, QStringLiteral("mostrarSenhaAction"));
    // Each error goes as soon as its field passes the sign-in's check.
    PageParts::limparErroQuandoValido(m_email, m_emailError,
                                      [](const QString& t) { return CredentialRules::emailLogin(t).isEmpty(); });
    PageParts::limparErroQuandoValido(m_senha, m_senhaError,
                                      [](const QString& t) { return CredentialRules::senhaLogin(t).isEmpty(); });

    m_esqueci = new QPushButton(QStringLiteral("Esqueci minha senha"), card);
    m_esqueci->setObjectName(QStringLiteral("esqueciSenhaButton"));
    Theme::markTextButton(m_esqueci);
    l->addWidget(m_esqueci, 0, Qt::AlignRight);

    m_entrar = new BusyButton(QStringLiteral("Entrar"), card);
    m_entrar->setObjectName(QStringLiteral("entrarButton"));
    Theme::markPrimary(m_entrar);
    m_entrar->setFixedHeight(48);
    m_entrar->setDefault(true);
    l->addWidget(m_entrar);

    m_solicitarAcesso =
        new QPushButton(PageParts::drawnIcon(QStringLiteral("personAdd")), QStringLiteral("Solicitar acesso"), card);
    m_solicitarAcesso->setObjectName(QStringLiteral("solicitarAcessoButton"));
    Theme::markTextButton(m_solicitarAcesso);
    l->addWidget(m_solicitarAcesso, 0, Qt::AlignHCenter);

    connect(m_entrar, &QPushButton::clicked, this, &LoginPage::fazerLogin);
    connect(m_senha, &QLineEdit::returnPressed, this, &LoginPage::fazerLogin);
    // Return in the e-mail field only moves on to the password; Return there submits. The empty
    // qOverload picks the setFocus form without arguments.
    connect(m_email, &QLineEdit::returnPressed, m_senha, qOverload<>(&QWidget::setFocus));
    connect(m_esqueci, &QPushButton::clicked, this, &LoginPage::solicitarNovaSenha);
    connect(m_solicitarAcesso, &QPushButton::clicked, this, &LoginPage::abrirSolicitarAcesso);
    // The first thing to type is the e-mail: the field has the focus once the screen is up.
    QTimer::singleShot(0, m_email, [email = m_email] {
        if (!QApplication::focusWidget() || !email->window()->isAncestorOf(QApplication::focusWidget()))
            email->setFocus();
    });
}

// Static, so the coroutines can call it without the page pointer; they still test that pointer
// first, so no message appears for a page that is gone.
void LoginPage::mostrarMensagem(const QString& text)
{
    MessageBar::show(text, MessageBar::Kind::Normal, 4000);
}

// Derives the state of both secondary buttons from the two flags in one place, so ending one task
// cannot enable a button that the other still blocks. Call it after changing either flag.
void LoginPage::atualizarBotoes()
{
    m_esqueci->setEnabled(!m_busy && !m_supportOpening);
    m_esqueci->setText(m_supportOpening ? QStringLiteral("Abrindo suporte...") : QStringLiteral("Esqueci minha senha"));
    m_solicitarAcesso->setEnabled(!m_busy && !m_supportOpening);
}

void LoginPage::setBusy(bool busy)
{
    m_busy = busy;
    m_entrar->setBusy(busy);
    atualizarBotoes();
}

void LoginPage::setSupportOpening(bool opening)
{
    m_supportOpening = opening;
    atualizarBotoes();
}

// Runs both checks before returning, so two bad fields show their errors together. An empty string
// from CredentialRules means the field passed, and passing it on to setError replaces the earlier
// error.
bool LoginPage::validar()
{
    const QString emailError = CredentialRules::emailLogin(m_email->text());
    const QString senhaError = CredentialRules::senhaLogin(m_senha->text());
    PageParts::setError(m_emailError, emailError);
    PageParts::setError(m_senhaError, senhaError);
    return emailError.isEmpty() && senhaError.isEmpty();
}

// The busy test comes first because Return in the password field also lands here and could
// otherwise start a second sign-in while one is running.
void LoginPage::fazerLogin()
{
    if (m_busy || !validar())
        return;
    setBusy(true);
    // The lambda captures nothing and takes its data as parameters by value, since those are kept
    // in the coroutine frame while captures would go with the temporary lambda. The credentials
    // are thus the ones validated at the click, even if the fields change during the wait.
    [](QPointer<LoginPage> self, QString email, QString senha) -> QCoro::Task<void> {
        try {
            AuthService auth;
            co_await auth.signIn(email, senha);
            if (!self)
                co_return;
            // The page is on its way out after this, so the coroutine returns without clearing the
            // busy state.
            Navigator::instance()->replace(self, new AppEntryPage);
            co_return;
        } catch (const sb::AuthException& e) {
            if (self)
                mostrarMensagem(CredentialRules::mensagemErroAutenticacao(e.code, e.message()));
        } catch (const std::exception& e) {
            if (self)
                mostrarMensagem(QStringLiteral("Erro ao fazer login: ") + PageParts::errorText(e));
        }
        // Reached only after a failed sign-in, to let the user try again.
        if (self)
            self->setBusy(false);
    }(this, m_email->text(), m_senha->text());
}

// Asks who needs access, then for the e-mail, and only then sends the request. Cancelling either
// question ends the flow with the page unchanged.
void LoginPage::solicitarNovaSenha()
{
    if (m_busy || m_supportOpening)
        return;
    [](QPointer<LoginPage> self) -> QCoro::Task<void> {
        QStringList opcoes;
        opcoes << QStringLiteral("Administrador da empresa\nSolicitar ajuda ao suporte Morvek")
               << QStringLiteral("Funcionário\nAvisar o administrador da empresa");
        const int escolha =
            co_await Dialogs::choose(self, QStringLiteral("Quem precisa recuperar o acesso?"), QString(), opcoes);
        // Only the two listed options, 0 and 1, go on; another value counts as no choice.
        if (!self || (escolha != 0 && escolha != 1))
            co_return;
        const auto quem = escolha == 0 ? RecuperarAcessoDialog::Quem::Admin : RecuperarAcessoDialog::Quem::Funcionario;
        auto* dialog = new RecuperarAcessoDialog(quem, self->m_email->text().trimmed(), self);
        // The dialog is a child of the page and can be destroyed with it during the wait, so it
        // needs a guard of its own besides self.
        QPointer<RecuperarAcessoDialog> guard(dialog);
        dialog->open();
        const int result = co_await DialogWait::finished(dialog);
        // The address must be read before the dialog is scheduled for deletion. A rejected or
        // destroyed dialog gives an empty string, which stops the flow below.
        const QString email = guard && result == QDialog::Accepted ? guard->email() : QString();
        if (guard)
            guard->deleteLater();
        if (email.isEmpty() || !self)
            co_return;
        // Carries the confirmed address back to the sign-in field, so it need not be typed again.
        self->m_email->setText(email);

        // Set only now, after both dialogs, and cleared at the end of the coroutine. The failures
        // caught on the way must not leave early, or the buttons would stay disabled.
        self->setSupportOpening(true);
        if (quem == RecuperarAcessoDialog::Quem::Funcionario) {
            try {
                AuthService auth;
                co_await auth.solicitarSenhaFuncionario(email);
                // The wording is conditional so that it does not reveal whether the address is
                // registered.
                if (self)
                    mostrarMensagem(QStringLiteral("Se o e-mail estiver cadastrado, o administrador será avisado."));
            } catch (const std::exception&) {
                if (self)
                    mostrarMensagem(QStringLiteral("Não foi possível enviar a solicitação agora."));
            }
        } else {
            const QString mensagem = CredentialRules::mensagemSuporte(email);
            const QString numero = QString::fromLatin1(Suporte::whatsappNumero);
            const QUrl app(CredentialRules::linkWhatsappApp(numero, mensagem), QUrl::StrictMode);
            const QUrl web(CredentialRules::linkWhatsappWeb(numero, mensagem), QUrl::StrictMode);
            // The app link is preferred, and the web link is tried only when canOpen turns the app
            // link down. The message below appears when the chosen link fails to open.
            const bool aberto = UrlLauncher::canOpen(app) ? UrlLauncher::open(app) : UrlLauncher::open(web);
            if (!aberto && self)
                mostrarMensagem(QStringLiteral("Não foi possível abrir o WhatsApp."));
        }
        if (self)
            self->setSupportOpening(false);
    }(this);
}

// Pushes the request page over this one instead of replacing it, so closing it returns here with
// the typed text intact.
void LoginPage::abrirSolicitarAcesso()
{
    if (m_busy || m_supportOpening)
        return;
    Navigator::instance()->push(new SolicitarAcessoPage);
}

// The role changes only the wording and the icon; validation is the same for both, and the caller
// decides what happens with the address.
RecuperarAcessoDialog::RecuperarAcessoDialog(Quem quem, const QString& email, QWidget* parent)
    : ThemedDialog(quem == Quem::Admin ? QStringLiteral("Recuperar acesso do administrador")
                                       : QStringLiteral("Solicitar nova senha ao administrador"),
                   parent)
{
    setObjectName(QStringLiteral("recuperarAcessoDialog"));
    const bool admin = quem == Quem::Admin;
    setMinimumWidth(420);
    addText(admin
                ? QStringLiteral("Informe o e-mail usado no aplicativo. O suporte confirmará seus dados antes de "
                                 "redefinir a senha.")
                : QStringLiteral("Informe seu e-mail de acesso. Se ele estiver cadastrado, o administrador da empresa "
                                 "será avisado."));
    body()->addWidget(
        PageParts::field(this, QStringLiteral("E-mail de acesso"), &m_edit, &m_error, QStringLiteral("emailAcesso")));
    m_edit->addAction(MaterialIcon::icon(QStringLiteral("mail_outline"), Theme::mutedText, 20),
                      QLineEdit::LeadingPosition);
    m_edit->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    m_edit->setText(email);
    // setText does not emit textEdited, so the starting value has to be stored by hand.
    m_answer = email;
    connect(m_edit, &QLineEdit::textEdited, this, [this](const QString& t) { m_answer = t.trimmed(); });
    connect(m_edit, &QLineEdit::returnPressed, this, &RecuperarAcessoDialog::confirmar);

    auto* cancelar = addButton(QStringLiteral("Cancelar"), Role::Secondary);
    cancelar->setObjectName(QStringLiteral("cancelarButton"));
    auto* ok = addButton(admin ? QStringLiteral("Solicitar ao suporte") : QStringLiteral("Avisar administrador"),
                         Role::Primary, false);
    ok->setObjectName(QStringLiteral("confirmarButton"));
    ok->setIcon(MaterialIcon::icon(admin ? QStringLiteral("support_agent") : QStringLiteral("notifications_outlined"),
                                   Qt::white, 18));
    connect(ok, &QPushButton::clicked, this, &RecuperarAcessoDialog::confirmar);
    // With an address already filled in, the focus is not forced into the field.
    if (email.isEmpty())
        m_edit->setFocus();
}

// Accepts the dialog only with a plausible address and otherwise leaves it open with an error. The
// test is light: "ana" is refused for lacking an @, while " ana@x " is trimmed and accepted as
// "ana@x".
void RecuperarAcessoDialog::confirmar()
{
    const QString e = m_edit->text().trimmed();
    const QString error = e.isEmpty()                     ? QStringLiteral("Informe o e-mail")
                          : !e.contains(QLatin1Char('@')) ? QStringLiteral("Informe um e-mail válido")
                                                          : QString();
    PageParts::setError(m_error, error);
    if (!error.isEmpty())
        return;
    // Stored before accept(), since the waiting page reads email() once the dialog has finished.
    m_answer = e;
    accept();
}
