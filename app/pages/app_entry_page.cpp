/*
 * Shows a spinner while it works out the first screen, then gives way to it. The first show starts
 * `decidirDestino`, which waits for the offline store, reads the user's company and platform rows
 * and settles on one destination. Company users are tested in a fixed order: blocked, password to
 * be changed, onboarding unfinished, and otherwise the dashboard. A failed lookup also leads to
 * the dashboard, unless the user was already found blocked.
 */
#include "app_entry_page.h"

#include "alterar_senha_page.h"
#include "core/auth_service.h"
#include "core/onboarding_service.h"
#include "login_page.h"
#include "navigator.h"
#include "offline_key_recovery.h"
#include "platform_ui/message_bar.h"
#include "widgets/page_parts.h"

#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

AppEntryPage::AppEntryPage(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("appEntryPage"));
    auto* l = new QVBoxLayout(this);
    l->addStretch();
    l->addWidget(new Spinner(this, 36), 0, Qt::AlignCenter);
    l->addStretch();
}

// Either field is enough: `ativo` true with status "inativo" still blocks, as the status is
// compared in upper case. A missing `ativo` does not block, because only an explicit false equals
// false.
bool AppEntryPage::usuarioBloqueado(const QJsonObject& record)
{
    const QString status = record.value(QStringLiteral("status")).toString().toUpper();
    return record.value(QStringLiteral("ativo")) == QJsonValue(false) || status == QLatin1String("BLOQUEADO") ||
           status == QLatin1String("INATIVO");
}

void AppEntryPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A widget gets a show event each time it is shown again, and the decision must run once.
    if (m_started)
        return;
    m_started = true;
    // After the current event, so the page is on screen when it replaces itself.
    QTimer::singleShot(0, this, &AppEntryPage::decidirDestino);
}

void AppEntryPage::decidirDestino()
{
    // The page is passed as a parameter, not captured: the closure is gone after the first
    // suspension, while the parameters stay with the coroutine.
    [](QPointer<AppEntryPage> self) -> QCoro::Task<void> {
        // Every destination reads through the offline store, which start-up opens after the first paint.
        co_await ArmazenamentoOffline::pronto();
        if (!self)
            co_return;
        AuthService auth;
        if (auth.currentUser() == std::nullopt) {
            if (self)
                Navigator::instance()->replace(self, new LoginPage);
            co_return;
        }
        enum class Destino { Login, Bloqueado, SenhaForcada, Onboarding, Dashboard };
        Destino destino = Destino::Dashboard;
        QString empresaId;
        int etapa = 1;
        try {
            const auto empresaUsuario = co_await auth.getEmpresaUsuarioLogado();
            auto plataforma = co_await auth.getPlataformaUsuarioLogado();
            // Only an active platform row lets someone in without a company.
            if (plataforma && plataforma->value(QStringLiteral("ativo")) != QJsonValue(true))
                plataforma.reset();
            // Tested before the platform row counts, so an active platform row does not let a
            // blocked company user in.
            if (empresaUsuario && usuarioBloqueado(*empresaUsuario)) {
                destino = Destino::Bloqueado;
            } else if (!empresaUsuario && !plataforma) {
                destino = Destino::Login;
            } else if (empresaUsuario) {
                const QString perfil = empresaUsuario->value(QStringLiteral("perfil")).toString().toUpper();
                const QJsonValue empresa = empresaUsuario->value(QStringLiteral("empresa_id"));
                // A company id that is not text becomes empty, and the onboarding test below is
                // then skipped.
                empresaId = empresa.isString() ? empresa.toString() : QString();
                // Comes before onboarding. The password page later opens a new entry page, so an
                // administrator's onboarding is checked on that second pass.
                if (empresaUsuario->value(QStringLiteral("deve_alterar_senha")) == QJsonValue(true)) {
                    destino = Destino::SenhaForcada;
                } else if (perfil == QLatin1String("ADMIN") && !empresaId.isEmpty()) {
                    OnboardingService onboarding;
                    const auto progresso = co_await onboarding.carregar(empresaId);
                    // No progress row counts as not finished. The step is then 1, as it is when
                    // `etapa_atual` is null or missing.
                    if (!progresso || progresso->value(QStringLiteral("concluido")) != QJsonValue(true)) {
                        destino = Destino::Onboarding;
                        const QJsonValue e = progresso ? progresso->value(QStringLiteral("etapa_atual")) : QJsonValue();
                        if (!e.isNull() && !e.isUndefined()) {
                            // The throw lands in the catch below, which replaces the onboarding
                            // chosen above with the dashboard. For instance 3 opens step 3, but
                            // the text "3" leads to the dashboard.
                            if (!e.isDouble())
                                throw std::runtime_error("etapa_atual is not a number");
                            etapa = static_cast<int>(e.toDouble());
                        }
                    }
                }
            }
            if (destino == Destino::Login)
                co_await auth.signOut();
        } catch (const std::exception&) {
            // Offline or a failed lookup never locks the user out of what the device still has.
            if (destino != Destino::Bloqueado)
                destino = Destino::Dashboard;
        }
        // Handled apart from the other destinations: the sign-out is tried even if the page has
        // gone meanwhile, and only the navigation and the message depend on it.
        if (destino == Destino::Bloqueado) {
            try {
                co_await auth.signOut();
            } catch (const std::exception&) {
                // The session stays on this device, but the backend gives a blocked user no company data.
            }
            if (self) {
                Navigator::instance()->resetTo(new LoginPage);
                MessageBar::showError(QString::fromUtf8(kAcessoBloqueado));
            }
            co_return;
        }
        if (!self)
            co_return;
        QWidget* next = nullptr;
        switch (destino) {
        case Destino::Login:
            next = new LoginPage;
            break;
        case Destino::SenhaForcada:
            // A new entry page follows the change, so the user's row is read again and the
            // destination decided afresh.
            next = new AlterarSenhaPage(true, [] { return new AppEntryPage; });
            break;
        case Destino::Onboarding:
            next = Navigator::createOnboarding(empresaId, etapa);
            break;
        // Only the dashboard comes here, as a blocked user has already returned above.
        default:
            next = Navigator::createDashboard();
            break;
        }
        Navigator::instance()->replace(self, next);
    }(this);
}
