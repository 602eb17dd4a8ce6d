/*
 * Runs the sign-out as a detached coroutine, so the call returns at the first wait while the rest
 * continues from the event loop. AuthService calls back into perguntar with the number of unsent
 * changes, and its answer decides whether the sign-out goes on.
 */
#include "sair_da_conta.h"

#include "core/auth_service.h"
#include "login_page.h"
#include "navigator.h"
#include "platform_ui/dialogs.h"
#include "platform_ui/message_bar.h"
#include "widgets/page_parts.h"

#include <QAbstractButton>
#include <QCoro/QCoroTask>
#include <QPointer>

namespace Sessao {

void sairDaConta(QWidget* page, QAbstractButton* button)
{
    if (button)
        button->setEnabled(false);
    // The lambda captures nothing and takes its pointers as parameters, because a coroutine keeps
    // its parameters but not the captures of a temporary lambda. QPointer turns null if page or
    // button dies during the wait.
    [](QPointer<QWidget> self, QPointer<QAbstractButton> button) -> QCoro::Task<void> {
        // Stays false after an exception too, so that path also enables the button again.
        bool saiu = false;
        try {
            // Built outside the co_await statement: GCC 12 destroys temporaries of such statements twice.
            AuthService::ConfirmDiscard perguntar = [self](int pendentes) -> QCoro::Task<bool> {
                const QString texto =
                    QStringLiteral("Existem %1 alteracoes deste aparelho que ainda nao foram enviadas. Se sair agora, "
                                   "elas serao apagadas. Deseja sair mesmo assim?")
                        .arg(pendentes);
                const QString titulo = QStringLiteral("Sair da conta");
                const QString sim = QStringLiteral("Sair e apagar");
                const QString nao = QStringLiteral("Continuar");
                const bool confirmou = co_await Dialogs::confirm(self, titulo, texto, sim, nao);
                co_return confirmou;
            };
            AuthService auth;
            saiu = co_await auth.signOutConfirmingDiscard(std::move(perguntar));
        } catch (const std::exception& e) {
            MessageBar::showError(QStringLiteral("Erro ao sair: ") + PageParts::errorText(e));
        }
        if (saiu && self) {
            if (auto* nav = Navigator::instance())
                nav->resetTo(new LoginPage);
        } else if (button) {
            button->setEnabled(true);
        }
    }(page, button);
}

} // namespace Sessao
