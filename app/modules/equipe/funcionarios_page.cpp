/*
 * Shows the company's employees as a searchable list and opens the dialogs that change them.
 * carregar fetches the company, the user's right to change the team and the rows; mostrarLista
 * rebuilds the list from those stored rows, so typing in the search sends no request. The row
 * actions are coroutines that open a dialog or send an update, and a change appears by loading
 * again rather than by editing the stored rows. m_podeAlterar governs the row menus and clicks,
 * and m_carregando keeps the loading page up until a load ends.
 */
#include "funcionarios_page.h"

#include "backend/supabase_client.h"
#include "core/auth_service.h"
#include "core/permission_service.h"
#include "equipe/core/equipe_regras.h"
#include "funcionario_form_dialog.h"
#include "permissoes_dialog.h"
#include "platform_ui/dialog_wait.h"
#include "platform_ui/message_bar.h"
#include "reset_senha_dialog.h"
#include "widgets/app_tutorial.h"
#include "widgets/clickable_frame.h"
#include "widgets/material_icon.h"
#include "widgets/page_parts.h"
#include "widgets/page_toolbar.h"
#include "widgets/theme.h"
#include "widgets/upper_case_text_editing_controller.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// A row without an id gives empty text, which abrirPermissoes and abrirResetSenha turn away before
// they do anything else.
QString idDe(const QJsonObject& row)
{
    return EquipeRegras::texto(row, QStringLiteral("id"));
}

// A circle in the employee's agenda colour with the badge icon in white.
QPixmap avatar(const QColor& cor, int lado)
{
    // Painted at twice the size to stay sharp on dense screens: a side of 40 gives an 80-pixel
    // pixmap that is still drawn in 40-unit coordinates. The icon takes 40 * 3 / 5 = 24 units and
    // starts at (40 - 24) / 2 = 8.
    const qreal dpr = 2.0;
    QPixmap pm(QSize(lado, lado) * dpr);
    pm.setDevicePixelRatio(dpr);
    // A new pixmap has undefined contents, so the corners outside the circle must be cleared.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(cor);
    p.drawEllipse(QRectF(0, 0, lado, lado));
    const int icone = lado * 3 / 5;
    p.drawPixmap(QRect((lado - icone) / 2, (lado - icone) / 2, icone, icone),
                 MaterialIcon::icon(QStringLiteral("badge_outlined"), Qt::white, icone).pixmap(icone * 2));
    return pm;
}

} // namespace

FuncionariosPage::FuncionariosPage(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("funcionariosPage"));
    QVBoxLayout* l = nullptr;
    PageParts::scrollingBody(this, &l);

    m_busca = PageToolbar::campoBusca(QStringLiteral("buscaFuncionarios"),
                                      QStringLiteral("Buscar por nome, e-mail, telefone, cargo..."), this);
    m_busca->setMinimumHeight(44);
    m_buscaCtl = new UpperCaseTextEditingController(m_busca);
    m_novo = PageToolbar::botaoNovo(QStringLiteral("Novo funcionário"), QStringLiteral("novoFuncionario"), this);
    // Stays off until carregar knows whether this user may change the team.
    m_novo->setEnabled(false);
    // The tutorial shows before the first new employee's form, not when the page first shows.
    auto* topo = new PageToolbar(this,
                                 {.nome = QStringLiteral("Funcionarios"),
                                  .dicaAjuda = QStringLiteral("Tutorial de funcionários"),
                                  .passos = &FuncionarioFormDialog::tutorial,
                                  .tituloTutorial = QStringLiteral("Como cadastrar um funcionário"),
                                  .chaveTutorial = QStringLiteral("cadastro_funcionarios"),
                                  .tutorialAoMostrar = false,
                                  .atualizar = [this] { carregar(); },
                                  .forma = PageToolbar::Forma::Busca},
                                 this);
    topo->setPrincipal(m_busca, 220);
    topo->adicionar(m_novo);
    l->addWidget(topo);

    // The loading page has to be added first: carregar and mostrarLista select it as index 0.
    m_estado = new QStackedWidget(this);
    m_estado->addWidget(PageParts::loadingPage(m_estado));
    m_vazio = PageParts::label(QStringLiteral("Nenhum funcionário encontrado."), 11, QFont::Normal, Theme::mutedText,
                               m_estado);
    m_vazio->setObjectName(QStringLiteral("nenhumFuncionario"));
    m_vazio->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_estado->addWidget(m_vazio);
    // The card keeps the height of its lines; the rest of the page stays empty below it.
    auto* listaPagina = new QWidget(m_estado);
    auto* lp = new QVBoxLayout(listaPagina);
    lp->setContentsMargins(0, 0, 0, 0);
    QVBoxLayout* cardLayout = nullptr;
    auto* card = PageParts::card(listaPagina, &cardLayout, QWIDGETSIZE_MAX);
    cardLayout->setContentsMargins(0, 6, 0, 6);
    cardLayout->setSpacing(0);
    lp->addWidget(card);
    lp->addStretch();
    // m_lista is the card, while the stack holds the card's parent; mostrarLista therefore shows
    // the list through m_lista->parentWidget().
    m_lista = card;
    m_listaLayout = cardLayout;
    m_estado->addWidget(listaPagina);
    l->addWidget(m_estado);
    l->addStretch();

    connect(m_buscaCtl, &UpperCaseTextEditingController::textChanged, this, [this] { mostrarLista(); });
    connect(m_novo, &QPushButton::clicked, this, [this] { abrirFormulario(); });
    // Comes last because carregar runs up to its first wait right here and already uses the button
    // and the stack.
    carregar();
}

void FuncionariosPage::mostrarMensagem(const QString& texto)
{
    MessageBar::show(texto);
}

QJsonArray FuncionariosPage::filtradas() const
{
    return EquipeRegras::filtrar(m_linhas, m_buscaCtl->text());
}

// Loads everything afresh and only then replaces the stored values, all three together. If a
// request fails, the earlier rows, company and right stay and are shown again after the message.
QCoro::Task<void> FuncionariosPage::carregar()
{
    QPointer<FuncionariosPage> self(this);
    m_carregando = true;
    m_novo->setEnabled(false);
    m_estado->setCurrentIndex(0);
    try {
        AuthService auth;
        const QString empresaId = co_await auth.getEmpresaIdUsuarioLogado();
        if (empresaId.isEmpty())
            throw std::runtime_error("Exception: Empresa do usuário não encontrada.");
        // Only the administrator (or the platform) changes the team; the policies say the same.
        const auto eu = co_await auth.getEmpresaUsuarioLogado();
        // The profile is compared in upper case, so "admin" also counts. The platform lookup below
        // is made only when this test fails, and there nothing but a JSON true in `ativo` gives
        // the right.
        bool pode = eu && eu->value(QStringLiteral("perfil")).toString().toUpper() == QLatin1String("ADMIN");
        if (!pode) {
            const auto plataforma = co_await auth.getPlataformaUsuarioLogado();
            pode = plataforma && plataforma->value(QStringLiteral("ativo")) == QJsonValue(true);
        }
        const QJsonArray rows = co_await sb::SupabaseClient::instance()
                                    .from(QStringLiteral("empresa_usuarios"))
                                    .select()
                                    .eq(QStringLiteral("empresa_id"), empresaId)
                                    .order(QStringLiteral("nome"), true)
                                    .execute();
        if (!self)
            co_return;
        m_empresaId = empresaId;
        m_linhas = rows;
        m_podeAlterar = pode;
    } catch (const std::exception& e) {
        if (!self)
            co_return;
        mostrarMensagem(QStringLiteral("Erro ao carregar funcionários: ") + PageParts::errorText(e));
    }
    m_carregando = false;
    // An empty m_empresaId means that no load has succeeded yet, and the button then stays
    // available. abrirFormulario uses the same condition to turn a call away, so the two must
    // change together.
    m_novo->setEnabled(m_podeAlterar || m_empresaId.isEmpty());
    m_novo->setVisible(m_podeAlterar || m_empresaId.isEmpty());
    mostrarLista();
    emit carregado();
}

void FuncionariosPage::mostrarLista()
{
    // Typing in the search during a load lands here and must not bring back the old rows.
    if (m_carregando) {
        m_estado->setCurrentIndex(0);
        return;
    }
    // takeAt leaves the item and its widget to the caller. deleteLater lets a row that is still
    // handling an event finish first; the layout item receives no events and goes at once.
    while (QLayoutItem* item = m_listaLayout->takeAt(0)) {
        if (item->widget())
            item->widget()->deleteLater();
        delete item;
    }
    const QJsonArray rows = filtradas();
    if (rows.isEmpty()) {
        m_estado->setCurrentWidget(m_vazio);
        return;
    }
    for (int i = 0; i < rows.size(); ++i) {
        // Dividers go between rows only: three rows get two.
        if (i > 0) {
            auto* divisor = new QFrame(m_lista);
            divisor->setFixedHeight(1);
            divisor->setStyleSheet(QStringLiteral("background:%1;").arg(Theme::divider.name()));
            m_listaLayout->addWidget(divisor);
        }
        m_listaLayout->addWidget(linhaDaLista(rows.at(i).toObject(), m_lista));
    }
    m_estado->setCurrentWidget(m_lista->parentWidget());
}

// Builds one row of the list. m_podeAlterar is read while building, so a change of rights shows
// only after mostrarLista runs again. Each action captures its own copy of `row` and keeps working
// when a reload replaces m_linhas.
QWidget* FuncionariosPage::linhaDaLista(const QJsonObject& row, QWidget* parent)
{
    auto* linha = new ClickableFrame(parent);
    linha->setObjectName(QStringLiteral("funcionario_") + idDe(row));
    linha->setCursor(m_podeAlterar ? Qt::PointingHandCursor : Qt::ArrowCursor);
    auto* h = new QHBoxLayout(linha);
    h->setContentsMargins(16, 10, 8, 10);
    auto* foto = new QLabel(linha);
    foto->setPixmap(avatar(EquipeRegras::corAgenda(row.value(QStringLiteral("cor_agenda"))), 40));
    foto->setFixedSize(40, 40);
    h->addWidget(foto);
    auto* textos = new QVBoxLayout;
    textos->setSpacing(2);
    textos->addWidget(
        PageParts::label(EquipeRegras::texto(row, QStringLiteral("nome")), 11, QFont::DemiBold, QColor(), linha));
    auto* sub = PageParts::label(EquipeRegras::linhaSecundaria(row), 9.5, QFont::Normal, Theme::mutedText, linha);
    sub->setObjectName(QStringLiteral("linhaSecundaria"));
    textos->addWidget(sub);
    h->addLayout(textos, 1);

    if (m_podeAlterar) {
        auto* menuBotao = new QToolButton(linha);
        menuBotao->setObjectName(QStringLiteral("acoesFuncionario"));
        menuBotao->setIcon(MaterialIcon::icon(QStringLiteral("more_vert")));
        menuBotao->setToolTip(QStringLiteral("Ações"));
        menuBotao->setPopupMode(QToolButton::InstantPopup);
        // The menu belongs to the button and so goes away with its row at the next rebuild.
        auto* menu = new QMenu(menuBotao);
        PageParts::manterMenuNaJanela(menu);
        menu->addAction(MaterialIcon::icon(QStringLiteral("vpn_key_outlined")), QStringLiteral("Permissões"), this,
                        [this, row] { abrirPermissoes(row); });
        menu->addAction(MaterialIcon::icon(QStringLiteral("lock_reset_outlined")), QStringLiteral("Redefinir senha"),
                        this, [this, row] { abrirResetSenha(row); });
        menu->addAction(MaterialIcon::icon(QStringLiteral("edit_outlined")), QStringLiteral("Editar"), this,
                        [this, row] { abrirFormulario(row); });
        // Only a JSON true counts as active, so a missing or null flag offers "Ativar".
        // alternarAtivo makes the same test, which keeps the label and the change it sends in
        // step.
        const bool ativo = row.value(QStringLiteral("ativo")) == QJsonValue(true);
        menu->addAction(
            MaterialIcon::icon(ativo ? QStringLiteral("toggle_on_outlined") : QStringLiteral("toggle_off_outlined")),
            ativo ? QStringLiteral("Desativar") : QStringLiteral("Ativar"), this, [this, row] { alternarAtivo(row); });
        menuBotao->setMenu(menu);
        h->addWidget(menuBotao);
        connect(linha, &ClickableFrame::clicked, this, [this, row] { abrirFormulario(row); });
    }
    return linha;
}

// `row` is taken by value because the coroutine outlives the call that starts it; a reference to
// the lambda's copy could dangle once the list is rebuilt.
QCoro::Task<void> FuncionariosPage::alternarAtivo(QJsonObject row)
{
    QPointer<FuncionariosPage> self(this);
    const bool ativo = row.value(QStringLiteral("ativo")) == QJsonValue(true);
    try {
        QJsonObject v;
        v.insert(QStringLiteral("ativo"), !ativo);
        // Asking for the row back tells a change the policies filtered out from one that happened.
        const QJsonArray r = co_await sb::SupabaseClient::instance()
                                 .from(QStringLiteral("empresa_usuarios"))
                                 .update(v)
                                 .eq(QStringLiteral("id"), idDe(row))
                                 .select(QStringLiteral("id"))
                                 .execute();
        if (r.isEmpty())
            throw std::runtime_error("Exception: Funcionário não encontrado.");
    } catch (const std::exception& e) {
        if (self)
            mostrarMensagem(QStringLiteral("Erro ao atualizar status: ") + PageParts::errorText(e));
        co_return;
    }
    if (self)
        co_await carregar();
}

// Opens the form empty for a new employee, or filled from `funcionario`. The page does nothing
// with the result: the form's own salvar reports it and reloads the list.
QCoro::Task<void> FuncionariosPage::abrirFormulario(std::optional<QJsonObject> funcionario)
{
    QPointer<FuncionariosPage> self(this);
    if (!m_podeAlterar && !m_empresaId.isEmpty())
        co_return;
    if (!funcionario) {
        // The tutorial is a wait, so the page, which becomes the dialog's parent, must be tested
        // again before the form is built.
        co_await showAppTutorial(this, FuncionarioFormDialog::tutorial(),
                                 QStringLiteral("Como cadastrar um funcionário"),
                                 QStringLiteral("cadastro_funcionarios"));
        if (!self)
            co_return;
    }
    QPointer<FuncionarioFormDialog> dialog = new FuncionarioFormDialog(this, funcionario);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
    co_await DialogWait::finished(dialog.data());
}

// Fetches the granted keys first, so the dialog is built with them and a failed request opens
// nothing. It is reached from the row's menu and from the form after a creation, so the id is
// checked here for both.
QCoro::Task<void> FuncionariosPage::abrirPermissoes(QJsonObject row)
{
    QPointer<FuncionariosPage> self(this);
    const QString id = idDe(row);
    if (id.isEmpty()) {
        mostrarMensagem(QStringLiteral("Funcionario sem identificador."));
        co_return;
    }
    QSet<QString> chaves;
    try {
        PermissionService permissoes;
        chaves = co_await permissoes.permissoesDoFuncionario(id);
    } catch (const std::exception& e) {
        if (self)
            mostrarMensagem(QStringLiteral("Erro ao carregar permissoes: ") + PageParts::errorText(e));
        co_return;
    }
    if (!self)
        co_return;
    QPointer<PermissoesDialog> dialog = new PermissoesDialog(this, row, id, chaves);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
    co_await DialogWait::finished(dialog.data());
}

// Needs no QPointer to the page: nothing is awaited before the dialog exists, and nothing after
// the wait touches a member.
QCoro::Task<void> FuncionariosPage::abrirResetSenha(QJsonObject row)
{
    const QString id = idDe(row);
    if (id.isEmpty()) {
        mostrarMensagem(QStringLiteral("Funcionario sem identificador."));
        co_return;
    }
    // A name that is missing or not text is replaced by the word "funcionario".
    const QJsonValue nome = row.value(QStringLiteral("nome"));
    QPointer<ResetSenhaDialog> dialog =
        new ResetSenhaDialog(this, id, nome.isString() ? nome.toString() : QStringLiteral("funcionario"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
    co_await DialogWait::finished(dialog.data());
}
