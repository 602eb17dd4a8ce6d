// The expense form (new, edit, copy, monthly series), the quick expense and the payment dialog.
#include "backend/supabase_client.h"
#include "core/data_br.h"
#include "core/numero_br.h"
#include "despesas_page.h"
#include "financeiro_ui.h"
#include "platform_ui/message_bar.h"
#include "platform_ui/themed_dialog.h"
#include "widgets/app_tutorial.h"
#include "widgets/campo_data.h"
#include "widgets/material_icon.h"
#include "widgets/page_parts.h"
#include "widgets/primeiro_erro.h"
#include "widgets/seletor_data.h"
#include "widgets/theme.h"
#include "widgets/upper_case_text_editing_controller.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoro/QCoroSignal>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QToolButton>
#include <QUuid>

namespace F = Financeiro;
using FinanceiroUi::lerValor;
using FinanceiroUi::rotuloErro;
using FinanceiroUi::setErro;
using FinanceiroUi::textoCampo;

namespace {

using DialogoFinanceiro = FinanceiroUi::DialogoSalvando;

// The starting text of a number field. Null, missing and blank values become "0", and numbers
// stored as text are read and written again in the same format as real numbers.
QString numeroParaTexto(const QJsonValue& v)
{
    if (v.isNull() || v.isUndefined())
        return QStringLiteral("0");
    if (v.isDouble())
        return NumeroBr::quantidade(v.toDouble());
    const QString t = v.toString().trimmed();
    if (t.isEmpty())
        return QStringLiteral("0");
    const NumeroBr::Leitura l = NumeroBr::ler(t);
    // A text that cannot be read as a number is shown as stored instead of being replaced by 0, so
    // the user sees what is there.
    return l.ok() ? NumeroBr::quantidade(l.valor) : t;
}

QString novoId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// A date field, typed or picked from its calendar button; `data` holds the day once read.
struct CampoData
{
    QWidget* widget = nullptr;
    QLineEdit* edit = nullptr;
    QLabel* erro = nullptr;
    // Empty both for a blank field and for a refused text; only the result of ler() tells the two
    // apart.
    std::optional<QDate> data;

    // Reads the field: empty is no date; a text that is no date is refused under the field.
    bool ler()
    {
        const QString t = edit->text().trimmed();
        data = DataBr::ler(t);
        const bool ok = t.isEmpty() || data;
        setErro(erro, ok ? QString() : QStringLiteral("Data inválida"));
        return ok;
    }
};

// Builds the field, its calendar button and its error label. The error label is a child of
// `parent`, not of the field's widget, so the caller has to place it, which comErro does. The
// returned struct lives as long as `widget` and must not be used after it.
CampoData* campoData(QWidget* parent, const QString& nome, std::optional<QDate> inicial)
{
    auto* c = new CampoData;
    c->data = inicial;
    c->erro = rotuloErro(parent, nome + QStringLiteral("Erro"));
    c->widget = new QWidget(parent);
    auto* h = new QHBoxLayout(c->widget);
    h->setContentsMargins(0, 0, 0, 0);
    c->edit = new QLineEdit(DataBr::texto(inicial), c->widget);
    c->edit->setObjectName(nome);
    prepararCampoData(c->edit);
    c->edit->setMinimumHeight(36);
    h->addWidget(c->edit, 1);
    auto* b = PageParts::iconButton(QStringLiteral("calendar_today"), QStringLiteral("Selecionar data"),
                                    nome + QStringLiteral("Calendario"), c->widget);
    h->addWidget(b);
    // `vivo` is a local, so it stays in the coroutine's frame while the calendar is open. If the
    // widget dies meanwhile, `c` is deleted and the lambda's captures go with the connection, so
    // `vivo` has to be tested before either is touched.
    QObject::connect(b, &QToolButton::clicked, c->widget, [c, w = c->widget]() -> QCoro::Task<void> {
        QPointer<QWidget> vivo(w);
        // The calendar is given the day now typed in the field, not the last one read; a blank or
        // unreadable text passes a null date.
        const auto dia = co_await ::escolherData(w, DataBr::ler(c->edit->text()).value_or(QDate()));
        if (!vivo || !dia)
            co_return;
        c->edit->setText(DataBr::texto(*dia));
        // Reads the new text back, so that `data` follows the picked day and an earlier "Data
        // inválida" goes away.
        c->ler();
    });
    // CampoData is no QObject and has no parent to delete it, so its life is tied to the widget's
    // destruction here.
    QObject::connect(c->widget, &QObject::destroyed, [c] { delete c; });
    return c;
}

// No date becomes an explicit JSON null, so the key is still sent and can clear a date stored
// before.
QJsonValue isoOuNulo(const std::optional<QDate>& d)
{
    return d ? QJsonValue(DataBr::iso(*d)) : QJsonValue();
}

// `maiusculas` is turned off for the amount and quantity fields; with it on, the controller also
// receives the starting text.
QLineEdit* campoTexto(QWidget* parent, const QString& nome, const QString& valor, bool maiusculas = true)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(nome);
    e->setMinimumHeight(36);
    if (maiusculas)
        new UpperCaseTextEditingController(e, valor);
    else
        e->setText(valor);
    return e;
}

QWidget* comErro(const QString& rotulo, QWidget* campo, QLabel* erro, QWidget* parent)
{
    return PageParts::labeledField(rotulo, campo, erro, parent);
}

} // namespace

// The arguments choose among three modes. Without `despesa` it is a new expense; with `duplicar`
// it is a copy, which keeps the source's due date, total, account, category and note but starts
// pending, unpaid and active; otherwise it is an edit. `novo` covers the first two.
QCoro::Task<void> DespesasPage::abrirFormulario(std::optional<QJsonObject> despesa, bool duplicar)
{
    // The page can be closed during any wait below, so `self` is tested before its members are
    // used again.
    QPointer<DespesasPage> self(this);
    const bool novo = !despesa || duplicar;
    // The tutorial belongs to a blank expense only; a copy or an edit goes straight to the form.
    if (!despesa) {
        co_await showAppTutorial(this, tutorial(), QStringLiteral("Como lançar uma despesa"),
                                 QStringLiteral("cadastro_despesas"));
        if (!self)
            co_return;
    }
    // For a new expense this is an empty object, so the reads below find no value and fall back to
    // their defaults.
    const QJsonObject d = despesa.value_or(QJsonObject());
    const QDate hoje = FinanceiroUi::hoje();
    const QString categoria = textoCampo(d, "categoria").trimmed();
    manterCategoria(categoria);

    QPointer<DialogoFinanceiro> dlg =
        new DialogoFinanceiro(novo ? QStringLiteral("Nova despesa") : QStringLiteral("Editar despesa"), this);
    dlg->setObjectName(QStringLiteral("formDespesa"));
    // Runs on each way out of the coroutine. The dialog is a child of the page and may already be
    // gone with it, hence the QPointer; deleteLater lets a signal handler of the dialog that is
    // still running finish first.
    const auto descartar = qScopeGuard([dlg] {
        if (dlg)
            dlg->deleteLater();
    });
    dlg->allowWide();
    dlg->setMaximumSize(880, 780);
    dlg->addCloseButton(MaterialIcon::icon(QStringLiteral("close")), QStringLiteral("Fechar"));
    dlg->addText(QStringLiteral("Organize o lançamento e o vencimento em poucos passos"));
    auto* corpo = new QWidget(dlg);
    auto* g = new QGridLayout(corpo);
    g->setContentsMargins(0, 0, 0, 0);
    g->setHorizontalSpacing(12);
    // The next free grid row. Of two fields side by side, the left one uses `r` and only the right
    // one moves it on with `r++`.
    int r = 0;
    auto secao = [&](const QString& icone, const QString& titulo, const QString& linha) {
        g->addWidget(PageParts::sectionHeader(icone, titulo, linha, corpo), r++, 0, 1, 2);
    };

    secao(QStringLiteral("badge"), QStringLiteral("Identificação"),
          QStringLiteral("Informe o motivo e classifique a despesa"));
    auto* descricao =
        campoTexto(corpo, QStringLiteral("descricaoDespesa"),
                   duplicar ? QStringLiteral("COPIA DE ") + textoCampo(d, "descricao") : textoCampo(d, "descricao"));
    auto* erroDescricao = rotuloErro(corpo, QStringLiteral("erroDescricao"));
    g->addWidget(comErro(QStringLiteral("Descrição *"), descricao, erroDescricao, corpo), r++, 0, 1, 2);
    auto* status = new QComboBox(corpo);
    status->setObjectName(QStringLiteral("statusDespesa"));
    for (const char* s : {"PENDENTE", "PAGO", "PARCIAL", "CANCELADO"})
        status->addItem(QString::fromLatin1(s), QString::fromLatin1(s));
    const QString statusInicial = novo ? QStringLiteral("PENDENTE") : textoCampo(d, "status");
    // A stored status outside the four known ones is added to the list; otherwise an edit of some
    // other field would silently change it.
    if (status->findData(statusInicial) < 0 && !statusInicial.isEmpty())
        status->addItem(statusInicial, statusInicial);
    // An empty status is not found, gives -1 and is raised to 0, which selects PENDENTE.
    status->setCurrentIndex(std::max(0, status->findData(statusInicial)));
    auto* conta = new QComboBox(corpo);
    conta->setObjectName(QStringLiteral("contaDespesa"));
    FinanceiroUi::preencherEscolha(conta, m_contas, QStringLiteral("id"), textoCampo(d, "conta_id"));
    auto* cat = new QComboBox(corpo);
    cat->setObjectName(QStringLiteral("categoriaDespesa"));
    // Keyed by name and not by id, as the account is, because the expense stores its category as
    // text.
    FinanceiroUi::preencherEscolha(cat, m_categorias, QStringLiteral("nome"), categoria);
    g->addWidget(comErro(QStringLiteral("Status *"), status, nullptr, corpo), r, 0);
    g->addWidget(comErro(QStringLiteral("Conta"), conta, nullptr, corpo), r++, 1);
    g->addWidget(comErro(QStringLiteral("Categoria"), cat, nullptr, corpo), r++, 0);

    secao(QStringLiteral("payments"), QStringLiteral("Pagamento"),
          QStringLiteral("Defina valores, vencimento e quitação"));
    CampoData* vencimento = campoData(corpo, QStringLiteral("vencimentoDespesa"),
                                      DataBr::lerComTransporte(d.value(QStringLiteral("vencimento"))));
    CampoData* pagamento =
        campoData(corpo, QStringLiteral("dataPagamentoDespesa"),
                  duplicar ? std::nullopt : DataBr::lerComTransporte(d.value(QStringLiteral("data_pagamento"))));
    g->addWidget(comErro(QStringLiteral("Vencimento"), vencimento->widget, vencimento->erro, corpo), r, 0);
    g->addWidget(comErro(QStringLiteral("Data pagamento"), pagamento->widget, pagamento->erro, corpo), r++, 1);
    // The paid amount as it was when the form opened. An edit sends it beside the new one, so the
    // server function receives both.
    const double pagoLido = F::valorPagoDespesa(d);
    auto* total =
        campoTexto(corpo, QStringLiteral("valorTotalDespesa"),
                   despesa ? numeroParaTexto(d.value(QStringLiteral("valor_total"))) : QStringLiteral("0"), false);
    auto* pago = campoTexto(corpo, QStringLiteral("valorPagoDespesa"),
                            novo ? QStringLiteral("0") : numeroParaTexto(d.value(QStringLiteral("valor_pago"))), false);
    auto* erroTotal = rotuloErro(corpo, QStringLiteral("erroValorTotal"));
    auto* erroPago = rotuloErro(corpo, QStringLiteral("erroValorPago"));
    g->addWidget(comErro(QStringLiteral("Valor total *"), total, erroTotal, corpo), r, 0);
    g->addWidget(comErro(QStringLiteral("Valor pago *"), pago, erroPago, corpo), r++, 1);

    // These stay null on an edit, where the recurrence section is not built; the save handler
    // tests `gerar` before it touches the other two.
    QCheckBox* gerar = nullptr;
    QLineEdit* quantidade = nullptr;
    QLabel* erroQuantidade = nullptr;
    if (novo) {
        secao(QStringLiteral("repeat"), QStringLiteral("Recorrência"),
              QStringLiteral("Repita automaticamente esta despesa por mês"));
        gerar = new QCheckBox(QStringLiteral("Gerar subsequentes  ·  Uma despesa por mes"), corpo);
        gerar->setObjectName(QStringLiteral("gerarSubsequentes"));
        quantidade = campoTexto(corpo, QStringLiteral("quantidadeDespesas"), QStringLiteral("1"), false);
        // The box starts unticked and `toggled` fires only on a change, so the starting state has
        // to be set by hand.
        quantidade->setEnabled(false);
        erroQuantidade = rotuloErro(corpo, QStringLiteral("erroQuantidade"));
        QObject::connect(gerar, &QCheckBox::toggled, quantidade, &QLineEdit::setEnabled);
        g->addWidget(gerar, r, 0);
        g->addWidget(comErro(QStringLiteral("Quantidade total"), quantidade, erroQuantidade, corpo), r++, 1);
    }

    secao(QStringLiteral("notes"), QStringLiteral("Detalhes"),
          QStringLiteral("Inclua observações e controle a disponibilidade"));
    auto* observacao = new QPlainTextEdit(textoCampo(d, "observacao").toUpper(), corpo);
    observacao->setObjectName(QStringLiteral("observacaoDespesa"));
    observacao->setFixedHeight(72);
    UpperCaseTextEditingController::keepUpper(observacao);
    g->addWidget(comErro(QStringLiteral("Observação"), observacao, nullptr, corpo), r++, 0, 1, 2);
    auto* ativo = new QCheckBox(QStringLiteral("Ativo"), corpo);
    ativo->setObjectName(QStringLiteral("ativoDespesa"));
    // A missing flag counts as active, and a copy starts active even when its source is not.
    ativo->setChecked(duplicar || d.value(QStringLiteral("ativo")).toBool(true));
    g->addWidget(ativo, r++, 0);
    dlg->body()->addWidget(corpo);

    auto* cancelar = dlg->addButton(QStringLiteral("Cancelar"), ThemedDialog::Role::Secondary);
    auto* salvar = dlg->addButton(QStringLiteral("Salvar despesa"), ThemedDialog::Role::Primary, false);
    salvar->setObjectName(QStringLiteral("salvarDespesa"));
    salvar->setIcon(MaterialIcon::icon(QStringLiteral("check"), Qt::white));

    // One id per opened form, not per click, so a second try after a failed save carries the same
    // p_operacao_id.
    const QString operacao = novoId();
    // What was saved: 0 nothing, 1 a single expense, 2 a series. The handler takes it by
    // reference, which works because this coroutine stays suspended, with its frame alive, while
    // the dialog is open. It has to be set before accept(), which ends that wait.
    int salvas = 0;
    QObject::connect(salvar, &QPushButton::clicked, dlg, [=, &salvas, this]() -> QCoro::Task<void> {
        // Kept as a local because the lambda's captures are not part of the coroutine's frame:
        // after a wait, nothing captured may be read until `vivo` shows that the dialog still
        // exists.
        QPointer<DialogoFinanceiro> vivo(dlg);
        // The checks are joined with `&=`, which does not stop at the first failure, so each wrong
        // field shows its own message in one go.
        bool ok = true;
        const QString desc = descricao->text().trimmed();
        setErro(erroDescricao, desc.isEmpty() ? QStringLiteral("Informe a descrição") : QString());
        ok &= !desc.isEmpty();
        // Both amounts are read before the results are joined, so an error in the total does not
        // hide one in the paid amount.
        const auto vTotal = lerValor(total, erroTotal, false, QString());
        const auto vPago = lerValor(pago, erroPago, false, QString());
        ok &= vTotal.has_value() && vPago.has_value();
        ok &= vencimento->ler();
        ok &= pagamento->ler();
        // Stays 1 on an edit and while the box is unticked, whatever number is left in the
        // disabled field.
        int n = 1;
        if (gerar && gerar->isChecked()) {
            bool lido = false;
            // toInt reports failure for an empty text, for letters, for "2,5" and for a number too
            // large for an int. The range then refuses 0 and 121, while 1 and 120 pass.
            n = quantidade->text().trimmed().toInt(&lido);
            const bool valido = lido && n >= 1 && n <= 120;
            setErro(erroQuantidade, valido ? QString() : QStringLiteral("Informe uma quantidade de 1 a 120"));
            ok &= valido;
            // A single expense may go without a due date, but a monthly series needs one to start
            // from. `data` is current here because vencimento->ler() has just run.
            if (valido && !vencimento->data) {
                MessageBar::show(QStringLiteral("Informe um vencimento valido para gerar despesas subsequentes."));
                ok = false;
            }
        }
        if (!ok) {
            mostrarPrimeiroErro(dlg);
            co_return;
        }
        if (m_empresaId.isEmpty())
            co_return;
        // Asked when a new expense is saved inactive or an active one is switched off. A row
        // already stored inactive is not asked about again.
        if (ativo->isChecked() == false && (!despesa || d.value(QStringLiteral("ativo")).toBool(true))) {
            // Saved inactive it leaves this list for good: make sure.
            ThemedDialog* pergunta = new ThemedDialog(QStringLiteral("Salvar despesa inativa"), dlg);
            pergunta->addText(QStringLiteral("Com \"Ativo\" desligado a despesa deixa de aparecer na lista. "
                                             "Deseja continuar?"));
            pergunta->addButton(QStringLiteral("Cancelar"), ThemedDialog::Role::Secondary);
            pergunta->addButton(QStringLiteral("Salvar"), ThemedDialog::Role::Primary);
            // Any answer but 1 stops the save and leaves the form open with what was typed. The
            // form may also have vanished while the question was up.
            if (co_await pergunta->ask() != 1 || !vivo)
                co_return;
        }
        QJsonObject linha;
        linha.insert(QStringLiteral("empresa_id"), m_empresaId);
        // Only an edit sends the id. A copy must leave it out, or the save would name the source's
        // row.
        if (!novo)
            linha.insert(QStringLiteral("id"), d.value(QStringLiteral("id")));
        // The form has no supplier field, so the stored supplier is passed through to survive the
        // save. For a new expense value() gives undefined, and inserting that into a QJsonObject
        // leaves the key out.
        linha.insert(QStringLiteral("fornecedor_id"), d.value(QStringLiteral("fornecedor_id")));
        const QString contaId = FinanceiroUi::valorEscolhido(conta);
        linha.insert(QStringLiteral("conta_id"), contaId.isEmpty() ? QJsonValue() : QJsonValue(contaId));
        linha.insert(QStringLiteral("descricao"), desc);
        const QString catNome = FinanceiroUi::valorEscolhido(cat);
        linha.insert(QStringLiteral("categoria"), catNome.isEmpty() ? QJsonValue() : QJsonValue(catNome));
        // Also absent from the form and carried over from the row, upper-cased like the typed
        // texts; a blank one becomes null.
        const QString sub = textoCampo(d, "subcategoria").trimmed().toUpper();
        linha.insert(QStringLiteral("subcategoria"), sub.isEmpty() ? QJsonValue() : QJsonValue(sub));
        // Kept on edit (a missing expense date stays missing); today for a new expense or a copy.
        linha.insert(QStringLiteral("data_despesa"),
                     novo ? QJsonValue(DataBr::iso(hoje))
                          : isoOuNulo(DataBr::lerComTransporte(d.value(QStringLiteral("data_despesa")))));
        linha.insert(QStringLiteral("vencimento"), isoOuNulo(vencimento->data));
        linha.insert(QStringLiteral("data_pagamento"), isoOuNulo(pagamento->data));
        // Both optionals hold a value at this point, since an empty one has already stopped the
        // save through `ok`.
        linha.insert(QStringLiteral("valor_total"), *vTotal);
        linha.insert(QStringLiteral("valor_pago"), *vPago);
        // A copy records the row it came from; an edit keeps the link it already had, so that
        // saving does not cut it.
        linha.insert(QStringLiteral("duplicado_de_id"),
                     duplicar ? d.value(QStringLiteral("id")) : d.value(QStringLiteral("duplicado_de_id")));
        linha.insert(QStringLiteral("status"), status->currentData().toString());
        const QString obs = observacao->toPlainText().trimmed();
        linha.insert(QStringLiteral("observacao"), obs.isEmpty() ? QJsonValue() : QJsonValue(obs));
        linha.insert(QStringLiteral("ativo"), ativo->isChecked());

        QJsonObject params;
        params.insert(QStringLiteral("p_operacao_id"), operacao);
        params.insert(QStringLiteral("p_despesa"), linha);
        params.insert(QStringLiteral("p_quantidade"), n);
        // Null for a new expense or a copy, which have no earlier paid amount.
        params.insert(QStringLiteral("p_valor_pago_lido"), novo ? QJsonValue() : QJsonValue(pagoLido));
        salvar->setText(QStringLiteral("Salvando..."));
        const bool ok2 = co_await dlg->chamar(QStringLiteral("salvar_despesa"), params,
                                              QStringLiteral("Erro ao salvar despesa: "), salvar, cancelar);
        // Tested before the button is touched again, since button and dialog go together.
        if (!vivo)
            co_return;
        salvar->setText(QStringLiteral("Salvar despesa"));
        // After a failed call the form stays open with its values and its button text restored,
        // ready for another try.
        if (!ok2)
            co_return;
        // The condition takes in the whole `||`. A ticked box with quantity 1 still counts as a
        // series and gets the plural message; an edit has no box and n = 1, so it gives 1.
        salvas = n > 1 || (gerar && gerar->isChecked()) ? 2 : 1;
        dlg->accept();
    });

    dlg->open();
    // open() returns at once, so the wait is here. Cancelling also ends it, with `salvas` still 0,
    // and then nothing is announced or reloaded.
    co_await qCoro(dlg.data(), &QDialog::finished);
    if (!self || salvas == 0)
        co_return;
    MessageBar::show(!novo         ? QStringLiteral("Despesa atualizada com sucesso.")
                     : salvas == 2 ? QStringLiteral("Despesas cadastradas com sucesso.")
                                   : QStringLiteral("Despesa cadastrada com sucesso."));
    co_await carregarTudo();
}

// A short way into the same `salvar_despesa` call as the full form. One date serves as expense
// date, due date and, when already paid, payment date; status and paid amount follow from the "Já
// paga" box.
QCoro::Task<void> DespesasPage::abrirFormularioRapido()
{
    QPointer<DespesasPage> self(this);
    QPointer<DialogoFinanceiro> dlg = new DialogoFinanceiro(QStringLiteral("Despesa rápida"), this);
    dlg->setObjectName(QStringLiteral("despesaRapidaDialog"));
    const auto descartar = qScopeGuard([dlg] {
        if (dlg)
            dlg->deleteLater();
    });
    dlg->setFixedWidth(460);
    auto* descricao = campoTexto(dlg, QStringLiteral("descricaoRapida"), QString());
    descricao->setPlaceholderText(QStringLiteral("Ex.: Abastecimento, material de limpeza"));
    auto* erroDescricao = rotuloErro(dlg, QStringLiteral("erroDescricaoRapida"));
    dlg->body()->addWidget(comErro(QStringLiteral("Descrição *"), descricao, erroDescricao, dlg));
    auto* linha = new QHBoxLayout;
    auto* valor = campoTexto(dlg, QStringLiteral("valorRapida"), QString(), false);
    valor->setPlaceholderText(QStringLiteral("R$ "));
    auto* erroValor = rotuloErro(dlg, QStringLiteral("erroValorRapida"));
    linha->addWidget(comErro(QStringLiteral("Valor *"), valor, erroValor, dlg), 1);
    CampoData* data = campoData(dlg, QStringLiteral("dataRapida"), FinanceiroUi::hoje());
    linha->addWidget(comErro(QStringLiteral("Data"), data->widget, data->erro, dlg), 1);
    dlg->body()->addLayout(linha);
    auto* cat = new QComboBox(dlg);
    cat->setObjectName(QStringLiteral("categoriaRapida"));
    FinanceiroUi::preencherEscolha(cat, m_categorias, QStringLiteral("nome"), QString());
    dlg->body()->addWidget(comErro(QStringLiteral("Categoria"), cat, nullptr, dlg));
    auto* paga = new QCheckBox(QStringLiteral("Já paga"), dlg);
    paga->setObjectName(QStringLiteral("jaPaga"));
    // Ticked before the connection below exists, so the hint's first text has to match the ticked
    // state by itself.
    paga->setChecked(true);
    auto* dica = PageParts::label(QStringLiteral("Entra como PAGA na data informada"), 8.5, QFont::Normal,
                                  Theme::mutedText, dlg);
    QObject::connect(paga, &QCheckBox::toggled, dica, [dica](bool on) {
        dica->setText(on ? QStringLiteral("Entra como PAGA na data informada")
                         : QStringLiteral("Entra como PENDENTE para pagar depois"));
    });
    dlg->body()->addWidget(paga);
    dlg->body()->addWidget(dica);
    auto* cancelar = dlg->addButton(QStringLiteral("Cancelar"), ThemedDialog::Role::Secondary);
    auto* lancar = dlg->addButton(QStringLiteral("Lançar"), ThemedDialog::Role::Primary, false);
    lancar->setObjectName(QStringLiteral("lancarRapida"));
    descricao->setFocus();

    const QString operacao = novoId();
    bool salva = false;
    // `salva` is shared by reference with the suspended coroutine outside, as `salvas` is in the
    // full form.
    QObject::connect(lancar, &QPushButton::clicked, dlg, [=, &salva, this]() -> QCoro::Task<void> {
        QPointer<DialogoFinanceiro> vivo(dlg);
        const QString desc = descricao->text().trimmed();
        setErro(erroDescricao, desc.isEmpty() ? QStringLiteral("Informe a descrição.") : QString());
        const auto v = lerValor(valor, erroValor, true, QStringLiteral("Informe um valor maior que zero."));
        // Read into a variable first: inside the condition below, `||` would skip it after an
        // earlier error and the date's own message would not appear.
        const bool dataLida = data->ler();
        if (desc.isEmpty() || !v || !dataLida) {
            mostrarPrimeiroErro(dlg);
            co_return;
        }
        if (m_empresaId.isEmpty())
            co_return;
        // A blank date passes ler() and means today here, whereas the full form stores a blank
        // date as null.
        const QString dia = DataBr::iso(data->data.value_or(FinanceiroUi::hoje()));
        const bool jaPaga = paga->isChecked();
        QJsonObject linha;
        linha.insert(QStringLiteral("empresa_id"), m_empresaId);
        linha.insert(QStringLiteral("descricao"), desc);
        const QString catNome = FinanceiroUi::valorEscolhido(cat);
        linha.insert(QStringLiteral("categoria"), catNome.isEmpty() ? QJsonValue() : QJsonValue(catNome));
        linha.insert(QStringLiteral("data_despesa"), dia);
        linha.insert(QStringLiteral("vencimento"), dia);
        // With 150 on 10 March and the box ticked, the three dates are 10 March, the paid amount
        // is 150 and the status PAGO. Unticked, the payment date is null, the paid amount 0 and
        // the status PENDENTE.
        linha.insert(QStringLiteral("data_pagamento"), jaPaga ? QJsonValue(dia) : QJsonValue());
        linha.insert(QStringLiteral("valor_total"), *v);
        linha.insert(QStringLiteral("valor_pago"), jaPaga ? *v : 0.0);
        linha.insert(QStringLiteral("status"), jaPaga ? QStringLiteral("PAGO") : QStringLiteral("PENDENTE"));
        linha.insert(QStringLiteral("ativo"), true);
        QJsonObject params;
        params.insert(QStringLiteral("p_operacao_id"), operacao);
        params.insert(QStringLiteral("p_despesa"), linha);
        params.insert(QStringLiteral("p_quantidade"), 1);
        if (!co_await dlg->chamar(QStringLiteral("salvar_despesa"), params, QStringLiteral("Erro ao lançar despesa: "),
                                  lancar, cancelar))
            co_return;
        // Set only after the call succeeded and before accept() wakes the outer coroutine, which
        // reads it.
        salva = true;
        dlg->accept();
    });
    dlg->open();
    co_await qCoro(dlg.data(), &QDialog::finished);
    if (!self || !salva)
        co_return;
    MessageBar::show(QStringLiteral("Despesa lançada com sucesso."));
    co_await carregarTudo();
}

// Records one payment through its own RPC. Unlike the form it does not send the row back: only the
// expense's id, the amount, the day and the account go out, with no new paid total or status.
// `despesa` is taken by value so that it lasts through the waits.
QCoro::Task<void> DespesasPage::abrirPagamento(QJsonObject despesa)
{
    QPointer<DespesasPage> self(this);
    // The open balance when the dialog opens, used for the label and the suggested amount; the
    // save sends what is in the field.
    const double saldo = F::saldoDespesa(despesa);
    QPointer<DialogoFinanceiro> dlg = new DialogoFinanceiro(QStringLiteral("Lançar pagamento"), this);
    dlg->setObjectName(QStringLiteral("pagamentoDespesa"));
    const auto descartar = qScopeGuard([dlg] {
        if (dlg)
            dlg->deleteLater();
    });
    dlg->setFixedWidth(460);
    const QString desc = textoCampo(despesa, "descricao");
    dlg->body()->addWidget(
        PageParts::label(desc.isEmpty() ? QStringLiteral("Despesa") : desc, 10.5, QFont::Bold, QColor(), dlg));
    dlg->body()->addWidget(PageParts::label(QStringLiteral("Saldo aberto: ") + NumeroBr::moeda(saldo), 9.5,
                                            QFont::Normal, Theme::mutedText, dlg));
    // The suggestion is the full balance, so paying off needs no typing and a part payment is
    // typed over it. With nothing open it is "0".
    auto* valor = campoTexto(dlg, QStringLiteral("valorPagamento"),
                             saldo > 0 ? NumeroBr::decimais(saldo, 2) : QStringLiteral("0"), false);
    auto* erroValor = rotuloErro(dlg, QStringLiteral("erroValorPagamento"));
    dlg->body()->addWidget(comErro(QStringLiteral("Valor pago"), valor, erroValor, dlg));
    CampoData* data = campoData(dlg, QStringLiteral("dataPagamento"), FinanceiroUi::hoje());
    dlg->body()->addWidget(comErro(QStringLiteral("Data pagamento"), data->widget, data->erro, dlg));
    auto* conta = new QComboBox(dlg);
    conta->setObjectName(QStringLiteral("contaPagamento"));
    // Starts on the expense's own account; another one can be picked for this payment.
    FinanceiroUi::preencherEscolha(conta, m_contas, QStringLiteral("id"), textoCampo(despesa, "conta_id"));
    dlg->body()->addWidget(comErro(QStringLiteral("Conta"), conta, nullptr, dlg));
    auto* cancelar = dlg->addButton(QStringLiteral("Cancelar"), ThemedDialog::Role::Secondary);
    auto* salvar = dlg->addButton(QStringLiteral("Salvar pagamento"), ThemedDialog::Role::Primary, false);
    salvar->setObjectName(QStringLiteral("salvarPagamento"));
    salvar->setIcon(MaterialIcon::icon(QStringLiteral("payments"), Qt::white));

    // Made when the dialog opens: a retry after a lost answer applies the payment once.
    const QString operacao = novoId();
    bool salvo = false;
    // The handler uses no member of the page, so `this` is not captured; the expense is copied
    // into the lambda.
    QObject::connect(salvar, &QPushButton::clicked, dlg, [=, &salvo]() -> QCoro::Task<void> {
        QPointer<DialogoFinanceiro> vivo(dlg);
        const auto v = lerValor(valor, erroValor, true, QStringLiteral("Informe um valor pago maior que zero."));
        const bool dataLida = data->ler();
        if (!v || !dataLida) {
            mostrarPrimeiroErro(dlg);
            co_return;
        }
        const QString contaId = FinanceiroUi::valorEscolhido(conta);
        QJsonObject params;
        params.insert(QStringLiteral("p_operacao_id"), operacao);
        params.insert(QStringLiteral("p_despesa_id"), despesa.value(QStringLiteral("id")));
        params.insert(QStringLiteral("p_valor"), *v);
        // A blank payment date counts as today.
        params.insert(QStringLiteral("p_data_pagamento"), DataBr::iso(data->data.value_or(FinanceiroUi::hoje())));
        params.insert(QStringLiteral("p_conta_id"), contaId.isEmpty() ? QJsonValue() : QJsonValue(contaId));
        if (!co_await dlg->chamar(QStringLiteral("registrar_pagamento_despesa"), params,
                                  QStringLiteral("Erro ao lançar pagamento: "), salvar, cancelar))
            co_return;
        salvo = true;
        dlg->accept();
    });
    dlg->open();
    co_await qCoro(dlg.data(), &QDialog::finished);
    // The page may have closed with the dialog; a cancelled payment leaves the list as it is,
    // without a reload.
    if (!self || !salvo)
        co_return;
    MessageBar::show(QStringLiteral("Pagamento lançado com sucesso."));
    co_await carregarTudo();
}
