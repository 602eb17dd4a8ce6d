/*
 * Shows the pending reminders as a scrolling list of cards, or a short notice when there are none.
 * The constructor builds one card per reminder, and cartao takes the appointment and customer
 * details from the page. A card's button carries nothing out itself: it stores the chosen action
 * and the reminder, then closes the dialog as accepted. Fechar closes it as rejected, with neither
 * of them set, so the two stored values mean something only after an accept.
 */
#include "central_lembretes_dialog.h"

#include "agenda/core/agenda_regras.h"
#include "agenda_page.h"
#include "core/data_br.h"
#include "widgets/material_icon.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

using AgendaRegras::texto;

CentralLembretesDialog::CentralLembretesDialog(AgendaPage* page, const QList<QJsonObject>& pendentes)
    : ThemedDialog(QStringLiteral("Lembretes pendentes"), page)
{
    setObjectName(QStringLiteral("centralLembretes"));
    resize(560, 480);
    QVBoxLayout* root = body();
    if (pendentes.isEmpty()) {
        auto* vazio = new QLabel(QStringLiteral("Nenhum lembrete pendente."), this);
        vazio->setObjectName(QStringLiteral("semLembretes"));
        vazio->setAlignment(Qt::AlignCenter);
        root->addWidget(vazio, 1);
    } else {
        auto* area = new QScrollArea(this);
        // Lets the list follow the width of the area, so long descriptions wrap inside it.
        area->setWidgetResizable(true);
        area->setFrameShape(QFrame::NoFrame);
        auto* lista = new QWidget(area);
        auto* ll = new QVBoxLayout(lista);
        ll->setContentsMargins(0, 0, 0, 0);
        for (const QJsonObject& l : pendentes)
            ll->addWidget(cartao(page, l, lista));
        // Takes up the spare height, so a few cards stay at the top instead of spreading out.
        ll->addStretch(1);
        area->setWidget(lista);
        root->addWidget(area, 1);
    }
    QPushButton* fechar = addButton(QStringLiteral("Fechar"), ThemedDialog::Role::Primary, false);
    fechar->setObjectName(QStringLiteral("fecharLembretes"));
    connect(fechar, &QPushButton::clicked, this, &QDialog::reject);
}

QWidget* CentralLembretesDialog::cartao(AgendaPage* page, const QJsonObject& l, QWidget* parent)
{
    const QJsonObject ag = page->agendamentoLembrete(l);
    const QJsonObject cliente = page->clienteLembrete(l);
    auto* card = new QFrame(parent);
    card->setObjectName(QStringLiteral("cartaoLembrete"));
    // The #cartaoLembrete selector keeps the border and background on the frame; without it the
    // labels inside would inherit them.
    card->setStyleSheet(QStringLiteral("#cartaoLembrete { background: white; border: 1px solid #E2E8F0; "
                                       "border-radius: 10px; }"));
    auto* cl = new QHBoxLayout(card);
    auto* icone = new QLabel(card);
    icone->setPixmap(MaterialIcon::icon(QStringLiteral("alarm"), QColor(0x25, 0x63, 0xEB)).pixmap(24, 24));
    cl->addWidget(icone);
    auto* textos = new QVBoxLayout;
    const QString descricao = texto(ag, "descricao");
    auto* t = new QLabel(descricao.isEmpty() ? QStringLiteral("Compromisso agendado") : descricao, card);
    t->setStyleSheet(QStringLiteral("font-weight: bold;"));
    t->setWordWrap(true);
    const QString nome = texto(cliente, "nome");
    auto* sub = new QLabel((nome.isEmpty() ? QStringLiteral("Sem cliente") : nome) + QStringLiteral(" - ") +
                               DataBr::deIso(ag.value(QStringLiteral("data_agendada"))) + QLatin1Char(' ') +
                               texto(ag, "hora_inicio"),
                           card);
    sub->setStyleSheet(QStringLiteral("color: #64748B;"));
    textos->addWidget(t);
    textos->addWidget(sub);
    cl->addLayout(textos, 1);
    // Adds one tool button to the card, from left to right in call order. The outer lambda can
    // capture by reference because it runs only inside cartao. The click handler runs later, so it
    // copies the reminder and the action.
    auto botao = [&](const QString& icon, const QString& dica, const QString& objeto, Acao acao) {
        auto* b = new QToolButton(card);
        b->setObjectName(objeto);
        b->setIcon(MaterialIcon::icon(icon));
        b->setIconSize(QSize(22, 22));
        b->setToolTip(dica);
        b->setAutoRaise(true);
        cl->addWidget(b);
        connect(b, &QToolButton::clicked, this, [this, l, acao] {
            // Both values are stored before accept, so they are already in place when the dialog
            // reports its result.
            m_acao = acao;
            m_lembrete = l;
            accept();
        });
    };
    // Sending is offered only while the customer is to be reminded and no sending time is
    // recorded. A missing or non-boolean lembrar_cliente counts as false and hides the button. The
    // channel changes only the icon: EMAIL gives the envelope, and any other value, blank
    // included, gives the chat one.
    if (l.value(QStringLiteral("lembrar_cliente")).toBool() && texto(l, "cliente_enviado_em").isEmpty())
        botao(texto(l, "canal_cliente") == QLatin1String("EMAIL") ? QStringLiteral("email") : QStringLiteral("chat"),
              QStringLiteral("Enviar para o cliente"), QStringLiteral("enviarLembrete"), Acao::Enviar);
    botao(QStringLiteral("snooze"), QStringLiteral("Adiar 15 minutos"), QStringLiteral("adiarLembrete"), Acao::Adiar);
    botao(QStringLiteral("check"), QStringLiteral("Marcar como lido"), QStringLiteral("concluirLembrete"),
          Acao::Concluir);
    return card;
}
