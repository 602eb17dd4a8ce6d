#pragma once

#include "core/auth_service.h"
#include "core/modulos.h"
#include "core/permission_service.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <optional>

class CompactHomePanel;
class NotificationBell;
class QFrame;
class QLabel;
class QScrollArea;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

// The main screen: module menu (at the left from 900 px, else a drawer with a bottom bar), the app bar with
// the bell, and the stack of module pages under the offline banner, each built on its first visit and kept.
class DashboardPage final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kLarguraMenuFixo = 900;

    explicit DashboardPage(QWidget* parent = nullptr);
    ~DashboardPage() override;

    // Makes the navigator open this screen wherever it asks for the main screen.
    static void registrarNoNavegador();

    bool isLoading() const { return m_loading; }
    int currentModule() const { return m_current; }
    QSet<int> visitedModules() const { return m_visited; }
    const AcessoUsuario& acesso() const { return m_acesso; }
    // The access rule, and a screen must exist for the module.
    bool canAccessIndex(int index) const;
    bool isWideLayout() const { return m_wide; }

    void openSection(int index, bool closeDrawer = false);
    // The home panel of module 0, built for this screen (registered in shell_pages.cpp).
    QWidget* criarPainel();
    QWidget* pagina(int index) const { return m_slots.value(index); }
    QList<int> menuModulos() const; // module entries shown in the menu, top to bottom
    NotificationBell* bell() const { return m_bell; }
    QString buildUserName() const;
    QString buildAccountName() const;
    QString mensagemSuporte() const;
    void abrirDrawer();
    // The narrow form's minimum: below 900 px the fixed menu gives way to the drawer, so it never holds a window
    // being narrowed at the wide form's width.
    QSize minimumSizeHint() const override;

signals:
    void carregado();
    // The identity was read again after a company save: menu and home panel follow it.
    void acessoAtualizado();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The constructor's parts, in the order they are laid out.
    QWidget* montarBarraTopo();
    QWidget* montarCorpo();
    QWidget* montarPrincipal();
    QWidget* montarBarraInferior();
    void montarDrawer();
    // The identity and the rule's inputs; none when they could not be read.
    QCoro::Task<std::optional<AcessoUsuario>> lerAcesso(bool forcar);
    QCoro::Task<void> carregarDadosUsuario();
    QCoro::Task<void> recarregarAcesso();
    QCoro::Task<void> carregarLogo(QString url);
    QCoro::Task<void> abrirAlterarSenha();
    void abrirSuporteWhatsapp();
    void fecharDrawer();
    void aposCarregar();
    void construirMenu();
    void atualizarSelecao();
    void aplicarLayout();
    QWidget* buildPage(int index);
    QWidget* accessDeniedPage();
    QToolButton* entradaMenu(QWidget* parent, QVBoxLayout* layout, int index, const QString& icone,
                             const QString& nome);

    AuthService m_auth;
    PermissionService m_permissoes;
    AcessoUsuario m_acesso;
    bool m_loading = true;
    bool m_iniciado = false;
    int m_leituraAcesso = 0;
    bool m_wide = true;
    int m_current = 0;
    QSet<int> m_visited{0};
    QHash<QString, bool> m_gruposAbertos;

    QLabel* m_titulo;
    QWidget* m_acoes;
    NotificationBell* m_bell = nullptr;
    QStackedWidget* m_corpo;
    QWidget* m_principal;
    QWidget* m_lateral;
    QScrollArea* m_menu;
    QFrame* m_drawer;
    QWidget* m_scrim;
    QWidget* m_bannerSlot;
    QStackedWidget* m_stack;
    QWidget* m_bottomBar;
    QHash<int, QToolButton*> m_bottomBotoes;
    QToolButton* m_bottomMais = nullptr;
    QHash<int, QWidget*> m_slots;
    QList<QPair<int, QToolButton*>> m_entradas;
    QHash<QString, QPair<QToolButton*, QWidget*>> m_grupos;
    QLabel* m_logo = nullptr;
};
