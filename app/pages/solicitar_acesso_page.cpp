/*
 * Collects an access request in two steps on one page and sends it through AuthService. The
 * constructor builds both cards once and setEtapa shows one of them, so what was typed survives
 * going to the confirmation and back. avancar opens step 2 when the four fields pass their checks;
 * enviar then reads those same, now hidden, fields together with m_tipo and m_canal. While
 * m_enviando is set, the back arrow, the return to step 1 and a second send do nothing. A
 * successful send ends with a dialog and the page leaving the Navigator; a failed one leaves the
 * form ready for another try.
 */
#include "solicitar_acesso_page.h"

#include "core/auth_service.h"
#include "core/credential_rules.h"
#include "documento_legal_page.h"
#include "navigator.h"
#include "platform_ui/message_bar.h"
#include "platform_ui/themed_dialog.h"
#include "widgets/page_parts.h"
#include "widgets/theme.h"
#include "widgets/upper_case_text_editing_controller.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCoro/QCoroSignal>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QVBoxLayout>

#include <utility>

namespace {

// The fixed 28 px square looks round through the 14 px border-radius set in setEtapa, half of the
// side, so the two sizes must change together.
QLabel* stepCircle(const QString& number, QWidget* parent)
{
    auto* c = new QLabel(number, parent);
    c->setAlignment(Qt::AlignCenter);
    c->setFixedSize(28, 28);
    return c;
}

// Builds a row of joined buttons of which one is checked at a time, since a QButtonGroup is
// exclusive by default. A button's id is its index, and the idClicked handlers compare it with 0.
// names is read at the index of each label, so it needs at least as many entries. The styling
// suits two labels: index 0 gets the rounded left corners and any other index the rounded right
// ones.
QWidget* segmented(QWidget* parent, const QStringList& labels, const QStringList& names, QButtonGroup** group)
{
    auto* box = new QWidget(parent);
    auto* l = new QHBoxLayout(box);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(0);
    *group = new QButtonGroup(box);
    for (int i = 0; i < labels.size(); ++i) {
        auto* b = new QPushButton(labels[i], box);
        b->setObjectName(names[i]);
        b->setCheckable(true);
        // setChecked does not emit idClicked, so the page must already hold the values of index 0
        // before a click: m_tipo starts as NOVA_EMPRESA and m_canal as WHATSAPP.
        b->setChecked(i == 0);
        const QString radius = i == 0
                                   ? QStringLiteral("border-top-left-radius: 12px; border-bottom-left-radius: 12px;")
                                   : QStringLiteral("border-top-right-radius: 12px; border-bottom-right-radius: 12px;");
        b->setStyleSheet(QStringLiteral("QPushButton { background: #FFFFFF; color: #334155; border: 1px solid #DDE4EE; "
                                        "padding: 9px 14px; %1 } QPushButton:checked { background: #E9EFFF; "
                                        "color: #2455E6; font-weight: 700; border-color: #2455E6; }")
                             .arg(radius));
        (*group)->addButton(b, i);
        l->addWidget(b, 1);
    }
    return box;
}

// label hands back the text label for callers that change the text later, and may be null when the
// text is fixed. With a null icon no picture is added and the text takes the whole width.
QFrame* infoCard(QWidget* parent, const QString& text, QLabel** label, const QIcon& icon = QIcon())
{
    auto* frame = new QFrame(parent);
    // QLabel derives from QFrame, so the QFrame rule also matches the labels inside; without the
    // second rule each would get its own border and background.
    frame->setStyleSheet(
        QStringLiteral("QFrame { background: #EFF6FF; border: 1px solid #DBEAFE; border-radius: 12px; }"
                       "QLabel { border: none; background: transparent; color: #1E3A8A; }"));
    auto* l = new QHBoxLayout(frame);
    l->setContentsMargins(14, 12, 14, 12);
    if (!icon.isNull()) {
        auto* i = new QLabel(frame);
        i->setPixmap(icon.pixmap(22, 22));
        l->addWidget(i, 0, Qt::AlignVCenter);
    }
    auto* t = new QLabel(text, frame);
    t->setWordWrap(true);
    l->addWidget(t, 1);
    if (label)
        *label = t;
    return frame;
}

} // namespace

SolicitarAcessoPage::SolicitarAcessoPage(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("solicitarAcessoPage"));
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    QPushButton* back = nullptr;
    root->addWidget(PageParts::appBar(this, QStringLiteral("Solicitar acesso"), &back));
    // The arrow follows the steps: step 2 goes back to step 1, and step 1 leaves the page. It is
    // ignored while a request runs, because the outcome is shown on this page.
    connect(back, &QPushButton::clicked, this, [this] {
        if (m_enviando)
            return;
        if (m_etapa == 2)
            setEtapa(1);
        else
            Navigator::instance()->pop(this);
    });

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(scroll);
    content->setObjectName(QStringLiteral("solicitarAcessoContent"));
    auto* cl = new QVBoxLayout(content);
    m_conteudoLayout = cl;
    cl->setContentsMargins(20, 20, 20, 20);
    cl->setSpacing(16);

    // Step header.
    auto* header = new QWidget(content);
    auto* hl = new QHBoxLayout(header);
    hl->setContentsMargins(0, 0, 0, 0);
    m_passo1Circle = stepCircle(QStringLiteral("1"), header);
    m_passo1Label = new QLabel(QStringLiteral("Seus dados"), header);
    m_passoLinha = new QWidget(header);
    m_passoLinha->setFixedSize(60, 2);
    m_passo2Circle = stepCircle(QStringLiteral("2"), header);
    m_passo2Label = new QLabel(QStringLiteral("Confirmação"), header);
    hl->addStretch();
    hl->addWidget(m_passo1Circle);
    hl->addWidget(m_passo1Label);
    hl->addWidget(m_passoLinha);
    hl->addWidget(m_passo2Circle);
    hl->addWidget(m_passo2Label);
    hl->addStretch();
    cl->addWidget(header);

    // Only the current step is shown, so the card takes its own height.
    auto* steps = new QWidget(content);
    steps->setMaximumWidth(560);
    auto* sl = new QVBoxLayout(steps);
    sl->setContentsMargins(0, 0, 0, 0);
    // Both cards are built with a null parent, and adding them to the layout gives them to steps.
    // This must come before setEtapa, since setVisible(true) on a widget without a parent opens it
    // as a separate window.
    m_dadosCard = dadosPessoais();
    m_confirmacaoCard = confirmacao();
    sl->addWidget(m_dadosCard);
    sl->addWidget(m_confirmacaoCard);
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(steps, 1);
    row->addStretch();
    cl->addLayout(row);
    cl->addStretch();
    scroll->setWidget(content);
    root->addWidget(scroll, 1);
    setEtapa(1);
}

// Builds the card of step 1. PageParts::field hands back each input and its error label through
// the member pointers, which avancar and enviar use later. The company caption and the type hint
// are created empty, so atualizarTipo has to run at the end, once m_empresaCaption, m_empresa and
// m_tipoHint are set.
QWidget* SolicitarAcessoPage::dadosPessoais()
{
    QVBoxLayout* l = nullptr;
    auto* card = PageParts::card(nullptr, &l, 560);
    card->setObjectName(QStringLiteral("etapaDados"));
    auto* icon = new QLabel(card);
    icon->setPixmap(PageParts::drawnIcon(QStringLiteral("personAdd"), QColor(0x25, 0x63, 0xEB)).pixmap(36, 36));
    l->addWidget(icon);
    l->addWidget(PageParts::label(QStringLiteral("Conte um pouco sobre você"), 16, QFont::Bold, QColor(), card));
    l->addWidget(PageParts::label(QStringLiteral("Usaremos esses dados para analisar e preparar seu acesso."), 10,
                                  QFont::Normal, Theme::mutedText, card));
    l->addWidget(PageParts::label(QStringLiteral("Este acesso é para:"), 10, QFont::DemiBold, QColor(), card));
    QButtonGroup* tipo = nullptr;
    QStringList tipoLabels;
    tipoLabels << QStringLiteral("Nova empresa") << QStringLiteral("Empresa existente");
    QStringList tipoNames;
    tipoNames << QStringLiteral("novaEmpresaButton") << QStringLiteral("empresaExistenteButton");
    l->addWidget(segmented(card, tipoLabels, tipoNames, &tipo));
    m_tipoHint = PageParts::label(QString(), 9, QFont::Normal, Theme::mutedText, card);
    m_tipoHint->setObjectName(QStringLiteral("tipoHintLabel"));
    l->addWidget(m_tipoHint);
    connect(tipo, &QButtonGroup::idClicked, this, [this](int id) {
        m_tipo = id == 0 ? QStringLiteral("NOVA_EMPRESA") : QStringLiteral("EMPRESA_EXISTENTE");
        atualizarTipo();
    });

    l->addWidget(PageParts::field(card, QStringLiteral("Seu nome *"), &m_nome, &m_nomeError, QStringLiteral("nome")));
    new UpperCaseTextEditingController(m_nome);
    auto* empresaBox = PageParts::field(card, QString(), &m_empresa, &m_empresaError, QStringLiteral("empresa"));
    // The caption is the first QLabel found inside the field's box. atualizarTipo uses this
    // pointer without a check, so the box must go on containing that label.
    m_empresaCaption = empresaBox->findChild<QLabel*>();
    new UpperCaseTextEditingController(m_empresa);
    l->addWidget(empresaBox);
    l->addWidget(PageParts::field(card, QStringLiteral("Telefone/WhatsApp *"), &m_telefone, &m_telefoneError,
                                  QStringLiteral("telefone")));
    new UpperCaseTextEditingController(m_telefone);
    m_telefone->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    l->addWidget(
        PageParts::field(card, QStringLiteral("E-mail de acesso *"), &m_email, &m_emailError, QStringLiteral("email")));
    m_email->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    // Each error goes as soon as its field passes the step's check.
    for (auto [campo, erro] : {std::pair{m_nome, m_nomeError}, std::pair{m_empresa, m_empresaError}})
        PageParts::limparErroQuandoValido(campo, erro, [](const QString& t) { return !t.trimmed().isEmpty(); });
    // The CredentialRules functions return the error text, empty when the value is accepted.
    // avancar calls the same ones, so the message goes by the rule that opens step 2.
    PageParts::limparErroQuandoValido(m_telefone, m_telefoneError,
                                      [](const QString& t) { return CredentialRules::telefone(t).isEmpty(); });
    PageParts::limparErroQuandoValido(m_email, m_emailError,
                                      [](const QString& t) { return CredentialRules::emailAcesso(t).isEmpty(); });
    // What the request takes (solicitar-cadastro refuses longer texts as if they were missing).
    m_nome->setMaxLength(200);
    m_empresa->setMaxLength(200);
    m_telefone->setMaxLength(40);
    m_email->setMaxLength(254);

    l->addWidget(PageParts::label(QStringLiteral("Como deseja receber a senha temporária?"), 10, QFont::DemiBold,
                                  QColor(), card));
    QButtonGroup* canal = nullptr;
    QStringList canalLabels;
    canalLabels << QStringLiteral("WhatsApp") << QStringLiteral("E-mail");
    QStringList canalNames;
    canalNames << QStringLiteral("canalWhatsappButton") << QStringLiteral("canalEmailButton");
    l->addWidget(segmented(card, canalLabels, canalNames, &canal));
    connect(canal, &QButtonGroup::idClicked, this,
            [this](int id) { m_canal = id == 0 ? QStringLiteral("WHATSAPP") : QStringLiteral("EMAIL"); });

    auto* continuar = new QPushButton(PageParts::drawnIcon(QStringLiteral("forward"), Qt::white),
                                      QStringLiteral("Continuar e confirmar"), card);
    continuar->setObjectName(QStringLiteral("continuarButton"));
    Theme::markPrimary(continuar);
    // A right-to-left layout puts the icon after the text, so the arrow stands at the end of the
    // button.
    continuar->setLayoutDirection(Qt::RightToLeft);
    continuar->setFixedHeight(46);
    l->addSpacing(6);
    l->addWidget(continuar);
    connect(continuar, &QPushButton::clicked, this, &SolicitarAcessoPage::avancar);
    atualizarTipo();
    return card;
}

// Builds the card of step 2. What depends on step 1 is left open: the notice about the existing
// company starts with an empty text, and setEtapa fills it and shows or hides it on each entry.
// The layout is kept in m_confirmacaoLayout because resizeEvent changes its margins.
QWidget* SolicitarAcessoPage::confirmacao()
{
    QVBoxLayout* l = nullptr;
    auto* card = PageParts::card(nullptr, &l, 560);
    card->setObjectName(QStringLiteral("etapaConfirmacao"));
    m_confirmacaoLayout = l;
    l->setContentsMargins(24, 24, 24, 24);
    l->addWidget(PageParts::label(QStringLiteral("Confirme seu pedido"), 16, QFont::Bold, QColor(), card));
    m_empresaExistenteCard =
        infoCard(card, QString(), &m_empresaExistenteAviso, PageParts::drawnIcon(QStringLiteral("company")));
    m_empresaExistenteAviso->setObjectName(QStringLiteral("empresaExistenteAviso"));
    l->addWidget(m_empresaExistenteCard);
    l->addWidget(infoCard(card,
                          QStringLiteral("Por segurança, você receberá uma senha temporária e deverá trocá-la no "
                                         "primeiro acesso."),
                          nullptr, PageParts::drawnIcon(QStringLiteral("lock"))));

    auto* termsRow = new QWidget(card);
    auto* tl = new QHBoxLayout(termsRow);
    tl->setContentsMargins(0, 0, 0, 0);
    m_termos = new QCheckBox(termsRow);
    m_termos->setObjectName(QStringLiteral("termosCheck"));
    m_termos->setAccessibleName(QStringLiteral("Li e aceito os Termos de Uso e a Política de Privacidade"));
    // The sentence is a label of its own because a QCheckBox shows plain text and cannot hold
    // links. The box is left without a text, which is why it gets the sentence as its accessible
    // name.
    auto* text = new QLabel(QStringLiteral("Li e aceito os <a href=\"docs/legal/TERMOS_USO.md\" style=\"color:#2563EB; "
                                           "font-weight:700;\">Termos de Uso</a> e a <a href=\"docs/legal/"
                                           "POLITICA_PRIVACIDADE.md\" style=\"color:#2563EB; font-weight:700;\">"
                                           "Política de Privacidade</a>."),
                            termsRow);
    text->setObjectName(QStringLiteral("termosLabel"));
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    // QLabel emits linkActivated rather than opening the link itself, as openExternalLinks is off
    // by default. The href goes on unchanged as the asset of the legal page. Any link that does
    // not end in TERMOS_USO.md gets the privacy policy's title, so a third document would need a
    // branch of its own.
    connect(text, &QLabel::linkActivated, this, [this](const QString& link) {
        if (link.endsWith(QLatin1String("TERMOS_USO.md")))
            abrirDocumentoLegal(link, QStringLiteral("Termos de Uso"));
        else
            abrirDocumentoLegal(link, QStringLiteral("Política de Privacidade"));
    });
    tl->addWidget(m_termos, 0, Qt::AlignVCenter);
    tl->addWidget(text, 1, Qt::AlignVCenter);
    l->addWidget(termsRow);

    auto* buttons = new QHBoxLayout;
    m_voltarButton = new QPushButton(PageParts::drawnIcon(QStringLiteral("back")), QStringLiteral("Voltar"), card);
    m_voltarButton->setObjectName(QStringLiteral("voltarEtapaButton"));
    Theme::markOutlined(m_voltarButton);
    m_enviar = new BusyButton(QStringLiteral("Solicitar acesso"), card);
    m_enviar->setObjectName(QStringLiteral("enviarButton"));
    Theme::markPrimary(m_enviar);
    m_enviar->setIcon(PageParts::drawnIcon(QStringLiteral("send"), Qt::white));
    m_enviar->setFixedHeight(46);
    m_voltarButton->setFixedHeight(46);
    buttons->addWidget(m_voltarButton);
    buttons->addWidget(m_enviar, 1);
    l->addLayout(buttons);
    connect(m_voltarButton, &QPushButton::clicked, this, &SolicitarAcessoPage::voltar);
    connect(m_enviar, &QPushButton::clicked, this, &SolicitarAcessoPage::enviar);
    return card;
}

// One input serves both request types; only the wording around it changes, and a company name
// already typed stays when the user switches. The accessible name is copied from the caption, so
// the caption has to be set first.
void SolicitarAcessoPage::atualizarTipo()
{
    const bool nova = m_tipo == QLatin1String("NOVA_EMPRESA");
    m_empresaCaption->setText(nova ? QStringLiteral("Nome da nova empresa *")
                                   : QStringLiteral("Empresa que você quer acessar *"));
    m_empresa->setAccessibleName(m_empresaCaption->text());
    m_tipoHint->setText(nova ? QStringLiteral("Quero começar uma empresa no Morvek.")
                             : QStringLiteral("Quero entrar em uma empresa que já usa o Morvek."));
}

// The one place where m_etapa changes. It starts at 0, so the constructor's call shows step 1
// without a fade. Going from 1 to 2 fades in the confirmation card, and from 2 to 1 the data card;
// a call with the current step, such as 1 to 1, does not fade.
void SolicitarAcessoPage::setEtapa(int etapa)
{
    const bool mudou = m_etapa != 0 && m_etapa != etapa;
    m_etapa = etapa;
    m_dadosCard->setVisible(etapa == 1);
    m_confirmacaoCard->setVisible(etapa == 2);
    if (mudou)
        aparecer(etapa == 1 ? m_dadosCard : m_confirmacaoCard);
    auto paint = [](QLabel* circle, QLabel* label, bool active) {
        circle->setStyleSheet(
            active ? QStringLiteral("background: #2563EB; color: white; border-radius: 14px; font-weight: 700;")
                   : QStringLiteral("background: #E2E8F0; color: #64748B; border-radius: 14px;"));
        label->setStyleSheet(active ? QStringLiteral("font-weight: 700; color: #0B1739;")
                                    : QStringLiteral("font-weight: 500; color: #64748B;"));
    };
    paint(m_passo1Circle, m_passo1Label, etapa == 1);
    paint(m_passo2Circle, m_passo2Label, etapa == 2);
    m_passoLinha->setStyleSheet(etapa == 2 ? QStringLiteral("background: #2563EB;")
                                           : QStringLiteral("background: #CBD5E1;"));
    // Done on each entry, because the user may have gone back and changed the type or the company.
    // For an existing company typed as " ACME " the notice names ACME; for a new company the card
    // is hidden.
    if (etapa == 2) {
        const bool existente = m_tipo == QLatin1String("EMPRESA_EXISTENTE");
        m_empresaExistenteCard->setVisible(existente);
        m_empresaExistenteAviso->setText(
            QStringLiteral("Pedido para entrar em %1. O administrador confirmará antes da liberação.")
                .arg(m_empresa->text().trimmed()));
    }
}

// Runs the four checks before judging the result, so one press marks each wrong field instead of
// the first one only. setError is also called with the empty text of an accepted field, which
// replaces a message left from an earlier press. One non-empty result, for instance e3 for the
// telephone, is enough to stay on step 1.
void SolicitarAcessoPage::avancar()
{
    const QString e1 = CredentialRules::obrigatorio(m_nome->text(), QStringLiteral("Informe seu nome"));
    const QString e2 = CredentialRules::obrigatorio(m_empresa->text(), QStringLiteral("Informe a empresa"));
    const QString e3 = CredentialRules::telefone(m_telefone->text());
    const QString e4 = CredentialRules::emailAcesso(m_email->text());
    PageParts::setError(m_nomeError, e1);
    PageParts::setError(m_empresaError, e2);
    PageParts::setError(m_telefoneError, e3);
    PageParts::setError(m_emailError, e4);
    if (e1.isEmpty() && e2.isEmpty() && e3.isEmpty() && e4.isEmpty())
        setEtapa(2);
}

void SolicitarAcessoPage::voltar()
{
    if (!m_enviando)
        setEtapa(1);
}

void SolicitarAcessoPage::mensagem(const QString& text)
{
    MessageBar::showError(text);
}

// The texts are taken by value so that they live in the coroutine's frame; a reference to the
// signal's argument could be dead after the first wait. Without a Navigator the link does nothing.
QCoro::Task<void> SolicitarAcessoPage::abrirDocumentoLegal(QString asset, QString titulo)
{
    if (Navigator::instance())
        co_await Navigator::instance()->pushForResult(new DocumentoLegalPage(titulo, asset));
}

// The card of the new step fades in over 220 ms (only one step is laid out at a time).
void SolicitarAcessoPage::aparecer(QWidget* card)
{
    // The opacity is 0 before the effect is attached, so the card is not painted in full ahead of
    // the first animation step. The card owns the effect and is the parent of the animation, so
    // both go with it if the page closes during the fade.
    auto* efeito = new QGraphicsOpacityEffect(card);
    efeito->setOpacity(0.0);
    card->setGraphicsEffect(efeito);
    auto* anim = new QPropertyAnimation(efeito, "opacity", card);
    anim->setDuration(kFadeMs);
    anim->setStartValue(0.0);
    anim->setEndValue(1.0);
    // The effect is taken off at the end so that the card is painted directly again. Setting a new
    // effect deletes the former one; if this card is shown again within the 220 ms, the comparison
    // keeps the older animation from removing the newer effect.
    connect(anim, &QPropertyAnimation::finished, card, [card, efeito] {
        if (card->graphicsEffect() == efeito)
            card->setGraphicsEffect(nullptr);
    });
    anim->start(QAbstractAnimation::DeleteWhenStopped);
}

// Narrow screens get smaller margins around the page and inside the confirmation card.
void SolicitarAcessoPage::resizeEvent(QResizeEvent* event)
{
    // Compares the page's own width, not the screen's: at 699 px the margins are 12 outside and 16
    // inside the card, at 700 px they are 20 and 24, the values used when the layouts are built.
    QWidget::resizeEvent(event);
    const bool estreita = width() < kLarguraEstreita;
    const int fora = estreita ? 12 : 20;
    const int dentro = estreita ? 16 : 24;
    m_conteudoLayout->setContentsMargins(fora, fora, fora, fora);
    m_confirmacaoLayout->setContentsMargins(dentro, dentro, dentro, dentro);
}

// Sends the request once the terms are ticked. The fields are not checked again here, since step 2
// is reached through avancar and the inputs are hidden from then on. m_enviando is set before the
// coroutine starts, so a second click during the wait returns at the first line.
void SolicitarAcessoPage::enviar()
{
    if (m_enviando)
        return;
    if (!m_termos->isChecked()) {
        mensagem(QStringLiteral("Confirme os Termos de Uso e a Política de Privacidade."));
        return;
    }
    m_enviando = true;
    m_enviar->setBusy(true, QStringLiteral("Enviando pedido..."), {m_voltarButton, m_termos});
    // The page comes in as a parameter and not as a capture: the frame keeps parameters alive,
    // while the lambda object is gone after the call. this is valid at the start, so self needs no
    // check before the first co_await.
    [](QPointer<SolicitarAcessoPage> self) -> QCoro::Task<void> {
        // Copied before the wait so that the message after it describes the request that was sent,
        // whatever the members hold by then.
        const QString tipo = self->m_tipo;
        const QString canal = self->m_canal;
        try {
            AuthService auth;
            co_await auth.solicitarCadastroCliente(self->m_nome->text(), self->m_empresa->text(),
                                                   self->m_telefone->text(), self->m_email->text(), canal, tipo);
            // The page may have been destroyed during the wait, so self is tested after each
            // co_await before it is used.
            if (!self)
                co_return;
            const QString inicio =
                tipo == QLatin1String("NOVA_EMPRESA")
                    ? QStringLiteral("Recebemos sua solicitação. Após a análise, a equipe Morvek enviará sua senha "
                                     "temporária por ")
                    : QStringLiteral("Recebemos seu pedido para entrar na empresa informada. Após a confirmação do "
                                     "administrador, enviaremos sua senha temporária por ");
            auto* box = new ThemedDialog(QStringLiteral("Pedido enviado"), self);
            box->setObjectName(QStringLiteral("pedidoEnviadoDialog"));
            box->addText(inicio +
                         (canal == QLatin1String("WHATSAPP") ? QStringLiteral("WhatsApp") : QStringLiteral("e-mail")) +
                         QStringLiteral("."));
            box->addButton(QStringLiteral("Entendi"), ThemedDialog::Role::Primary);
            co_await box->ask();
            // m_enviando is still true here, which keeps the arrow and the send button inactive
            // while the dialog is open. The co_return below skips the reset on purpose, as the
            // page is leaving.
            if (self)
                Navigator::instance()->pop(self);
            co_return;
        } catch (const std::exception& e) {
            if (self)
                mensagem(QStringLiteral("Não foi possível enviar a solicitação: ") + PageParts::errorText(e));
        }
        // Reached after an exception only. Clearing the flag and passing setBusy the same two
        // widgets as at the start makes the form usable again, with its contents kept.
        if (self) {
            self->m_enviando = false;
            self->m_enviar->setBusy(false, {}, {self->m_voltarButton, self->m_termos});
        }
    }(this);
}
