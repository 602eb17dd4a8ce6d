/*
 * Collects a signer's name, an optional CPF, a drawn signature and a ticked acceptance in a themed
 * dialog sized to its wrapped texts. confirmar() checks the input, shows a busy state while the
 * drawing is exported, stores the result and accepts the dialog. mostrarDialogAssinatura() opens
 * the dialog, waits for it to close and reads the result from it. capturaSobre() wraps that call
 * as a callback tied to a screen.
 */
#include "widgets/assinatura_dialog.h"

#include "platform_ui/dialog_wait.h"
#include "platform_ui/message_bar.h"
#include "widgets/material_icon.h"
#include "widgets/page_parts.h"
#include "widgets/signature_pad.h"
#include "widgets/theme.h"

#include <QCheckBox>
#include <QCoro/QCoroTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// The acceptance text beside its box: it wraps, and a click on it ticks the box as a click on the box would.
class RotuloDoAceite final : public QLabel
{
public:
    RotuloDoAceite(const QString& texto, QCheckBox* caixa, QWidget* parent) : QLabel(texto, parent), m_caixa(caixa)
    {
        setWordWrap(true);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // A release outside the label leaves the box alone, so a press can be dragged off to
        // cancel it. toggle() also works on a disabled box, hence the test of its state.
        if (m_caixa->isEnabled() && rect().contains(event->position().toPoint()))
            m_caixa->toggle();
        QLabel::mouseReleaseEvent(event);
    }

private:
    // Not owned: the box and this label are children of the same body widget.
    QCheckBox* m_caixa;
};

} // namespace

AssinaturaDialog::AssinaturaDialog(const QString& textoAceite, const QString& titulo, QWidget* parent)
    : ThemedDialog(titulo, parent)
{
    setObjectName(QStringLiteral("assinaturaDialog"));
    setModal(true);
    QWidget* janela = parent ? parent->window() : nullptr;
    // Without a parent the measures are worked out for a window of 1280 x 720.
    const QSize area = janela ? janela->size() : QSize(1280, 720);
    const bool larga = area.width() >= kLarguraJanelaLarga;
    const int largura = qMin(kLarguraMaxima, area.width() - 32);
    allowWide();
    // At most 90 percent of the window's height: 648 px in a window of 720.
    setMaximumSize(kLarguraMaxima, static_cast<int>(area.height() * 0.9));
    // A window 400 px wide leaves at most 368 for the dialog, less than the 380 px minimum
    // ThemedDialog sets. A minimum wins over resize(), so it is lowered here.
    setMinimumWidth(qMin(minimumWidth(), largura));

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("rolagemAssinatura"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* corpo = new QWidget(scroll);
    auto* l = new QVBoxLayout(corpo);
    l->setContentsMargins(0, 8, 12, 8); // room for the scroll bar when a short window needs it
    l->setSpacing(10);

    l->addWidget(PageParts::field(corpo, QStringLiteral("Nome completo do assinante"), &m_nome, &m_erroNome,
                                  QStringLiteral("nomeAssinante")));
    m_nome->addAction(MaterialIcon::icon(QStringLiteral("person_outline")), QLineEdit::LeadingPosition);
    // The CPF is optional and confirmar() raises no error on it, so this label is not kept in a
    // member.
    QLabel* semErro = nullptr;
    l->addWidget(
        PageParts::field(corpo, QStringLiteral("CPF (opcional)"), &m_cpf, &semErro, QStringLiteral("cpfAssinante")));
    m_cpf->addAction(MaterialIcon::icon(QStringLiteral("badge_outlined")), QLineEdit::LeadingPosition);

    m_pad = new SignaturePad(corpo);
    m_pad->setFixedHeight(larga ? 220 : 170);
    l->addWidget(m_pad);

    auto* linhaLimpar = new QHBoxLayout;
    linhaLimpar->addStretch();
    m_limpar =
        new QPushButton(MaterialIcon::icon(QStringLiteral("refresh")), QStringLiteral("Limpar assinatura"), corpo);
    m_limpar->setObjectName(QStringLiteral("limparAssinatura"));
    m_limpar->setFlat(true);
    linhaLimpar->addWidget(m_limpar);
    l->addLayout(linhaLimpar);

    // A check box with a label that wraps: long acceptance texts stay readable in a narrow window.
    auto* linhaAceite = new QHBoxLayout;
    m_aceite = new QCheckBox(corpo);
    m_aceite->setObjectName(QStringLiteral("aceiteAssinatura"));
    auto* textoAceiteLabel = new RotuloDoAceite(textoAceite, m_aceite, corpo);
    textoAceiteLabel->setObjectName(QStringLiteral("textoAceite"));
    linhaAceite->addWidget(m_aceite, 0, Qt::AlignTop);
    linhaAceite->addWidget(textoAceiteLabel, 1);
    l->addLayout(linhaAceite);
    // Takes the spare height, so the fields stay together at the top when the dialog is taller
    // than they need.
    l->addStretch();
    scroll->setWidget(corpo);
    body()->addWidget(scroll, 1);

    // Closes with Rejected through ThemedDialog, without passing through confirmar(), so nothing
    // is stored.
    m_cancelar = addButton(QStringLiteral("Cancelar"), Role::Secondary);
    m_cancelar->setObjectName(QStringLiteral("cancelarAssinatura"));
    // Made by hand, because addButton() creates a plain push button and this one needs a busy
    // state. Its click has to check the form before anything closes.
    m_confirmar = new BusyButton(QStringLiteral("Confirmar assinatura"), this);
    m_confirmar->setObjectName(QStringLiteral("confirmarAssinatura"));
    m_confirmar->setIcon(MaterialIcon::icon(QStringLiteral("draw_outlined"), Qt::white));
    Theme::markPrimary(m_confirmar);
    m_confirmar->setAutoDefault(false);
    buttonRow()->addWidget(m_confirmar);

    // Tall enough for the whole body at the width it gets (the acceptance text and the title wrap, so their
    // heights depend on the width) when the window allows it; it scrolls only when it must.
    QLayout* raiz = layout();
    const QMargins margens = raiz->contentsMargins();
    const int larguraCorpo = largura - margens.left() - margens.right();
    const int alturaCorpo = l->hasHeightForWidth() ? l->totalHeightForWidth(larguraCorpo) : l->totalSizeHint().height();
    QWidget* cabecalho = titleLabel()->parentWidget();
    const int alturaCabecalho =
        qMax(cabecalho->minimumHeight(),
             cabecalho->hasHeightForWidth() ? cabecalho->heightForWidth(larguraCorpo) : cabecalho->sizeHint().height());
    // Two gaps, since the outer layout stacks three items: header, body and buttons. With the
    // margins of 20 and spacing of 14 from outerLayout(), 20 + 20 + 28 + 2 = 70 px are added to
    // the three heights.
    const int altura = alturaCorpo + alturaCabecalho + buttonRow()->sizeHint().height() + margens.top() +
                       margens.bottom() + 2 * raiz->spacing() + 2;
    // Past the maximum height the body scrolls. This explicit resize also sets WA_Resized, which
    // ThemedDialog::showEvent() reads to tell that a size was chosen.
    resize(largura, qMin(maximumHeight(), altura));

    connect(m_limpar, &QPushButton::clicked, m_pad, &SignaturePad::clear);
    connect(m_confirmar, &QPushButton::clicked, this, [this] { confirmar(); });
    // The same test as in confirmar(), so both agree that a name made only of spaces does not
    // count.
    PageParts::limparErroQuandoValido(m_nome, m_erroNome, [](const QString& t) { return !t.trimmed().isEmpty(); });
}

void AssinaturaDialog::setPreparando(bool on)
{
    // confirmar() reads this flag to ignore another click while the first one is still waiting.
    m_preparando = on;
    m_confirmar->setBusy(on, QStringLiteral("Preparando..."), {m_limpar, m_aceite, m_cancelar});
}

// The checks follow the form from top to bottom and stop at the first that fails. The busy state
// starts after all have passed, so an early return leaves the form usable.
QCoro::Task<void> AssinaturaDialog::confirmar()
{
    if (m_preparando)
        co_return;
    // The coroutine is suspended below, and the dialog may be destroyed in the meantime.
    QPointer<AssinaturaDialog> self(this);
    const QString nome = m_nome->text().trimmed();
    if (nome.isEmpty()) {
        PageParts::setError(m_erroNome, QStringLiteral("Informe o nome do assinante"));
        co_return;
    }
    PageParts::setError(m_erroNome, QString());
    if (m_pad->isEmpty()) {
        MessageBar::show(QStringLiteral("Colete a assinatura."));
        co_return;
    }
    if (!m_aceite->isChecked()) {
        MessageBar::show(QStringLiteral("Confirme o aceite."));
        co_return;
    }
    if (QWidget* foco = focusWidget())
        foco->clearFocus();
    setPreparando(true);
    // Lets the dialog paint its preparing state before the export.
    co_await QCoro::sleepFor(std::chrono::milliseconds(50));
    // The guard is tested first, because isVisible() needs a living dialog. One that was closed
    // during the wait must not be accepted afterwards.
    if (!self || !isVisible())
        co_return;
    const QByteArray png = m_pad->toPng();
    if (!png.isEmpty()) {
        const QString cpf = m_cpf->text().trimmed();
        // Stored before accept(), which emits finished() and so lets mostrarDialogAssinatura() go
        // on to read it. A CPF that is empty or only spaces becomes nullopt, not an empty string.
        m_resultado = AssinaturaCapturada{nome, cpf.isEmpty() ? std::nullopt : std::optional<QString>(cpf), png};
        accept();
        co_return;
    }
    // Reached when the export gave no bytes: the dialog stays open and can be confirmed again.
    setPreparando(false);
}

QCoro::Task<std::optional<AssinaturaCapturada>> mostrarDialogAssinatura(QWidget* parent, QString textoAceite,
                                                                        QString titulo)
{
    QPointer<AssinaturaDialog> dialog = new AssinaturaDialog(textoAceite, titulo, parent);
    dialog->open();
    co_await DialogWait::finished(dialog.data());
    std::optional<AssinaturaCapturada> resultado;
    // If the dialog was destroyed during the wait, the result stays empty, as when no signature
    // was given.
    if (dialog) {
        resultado = dialog->resultado();
        dialog->deleteLater();
    }
    // The dialog's fields go a moment after it closed, as its closing animation would have ended.
    co_await QCoro::sleepFor(std::chrono::milliseconds(250));
    co_return resultado;
}

DocumentoAssinaturaService::Captura capturaSobre(QWidget* tela)
{
    // The callback keeps a guarded pointer, so it may outlive the screen: called after the screen
    // is gone, it returns no signature instead of opening a dialog.
    return [alvo = QPointer<QWidget>(tela)](QString textoAceite,
                                            QString titulo) -> QCoro::Task<std::optional<AssinaturaCapturada>> {
        if (!alvo)
            co_return std::nullopt;
        co_return co_await mostrarDialogAssinatura(alvo, textoAceite, titulo);
    };
}
