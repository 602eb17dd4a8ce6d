/*
 * Builds the password form, checks both fields, sends the new password and then leaves the page.
 * `m_forced` is fixed at construction and decides the texts, which exit the app bar offers and
 * whether Escape works. `salvar` validates first, then runs a coroutine during which `m_saving`
 * blocks a second save, signing out and Escape. On success the page gives way to the one
 * `m_followUp` makes, or closes with true; on failure it stays open for another try.
 */
#include "alterar_senha_page.h"

#include "core/credential_rules.h"
#include "login_page.h"
#include "navigator.h"
#include "platform_ui/message_bar.h"
#include "sair_da_conta.h"
#include "widgets/page_parts.h"
#include "widgets/theme.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

AlterarSenhaPage::AlterarSenhaPage(bool forced, std::function<QWidget*()> followUp, QWidget* parent)
    : QWidget(parent), m_forced(forced), m_followUp(std::move(followUp))
{
    setObjectName(QStringLiteral("alterarSenhaPage"));
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    QHBoxLayout* actions = nullptr;
    // `m_voltar` is filled in only in the voluntary mode and stays null when forced. `actions`
    // receives the bar's own row, where "Sair" is placed.
    root->addWidget(
        PageParts::appBar(this, forced ? QStringLiteral("Proteja sua conta") : QStringLiteral("Alterar minha senha"),
                          forced ? nullptr : &m_voltar, &actions));
    if (forced) {
        m_sair = new QPushButton(PageParts::drawnIcon(QStringLiteral("logout")), QStringLiteral("Sair"), this);
        m_sair->setObjectName(QStringLiteral("sairButton"));
        Theme::markTextButton(m_sair);
        actions->addWidget(m_sair);
        connect(m_sair, &QPushButton::clicked, this, &AlterarSenhaPage::sair);
    } else {
        // Closes with false, which tells the opener that the password was not changed.
        connect(m_voltar, &QPushButton::clicked, this, [this] { Navigator::instance()->pop(this, false); });
    }

    auto* body = new QWidget(this);
    auto* bl = new QVBoxLayout(body);
    bl->setContentsMargins(24, 32, 24, 32);
    bl->setSpacing(12);
    auto* heading =
        PageParts::label(forced ? QStringLiteral("Crie sua senha pessoal") : QStringLiteral("Defina uma nova senha"),
                         20, QFont::Bold, QColor(), body);
    heading->setAlignment(Qt::AlignCenter);
    heading->setObjectName(QStringLiteral("headingLabel"));
    auto* sub = PageParts::label(
        forced ? QStringLiteral(
                     "A senha usada para o primeiro acesso e temporaria. Escolha uma nova senha antes de continuar.")
               : QStringLiteral("Use pelo menos 8 caracteres, incluindo letras e numeros."),
        10.5, QFont::Normal, Theme::mutedText, body);
    sub->setAlignment(Qt::AlignCenter);
    bl->addWidget(heading);
    bl->addWidget(sub);

    auto* row = new QHBoxLayout;
    row->addStretch();
    QVBoxLayout* cl = nullptr;
    auto* card = PageParts::card(body, &cl, 480);
    card->setMinimumWidth(360);
    row->addWidget(card);
    row->addStretch();
    bl->addLayout(row);

    auto* lock = new QLabel(card);
    lock->setPixmap(PageParts::drawnIcon(QStringLiteral("lock")).pixmap(40, 40));
    lock->setAlignment(Qt::AlignCenter);
    cl->addWidget(lock);
    cl->addWidget(
        PageParts::field(card, QStringLiteral("Nova senha"), &m_senha, &m_senhaError, QStringLiteral("novaSenha")));
    PageParts::addRevealButton(m_senha, QStringLiteral("mostrarNovaSenhaAction"));
    cl->addWidget(PageParts::field(card, QStringLiteral("Confirmar nova senha"), &m_confirmacao, &m_confirmacaoError,
                                   QStringLiteral("confirmarSenha")));
    PageParts::addRevealButton(m_confirmacao, QStringLiteral("mostrarConfirmacaoAction"));
    // Each error goes as soon as its field passes the save's check; the confirmation's also when the password is
    // made to match it.
    PageParts::limparErroQuandoValido(m_senha, m_senhaError,
                                      [](const QString& t) { return CredentialRules::novaSenha(t).isEmpty(); });
    // The confirmation's check reads both texts, so an edit in either field can settle it.
    for (QLineEdit* e : {m_senha, m_confirmacao})
        PageParts::limparErroQuandoValido(e, &QLineEdit::textChanged, m_confirmacaoError, [this] {
            return CredentialRules::confirmacaoSenha(m_senha->text(), m_confirmacao->text()).isEmpty();
        });

    m_salvar = new BusyButton(forced ? QStringLiteral("Salvar e continuar") : QStringLiteral("Alterar senha"), card);
    m_salvar->setObjectName(QStringLiteral("salvarButton"));
    Theme::markPrimary(m_salvar);
    m_salvar->setIcon(PageParts::drawnIcon(QStringLiteral("check"), Qt::white));
    m_salvar->setFixedHeight(46);
    cl->addWidget(m_salvar);
    bl->addStretch();
    root->addWidget(body, 1);

    connect(m_salvar, &QPushButton::clicked, this, &AlterarSenhaPage::salvar);
    // Enter saves from the confirmation field only; in the first field it is not connected.
    connect(m_confirmacao, &QLineEdit::returnPressed, this, &AlterarSenhaPage::salvar);
}

void AlterarSenhaPage::keyPressEvent(QKeyEvent* event)
{
    // Escape is the desktop's "back": refused in the forced mode.
    if (event->key() == Qt::Key_Escape && !m_forced && !m_saving) {
        Navigator::instance()->pop(this, false);
        return;
    }
    // Escape also ends up here when forced or while saving; the base class ignores the key and
    // leaves it to the parent widget.
    QWidget::keyPressEvent(event);
}

bool AlterarSenhaPage::validar()
{
    // Both rules run before either result is looked at, so the user sees both errors at once. An
    // empty text means the field passed.
    const QString e1 = CredentialRules::novaSenha(m_senha->text());
    const QString e2 = CredentialRules::confirmacaoSenha(m_senha->text(), m_confirmacao->text());
    PageParts::setError(m_senhaError, e1);
    PageParts::setError(m_confirmacaoError, e2);
    return e1.isEmpty() && e2.isEmpty();
}

void AlterarSenhaPage::setSaving(bool saving)
{
    m_saving = saving;
    // One of the two buttons is null in either mode: `m_voltar` when forced, `m_sair` otherwise.
    // The list passed here therefore holds a null entry each time.
    m_salvar->setBusy(saving, {}, {m_sair, m_voltar});
}

void AlterarSenhaPage::salvar()
{
    // Enter in the confirmation field gets here without going through the busy button, so
    // `m_saving` is what stops a second request.
    if (!validar() || m_saving)
        return;
    setSaving(true);
    // The lambda captures nothing on purpose. The closure is a temporary that is gone at the first
    // suspension, taking any captures with it, while parameters are copied into the coroutine and
    // live as long as it does. The QPointer turns null if the page is deleted during the wait.
    [](QPointer<AlterarSenhaPage> self, QString senha) -> QCoro::Task<void> {
        try {
            AuthService auth;
            co_await auth.alterarMinhaSenha(senha);
            // The password has been changed, but there is no page left to close or replace.
            if (!self)
                co_return;
            MessageBar::show(QStringLiteral("Senha alterada com sucesso."), MessageBar::Kind::Normal, 4000);
            // Either branch leaves the page, so this path returns without clearing the busy state;
            // only a failure reaches the `setSaving(false)` at the end.
            if (self->m_followUp)
                Navigator::instance()->replace(self, self->m_followUp());
            else
                Navigator::instance()->pop(self, true);
            co_return;
        } catch (const std::exception& e) {
            if (self)
                MessageBar::showError(QStringLiteral("Nao foi possivel alterar a senha: ") + PageParts::errorText(e));
        }
        if (self)
            self->setSaving(false);
    }(this, m_senha->text());
}

void AlterarSenhaPage::sair()
{
    // Signing out has to wait until the password request has ended.
    if (m_saving)
        return;
    Sessao::sairDaConta(this, m_sair);
}
