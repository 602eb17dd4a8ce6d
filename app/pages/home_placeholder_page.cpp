/*
 * Shows a greeting with the signed-in user's name and a sign-out button. The constructor lays out
 * the widgets and then starts the name lookup, which runs as a coroutine and fills the label
 * later; the button hands over to the shared sign-out routine.
 */
#include "home_placeholder_page.h"

#include "core/auth_service.h"
#include "login_page.h"
#include "navigator.h"
#include "platform_ui/message_bar.h"
#include "sair_da_conta.h"
#include "widgets/page_parts.h"
#include "widgets/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

HomePlaceholderPage::HomePlaceholderPage(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("dashboardPage"));
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    QHBoxLayout* actions = nullptr;
    root->addWidget(PageParts::appBar(this, QStringLiteral("Painel"), nullptr, &actions));
    m_sair = new QPushButton(PageParts::drawnIcon(QStringLiteral("logout")), QStringLiteral("Sair"), this);
    m_sair->setObjectName(QStringLiteral("sairButton"));
    Theme::markTextButton(m_sair);
    actions->addWidget(m_sair);
    m_saudacao = PageParts::label(QString(), 16, QFont::DemiBold);
    m_saudacao->setObjectName(QStringLiteral("saudacaoLabel"));
    m_saudacao->setAlignment(Qt::AlignCenter);
    root->addStretch();
    root->addWidget(m_saudacao);
    root->addStretch();
    connect(m_sair, &QPushButton::clicked, this, &HomePlaceholderPage::sair);
    // Comes last because the lookup writes to m_saudacao, which must exist by then.
    carregar();
}

void HomePlaceholderPage::carregar()
{
    // The page may be deleted during the wait, so the coroutine gets a QPointer and tests it
    // before writing. With no record, or on an exception, the greeting stays blank.
    QPointer<HomePlaceholderPage> self(this);
    [](QPointer<HomePlaceholderPage> self) -> QCoro::Task<void> {
        try {
            AuthService auth;
            const auto record = co_await auth.getEmpresaUsuarioLogado();
            if (self && record)
                self->m_saudacao->setText(
                    QStringLiteral("Olá, %1").arg(record->value(QStringLiteral("nome")).toString()));
        } catch (const std::exception&) {
        }
    }(self);
}

void HomePlaceholderPage::sair()
{
    Sessao::sairDaConta(this, m_sair);
}
