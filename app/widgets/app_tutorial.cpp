/*
 * Shows a tutorial one step at a time in a themed dialog and marks its key as complete when it
 * ends. showAppTutorial() decides whether to show it, opens the dialog and waits for the close.
 * The constructor builds a single set of widgets, which mostrarPasso() refills for the step in
 * m_passo before ajustarAltura() fits the height to the new text. The skip button, the close icon,
 * Escape and the main button on the last step lead to concluir(), which records the completion and
 * closes.
 */
#include "widgets/app_tutorial.h"

#include "core/tutorial_service.h"
#include "platform_ui/dialog_wait.h"
#include "widgets/material_icon.h"
#include "widgets/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

// The list needs at least one step, because the constructor ends by showing step 0 and QList::at()
// requires a valid index. showAppTutorial() returns early on an empty list.
AppTutorialDialog::AppTutorialDialog(QList<AppTutorialStep> steps, const QString& titulo, const QString& chave,
                                     QWidget* parent)
    : ThemedDialog(titulo, parent), m_steps(std::move(steps)), m_chave(chave)
{
    setObjectName(QStringLiteral("appTutorialDialog"));
    setModal(true);

    m_titulo = titleLabel();
    QFont ft = m_titulo->font();
    ft.setWeight(QFont::ExtraBold);
    // Without a parent the width counts as 1024, which selects the larger title; a 400 px screen
    // gets 19 pt.
    const int larguraTela = parent && parent->screen() ? parent->screen()->availableGeometry().width() : 1024;
    ft.setPointSizeF(larguraTela >= 520 ? 21 : 19);
    m_titulo->setFont(ft);
    // The icon calls reject(), overridden below, so closing this way also marks the key as
    // complete.
    QToolButton* fechar = addCloseButton(MaterialIcon::icon(QStringLiteral("close")), QStringLiteral("Pular tutorial"));
    fechar->setObjectName(QStringLiteral("fecharTutorialButton"));

    auto* corpo = m_corpo = new QWidget;
    corpo->setMaximumWidth(480);
    auto* c = new QVBoxLayout(corpo);
    auto* barra = new QHBoxLayout;
    barra->setSpacing(4);
    // One segment per step, all with the same stretch, so they share the width equally.
    // mostrarPasso() colours them by index.
    for (int i = 0; i < m_steps.size(); ++i) {
        auto* seg = new QWidget(corpo);
        seg->setFixedHeight(6);
        seg->setAttribute(Qt::WA_StyledBackground);
        m_segmentos.append(seg);
        barra->addWidget(seg, 1);
    }
    c->addLayout(barra);
    m_icone = new QLabel(corpo);
    m_icone->setFixedSize(48, 48);
    m_icone->setAlignment(Qt::AlignCenter);
    // The fourth value is the opacity out of 255, so 31 is about 12 percent of the primary colour.
    m_icone->setStyleSheet(QStringLiteral("background: rgba(%1,%2,%3,31); border-radius: 12px;")
                               .arg(Theme::primary.red())
                               .arg(Theme::primary.green())
                               .arg(Theme::primary.blue()));
    c->addWidget(m_icone);
    m_passoLabel = new QLabel(corpo);
    m_passoLabel->setObjectName(QStringLiteral("tutorialPassoLabel"));
    QFont fp = m_passoLabel->font();
    fp.setWeight(QFont::ExtraBold);
    m_passoLabel->setFont(fp);
    m_passoLabel->setWordWrap(true);
    c->addWidget(m_passoLabel);
    m_texto = new QLabel(corpo);
    m_texto->setObjectName(QStringLiteral("tutorialTextoLabel"));
    m_texto->setWordWrap(true);
    c->addWidget(m_texto);
    m_dicaPainel = new QWidget(corpo);
    m_dicaPainel->setObjectName(QStringLiteral("tutorialDicaPainel"));
    m_dicaPainel->setAttribute(Qt::WA_StyledBackground);
    m_dicaPainel->setStyleSheet(QStringLiteral("#tutorialDicaPainel { background: #E8F1FD; border-radius: 10px; }"));
    auto* dicaLinha = new QHBoxLayout(m_dicaPainel);
    dicaLinha->setContentsMargins(10, 10, 10, 10);
    dicaLinha->setSpacing(8);
    auto* lampada = new QLabel(m_dicaPainel);
    lampada->setPixmap(MaterialIcon::icon(QStringLiteral("lightbulb_outline"), Theme::primary, 18).pixmap(18, 18));
    dicaLinha->addWidget(lampada, 0, Qt::AlignTop);
    m_dica = new QLabel(m_dicaPainel);
    m_dica->setObjectName(QStringLiteral("tutorialDicaLabel"));
    m_dica->setWordWrap(true);
    dicaLinha->addWidget(m_dica, 1);
    c->addWidget(m_dicaPainel);
    // The step gets a scroll area of its own inside the dialog's body, whose size ajustarAltura()
    // sets for each step.
    auto* rolagem = m_rolagem = new QScrollArea(this);
    rolagem->setWidgetResizable(true);
    rolagem->setFrameShape(QFrame::NoFrame);
    rolagem->setWidget(corpo);
    body()->addWidget(rolagem, 1);

    // These buttons are made by hand rather than with addButton(), whose closing click goes
    // through ThemedDialog::done(). Here a click changes the step or goes through concluir().
    auto* pular = new QPushButton(QStringLiteral("Pular"), this);
    pular->setObjectName(QStringLiteral("pularButton"));
    Theme::markTextButton(pular);
    connect(pular, &QPushButton::clicked, this, &AppTutorialDialog::concluir);
    m_anterior = new QPushButton(QStringLiteral("Anterior"), this);
    m_anterior->setObjectName(QStringLiteral("anteriorButton"));
    Theme::markOutlined(m_anterior);
    connect(m_anterior, &QPushButton::clicked, this, [this] {
        if (m_passo > 0) {
            --m_passo;
            mostrarPasso();
        }
    });
    m_proximo = new QPushButton(this);
    m_proximo->setObjectName(QStringLiteral("proximoButton"));
    Theme::markPrimary(m_proximo);
    m_proximo->setDefault(true);
    connect(m_proximo, &QPushButton::clicked, this, [this] {
        // With three steps, a click at m_passo 0 or 1 advances; at 2 the test 3 < 3 fails and the
        // tutorial ends.
        if (m_passo + 1 < m_steps.size()) {
            ++m_passo;
            mostrarPasso();
        } else {
            concluir();
        }
    });
    // Index 0 lies before the stretch that makeButtonRow() adds, so this button goes to the left
    // edge while the next two stay at the right.
    buttonRow()->insertWidget(0, pular);
    buttonRow()->addWidget(m_anterior);
    buttonRow()->addWidget(m_proximo);
    mostrarPasso();
}

// Has to follow each change of m_passo. At m_passo 1 of three steps, the first two segments are
// coloured, the heading starts with "2 de 3", the back button shows and the main button still
// leads on.
void AppTutorialDialog::mostrarPasso()
{
    const AppTutorialStep& passo = m_steps.at(m_passo);
    const int n = static_cast<int>(m_steps.size());
    for (int i = 0; i < m_segmentos.size(); ++i) {
        m_segmentos[i]->setStyleSheet(QStringLiteral("border-radius: 3px; background: %1;")
                                          .arg(i <= m_passo ? Theme::primary.name() : QStringLiteral("#E2E8F0")));
    }
    m_icone->setPixmap(MaterialIcon::icon(passo.icone, Theme::primary, 28).pixmap(28, 28));
    m_passoLabel->setText(QString::number(m_passo + 1) + QStringLiteral(" de ") + QString::number(n) +
                          QStringLiteral("  •  ") + passo.titulo);
    m_texto->setText(passo.texto);
    // The panel depends on whether a tip is set, not on its text. A hidden panel takes no height
    // in the layout, so this is settled before ajustarAltura() measures.
    m_dicaPainel->setVisible(passo.dica.has_value());
    m_dica->setText(passo.dica.value_or(QString()));
    m_anterior->setVisible(m_passo > 0);
    const bool ultimo = m_passo + 1 >= n;
    m_proximo->setText(ultimo ? QStringLiteral("Concluir") : QStringLiteral("Próximo"));
    m_proximo->setIcon(
        MaterialIcon::icon(ultimo ? QStringLiteral("check") : QStringLiteral("arrow_forward"), Qt::white, 16));
    ajustarAltura();
}

void AppTutorialDialog::ajustarAltura()
{
    // The texts wrap, and a scroll area does not pass their height on: it is given the height the step needs
    // at the card's width, up to most of the screen (longer steps scroll).
    const int largura = m_corpo->maximumWidth();
    // Measured at the content's maximum width of 480 rather than its current width, which is not
    // settled before the first show.
    const int precisa = m_corpo->layout()->totalHeightForWidth(largura);
    const QScreen* tela = parentWidget() && parentWidget()->screen() ? parentWidget()->screen() : screen();
    // On a screen with 900 px available the limit is 540: a step that needs 700 gets 540 and
    // scrolls, one that needs 300 gets 300.
    const int limite = tela ? tela->availableGeometry().height() * 6 / 10 : 480;
    m_rolagem->setMinimumSize(largura, qMin(precisa, limite));
    adjustSize();
}

void AppTutorialDialog::concluir()
{
    // Once, and whether or not the dialog is still shown (a parent hidden first, Escape after "Pular"): the caller
    // awaits finished(), and a dialog that never sent it left that caller and the window it blocks waiting.
    if (m_concluido)
        return;
    // Set before the calls below, so that a close arriving while they run does not record the
    // completion twice.
    m_concluido = true;
    TutorialService::complete(m_chave);
    // Calls the base class directly, so the m_answered check in ThemedDialog::done() cannot
    // swallow this close; m_concluido keeps it to one. Skipping ends as Accepted too.
    QDialog::done(QDialog::Accepted);
}

void AppTutorialDialog::reject()
{
    concluir();
}

QCoro::Task<void> showAppTutorial(QWidget* context, QList<AppTutorialStep> steps, QString titulo, QString chave,
                                  bool force)
{
    if (steps.isEmpty())
        co_return;
    // force passes over this check only: an empty list or a null context still returns without
    // showing anything.
    if (!force && !TutorialService::shouldShow(chave))
        co_return;
    QPointer<QWidget> tela(context);
    if (!tela)
        co_return;
    QPointer<AppTutorialDialog> dialogo = new AppTutorialDialog(steps, titulo, chave, tela);
    dialogo->open();
    co_await DialogWait::finished(dialogo.data());
    // The dialog is a child of the context widget and may have been destroyed with it during the
    // wait; the guarded pointer is null then.
    if (dialogo)
        dialogo->deleteLater();
}
