/*
 * Works out which steps an order may take and turns the one chosen into the columns to write. The
 * menu is built from the order's status; the dialog then lays out the texts and fields of a single
 * step, and its answer buttons go through confirmar(), which fills m_valores before accepting.
 * Nothing is stored here: the result waits in valores(). The field pointers stay null in steps
 * that do not build them, so code that uses them has to check the step first.
 */
#include "bancada_etapas.h"

#include "bancada/core/bancada_status.h"
#include "bancada/core/bancada_valores.h"
#include "bancada_ui.h"
#include "widgets/page_parts.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <optional>

using BancadaEtapas::Etapa;

namespace BancadaEtapas {

QList<Entrada> menu(const QJsonObject& ordem)
{
    const QString status = BancadaStatus::deLinha(ordem.value(QStringLiteral("status")));
    if (BancadaStatus::finalizado(status))
        return {};
    // With the status ORCAMENTO_ENVIADO the menu has six entries, the customer's answer third; any
    // other open status gives five.
    QList<Entrada> m = {{Etapa::SemConserto, QStringLiteral("Marcar sem conserto"), QStringLiteral("build_outlined")},
                        {Etapa::EnviarOrcamento, QStringLiteral("Enviar orçamento"), QStringLiteral("request_quote")}};
    if (status == QLatin1String("ORCAMENTO_ENVIADO"))
        m.append({Etapa::RespostaCliente, QStringLiteral("Registrar resposta do cliente"),
                  QStringLiteral("thumbs_up_down")});
    m.append({{Etapa::AvisarPronto, QStringLiteral("Avisar que está pronto"), QStringLiteral("notifications_active")},
              {Etapa::Devolver, QStringLiteral("Devolver equipamento"), QStringLiteral("assignment_return")},
              {Etapa::Cancelar, QStringLiteral("Cancelar OS"), QStringLiteral("cancel_outlined")}});
    return m;
}

} // namespace BancadaEtapas

namespace {

// What a step shows: an empty mensagem adds no text to the dialog, and recusar is the caption of
// the secondary button, which for the customer's answer is a real "no" and not a way back.
struct Textos
{
    QString titulo;
    QString mensagem;
    QString recusar;
    QString confirmar;
};

Textos textos(Etapa e)
{
    switch (e) {
    case Etapa::SemConserto:
        return {QStringLiteral("Sem conserto"),
                QStringLiteral("Marcar este equipamento como sem conserto? O cliente ainda precisa ser avisado e o "
                               "equipamento devolvido."),
                QStringLiteral("Voltar"), QStringLiteral("Confirmar")};
    case Etapa::EnviarOrcamento:
        return {QStringLiteral("Enviar orçamento"), {}, QStringLiteral("Voltar"), QStringLiteral("Confirmar")};
    case Etapa::RespostaCliente:
        return {QStringLiteral("Resposta do cliente"), QStringLiteral("O cliente aprovou o orçamento?"),
                QStringLiteral("Não"), QStringLiteral("Sim")};
    case Etapa::AvisarPronto:
        return {QStringLiteral("Avisar que está pronto"), QStringLiteral("Confirma que o cliente já foi avisado?"),
                QStringLiteral("Voltar"), QStringLiteral("Confirmar")};
    case Etapa::Devolver:
        return {QStringLiteral("Devolver equipamento"),
                {},
                QStringLiteral("Voltar"),
                QStringLiteral("Confirmar devolução")};
    case Etapa::Cancelar:
        return {QStringLiteral("Cancelar OS"), QStringLiteral("Esta OS de bancada será marcada como cancelada."),
                QStringLiteral("Voltar"), QStringLiteral("Confirmar")};
    }
    // Reached just for a value outside the enum. The switch has no default, so a compiler can warn
    // when a new step is left without texts.
    return {};
}

// Builds the object from literal pairs. Keys are read as Latin-1, so they must stay plain column
// names, and a repeated key would keep its last value.
QJsonObject com(std::initializer_list<std::pair<const char*, QJsonValue>> pares)
{
    QJsonObject o;
    for (const auto& [k, v] : pares)
        o.insert(QLatin1String(k), v);
    return o;
}

// One half of a two-way switch. It can be checked on its own; that one half releases the other
// comes from the exclusive QButtonGroup the constructor puts them in.
QPushButton* segmento(const QString& texto, const QString& nome, QWidget* parent)
{
    auto* b = new QPushButton(texto, parent);
    b->setObjectName(nome);
    b->setCheckable(true);
    b->setMinimumHeight(36);
    b->setStyleSheet(QStringLiteral(
        "QPushButton { border: 1px solid #CBD5E1; background: white; color: #334155; padding: 6px 14px; }"
        "QPushButton:checked { background: #E8EEFC; color: #1E40AF; border-color: #2455E6; font-weight: bold; }"));
    return b;
}

} // namespace

BancadaEtapaDialog::BancadaEtapaDialog(Etapa etapa, const QJsonObject& ordem, QWidget* parent)
    : ThemedDialog(textos(etapa).titulo, parent), m_etapa(etapa)
{
    setObjectName(QStringLiteral("etapaDialog"));
    const Textos t = textos(etapa);
    setMinimumWidth(420);
    setMaximumWidth(520);
    QVBoxLayout* layout = body();
    if (!t.mensagem.isEmpty())
        addText(t.mensagem)->setObjectName(QStringLiteral("mensagemEtapa"));
    // The two steps with an amount share m_valor and m_erro, which confirmar() reads without
    // caring which step made them. They start from different columns: valor_orcamento here,
    // valor_final on return.
    if (etapa == Etapa::EnviarOrcamento) {
        layout->addWidget(BancadaUi::campoMoeda(this, QStringLiteral("Valor do orçamento"),
                                                QStringLiteral("valorEtapa"), &m_valor, &m_erro));
        m_valor->setText(BancadaValores::valorCampo(ordem.value(QStringLiteral("valor_orcamento"))));
        // Focus is asked for once control is back in the event loop, after the dialog has been
        // built. With m_valor as context, the call is dropped if the field is destroyed first.
        QTimer::singleShot(0, m_valor, [e = m_valor] { e->setFocus(); });
    } else if (etapa == Etapa::Devolver) {
        auto* seletor = new QHBoxLayout;
        seletor->setSpacing(0);
        m_comConserto = segmento(QStringLiteral("Com conserto"), QStringLiteral("comConserto"), this);
        m_semConserto = segmento(QStringLiteral("Sem conserto"), QStringLiteral("semConserto"), this);
        auto* grupo = new QButtonGroup(this);
        grupo->setExclusive(true);
        grupo->addButton(m_comConserto);
        grupo->addButton(m_semConserto);
        // Checked before the signal is connected, so the first layout is left to the
        // atualizarDevolucao() call at the end of the constructor.
        m_comConserto->setChecked(true);
        seletor->addWidget(m_comConserto, 1);
        seletor->addWidget(m_semConserto, 1);
        layout->addLayout(seletor);
        // The whole field is kept in m_campoValor because this step hides caption, input and
        // refusal together.
        m_campoValor = BancadaUi::campoMoeda(this, QStringLiteral("Valor cobrado"), QStringLiteral("valorEtapa"),
                                             &m_valor, &m_erro);
        m_valor->setText(BancadaValores::valorCampo(ordem.value(QStringLiteral("valor_final"))));
        layout->addWidget(m_campoValor);
        // A change of choice toggles both buttons and so runs this twice; that does no harm, since
        // atualizarDevolucao() just reads the current state.
        connect(grupo, &QButtonGroup::buttonToggled, this, [this] { atualizarDevolucao(); });
    }
    layout->addStretch();

    // Both answers of the customer write: only Escape or closing the window leaves the order as it was.
    const bool resposta = etapa == Etapa::RespostaCliente;
    // The last argument is true for "Voltar", which gets no handler here, and false for buttons
    // that call confirmar(), where a refused amount must be able to keep the dialog open.
    QPushButton* botaoRecusar = addButton(t.recusar, Role::Secondary, !resposta);
    QPushButton* botaoConfirmar = addButton(t.confirmar, Role::Primary, false);
    // No button is made the default here when both answers write to the order.
    botaoConfirmar->setDefault(!resposta);
    botaoRecusar->setObjectName(resposta ? QStringLiteral("naoResposta") : QStringLiteral("voltarEtapa"));
    botaoConfirmar->setObjectName(resposta ? QStringLiteral("simResposta") : QStringLiteral("confirmarEtapa"));
    if (resposta)
        connect(botaoRecusar, &QPushButton::clicked, this, [this] { confirmar(false); });
    connect(botaoConfirmar, &QPushButton::clicked, this, [this] { confirmar(true); });
    atualizarDevolucao();
}

// Shows the amount just for a return with repair. The constructor calls this for whatever step it
// builds, so the early return is what keeps the null pointers of the other steps from being used.
void BancadaEtapaDialog::atualizarDevolucao()
{
    if (m_etapa != Etapa::Devolver)
        return;
    m_campoValor->setVisible(m_comConserto->isChecked());
    // Clears the refusal along with hiding the field, so an old one is not there when the user
    // switches back. The typed text is kept.
    if (!m_comConserto->isChecked())
        PageParts::setError(m_erro, {});
    adjustSize();
}

// Sets m_valores in full for the current step, then accepts. A refused amount returns early,
// leaving the dialog open and m_valores untouched. The argument matters to RespostaCliente alone:
// true gives APROVADO, false RECUSADO.
void BancadaEtapaDialog::confirmar(bool sim)
{
    // Taken at the press of the button, not when the dialog opened, so the date written is that of
    // the confirmation.
    const QString agora = BancadaValores::agora();
    // The amount typed: a text that cannot be read is refused under the field, and nothing is written.
    auto valor = [this]() -> std::optional<QJsonValue> {
        const BancadaValores::Valor v = BancadaValores::parseValor(m_valor->text());
        // Set before the check, so that an amount that reads also clears the refusal of an earlier
        // try.
        PageParts::setError(m_erro, v.erro);
        if (v.invalido()) {
            m_valor->setFocus();
            return std::nullopt;
        }
        return v.json();
    };
    switch (m_etapa) {
    case Etapa::SemConserto:
        m_valores = com({{"status", QStringLiteral("SEM_CONSERTO")}, {"data_sem_conserto", agora}});
        break;
    case Etapa::EnviarOrcamento: {
        const auto v = valor();
        // Tests whether there is an answer at all, not the amount: a JSON 0 or null inside the
        // optional would still go on to be written.
        if (!v)
            return;
        m_valores = com({{"status", QStringLiteral("ORCAMENTO_ENVIADO")},
                         {"data_orcamento_enviado", agora},
                         {"valor_orcamento", *v}});
        break;
    }
    case Etapa::RespostaCliente:
        m_valores = com({{"status", sim ? QStringLiteral("APROVADO") : QStringLiteral("RECUSADO")},
                         {"data_resposta_cliente", agora}});
        break;
    case Etapa::AvisarPronto:
        m_valores = com({{"status", QStringLiteral("PRONTO_AVISADO")}, {"data_avisado_pronto", agora}});
        break;
    case Etapa::Devolver:
        // The hidden field is not read in the other branch, so unreadable text left in it cannot
        // block a return without repair.
        if (m_comConserto->isChecked()) {
            const auto v = valor();
            if (!v)
                return;
            m_valores = com(
                {{"status", QStringLiteral("DEVOLVIDO_COM_CONSERTO")}, {"data_devolvido", agora}, {"valor_final", *v}});
        } else {
            // Without repair nothing is charged here: the stored amount stays as it is.
            m_valores = com({{"status", QStringLiteral("DEVOLVIDO_SEM_CONSERTO")}, {"data_devolvido", agora}});
        }
        break;
    // Writes the status alone; unlike the other steps it records no date.
    case Etapa::Cancelar:
        m_valores = com({{"status", QStringLiteral("CANCELADA")}});
        break;
    }
    // Comes last, so whoever reacts to the acceptance finds valores() already filled.
    accept();
}
