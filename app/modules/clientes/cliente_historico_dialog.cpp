/*
 * Loads and shows one customer's service orders and open receivables in a dialog. The constructor
 * builds a stack of three pages (loading, message, scrolling list) and queues the load for the
 * next event loop turn. That load fetches both lists, attaches the service and part rows to each
 * order, then hands the result over to be laid out as cards, or shows an error text on the message
 * page. The order cards read the line items from the two underscore keys written during the fetch,
 * so those names must match on both sides.
 */
#include "cliente_historico_dialog.h"

#include "backend/supabase_client.h"
#include "clientes/core/cliente_dados.h"
#include "clientes/core/cliente_historico.h"
#include "core/fuso_empresa.h"
#include "core/texto_json.h"
#include "platform/clock.h"
#include "widgets/material_icon.h"
#include "widgets/page_parts.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

using ClienteDados::texto;
namespace H = ClienteHistorico;

namespace {

const QColor kVerde(0x16, 0xA3, 0x4A);
const QColor kVermelho(0xDC, 0x26, 0x26);
const QColor kAzul(0x25, 0x63, 0xEB);
const QColor kLaranja(0xEA, 0x58, 0x0C);

QColor cor(H::CorStatus c)
{
    // There is no default label, so a compiler can warn when a new enum value is left out. Laranja
    // breaks out to the final return, which also covers a value outside the enum.
    switch (c) {
    case H::CorStatus::Verde:
        return kVerde;
    case H::CorStatus::Vermelho:
        return kVermelho;
    case H::CorStatus::Azul:
        return kAzul;
    case H::CorStatus::Laranja:
        break;
    }
    return kLaranja;
}

// Small semi-bold text on a pill of the same colour at 12% opacity.
QLabel* chip(const QString& texto, const QColor& c, QWidget* parent)
{
    auto* l = new QLabel(texto, parent);
    l->setObjectName(QStringLiteral("chipStatus"));
    // Alpha is on a 0 to 255 scale here, so 31 gives the 12%. The red, green and blue parts are
    // passed apart because name() yields only the solid "#rrggbb" form used for the text.
    l->setStyleSheet(QStringLiteral("color: %1; background: rgba(%2, %3, %4, 31); border-radius: 10px; "
                                    "padding: 2px 10px; font-size: 8pt; font-weight: 600;")
                         .arg(c.name())
                         .arg(c.red())
                         .arg(c.green())
                         .arg(c.blue()));
    // Maximum stops the row from stretching the pill beyond its text.
    l->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    return l;
}

QLabel* icone(const QString& nome, const QColor& c, QWidget* parent, int tamanho = 22)
{
    auto* l = new QLabel(parent);
    l->setPixmap(MaterialIcon::icon(nome, c, tamanho).pixmap(tamanho, tamanho));
    // The label is 4 px larger than the pixmap each way, so the default 22 px icon takes up 26 px
    // and keeps its place in a row whatever the text beside it needs.
    l->setFixedSize(tamanho + 4, tamanho + 4);
    return l;
}

QLabel* negrito(const QString& t, QWidget* parent)
{
    auto* l = new QLabel(t, parent);
    QFont f = l->font();
    f.setBold(true);
    l->setFont(f);
    return l;
}

QLabel* titulo(const QString& t, QWidget* parent)
{
    auto* l = negrito(t, parent);
    QFont f = l->font();
    // Scales the font the label already has, so a 10 pt font gives an 11 pt heading and headings
    // follow a change of the base size.
    f.setPointSizeF(f.pointSizeF() * 1.1);
    l->setFont(f);
    l->setContentsMargins(0, 8, 0, 2);
    return l;
}

QFrame* card(const QColor& borda, QWidget* parent)
{
    auto* f = new QFrame(parent);
    f->setObjectName(QStringLiteral("cardHistorico"));
    // The #cardHistorico selector keeps the border and background on the frame itself. A bare rule
    // would cascade to the labels inside, since a stylesheet also applies to a widget's children.
    f->setStyleSheet(QStringLiteral("#cardHistorico { background: white; border: 1px solid %1; border-radius: 10px; }")
                         .arg(borda.name()));
    return f;
}

// Both lists are awaited, so neither is left running when the other fails.
QCoro::Task<QJsonArray> aguardar(QCoro::Task<QJsonArray>& t, std::exception_ptr& falha)
{
    try {
        co_return co_await std::move(t);
    } catch (...) {
        // Only the first failure is kept. The empty array returned after it merely lets the caller
        // go on to its next wait, so the caller must test falha before using any result.
        if (!falha)
            falha = std::current_exception();
    }
    co_return QJsonArray();
}

} // namespace

// The ids are taken by value because the coroutine outlives the call expression; references could
// dangle after the first suspension.
QCoro::Task<ClienteHistoricoDialog::Historico> ClienteHistoricoDialog::buscar(QString clienteId, QString empresaId)
{
    auto& sb = sb::SupabaseClient::instance();
    auto ordens = sb.from(QStringLiteral("ordens_servico"))
                      .select()
                      .eq(QStringLiteral("cliente_id"), clienteId)
                      .order(QStringLiteral("created_at"), false);
    auto contas = sb.from(QStringLiteral("contas_receber"))
                      .select()
                      .eq(QStringLiteral("cliente_id"), clienteId)
                      .order(QStringLiteral("vencimento"), true, false);
    // With an empty empresaId both queries filter by customer alone. The results of eq() are
    // dropped, so this relies on it changing the builder in place.
    if (!empresaId.isEmpty()) {
        ordens.eq(QStringLiteral("empresa_id"), empresaId);
        contas.eq(QStringLiteral("empresa_id"), empresaId);
    }
    // Both tasks are created before the first wait, so the two requests can overlap. They live in
    // this coroutine's frame, which keeps the references given to aguardar valid.
    auto tOrdens = ordens.execute();
    auto tContas = contas.execute();
    std::exception_ptr falha;
    Historico h;
    h.ordens = co_await aguardar(tOrdens, falha);
    const QJsonArray todas = co_await aguardar(tContas, falha);
    // Rethrown only once both waits are over, and before the per-order queries, so a failed list
    // costs no further requests.
    if (falha)
        std::rethrow_exception(falha);
    // The query brings every receivable of the customer; the reduction to open ones happens here,
    // on the client.
    h.contas = H::contasAbertas(todas);
    // Two queries run for each order, one after the other, so 10 orders make 20 requests on top of
    // the first two. A failure in any of them leaves the function and discards the whole history,
    // not just that order.
    for (qsizetype i = 0; i < h.ordens.size(); ++i) {
        QJsonObject o = h.ordens[i].toObject();
        const QString id = texto(o, "id");
        const QJsonArray servicos = co_await sb.from(QStringLiteral("ordem_servico_servicos"))
                                        .select()
                                        .eq(QStringLiteral("ordem_servico_id"), id)
                                        .execute();
        const QJsonArray produtos = co_await sb.from(QStringLiteral("ordem_servico_produtos"))
                                        .select()
                                        .eq(QStringLiteral("ordem_servico_id"), id)
                                        .execute();
        o.insert(QStringLiteral("_servicos_realizados"), servicos);
        o.insert(QStringLiteral("_produtos_realizados"), produtos);
        // toObject() returned a copy, so the order with its added lists has to be written back
        // into the array.
        h.ordens[i] = o;
    }
    co_return h;
}

ClienteHistoricoDialog::ClienteHistoricoDialog(const QJsonObject& cliente, const QString& empresaId, QWidget* parent)
    : ThemedDialog(QStringLiteral("Histórico do cliente - ") + texto(cliente, "nome"), parent),
      m_clienteId(texto(cliente, "id")), m_empresaId(empresaId)
{
    setObjectName(QStringLiteral("historicoCliente"));
    allowWide();
    setMaximumSize(880, 680);
    const QWidget* janela = parent ? parent->window() : nullptr;
    // Leaves 32 px of the parent's window free: a 600 px wide window gives 568, a 1200 px one is
    // capped at 880. Without a parent the full size is used.
    const int largura = qMin(880, janela ? janela->width() - 32 : 880);
    // Must come before resize(), which would otherwise be held at the old minimum width when the
    // window is narrower than that.
    setMinimumWidth(qMin(minimumWidth(), largura));
    resize(largura, qMin(680, janela ? janela->height() - 32 : 680));
    addCloseButton(MaterialIcon::icon(QStringLiteral("close")), QStringLiteral("Fechar"))
        ->setObjectName(QStringLiteral("fecharHistorico"));

    m_corpo = new QStackedWidget(this);
    // The first page added becomes the current one, so the loading page shows until the load ends.
    // The order of the addWidget calls matters: mostrar picks the list as index 2.
    m_corpo->addWidget(PageParts::loadingPage(m_corpo));
    m_mensagem = new QLabel(m_corpo);
    m_mensagem->setObjectName(QStringLiteral("mensagemHistorico"));
    m_mensagem->setAlignment(Qt::AlignCenter);
    m_mensagem->setWordWrap(true);
    m_corpo->addWidget(m_mensagem);
    auto* scroll = new QScrollArea(m_corpo);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* lista = new QWidget(scroll);
    m_itens = new QVBoxLayout(lista);
    m_itens->setContentsMargins(0, 0, 8, 0);
    m_itens->setSpacing(8);
    scroll->setWidget(lista);
    m_corpo->addWidget(scroll);
    body()->addWidget(m_corpo, 1);
    // Deferred until control is back in the event loop, so the creator can connect to carregado
    // first. With this as context, the call is dropped if the dialog is destroyed before then.
    QTimer::singleShot(0, this, [this] { carregar(); });
}

QCoro::Task<void> ClienteHistoricoDialog::carregar()
{
    // The dialog may be closed and destroyed while the requests run. The pointer is therefore
    // tested after the wait, on success and on failure alike, before any member is touched; in
    // that case no signal is emitted.
    QPointer<ClienteHistoricoDialog> self(this);
    try {
        const Historico h = co_await buscar(m_clienteId, m_empresaId);
        if (!self)
            co_return;
        mostrar(h);
    } catch (const std::exception& e) {
        if (!self)
            co_return;
        m_erro = PageParts::errorText(e);
        m_mensagem->setText(QStringLiteral("Erro ao carregar histórico: ") + m_erro);
        m_corpo->setCurrentWidget(m_mensagem);
    }
    // Reached after success, an empty history and an error alike. The flag is cleared before the
    // signal, so a slot sees the final state.
    m_carregando = false;
    emit carregado();
}

// Appends to the list without clearing it, so it is meant to run once per dialog; carregar is
// started once, by the constructor.
void ClienteHistoricoDialog::mostrar(const Historico& h)
{
    if (h.ordens.isEmpty() && h.contas.isEmpty()) {
        m_mensagem->setText(QStringLiteral("Nenhuma OS ou fatura em aberto encontrada para este cliente."));
        m_corpo->setCurrentWidget(m_mensagem);
        return;
    }
    QWidget* lista = m_itens->parentWidget();
    if (!h.contas.isEmpty()) {
        m_itens->addWidget(titulo(QStringLiteral("Faturas em aberto / atraso"), lista));
        for (const QJsonValue& c : h.contas)
            m_itens->addWidget(cardConta(c.toObject(), lista));
    }
    if (!h.ordens.isEmpty()) {
        m_itens->addWidget(titulo(QStringLiteral("Ordens de serviço"), lista));
        for (const QJsonValue& o : h.ordens)
            m_itens->addWidget(cardOrdem(o.toObject(), lista));
    }
    // Takes up the leftover height, so a few cards stay at the top instead of spreading out.
    m_itens->addStretch(1);
    m_corpo->setCurrentIndex(2);
}

QWidget* ClienteHistoricoDialog::cardConta(const QJsonObject& conta, QWidget* parent) const
{
    // This one flag decides border, icon and chip, so the three can't disagree. It is also stored
    // as a dynamic property, readable from the outside.
    const bool atrasada = H::contaAtrasada(conta, FusoEmpresa::hoje());
    auto* f = card(atrasada ? QColor(0xFE, 0xCA, 0xCA) : QColor(0xFE, 0xD7, 0xAA), parent);
    f->setProperty("atrasada", atrasada);
    auto* l = new QHBoxLayout(f);
    l->setContentsMargins(12, 10, 12, 10);
    l->addWidget(atrasada ? icone(QStringLiteral("warning_amber_rounded"), kVermelho, f)
                          : icone(QStringLiteral("receipt_long_outlined"), kLaranja, f));
    auto* textos = new QVBoxLayout;
    textos->setSpacing(2);
    QString desc = texto(conta, "descricao");
    // Only a null or missing description gets the default text; one stored as an empty string does
    // not.
    if (conta.value(QStringLiteral("descricao")).isNull() || conta.value(QStringLiteral("descricao")).isUndefined())
        desc = QStringLiteral("Conta a receber");
    textos->addWidget(negrito(desc, f));
    auto* venc =
        new QLabel(QStringLiteral("Vencimento: ") + H::formatarData(conta.value(QStringLiteral("vencimento"))), f);
    venc->setStyleSheet(QStringLiteral("color: #64748B;"));
    textos->addWidget(venc);
    l->addLayout(textos, 1);
    l->addWidget(atrasada ? chip(QStringLiteral("Atrasada"), kVermelho, f)
                          : chip(QStringLiteral("Aberta"), kLaranja, f));
    auto* saldo = negrito(H::formatarMoeda(H::saldo(conta)), f);
    saldo->setObjectName(QStringLiteral("saldoConta"));
    l->addWidget(saldo);
    return f;
}

QWidget* ClienteHistoricoDialog::cardOrdem(const QJsonObject& ordem, QWidget* parent) const
{
    auto* f = card(QColor(0xE2, 0xE8, 0xF0), parent);
    auto* v = new QVBoxLayout(f);
    v->setContentsMargins(12, 10, 12, 10);
    v->setSpacing(6);
    auto* linha1 = new QHBoxLayout;
    auto* t = negrito(H::tituloOs(ordem), f);
    t->setObjectName(QStringLiteral("tituloOs"));
    linha1->addWidget(t, 1);
    const QJsonValue status = ordem.value(QStringLiteral("status"));
    // Null and missing both count as no status for the text, while the colour is still chosen from
    // the raw value.
    const bool semStatus = status.isNull() || status.isUndefined();
    linha1->addWidget(chip(semStatus ? QStringLiteral("Sem status") : textoDe(status), cor(H::corStatusOs(status)), f));
    linha1->addWidget(negrito(H::formatarMoeda(H::valorOs(ordem)), f));
    v->addLayout(linha1);

    // Counts rows over both calls of the lambda below, so the "nothing registered" text appears
    // only when services and parts are both empty.
    int linhas = 0;
    // The lambda captures by reference and is called only within this function, while f, v and
    // linhas are alive. padrao replaces a null or missing description.
    auto adicionar = [&](const QJsonArray& itens, const QString& nomeIcone, const QString& padrao) {
        for (const QJsonValue& item : itens) {
            const QJsonObject o = item.toObject();
            auto* row = new QHBoxLayout;
            row->addWidget(icone(nomeIcone, QColor(0x64, 0x74, 0x8B), f, 18));
            const QJsonValue d = o.value(QStringLiteral("descricao"));
            const QString desc = d.isNull() || d.isUndefined() ? padrao : textoDe(d);
            auto* l = new QLabel(desc + QStringLiteral("  |  Qtd: ") + H::quantidadeLinha(o), f);
            l->setObjectName(QStringLiteral("linhaOs"));
            row->addWidget(l, 1);
            row->addWidget(new QLabel(H::formatarMoeda(o.value(QStringLiteral("valor_total"))), f));
            v->addLayout(row);
            ++linhas;
        }
    };
    // Services come before parts. An absent key turns into an empty array and adds no rows.
    adicionar(ordem.value(QStringLiteral("_servicos_realizados")).toArray(), QStringLiteral("build_outlined"),
              QStringLiteral("Serviço"));
    adicionar(ordem.value(QStringLiteral("_produtos_realizados")).toArray(), QStringLiteral("inventory_2_outlined"),
              QStringLiteral("Peça"));
    if (linhas == 0) {
        auto* sem = new QLabel(QStringLiteral("Sem serviços ou peças cadastrados nesta OS."), f);
        sem->setStyleSheet(QStringLiteral("color: #64748B;"));
        v->addWidget(sem);
    }
    const QString nota = H::observacaoOs(ordem);
    if (!nota.isEmpty()) {
        auto* obs = new QLabel(QStringLiteral("Observação: ") + nota, f);
        obs->setWordWrap(true);
        obs->setStyleSheet(QStringLiteral("color: #64748B;"));
        v->addWidget(obs);
    }
    return f;
}
