/*
 * Runs the first-run wizard: a step header, a stack with one slot per step and a button bar,
 * redrawn by mostrarEtapa from m_etapa. Step screens are built on the first visit by tela and
 * kept, so going back finds them again. avancar, voltar and pularFuncionario are coroutines that
 * take m_ocupado and store progress through OnboardingService before the page moves on. As the
 * page can be destroyed while one is suspended, each holds a QPointer to it and checks that before
 * touching members again.
 */
#include "onboarding_page.h"

#include "empresa/empresa_page.h"

#include "core/module_registry.h"
#include "core/modulos.h"
#include "core/onboarding_service.h"
#include "pages/navigator.h"
#include "pages/sair_da_conta.h"
#include "platform_ui/message_bar.h"
#include "widgets/material_icon.h"
#include "widgets/page_parts.h"
#include "widgets/theme.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPointer>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

const QColor kAzul(0x25, 0x63, 0xEB);
const QColor kCinza(0x94, 0xA3, 0xB8);
const QColor kCinzaClaro(0xCB, 0xD5, 0xE1);

// The default branch serves step 4: the constructor clamps the step to 1..kEtapas, so no other
// value gets there.
int indiceDaEtapa(int etapa)
{
    switch (etapa) {
    case 1:
        return modulos::kEmpresa;
    case 2:
        return ModuleRegistry::kCamposOrdemServico;
    case 3:
        return modulos::kPersonalizacaoDocumentos;
    default:
        return modulos::kFuncionarios;
    }
}

} // namespace

// The list is zero-based, hence the minus one. Clamping keeps an out-of-range step from giving an
// empty title: 0 gives "Empresa", and 9 becomes 4 and gives "Funcionário".
QString OnboardingPage::tituloDaEtapa(int etapa)
{
    static const QStringList t = {QStringLiteral("Empresa"), QStringLiteral("Campos da OS"),
                                  QStringLiteral("Documentos"), QStringLiteral("Funcionário")};
    return t.value(std::clamp(etapa, 1, kEtapas) - 1);
}

QString OnboardingPage::descricaoDaEtapa(int etapa)
{
    static const QStringList d = {
        QStringLiteral("Complete os dados da empresa. A logo é opcional e pode ser adicionada depois."),
        QStringLiteral("Escolha quais campos sua equipe usará nas ordens de serviço."),
        QStringLiteral("Escolha cores e textos que aparecerão nas OS e nos orçamentos."),
        QStringLiteral("Cadastre o primeiro funcionário e use o ícone de chave para definir as permissões.")};
    return d.value(std::clamp(etapa, 1, kEtapas) - 1);
}

// The step is clamped once here, so the rest of the class can index its lists with m_etapa - 1.
// mostrarEtapa must come last, because it writes to the header labels, the bar buttons and the
// stack, which the calls before it create.
OnboardingPage::OnboardingPage(QString empresaId, int etapa, QWidget* parent)
    : QWidget(parent), m_empresaId(std::move(empresaId)), m_etapa(std::clamp(etapa, 1, kEtapas))
{
    setObjectName(QStringLiteral("onboardingPage"));
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    QHBoxLayout* acoes = nullptr;
    root->addWidget(PageParts::appBar(this, QStringLiteral("Primeiros passos"), nullptr, &acoes));
    m_sair = new QPushButton(PageParts::drawnIcon(QStringLiteral("logout")), QStringLiteral("Sair"), this);
    m_sair->setObjectName(QStringLiteral("sairButton"));
    Theme::markTextButton(m_sair);
    acoes->addWidget(m_sair);

    root->addWidget(montarCabecalho());

    m_telas = new QStackedWidget(this);
    m_telas->setObjectName(QStringLiteral("etapaTelas"));
    for (int i = 0; i < kEtapas; ++i) {
        // The two containers run in parallel: entry etapa - 1 of m_telasCriadas is null until the
        // step is built, while the stack holds a placeholder at the same index.
        m_telasCriadas.append(nullptr);
        m_telas->addWidget(new QWidget(m_telas)); // filled when the step is first shown
    }
    root->addWidget(m_telas, 1);

    root->addWidget(montarBarra());

    connect(m_sair, &QPushButton::clicked, this, &OnboardingPage::sair);
    // The lambdas drop the returned task: a QCoro coroutine starts at once and runs on without its
    // handle.
    connect(m_voltar, &QPushButton::clicked, this, [this] { voltar(); });
    connect(m_continuar, &QPushButton::clicked, this, [this] { avancar(); });
    connect(m_sozinho, &QPushButton::clicked, this, [this] { pularFuncionario(); });
    mostrarEtapa();
}

// The step header: four numbered circles joined by connectors, the counter, title and description, and the note
// of the employees' step.
QWidget* OnboardingPage::montarCabecalho()
{
    auto* cabecalho = new QWidget(this);
    cabecalho->setObjectName(QStringLiteral("etapasHeader"));
    auto* ch = new QVBoxLayout(cabecalho);
    ch->setContentsMargins(24, 16, 24, 8);
    auto* linha = new QHBoxLayout;
    linha->setSpacing(6);
    // Connectors start at the second circle, so four circles give three of them, and
    // m_conectores[0] leads to circle number 2. mostrarEtapa relies on that offset.
    for (int i = 1; i <= kEtapas; ++i) {
        if (i > 1) {
            auto* conector = new QWidget(cabecalho);
            conector->setFixedHeight(3);
            m_conectores.append(conector);
            linha->addWidget(conector, 1);
        }
        auto* bolinha = new QLabel(cabecalho);
        bolinha->setObjectName(QStringLiteral("bolinha%1").arg(i));
        bolinha->setFixedSize(30, 30);
        bolinha->setAlignment(Qt::AlignCenter);
        m_bolinhas.append(bolinha);
        linha->addWidget(bolinha);
    }
    ch->addLayout(linha);
    m_contador = PageParts::label(QString(), 9.5, QFont::DemiBold, Theme::mutedText, cabecalho);
    m_contador->setObjectName(QStringLiteral("etapaLabel"));
    ch->addSpacing(8);
    ch->addWidget(m_contador);
    m_titulo = PageParts::label(QString(), 18, QFont::Bold, QColor(), cabecalho);
    m_titulo->setObjectName(QStringLiteral("etapaTitulo"));
    ch->addWidget(m_titulo);
    m_descricao = PageParts::label(QString(), 10.5, QFont::Normal, Theme::mutedText, cabecalho);
    m_descricao->setWordWrap(true);
    ch->addWidget(m_descricao);

    ch->addSpacing(6);
    ch->addWidget(montarAviso(cabecalho));
    return cabecalho;
}

// Shown on the employees' step only: the administrator is already registered.
QWidget* OnboardingPage::montarAviso(QWidget* cabecalho)
{
    m_aviso = new QFrame(cabecalho);
    m_aviso->setObjectName(QStringLiteral("avisoFuncionario"));
    m_aviso->setStyleSheet(
        QStringLiteral("#avisoFuncionario{background:#FEF9C3;border:1px solid #FDE047;border-radius:12px;}"));
    auto* ah = new QHBoxLayout(m_aviso);
    auto* info = new QLabel(m_aviso);
    info->setPixmap(MaterialIcon::icon(QStringLiteral("lightbulb_outline"), QColor(0xA1, 0x62, 0x07), 20).pixmap(20));
    ah->addWidget(info, 0, Qt::AlignTop);
    auto* avisoTexto = PageParts::label(
        QStringLiteral("Sua conta de administrador já está pronta — não cadastre você mesmo aqui. Use esta etapa para "
                       "adicionar os outros membros da equipe (técnicos, atendentes). Se você trabalha sozinho, toque "
                       "em \"Trabalho sozinho, concluir\" abaixo."),
        9.5, QFont::Normal, QColor(0x71, 0x3F, 0x12), m_aviso);
    avisoTexto->setWordWrap(true);
    ah->addWidget(avisoTexto, 1);
    return m_aviso;
}

// Voltar and Continuar, and below them the way out for who works alone.
QWidget* OnboardingPage::montarBarra()
{
    auto* barra = new QFrame(this);
    barra->setObjectName(QStringLiteral("barraOnboarding"));
    barra->setStyleSheet(
        QStringLiteral("#barraOnboarding{background:white;border-top:1px solid %1;}").arg(Theme::divider.name()));
    auto* bv = new QVBoxLayout(barra);
    bv->setContentsMargins(24, 12, 24, 12);
    auto* bh = new QHBoxLayout;
    m_voltar = new QPushButton(PageParts::drawnIcon(QStringLiteral("back")), QStringLiteral("Voltar"), barra);
    m_voltar->setObjectName(QStringLiteral("voltarButton"));
    m_voltar->setMinimumHeight(44);
    bh->addWidget(m_voltar, 1);
    m_continuar = new BusyButton(QStringLiteral("Continuar"), barra);
    m_continuar->setObjectName(QStringLiteral("continuarButton"));
    Theme::markPrimary(m_continuar);
    m_continuar->setMinimumHeight(44);
    m_continuar->setLayoutDirection(Qt::RightToLeft); // the arrow after the text
    bh->addWidget(m_continuar, 2);
    bv->addLayout(bh);
    m_sozinho = new BusyButton(QStringLiteral("Trabalho sozinho, concluir"), barra);
    m_sozinho->setObjectName(QStringLiteral("sozinhoButton"));
    m_sozinho->setIcon(MaterialIcon::icon(QStringLiteral("check"), Theme::primary));
    m_sozinho->setMinimumHeight(44);
    bv->addWidget(m_sozinho);
    return barra;
}

// Returns the step's screen, building it on the first request. w refers to the slot in
// m_telasCriadas, so assigning it caches the result. The fallback label is cached too, so a failed
// creation is not tried again.
QWidget* OnboardingPage::tela(int etapa)
{
    QWidget*& w = m_telasCriadas[etapa - 1];
    if (!w) {
        w = ModuleRegistry::createPage(indiceDaEtapa(etapa), m_telas);
        if (!w)
            w = PageParts::label(QStringLiteral("Etapa indisponível."), 11, QFont::Normal, Theme::mutedText, m_telas);
        // Each step scrolls on its own, so the buttons below stay on a 720-pixel screen whatever the step's
        // height, and a tall step does not make the others as tall.
        auto* rolagem = new QScrollArea(m_telas);
        rolagem->setObjectName(QStringLiteral("etapaRolagem%1").arg(etapa));
        rolagem->setWidgetResizable(true);
        rolagem->setFrameShape(QFrame::NoFrame);
        rolagem->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        rolagem->setWidget(w);
        QWidget* vazio = m_telas->widget(etapa - 1);
        // Inserting first pushes the placeholder one place on, and removing it restores the count:
        // for step 2 the scroll area takes index 1 and the placeholder moves to 2 before it goes.
        // removeWidget does not delete the widget, hence the deleteLater.
        m_telas->insertWidget(etapa - 1, rolagem);
        m_telas->removeWidget(vazio);
        vazio->deleteLater();
    }
    return w;
}

// Looks up without building, so it gives null for a step not shown yet. The result is the screen
// itself, not the scroll area around it, which lets avancar cast it to EmpresaPage.
QWidget* OnboardingPage::telaAtual() const
{
    return m_telasCriadas.value(m_etapa - 1);
}

// Redraws what depends on m_etapa, so callers set that first. avancar and voltar call it while
// still busy; the main button's text then waits for setOcupado(false).
void OnboardingPage::mostrarEtapa()
{
    // At step 3, circles 1 and 2 are blue with a check mark, 3 is blue with its number and 4 is
    // grey with its number. A QLabel holds either text or a pixmap, so going back replaces the
    // check mark with the number.
    for (int i = 0; i < m_bolinhas.size(); ++i) {
        const int numero = i + 1;
        const QColor cor = numero <= m_etapa ? kAzul : kCinza;
        if (numero < m_etapa)
            m_bolinhas[i]->setPixmap(MaterialIcon::icon(QStringLiteral("check"), Qt::white, 18).pixmap(18, 18));
        else
            m_bolinhas[i]->setText(QString::number(numero));
        m_bolinhas[i]->setStyleSheet(
            QStringLiteral("QLabel{background:%1;color:white;border-radius:15px;font-weight:700;}").arg(cor.name()));
    }
    for (int i = 0; i < m_conectores.size(); ++i) {
        const int numero = i + 2; // the circle the connector leads to
        m_conectores[i]->setStyleSheet(
            QStringLiteral("background:%1;border-radius:1px;").arg((numero <= m_etapa ? kAzul : kCinzaClaro).name()));
    }
    m_contador->setText(QStringLiteral("Etapa %1 de %2").arg(m_etapa).arg(kEtapas));
    m_titulo->setText(tituloDaEtapa(m_etapa));
    m_descricao->setText(descricaoDaEtapa(m_etapa));
    m_aviso->setVisible(m_etapa == kEtapas);
    m_voltar->setVisible(m_etapa > 1);
    m_sozinho->setVisible(m_etapa == kEtapas);
    aplicarBotaoPrincipal();

    // Must come before setCurrentIndex: building the screen inserts and removes stack entries,
    // which can shift the current index.
    tela(m_etapa);
    m_telas->setCurrentIndex(m_etapa - 1);
    // A short cross-fade between steps.
    auto* efeito = new QGraphicsOpacityEffect(m_telas);
    // Setting a new effect deletes the previous one. The animation is a child of its effect, so a
    // fade cut short by another step change dies with it and cannot clear the new effect.
    m_telas->setGraphicsEffect(efeito);
    auto* anim = new QPropertyAnimation(efeito, "opacity", efeito);
    anim->setDuration(250);
    anim->setStartValue(0.0);
    anim->setEndValue(1.0);
    QPointer<QStackedWidget> telas(m_telas);
    connect(anim, &QPropertyAnimation::finished, m_telas, [telas] {
        if (telas)
            telas->setGraphicsEffect(nullptr); // the effect would otherwise repaint every child off-screen
    });
    anim->start(QAbstractAnimation::DeleteWhenStopped);
    emit etapaMudou(m_etapa);
}

// "Continuar" with an arrow, "Concluir" with a check mark at the last step; a spinner alone while busy.
void OnboardingPage::aplicarBotaoPrincipal()
{
    const bool ultima = m_etapa == kEtapas;
    if (m_ocupado) {
        m_continuar->setIcon(QIcon());
        return;
    }
    m_continuar->setText(ultima ? QStringLiteral("Concluir") : QStringLiteral("Continuar"));
    m_continuar->setIcon(ultima ? MaterialIcon::icon(QStringLiteral("check"), Qt::white)
                                : MaterialIcon::icon(QStringLiteral("arrow_forward"), Qt::white));
}

// m_ocupado is set first because aplicarBotaoPrincipal reads it. That call follows setBusy, so on
// release the step's own text and icon are the last ones written.
void OnboardingPage::setOcupado(bool on)
{
    m_ocupado = on;
    m_continuar->setBusy(on, {}, {m_voltar, m_sozinho});
    aplicarBotaoPrincipal();
}

void OnboardingPage::mostrar(const QString& texto)
{
    MessageBar::showError(texto);
}

// Step 1 requires a ready company record, steps 2 and 3 move on without a check here, and step 4
// requires a configured employee. m_etapa changes after salvarEtapa returns, so a failed store
// ends in the catch with the same step still shown.
QCoro::Task<void> OnboardingPage::avancar()
{
    QPointer<OnboardingPage> self(this);
    if (m_ocupado)
        co_return;
    setOcupado(true);
    // Copied into the coroutine frame because the page may be gone after an await: the calls to
    // the service below use this id without checking self first.
    const QString empresaId = m_empresaId;
    const int etapa = m_etapa;
    try {
        OnboardingService onboarding;
        if (etapa == 1) {
            // What was typed on the card is saved first: pressing on must not drop it. A refused or failed save
            // keeps the step, with the card's own message.
            QPointer<EmpresaPage> empresa(qobject_cast<EmpresaPage*>(telaAtual()));
            // Stays true when the card is unchanged or the screen is not an EmpresaPage, such as
            // the fallback label; the readiness check then decides alone.
            bool seguir = true;
            if (empresa && empresa->alterada())
                seguir = co_await empresa->salvarAlteracoes();
            if (!self)
                co_return;
            if (!seguir) {
                // nothing more: the card said why
            } else if (co_await onboarding.empresaEstaPronta(empresaId)) {
                co_await onboarding.salvarEtapa(empresaId, 2);
                if (self) {
                    m_etapa = 2;
                    mostrarEtapa();
                }
            } else if (self) {
                mostrar(QStringLiteral("Salve os dados obrigatorios da empresa antes de continuar. A logo pode ser "
                                       "adicionada depois."));
            }
        } else if (etapa < kEtapas) {
            co_await onboarding.salvarEtapa(empresaId, etapa + 1);
            if (self) {
                m_etapa = etapa + 1;
                mostrarEtapa();
            }
        } else if (co_await onboarding.primeiroFuncionarioConfigurado(empresaId)) {
            co_await onboarding.concluir(empresaId);
            if (self) {
                // Returns with m_ocupado still set and without acaoTerminou: the page is being
                // replaced by the dashboard, and a further press on it does nothing.
                Navigator::instance()->replace(self, Navigator::createDashboard());
                co_return;
            }
        } else if (self) {
            mostrar(QStringLiteral("Cadastre o funcionario e salve pelo menos uma permissao, ou use Pular por "
                                   "enquanto."));
        }
    } catch (const std::exception& e) {
        if (self)
            mostrar(QStringLiteral("Erro ao salvar progresso: ") + PageParts::errorText(e));
    }
    // Reached after success, refusal and error alike. The flag is cleared before the signal, so a
    // listener sees ocupado() false and can start the next action at once.
    if (self) {
        setOcupado(false);
        emit acaoTerminou();
    }
}

// Stores the earlier step before showing it: from step 3, alvo is 2, and m_etapa becomes 2 once
// the write has returned. At step 1 the call does nothing.
QCoro::Task<void> OnboardingPage::voltar()
{
    QPointer<OnboardingPage> self(this);
    if (m_ocupado || m_etapa <= 1)
        co_return;
    setOcupado(true);
    const int alvo = m_etapa - 1;
    try {
        OnboardingService onboarding;
        co_await onboarding.salvarEtapa(m_empresaId, alvo);
        if (self) {
            m_etapa = alvo;
            mostrarEtapa();
        }
    } catch (const std::exception& e) {
        // The step stays; saying so keeps the user from thinking the press was lost.
        if (self)
            mostrar(QStringLiteral("Erro ao salvar progresso: ") + PageParts::errorText(e));
    }
    if (self) {
        setOcupado(false);
        emit acaoTerminou();
    }
}

// Finishes without the employee check that avancar makes at the same step. Before the last step,
// or while busy, it returns at once and emits nothing.
QCoro::Task<void> OnboardingPage::pularFuncionario()
{
    QPointer<OnboardingPage> self(this);
    if (m_ocupado || m_etapa != kEtapas)
        co_return;
    setOcupado(true);
    try {
        OnboardingService onboarding;
        co_await onboarding.concluir(m_empresaId);
        if (self) {
            Navigator::instance()->replace(self, Navigator::createDashboard());
            co_return;
        }
    } catch (const std::exception& e) {
        if (self)
            mostrar(QStringLiteral("Erro ao concluir onboarding: ") + PageParts::errorText(e));
    }
    if (self) {
        setOcupado(false);
        emit acaoTerminou();
    }
}

void OnboardingPage::sair()
{
    Sessao::sairDaConta(this, m_sair);
}
