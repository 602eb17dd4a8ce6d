/*
 * Collects the data of a piece of equipment arriving at the bench and saves it as one row. The
 * button starts registrar, which has linha check the fields and build the JSON, then waits for the
 * service and closes the dialog as accepted. A failed save leaves the dialog open with its fields
 * as typed. setSalvando switches both the button and the flag that stops a second save. Escape and
 * window close requests are refused, so an entry isn't lost by accident.
 */
#include "bancada_entrada_dialog.h"

#include "bancada/core/bancada_valores.h"
#include "bancada/core/os_bancada_service.h"
#include "bancada_ui.h"
#include "core/texto_json.h"
#include "platform_ui/message_bar.h"
#include "widgets/material_icon.h"
#include "widgets/page_parts.h"
#include "widgets/theme.h"
#include "widgets/upper_case_text_editing_controller.h"

#include <QAbstractItemView>
#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// A picker whose first entry means "none" (null), then the rows by `nome`, cut with an ellipsis.
QComboBox* seletor(const QString& nome, const QString& nenhum, const QJsonArray& linhas, QWidget* parent)
{
    auto* c = new QComboBox(parent);
    c->setObjectName(nome);
    c->setMinimumHeight(38);
    // Sizing by a minimum length and not by the longest entry keeps a long client name from
    // stretching the field past the fixed dialog width.
    c->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    c->setMinimumContentsLength(20);
    // The combo's own list keeps the theme's item look (a view of our own would draw plain rows).
    c->view()->setTextElideMode(Qt::ElideRight);
    // Lets the list measure one row and reuse its height, which matters with a long list of
    // clients.
    if (auto* lista = qobject_cast<QListView*>(c->view()))
        lista->setUniformItemSizes(true);
    // The invalid QVariant is what linha recognises as "none" and writes as null; an empty string
    // would be sent as an id.
    c->addItem(nenhum, QVariant());
    for (const QJsonValue& v : linhas) {
        const QJsonObject o = v.toObject();
        c->addItem(textoDe(o.value(QStringLiteral("nome"))), textoDe(o.value(QStringLiteral("id"))));
    }
    return c;
}

QLineEdit* campoTexto(const QString& nome, QWidget* parent)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(nome);
    e->setMinimumHeight(38);
    new UpperCaseTextEditingController(e);
    return e;
}

// Optional fields left blank are stored as null and not as empty text: "  " gives null, " LG "
// gives "LG".
QJsonValue ouNulo(const QString& texto)
{
    const QString t = texto.trimmed();
    return t.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(t);
}

} // namespace

BancadaEntradaDialog::BancadaEntradaDialog(QString empresaId, const QJsonArray& clientes, const QJsonArray& tecnicos,
                                           QWidget* parent)
    : ThemedDialog(QStringLiteral("Novo equipamento na bancada"), parent), m_empresaId(std::move(empresaId))
{
    setObjectName(QStringLiteral("entradaBancadaDialog"));
    setModal(true);
    // Removes the close button from the title bar, to match closeEvent, which refuses to close.
    setWindowFlags((windowFlags() | Qt::CustomizeWindowHint | Qt::WindowTitleHint) & ~Qt::WindowCloseButtonHint);
    setFixedWidth(480);

    auto* rolagem = new QScrollArea(this);
    rolagem->setWidgetResizable(true);
    rolagem->setFrameShape(QFrame::NoFrame);
    // The fields follow the width of the scroll area, so only vertical scrolling is offered.
    rolagem->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* corpo = new QWidget(rolagem);
    auto* campos = new QVBoxLayout(corpo);
    campos->setContentsMargins(0, 0, 4, 0);
    campos->setSpacing(12);

    m_cliente = seletor(QStringLiteral("clienteEntrada"), QStringLiteral("Sem cliente cadastrado"), clientes, corpo);
    campos->addWidget(BancadaUi::comRotulo(corpo, QStringLiteral("Cliente"), m_cliente));
    m_tecnico = seletor(QStringLiteral("tecnicoEntrada"), QStringLiteral("Não atribuído"), tecnicos, corpo);
    campos->addWidget(BancadaUi::comRotulo(corpo, QStringLiteral("Técnico responsável"), m_tecnico));

    m_equipamento = campoTexto(QStringLiteral("equipamentoEntrada"), corpo);
    QWidget* equipamento = BancadaUi::comRotulo(corpo, QStringLiteral("Equipamento *"), m_equipamento);
    m_erroEquipamento = BancadaUi::rotuloErro(equipamento, QStringLiteral("equipamentoEntradaErro"));
    // The error label joins the layout of the labelled field, so the message appears right under
    // the input it concerns.
    equipamento->layout()->addWidget(m_erroEquipamento);
    campos->addWidget(equipamento);

    auto* par = new QHBoxLayout;
    par->setSpacing(10);
    m_marca = campoTexto(QStringLiteral("marcaEntrada"), corpo);
    m_modelo = campoTexto(QStringLiteral("modeloEntrada"), corpo);
    par->addWidget(BancadaUi::comRotulo(corpo, QStringLiteral("Marca"), m_marca), 1);
    par->addWidget(BancadaUi::comRotulo(corpo, QStringLiteral("Modelo"), m_modelo), 1);
    campos->addLayout(par);

    m_serie = campoTexto(QStringLiteral("serieEntrada"), corpo);
    campos->addWidget(BancadaUi::comRotulo(corpo, QStringLiteral("Número de série"), m_serie));

    // Up to two lines, in capitals as typed.
    m_defeito = new QPlainTextEdit(corpo);
    m_defeito->setObjectName(QStringLiteral("defeitoEntrada"));
    // Tab moves to the next field as in the single-line inputs, instead of inserting a tab
    // character.
    m_defeito->setTabChangesFocus(true);
    m_defeito->setFixedHeight(QFontMetrics(m_defeito->font()).lineSpacing() * 2 + 20);
    connect(m_defeito, &QPlainTextEdit::textChanged, this, [this] {
        const QString atual = m_defeito->toPlainText();
        const QString maiusculo = UpperCaseTextEditingController::upper(atual);
        // Text already in capitals is left alone, since replacing it would reset the cursor and
        // the undo history for nothing.
        if (maiusculo == atual)
            return;
        QTextCursor c = m_defeito->textCursor();
        // The cursor is shifted by the change in length, as some letters grow in capitals. With
        // the cursor at 3 and a text going from 5 to 6 characters, it lands on 4; the limit keeps
        // it within the new text.
        const int pos = qMin(int(c.position() + (maiusculo.size() - atual.size())), int(maiusculo.size()));
        // Replacing the text would emit textChanged and run this handler again before the cursor
        // is restored, so signals are held back until it returns.
        QSignalBlocker bloqueio(m_defeito);
        m_defeito->setPlainText(maiusculo);
        c = m_defeito->textCursor();
        c.setPosition(qMax(0, pos));
        m_defeito->setTextCursor(c);
    });
    campos->addWidget(BancadaUi::comRotulo(corpo, QStringLiteral("Defeito relatado"), m_defeito));

    // Fills in m_preco and m_erroPreco through the pointers, so it has to come before the lines
    // that use them.
    campos->addWidget(BancadaUi::campoMoeda(corpo, QStringLiteral("Preço do diagnóstico (na hora)"),
                                            QStringLiteral("precoEntrada"), &m_preco, &m_erroPreco));
    new UpperCaseTextEditingController(m_preco);
    campos->addStretch();
    rolagem->setWidget(corpo);
    body()->addWidget(rolagem, 1);

    m_cancelar = addButton(QStringLiteral("Cancelar"), Role::Secondary);
    m_cancelar->setObjectName(QStringLiteral("cancelarEntrada"));
    m_registrar = new BusyButton(QStringLiteral("Registrar entrada"), this);
    m_registrar->setObjectName(QStringLiteral("registrarEntrada"));
    m_registrar->setIcon(MaterialIcon::icon(QStringLiteral("check"), Qt::white));
    Theme::markPrimary(m_registrar);
    m_registrar->setMinimumWidth(170);
    buttonRow()->addWidget(m_registrar);
    connect(m_registrar, &QPushButton::clicked, this, [this] { registrar(); });
    // textEdited fires for the user's typing only; the old message goes away at the first
    // correction and the check runs again on the next save.
    connect(m_equipamento, &QLineEdit::textEdited, this, [this] { PageParts::setError(m_erroEquipamento, {}); });
    connect(m_preco, &QLineEdit::textEdited, this, [this] { PageParts::setError(m_erroPreco, {}); });
    // Tall enough for every field; a short screen scrolls them.
    rolagem->setMinimumHeight(qMin(corpo->sizeHint().height() + 8, 560));
}

// Both required checks run before the early return, so a missing equipment name and a bad price
// are marked in one go. Returns nothing when either fails.
std::optional<QJsonObject> BancadaEntradaDialog::linha()
{
    const QString equipamento = m_equipamento->text().trimmed();
    PageParts::setError(m_erroEquipamento, equipamento.isEmpty() ? QStringLiteral("Informe o equipamento") : QString());
    const BancadaValores::Valor preco = BancadaValores::parseValor(m_preco->text());
    PageParts::setError(m_erroPreco, preco.erro);
    if (equipamento.isEmpty() || preco.invalido())
        return std::nullopt;
    QJsonObject o;
    o.insert(QStringLiteral("empresa_id"), m_empresaId);
    // Turns the "none" entry into JSON null and any other choice into its id as text.
    auto escolhido = [](QComboBox* c) {
        const QVariant id = c->currentData();
        return id.isValid() ? QJsonValue(id.toString()) : QJsonValue(QJsonValue::Null);
    };
    o.insert(QStringLiteral("cliente_id"), escolhido(m_cliente));
    o.insert(QStringLiteral("tecnico_id"), escolhido(m_tecnico));
    o.insert(QStringLiteral("equipamento"), equipamento);
    o.insert(QStringLiteral("marca"), ouNulo(m_marca->text()));
    o.insert(QStringLiteral("modelo"), ouNulo(m_modelo->text()));
    o.insert(QStringLiteral("numero_serie"), ouNulo(m_serie->text()));
    o.insert(QStringLiteral("defeito_relatado"), ouNulo(m_defeito->toPlainText()));
    o.insert(QStringLiteral("preco_diagnostico"), preco.json());
    return o;
}

QCoro::Task<void> BancadaEntradaDialog::registrar()
{
    // A second trigger during a save is dropped here, so one intake isn't sent twice.
    if (m_salvando)
        co_return;
    const std::optional<QJsonObject> row = linha();
    // The focus goes to the first field in error; if the equipment has no message, the price must
    // be the one that failed.
    if (!row) {
        (m_erroEquipamento->isVisible() ? static_cast<QWidget*>(m_equipamento) : m_preco)->setFocus();
        co_return;
    }
    // The dialog may be destroyed while the request runs, so members are touched after the wait
    // only if this pointer is still set.
    QPointer<BancadaEntradaDialog> self(this);
    setSalvando(true);
    try {
        OsBancadaService servico;
        // The row is a local of the coroutine, so it stays alive until the request has finished.
        co_await servico.registrarEntrada(*row);
        if (!self)
            co_return;
        // The busy state is lifted before the dialog ends. done() is called directly because
        // reject() does nothing here.
        setSalvando(false);
        done(QDialog::Accepted);
        co_return;
    } catch (const std::exception& e) {
        if (self)
            MessageBar::show(QStringLiteral("Erro ao registrar entrada: ") + PageParts::errorText(e));
    }
    // Reached only after a failure; the button works again and the same entry can be sent once
    // more.
    if (self)
        setSalvando(false);
}

// Keeps the flag and the button in step, so the guard at the top of registrar agrees with what the
// user sees.
void BancadaEntradaDialog::setSalvando(bool salvando)
{
    m_salvando = salvando;
    // The spinner takes the check icon's place; the text stays.
    m_registrar->setIcon(salvando ? QIcon() : MaterialIcon::icon(QStringLiteral("check"), Qt::white));
    m_registrar->setBusy(salvando, QStringLiteral("Registrar entrada"), {m_cancelar});
}

void BancadaEntradaDialog::reject()
{
    // Only "Cancelar" closes the intake, so a stray Escape loses nothing typed.
}

void BancadaEntradaDialog::closeEvent(QCloseEvent* event)
{
    // Close requests can come from outside the title bar too, such as Alt+F4; ignoring the event
    // keeps the dialog open.
    event->ignore();
}
