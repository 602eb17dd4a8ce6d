/*
 * Shows the card that closes a company's first-run set-up, with one button to conclude it and one
 * to sign out. Concluding runs as a coroutine that calls the service and then replaces this page
 * with the dashboard, or reports the error and gives the buttons back. Both buttons are locked
 * while that call runs, so signing out cannot overlap it.
 */
#include "onboarding_page.h"

#include "core/auth_service.h"
#include "core/onboarding_service.h"
#include "login_page.h"
#include "navigator.h"
#include "platform_ui/message_bar.h"
#include "sair_da_conta.h"
#include "widgets/page_parts.h"
#include "widgets/theme.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>

// The step is forced into 1 to 4 before it is stored, so 0 shows as "Etapa 1 de 4" and 7 as "Etapa
// 4 de 4".
OnboardingPage::OnboardingPage(QString empresaId, int etapa, QWidget* parent)
    : QWidget(parent), m_empresaId(std::move(empresaId)), m_etapa(std::clamp(etapa, 1, 4))
{
    setObjectName(QStringLiteral("onboardingPage"));
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    // appBar fills this in with the layout that takes the bar's buttons, so it has to run before
    // the sign-out button is added.
    QHBoxLayout* actions = nullptr;
    root->addWidget(PageParts::appBar(this, QStringLiteral("Configuração inicial"), nullptr, &actions));
    m_sair = new QPushButton(PageParts::drawnIcon(QStringLiteral("logout")), QStringLiteral("Sair"), this);
    m_sair->setObjectName(QStringLiteral("sairButton"));
    m_sair->setProperty("textButton", true);
    actions->addWidget(m_sair);

    auto* row = new QHBoxLayout;
    row->addStretch();
    QVBoxLayout* l = nullptr;
    auto* card = PageParts::card(this, &l, 520);
    row->addWidget(card);
    row->addStretch();
    root->addStretch();
    root->addLayout(row);
    root->addStretch();
    auto* etapaLabel =
        PageParts::label(QStringLiteral("Etapa %1 de 4").arg(m_etapa), 10, QFont::DemiBold, Theme::mutedText, card);
    etapaLabel->setObjectName(QStringLiteral("etapaLabel"));
    l->addWidget(etapaLabel);
    l->addWidget(PageParts::label(QStringLiteral("Vamos preparar sua empresa"), 18, QFont::Bold, QColor(), card));
    l->addWidget(PageParts::label(QStringLiteral("Você pode completar os dados da empresa, funcionários e documentos "
                                                 "depois, pelo menu. Conclua a configuração para começar a usar."),
                                  10.5, QFont::Normal, Theme::mutedText, card));
    m_concluir = new BusyButton(QStringLiteral("Concluir configuração"), card);
    m_concluir->setObjectName(QStringLiteral("concluirButton"));
    m_concluir->setProperty("primary", true);
    m_concluir->setFixedHeight(46);
    l->addWidget(m_concluir);
    connect(m_concluir, &QPushButton::clicked, this, &OnboardingPage::concluir);
    connect(m_sair, &QPushButton::clicked, this, &OnboardingPage::sair);
}

void OnboardingPage::concluir()
{
    // The busy flag doubles as the guard against a second click starting a second request.
    if (m_concluir->isBusy())
        return;
    m_concluir->setBusy(true);
    m_sair->setEnabled(false);
    // The lambda captures nothing on purpose: parameters are kept in the coroutine's frame, while
    // captures would die with the temporary lambda at the first suspension. The page comes as a
    // QPointer because it may be deleted during the wait.
    [](QPointer<OnboardingPage> self, QString empresaId) -> QCoro::Task<void> {
        try {
            OnboardingService onboarding;
            co_await onboarding.concluir(empresaId);
            if (self)
                Navigator::instance()->replace(self, Navigator::createDashboard());
            // Success leaves without unlocking the buttons, so the page being replaced takes no
            // further clicks.
            co_return;
        } catch (const std::exception& e) {
            if (self)
                MessageBar::showError(QStringLiteral("Erro ao concluir a configuração: ") + PageParts::errorText(e));
        }
        // Reached after a failure alone; the user can then try again or sign out.
        if (self) {
            self->m_concluir->setBusy(false);
            self->m_sair->setEnabled(true);
        }
    }(this, m_empresaId);
}

void OnboardingPage::sair()
{
    Sessao::sairDaConta(this, m_sair);
}
