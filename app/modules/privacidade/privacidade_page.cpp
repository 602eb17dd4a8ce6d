/*
 * Shows the legal documents, the data requests and the account deletion card on one scrolling
 * page, and carries out what the user starts there. carregar() reads into locals and copies them
 * to the members only when every read succeeded; mostrarConteudo() rebuilds the cards from those
 * members. User actions are coroutines that ask through a dialog, write, then load again, so the
 * cards show stored data rather than a local guess. The page can be destroyed during a wait, so a
 * QPointer to it is tested before its members are used again.
 */
#include "privacidade_page.h"

#include "backend/supabase_client.h"
#include "core/auth_service.h"
#include "core/leituras.h"
#include "platform_ui/dialog_wait.h"
#include "platform_ui/dialogs.h"
#include "platform_ui/message_bar.h"
#include "privacidade/core/privacidade_regras.h"
#include "privacidade_dialogos.h"
#include "widgets/app_tutorial.h"
#include "widgets/clickable_frame.h"
#include "widgets/material_icon.h"
#include "widgets/page_parts.h"
#include "widgets/page_toolbar.h"
#include "widgets/theme.h"

#include <QBoxLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

using namespace PrivacidadeRegras;

namespace {

const QColor kVermelhoEscuro(0x99, 0x1B, 0x1B);

// The label is 4 pixels larger than its pixmap each way: the default 24 gives a fixed 28 by 28. A
// null parent is allowed when the icon is handed to cartaoLista(), which adopts it.
QLabel* icone(const QString& nome, const QColor& cor, QWidget* parent, int tamanho = 24)
{
    auto* l = new QLabel(parent);
    l->setPixmap(MaterialIcon::icon(nome, cor).pixmap(tamanho, tamanho));
    l->setFixedSize(tamanho + 4, tamanho + 4);
    return l;
}

// A list card: leading icon, title, subtitle, an optional answer line and an optional trailing mark.
ClickableFrame* cartaoLista(QWidget* parent, QLabel* lead, const QString& titulo, const QString& subtitulo,
                            const QString& marca, const QString& nome, const QString& resposta = {})
{
    auto* f = new ClickableFrame(parent);
    f->setObjectName(nome);
    // nome serves as object name and as style selector. The selector limits border and background
    // to this frame; a plain type rule would reach the labels inside, since QLabel is a QFrame
    // too. It must therefore be usable as a style sheet id.
    f->setStyleSheet(
        QStringLiteral("#%1 { background: white; border: 1px solid #E2E8F0; border-radius: 12px; }").arg(nome));
    auto* l = new QHBoxLayout(f);
    l->setContentsMargins(14, 10, 14, 10);
    // The card takes ownership here; callers build the icon with no parent because the card does
    // not exist yet.
    lead->setParent(f);
    l->addWidget(lead, 0, Qt::AlignTop);
    auto* textos = new QVBoxLayout;
    textos->setSpacing(2);
    auto* t = PageParts::label(titulo, 10.5, QFont::DemiBold, QColor(0x0F, 0x17, 0x2A), f);
    t->setObjectName(QStringLiteral("titulo"));
    textos->addWidget(t);
    auto* s = PageParts::label(subtitulo, 9.5, QFont::Normal, Theme::mutedText, f);
    // mostrarConteudo() finds this label by name to hide it or limit its height, so the name must
    // stay in step with the lookups there.
    s->setObjectName(QStringLiteral("subtitulo"));
    textos->addWidget(s);
    // An empty answer adds no label at all, so the card keeps no blank line for it.
    if (!resposta.isEmpty()) {
        auto* r =
            PageParts::label(QStringLiteral("Resposta: ") + resposta, 9.5, QFont::Normal, QColor(0x0F, 0x17, 0x2A), f);
        r->setObjectName(QStringLiteral("resposta"));
        textos->addWidget(r);
    }
    l->addLayout(textos, 1);
    if (!marca.isEmpty())
        l->addWidget(icone(marca, Theme::mutedText, f, 20), 0, Qt::AlignVCenter);
    return f;
}

QLabel* cabecalho(const QString& texto, QWidget* parent, const QColor& cor = QColor(0x0F, 0x17, 0x2A))
{
    auto* l = PageParts::label(texto, 12.5, QFont::Bold, cor, parent);
    l->setContentsMargins(0, 10, 0, 0);
    return l;
}

// Empties a layout for rebuilding. takeAt() hands over the item, which must be deleted separately
// from its widget. deleteLater() keeps a card alive until control is back in the event loop, so
// one whose click is still being handled is not destroyed under it. Layouts nested inside are not
// descended into; the two layouts cleared here hold only cards.
void limpar(QLayout* l)
{
    while (QLayoutItem* item = l->takeAt(0)) {
        if (QWidget* w = item->widget())
            w->deleteLater();
        delete item;
    }
}

QList<AppTutorialStep> passosTutorial()
{
    return {
        {QStringLiteral("Documentos legais"),
         QStringLiteral("Consulte a Política de Privacidade e os Termos de Uso vigentes e registre o aceite quando "
                        "pedido."),
         QStringLiteral("policy_outlined"),
         {}},
        {QStringLiteral("Seus direitos (LGPD)"),
         QStringLiteral("Abra uma solicitação de acesso, correção, portabilidade, anonimização ou exclusão dos seus "
                        "dados. O administrador da empresa acompanha e responde."),
         QStringLiteral("privacy_tip_outlined"),
         {}},
        {QStringLiteral("Zona de risco"),
         QStringLiteral("É onde você solicita a exclusão da conta. Admin encerra a empresa; funcionário exclui só o "
                        "próprio acesso. Há 7 dias para cancelar."),
         QStringLiteral("warning_amber_rounded"),
         {}},
    };
}

// Turns an id into one text form, whether JSON carries it as number or string, so ids can be
// compared, used in filters and kept in a set. Precision 17 matters for long numbers:
// 1234567890123 stays "1234567890123", where the default of 6 digits would give "1.23457e+12".
// Null or a missing field becomes an empty string, which the write actions test for.
QString idTexto(const QJsonValue& v)
{
    return v.isDouble() ? QString::number(v.toDouble(), 'g', 17) : v.toString();
}

} // namespace

CartaoRisco::CartaoRisco(QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("cartaoRisco"));
    setStyleSheet(QStringLiteral("#cartaoRisco { background: #FEF2F2; border: 1px solid #FECACA; border-radius: 12px; }"
                                 " QLabel { background: transparent; }"));
    // Starts stacked; arrumar() turns it into a row once the card is wide enough.
    m_layout = new QBoxLayout(QBoxLayout::TopToBottom, this);
    m_layout->setContentsMargins(16, 14, 16, 14);
    m_layout->setSpacing(12);
    auto* textos = new QHBoxLayout;
    textos->addWidget(icone(QStringLiteral("delete_forever_outlined"), kVermelhoEscuro, this), 0, Qt::AlignTop);
    auto* tl = new QVBoxLayout;
    m_titulo = PageParts::label(QString(), 11, QFont::Bold, kVermelhoEscuro, this);
    m_titulo->setObjectName(QStringLiteral("riscoTitulo"));
    m_linha = PageParts::label(QString(), 9.5, QFont::Normal, QColor(0x7F, 0x1D, 0x1D), this);
    m_linha->setObjectName(QStringLiteral("riscoLinha"));
    tl->addWidget(m_titulo);
    tl->addWidget(m_linha);
    textos->addLayout(tl, 1);
    m_layout->addLayout(textos, 1);
    m_botao = new QPushButton(this);
    m_botao->setObjectName(QStringLiteral("riscoBotao"));
    m_botao->setMinimumHeight(38);
    m_layout->addWidget(m_botao);
    // One button serves both states. The choice is made at the click from m_pendente, so it
    // follows the last mostrar() and the connection never has to be changed.
    connect(m_botao, &QPushButton::clicked, this, [this] {
        if (m_pendente)
            emit cancelar(*m_pendente);
        else
            emit solicitar();
    });
    // Gives the card its texts and button style before any data is loaded.
    mostrar(false, std::nullopt);
}

// Sets the whole state of the card. A pending deletion shows its date and turns the button into
// the cancel button; otherwise the line explains what a deletion does, worded by role.
void CartaoRisco::mostrar(bool admin, const std::optional<QJsonObject>& pendente)
{
    // Stored whole, because the click sends this same object back and the page needs its id.
    m_pendente = pendente;
    m_titulo->setText(admin ? QStringLiteral("Encerrar empresa e excluir dados")
                            : QStringLiteral("Excluir minha conta"));
    if (pendente) {
        m_linha->setText(QStringLiteral("Exclusão programada para ") +
                         dataHoraLocal(pendente->value(QStringLiteral("exclusao_agendada_em"))) + QStringLiteral("."));
        m_botao->setText(QStringLiteral("Cancelar pedido"));
        m_botao->setStyleSheet(QStringLiteral("QPushButton { background: #FEE2E2; color: #991B1B; border: none; "
                                              "border-radius: 10px; padding: 8px 16px; font-weight: 600; }"));
    } else {
        m_linha->setText(admin ? QStringLiteral("Somente o administrador pode encerrar a empresa. Há 7 dias para "
                                                "cancelar.")
                               : QStringLiteral("Remove seu acesso sem apagar os registros operacionais da empresa. "
                                                "Há 7 dias para cancelar."));
        m_botao->setText(QStringLiteral("Solicitar exclusão"));
        m_botao->setStyleSheet(
            QStringLiteral("QPushButton { background: transparent; color: #991B1B; border: 1px solid "
                           "#991B1B; border-radius: 10px; padding: 8px 16px; font-weight: 600; }"));
    }
}

void CartaoRisco::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    arrumar();
}

// Width left for the content. With the margins of 16 on both sides, a contents width of 600 leaves
// 600 - 16 - 16 = 568.
int CartaoRisco::larguraInterna() const
{
    const QMargins m = m_layout->contentsMargins();
    return contentsRect().width() - m.left() - m.right();
}

// Switches between row and column at kLarguraLinha, which itself already counts as a row.
void CartaoRisco::arrumar()
{
    const bool linha = larguraInterna() >= kLarguraLinha;
    // Leaves early only when both the flag and the layout's own direction match, so a resize that
    // crosses no limit does not touch the layout. Checking the direction as well means a first
    // wide resize is applied whatever the flag started as.
    if (linha == m_emLinha && m_layout->direction() == (linha ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom))
        return;
    m_emLinha = linha;
    m_layout->setDirection(linha ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    // In a row the button grows no wider than its size hint and is centred vertically; stacked, it
    // stretches over the full width, for which the alignment has to be empty.
    m_botao->setSizePolicy(linha ? QSizePolicy::Maximum : QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_layout->setAlignment(m_botao, linha ? Qt::Alignment(Qt::AlignVCenter) : Qt::Alignment());
}

PrivacidadePage::PrivacidadePage(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("privacidadePage"));
    montar();
    // The first load starts from the event loop, after the constructor has returned, so whoever
    // creates the page can still connect to carregamentoConcluido(). With this as context, the
    // call is dropped if the page is destroyed first.
    QTimer::singleShot(0, this, [this] { carregar(); });
}

void PrivacidadePage::montar()
{
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    m_stack = new QStackedWidget(this);
    // The order of adding fixes the indexes used elsewhere: 0 is the loading page, 1 the scroll
    // area with the content.
    m_stack->addWidget(PageParts::loadingPage(m_stack));
    auto* area = new QScrollArea(m_stack);
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    auto* corpo = new QWidget(area);
    corpo->setObjectName(QStringLiteral("privacidadeCorpo"));
    auto* l = new QVBoxLayout(corpo);
    l->setContentsMargins(20, 16, 20, 24);
    l->setSpacing(10);

    auto* topo = new PageToolbar(this,
                                 {.nome = QStringLiteral("Privacidade"),
                                  .dicaAjuda = QStringLiteral("Tutorial de privacidade"),
                                  .passos = &passosTutorial,
                                  .tituloTutorial = QStringLiteral("Privacidade e LGPD"),
                                  .chaveTutorial = QStringLiteral("privacidade_lgpd"),
                                  .atualizar = [this] { carregar(); }},
                                 corpo);
    topo->setPrincipal(
        PageParts::label(QStringLiteral("Central de Privacidade"), 18, QFont::Bold, Theme::appBarText, corpo));
    l->addWidget(topo);
    l->addWidget(
        PageParts::label(QStringLiteral("Consulte os documentos legais e exerça seus direitos sobre dados pessoais."),
                         10, QFont::Normal, Theme::mutedText, corpo));

    l->addWidget(cabecalho(QStringLiteral("Documentos legais"), corpo));
    // Only the cards live in this layout and in the one for the requests; headings and buttons
    // stay outside, so clearing the two leaves the rest of the page alone.
    m_documentosLayout = new QVBoxLayout;
    m_documentosLayout->setSpacing(8);
    l->addLayout(m_documentosLayout);

    auto* solCab = new QHBoxLayout;
    m_solicitacoesTitulo = cabecalho(QString(), corpo);
    m_solicitacoesTitulo->setObjectName(QStringLiteral("solicitacoesTitulo"));
    solCab->addWidget(m_solicitacoesTitulo, 1);
    auto* nova = new QPushButton(MaterialIcon::icon(QStringLiteral("add"), Theme::primary),
                                 QStringLiteral("Nova solicitação"), corpo);
    nova->setObjectName(QStringLiteral("novaSolicitacao"));
    Theme::markOutlined(nova);
    solCab->addWidget(nova, 0, Qt::AlignBottom);
    l->addLayout(solCab);
    m_solicitacoesLayout = new QVBoxLayout;
    m_solicitacoesLayout->setSpacing(8);
    l->addLayout(m_solicitacoesLayout);

    auto* canal = new QFrame(corpo);
    canal->setObjectName(QStringLiteral("canalPrivacidade"));
    canal->setStyleSheet(QStringLiteral("#canalPrivacidade { background: #EFF6FF; border: 1px solid #DBEAFE; "
                                        "border-radius: 12px; } QLabel { background: transparent; }"));
    auto* cl = new QHBoxLayout(canal);
    cl->setContentsMargins(14, 12, 14, 12);
    cl->addWidget(icone(QStringLiteral("info_outline"), QColor(0x1E, 0x3A, 0x8A), canal), 0, Qt::AlignTop);
    auto* ctl = new QVBoxLayout;
    ctl->addWidget(
        PageParts::label(QStringLiteral("Canal de privacidade"), 10.5, QFont::Bold, QColor(0x1E, 0x3A, 0x8A), canal));
    auto* canalTexto = PageParts::label(
        QStringLiteral("Você pode exercer seus direitos por esta central ou pelos canais de privacidade do Morvek: "
                       "privacidade@morvek.com.br ou WhatsApp +55 11 93000-0000."),
        9.5, QFont::Normal, QColor(0x1E, 0x3A, 0x8A), canal);
    // Makes the contact details selectable, so they can be copied.
    canalTexto->setTextInteractionFlags(Qt::TextSelectableByMouse);
    ctl->addWidget(canalTexto);
    cl->addLayout(ctl, 1);
    l->addWidget(canal);

    l->addWidget(cabecalho(QStringLiteral("Zona de risco"), corpo, kVermelhoEscuro));
    m_risco = new CartaoRisco(corpo);
    l->addWidget(m_risco);
    l->addStretch();
    area->setWidget(corpo);
    m_stack->addWidget(area);
    root->addWidget(m_stack);

    connect(nova, &QPushButton::clicked, this, [this] { novaSolicitacao(); });
    connect(m_risco, &CartaoRisco::solicitar, this, [this] { solicitarExclusao(); });
    // The signal passes a reference to the object, but cancelarExclusao() takes it by value, so
    // its coroutine has its own copy when a reload replaces the card's.
    connect(m_risco, &CartaoRisco::cancelar, this, [this](const QJsonObject& s) { cancelarExclusao(s); });
    // Has to come last: it uses both list layouts and m_risco, which exist only from here on.
    mostrarConteudo();
}

bool PrivacidadePage::isAdmin() const
{
    return PrivacidadeRegras::isAdmin(m_registro);
}

// Worked out from the loaded requests on each call instead of being stored, so there is no second
// copy to keep in step with m_solicitacoes.
std::optional<QJsonObject> PrivacidadePage::exclusaoPendente() const
{
    return PrivacidadeRegras::exclusaoPendente(m_solicitacoes, m_authUserId, isAdmin());
}

// Loads everything the page shows. It can be started again while it runs, by the toolbar or after
// an action; only the newest load may then change the page.
QCoro::Task<void> PrivacidadePage::carregar()
{
    QPointer<PrivacidadePage> self(this);
    // Marks this load as the newest one; carga.atual() below tells whether that still holds after
    // the waits.
    const ContadorCargas::Carga carga = m_cargas.iniciar();
    m_carregando = true;
    m_stack->setCurrentIndex(0);
    // Results are gathered in locals, so a failure halfway leaves the members as they were.
    QString erro;
    std::optional<QJsonObject> registro;
    QString authId;
    QJsonArray docs, aceites, sols;
    try {
        AuthService auth;
        registro = co_await auth.getEmpresaUsuarioLogado();
        const auto sessao = AuthService::sessaoAtual();
        authId = sessao ? sessao->userId() : QString();
        // Both are needed below, the record for the company filter and the user id for the
        // acceptances. Throwing sends this case down the same path as a failed read.
        if (!registro || authId.isEmpty())
            throw std::runtime_error("Usuário da empresa não identificado.");
        auto& sb = sb::SupabaseClient::instance();
        // The results come back in the order of pushing: r[0] the documents in force, r[1] this
        // user's acceptances, r[2] the company's requests. A read added or moved here needs the
        // indexes below changed as well.
        std::vector<QCoro::Task<QJsonArray>> leituras;
        leituras.push_back(sb.from(QStringLiteral("documentos_legais"))
                               .select()
                               .eq(QStringLiteral("vigente"), true)
                               .order(QStringLiteral("tipo"), false)
                               .execute());
        leituras.push_back(sb.from(QStringLiteral("aceites_documentos_legais"))
                               .select(QStringLiteral("documento_id"))
                               .eq(QStringLiteral("auth_user_id"), authId)
                               .execute());
        leituras.push_back(sb.from(QStringLiteral("solicitacoes_titulares"))
                               .select()
                               .eq(QStringLiteral("empresa_id"), idTexto(registro->value(QStringLiteral("empresa_id"))))
                               .order(QStringLiteral("recebida_em"), false)
                               .execute());
        const QList<QJsonArray> r = co_await Leituras::todas(std::move(leituras));
        docs = r[0];
        aceites = r[1];
        sols = r[2];
    } catch (const std::exception& e) {
        erro = PageParts::errorText(e);
    }
    // Tested before any member is touched. A load that has been overtaken stops here without a
    // message and leaves m_carregando to the newer one, which is still running.
    if (!self || !carga.atual())
        co_return;
    m_carregando = false;
    // After a failure the earlier content stays and is shown again below; only the message tells
    // of the error.
    if (!erro.isEmpty()) {
        MessageBar::showError(QStringLiteral("Não foi possível abrir a Central de Privacidade: ") + erro);
    } else {
        m_registro = registro;
        m_authUserId = authId;
        m_documentos = docs;
        // Cleared first, so acceptances from an earlier load do not linger. The ids go in through
        // idTexto(), the same form used for the lookup, so a numeric 42 and a string "42" match.
        m_aceitos.clear();
        for (const QJsonValue& v : aceites)
            m_aceitos.insert(idTexto(v.toObject().value(QStringLiteral("documento_id"))));
        m_solicitacoes = sols;
    }
    mostrarConteudo();
    // Emitted after success and after failure alike, but not for a load that was overtaken.
    emit carregamentoConcluido();
}

// Rebuilds both lists from the members and updates the deletion card. It reads nothing from the
// server, so it also works before the first load, when the lists are empty and the placeholder
// cards appear.
void PrivacidadePage::mostrarConteudo()
{
    limpar(m_documentosLayout);
    limpar(m_solicitacoesLayout);
    // The content widget is not kept in a member; m_risco was created as its child and so leads
    // back to it.
    QWidget* corpo = m_risco->parentWidget();
    if (m_documentos.isEmpty()) {
        auto* vazio = cartaoLista(corpo, icone(QStringLiteral("policy_outlined"), Theme::mutedText, nullptr),
                                  QStringLiteral("Nenhum documento vigente publicado."), QString(), QString(),
                                  QStringLiteral("semDocumentos"));
        // The placeholder has no subtitle, and hiding the empty label closes the gap under the
        // title. The search starts at the new card, so old cards still waiting for deletion cannot
        // be found instead.
        vazio->findChild<QLabel*>(QStringLiteral("subtitulo"))->hide();
        m_documentosLayout->addWidget(vazio);
    }
    for (const QJsonValue& v : m_documentos) {
        const QJsonObject d = v.toObject();
        const bool aceito = m_aceitos.contains(idTexto(d.value(QStringLiteral("id"))));
        const QJsonValue versao = d.value(QStringLiteral("versao"));
        // A numeric version uses the default 6 digits on purpose of display: 1.1 reads "1.1",
        // where the 17 digits of idTexto() would give "1.1000000000000001".
        const QString sub =
            QStringLiteral("Versão ") + (versao.isDouble() ? QString::number(versao.toDouble()) : versao.toString()) +
            QStringLiteral(" • ") + (aceito ? QStringLiteral("Aceito") : QStringLiteral("Aceite pendente"));
        auto* c =
            cartaoLista(corpo,
                        aceito ? icone(QStringLiteral("verified_user_outlined"), QColor(0x16, 0xA3, 0x4A), nullptr)
                               : icone(QStringLiteral("policy_outlined"), Theme::primary, nullptr),
                        d.value(QStringLiteral("titulo")).toString(), sub, QStringLiteral("chevron_right"),
                        QStringLiteral("documento_") + d.value(QStringLiteral("tipo")).toString());
        c->setCursor(Qt::PointingHandCursor);
        // The document is captured by value, so the click does not depend on m_documentos staying
        // unchanged.
        connect(c, &ClickableFrame::clicked, this, [this, d] { abrirDocumento(d); });
        m_documentosLayout->addWidget(c);
    }

    const bool admin = isAdmin();
    m_solicitacoesTitulo->setText(admin ? QStringLiteral("Solicitações da empresa")
                                        : QStringLiteral("Minhas solicitações"));
    if (m_solicitacoes.isEmpty()) {
        auto* vazio = cartaoLista(corpo, icone(QStringLiteral("privacy_tip_outlined"), Theme::mutedText, nullptr),
                                  QStringLiteral("Nenhuma solicitação registrada."), QString(), QString(),
                                  QStringLiteral("semSolicitacoes"));
        vazio->findChild<QLabel*>(QStringLiteral("subtitulo"))->hide();
        m_solicitacoesLayout->addWidget(vazio);
    }
    for (const QJsonValue& v : m_solicitacoes) {
        const QJsonObject s = v.toObject();
        const QString titulo = rotuloTipo(s.value(QStringLiteral("tipo")).toString()) +
                               QStringLiteral(" • Protocolo ") + s.value(QStringLiteral("protocolo")).toString();
        // The line break puts status and date on the first line and the description below them.
        const QString sub = rotuloStatus(s.value(QStringLiteral("status")).toString()) + QStringLiteral(" • ") +
                            dataHoraLocal(s.value(QStringLiteral("recebida_em"))) + QStringLiteral("\n") +
                            s.value(QStringLiteral("descricao")).toString();
        // The answer is where the requester learns why, for instance, a deletion was not carried out.
        auto* c = cartaoLista(corpo, icone(QStringLiteral("privacy_tip_outlined"), Theme::primary, nullptr), titulo,
                              sub, admin ? QStringLiteral("edit_outlined") : QString(),
                              QStringLiteral("solicitacao_") + idTexto(s.value(QStringLiteral("id"))).left(8),
                              s.value(QStringLiteral("resposta")).toString().trimmed());
        // The object name carries only the first 8 characters of the id, so the full id is kept as
        // a property.
        c->setProperty("solicitacaoId", idTexto(s.value(QStringLiteral("id"))));
        auto* subLabel = c->findChild<QLabel*>(QStringLiteral("subtitulo"));
        // Limits the subtitle to three lines plus 2 pixels: with a line spacing of 15 that is 47
        // pixels. A long description is cut off in the list; the administrator reads it whole in
        // the answer dialog.
        subLabel->setMaximumHeight(subLabel->fontMetrics().lineSpacing() * 3 + 2);
        // Only the administrator's cards react to a click; for others the card is just
        // information, with no pointing hand and no edit mark.
        if (admin) {
            c->setCursor(Qt::PointingHandCursor);
            connect(c, &ClickableFrame::clicked, this, [this, s] { gerenciarSolicitacao(s); });
        }
        m_solicitacoesLayout->addWidget(c);
    }
    m_risco->mostrar(admin, exclusaoPendente());
    // While a load is running the loading page stays in front, even though the cards behind it are
    // already rebuilt.
    m_stack->setCurrentIndex(m_carregando ? 0 : 1);
}

// The document comes by value because a coroutine keeps its parameters in its frame: a reference
// to the lambda's copy could dangle once a reload deletes the card.
QCoro::Task<void> PrivacidadePage::abrirDocumento(QJsonObject documento)
{
    QPointer<PrivacidadePage> self(this);
    const QString id = idTexto(documento.value(QStringLiteral("id")));
    QPointer<DocumentoDialog> dlg = new DocumentoDialog(documento, m_aceitos.contains(id), this);
    const QString empresaId = m_registro ? idTexto(m_registro->value(QStringLiteral("empresa_id"))) : QString();
    const QString authId = m_authUserId;
    // The action captures ids and not the page, so a write under way finishes with the values from
    // the moment of opening, even if the page reloads or goes away. A missing id throws, which the
    // dialog catches and shows.
    dlg->setAceitar([id, empresaId, authId]() -> QCoro::Task<void> {
        if (empresaId.isEmpty() || authId.isEmpty())
            throw std::runtime_error("Usuário da empresa não identificado.");
        QJsonObject linha;
        linha.insert(QStringLiteral("documento_id"), id);
        linha.insert(QStringLiteral("auth_user_id"), authId);
        linha.insert(QStringLiteral("empresa_id"), empresaId);
        linha.insert(QStringLiteral("origem"), QStringLiteral("APP"));
        linha.insert(QStringLiteral("versao_app"), QStringLiteral("1.0.0"));
        co_await sb::SupabaseClient::instance()
            .from(QStringLiteral("aceites_documentos_legais"))
            .insert(linha)
            .execute();
    });
    // False means the dialog was closed without a stored acceptance, so there is nothing to
    // reload. The page is tested after the wait, since it may have gone meanwhile.
    if (!co_await mostrar(dlg) || !self)
        co_return;
    // The message waits for the reload, so the card already reflects the acceptance when it
    // appears.
    co_await carregar();
    if (self)
        MessageBar::show(QStringLiteral("Aceite registrado com sucesso."));
}

QCoro::Task<void> PrivacidadePage::novaSolicitacao()
{
    QPointer<PrivacidadePage> self(this);
    const QString empresaId = m_registro ? idTexto(m_registro->value(QStringLiteral("empresa_id"))) : QString();
    // This is the id of the user's record within the company, distinct from authId, which
    // identifies the login; the row carries both.
    const QString usuarioId = m_registro ? idTexto(m_registro->value(QStringLiteral("id"))) : QString();
    const QString authId = m_authUserId;
    QPointer<NovaSolicitacaoDialog> dlg = new NovaSolicitacaoDialog(this);
    dlg->setEnviar([empresaId, usuarioId, authId](QString tipo, QString descricao) -> QCoro::Task<void> {
        if (empresaId.isEmpty() || usuarioId.isEmpty() || authId.isEmpty())
            throw std::runtime_error("Usuário da empresa não identificado.");
        // The protocol, status and date shown on the cards are not sent here; the reload
        // afterwards brings the row as it was stored.
        QJsonObject linha;
        linha.insert(QStringLiteral("empresa_id"), empresaId);
        linha.insert(QStringLiteral("solicitante_auth_user_id"), authId);
        linha.insert(QStringLiteral("solicitante_empresa_usuario_id"), usuarioId);
        linha.insert(QStringLiteral("tipo"), tipo);
        linha.insert(QStringLiteral("descricao"), descricao);
        co_await sb::SupabaseClient::instance().from(QStringLiteral("solicitacoes_titulares")).insert(linha).execute();
    });
    if (!co_await mostrar(dlg) || !self)
        co_return;
    co_await carregar();
    if (self)
        MessageBar::show(QStringLiteral("Solicitação registrada."));
}

QCoro::Task<void> PrivacidadePage::gerenciarSolicitacao(QJsonObject solicitacao)
{
    // Repeats the test made when the cards were built, since the role is taken from the current
    // record and not from the card.
    if (!isAdmin())
        co_return;
    QPointer<PrivacidadePage> self(this);
    const QString id = idTexto(solicitacao.value(QStringLiteral("id")));
    const QString authId = m_authUserId;
    QPointer<RespostaDialog> dlg = new RespostaDialog(solicitacao, this);
    dlg->setSalvar([id, authId](QString status, QString resposta) -> QCoro::Task<void> {
        QJsonObject linha;
        linha.insert(QStringLiteral("status"), status);
        // An emptied answer is written as null, so it clears the stored one and the card drops its
        // answer line.
        linha.insert(QStringLiteral("resposta"), resposta.isEmpty() ? QJsonValue() : QJsonValue(resposta));
        linha.insert(QStringLiteral("responsavel_auth_user_id"), authId);
        // Only these two statuses close a request. With them the answer date becomes the current
        // UTC time at each save; with another status, such as RECEBIDA, it is written as null, so
        // reopening a request also removes its old date.
        const bool final = status == QLatin1String("CONCLUIDA") || status == QLatin1String("RECUSADA");
        linha.insert(QStringLiteral("respondida_em"),
                     final ? QJsonValue(QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)) : QJsonValue());
        // An update whose filter matches no row is not an error in itself. Asking for the changed
        // ids makes it visible: an empty result throws, and the dialog stays open with the answer
        // instead of closing as if it were saved.
        const QJsonArray rows = co_await sb::SupabaseClient::instance()
                                    .from(QStringLiteral("solicitacoes_titulares"))
                                    .update(linha)
                                    .eq(QStringLiteral("id"), id)
                                    .select(QStringLiteral("id"))
                                    .execute();
        if (rows.isEmpty())
            throw std::runtime_error("Solicitação não encontrada.");
    });
    if (!co_await mostrar(dlg) || !self)
        co_return;
    co_await carregar();
}

// The dialog only obtains the confirmation; the service is called here after it has closed, so a
// failure is reported on the page and the user has to confirm again.
QCoro::Task<void> PrivacidadePage::solicitarExclusao()
{
    QPointer<PrivacidadePage> self(this);
    QPointer<ConfirmarExclusaoDialog> dlg = new ConfirmarExclusaoDialog(isAdmin(), this);
    if (!co_await mostrar(dlg) || !self)
        co_return;
    QJsonObject resposta;
    QString erro;
    // Off for the length of the call, so a second click cannot send another request;
    // concluirExclusao() turns it on again.
    m_risco->botao()->setEnabled(false);
    try {
        // The service object belongs to the coroutine's frame and so outlasts the wait, with or
        // without the page.
        AuthService auth;
        resposta = co_await auth.solicitarExclusaoConta();
    } catch (const std::exception& e) {
        erro = PageParts::errorText(e);
    }
    // The page must be tested first, since concluirExclusao() uses its card. After an error there
    // is no reload, as the card still shows the state from before.
    if (!self || !concluirExclusao(erro, QStringLiteral("Não foi possível programar a exclusão: ")))
        co_return;
    // The reload finds the new pending deletion and switches the card to its date and the cancel
    // button.
    co_await carregar();
    if (self)
        MessageBar::show(mensagemAgendamento(resposta));
}

QCoro::Task<void> PrivacidadePage::cancelarExclusao(QJsonObject solicitacao)
{
    QPointer<PrivacidadePage> self(this);
    // Here the button that goes ahead is the one that cancels the deletion; "Voltar" leaves the
    // deletion scheduled.
    const bool sim = co_await Dialogs::confirm(this, QStringLiteral("Cancelar exclusão?"),
                                               QStringLiteral("Sua conta continuará ativa e nenhum dado será apagado."),
                                               QStringLiteral("Cancelar exclusão"), QStringLiteral("Voltar"));
    if (!self || !sim)
        co_return;
    // A named local that stays in the frame for the whole call, rather than a temporary in the
    // call itself.
    const QString id = idTexto(solicitacao.value(QStringLiteral("id")));
    QString erro;
    m_risco->botao()->setEnabled(false);
    try {
        AuthService auth;
        co_await auth.cancelarExclusaoConta(id);
    } catch (const std::exception& e) {
        erro = PageParts::errorText(e);
    }
    if (!self || !concluirExclusao(erro, QStringLiteral("Não foi possível cancelar a exclusão: ")))
        co_return;
    co_await carregar();
    if (self)
        MessageBar::show(QStringLiteral("Solicitação de exclusão cancelada."));
}

// Opens a dialog, waits for it without blocking the event loop and reports whether it was
// accepted. It takes over the dialog: once the wait ends the dialog is scheduled for deletion, so
// callers must not use it afterwards.
QCoro::Task<bool> PrivacidadePage::mostrar(QDialog* dialogo)
{
    QPointer<QDialog> dlg(dialogo);
    dlg->open();
    // Emitted once the dialog is open and before the wait, so a listener can reach it while it is
    // in use.
    emit dialogoAberto(dlg);
    // Deleted here rather than on close: the wait resumes after the signal, and must find the dialog still there.
    const int r = co_await DialogWait::finished(dlg.data());
    // The dialog is a child of the page and may have been destroyed along with it, in which case
    // there is nothing left to delete.
    if (dlg)
        dlg->deleteLater();
    co_return r == QDialog::Accepted;
}

// After a call of the deletion service (the card's button is off while one runs): a failure is shown in red.
// The call is written out in each caller: GCC 12 destroys a capturing lambda temporary of a co_await
// statement twice, which freed the request id while the call still held it.
bool PrivacidadePage::concluirExclusao(const QString& erro, const QString& prefixoErro)
{
    // Done for both outcomes, since after a failure the user must be able to try again. The caller
    // has already made sure that the page still exists.
    m_risco->botao()->setEnabled(true);
    if (!erro.isEmpty())
        MessageBar::showError(prefixoErro + erro);
    // True tells the caller to go on with the reload and the success message.
    return erro.isEmpty();
}
