/*
 * Builds the expense form, checks what was typed and sends it through the salvar_despesa call. The
 * constructor stacks the sections on one two-column grid, with m_linhaGrade holding the next free
 * row, and sets up error clearing last because that needs the fields to exist. A save runs
 * validar, then linha, which joins the fields with the parts of m_d that have no field, then
 * chamar. m_nova is true for a blank form and for a copy and picks most starting values, while
 * m_totalLido and m_pagoLido keep the amounts read at opening so edits can be judged against them.
 * The series widgets exist only when m_nova is true, so m_gerar is tested for null before use
 * elsewhere.
 */
#include "despesa_form_dialog.h"

#include "campo_data_financeiro.h"
#include "core/data_br.h"
#include "core/numero_br.h"
#include "financeiro/core/financeiro_regras.h"
#include "financeiro_ui.h"
#include "platform_ui/message_bar.h"
#include "widgets/material_icon.h"
#include "widgets/page_parts.h"
#include "widgets/primeiro_erro.h"
#include "widgets/upper_case_text_editing_controller.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>

#include <algorithm>
#include <cmath>

namespace F = FinanceiroRegras;
using FinanceiroUi::campoTexto;
using FinanceiroUi::textoCampo;

namespace {

// Takes an amount stored as a JSON number or as text. Missing, null and blank all become "0",
// while text that cannot be read as a number is shown trimmed as it came, so the user sees the
// stored value and not an invented zero.
QString numeroParaTexto(const QJsonValue& v)
{
    if (v.isNull() || v.isUndefined())
        return QStringLiteral("0");
    if (v.isDouble())
        return NumeroBr::quantidadeCampo(v.toDouble());
    const QString t = v.toString().trimmed();
    if (t.isEmpty())
        return QStringLiteral("0");
    const NumeroBr::Leitura l = NumeroBr::ler(t);
    return l.ok() ? NumeroBr::quantidadeCampo(l.valor) : t;
}

// A default QJsonValue is null, so a missing date still goes out as a key holding null instead of
// being dropped from the row.
QJsonValue isoOuNulo(const std::optional<QDate>& d)
{
    return d ? QJsonValue(DataBr::iso(*d)) : QJsonValue();
}

// Only a fully empty string becomes null; callers trim first when blanks should count as empty.
QJsonValue textoOuNulo(const QString& t)
{
    return t.isEmpty() ? QJsonValue() : QJsonValue(t);
}

} // namespace

// The base is built before the members, so the title can still test despesa before m_despesa moves
// from it. Members then follow their declaration order in the class: m_d needs m_despesa, and both
// amounts read need m_d, so reordering the declarations would break this.
DespesaFormDialog::DespesaFormDialog(std::optional<QJsonObject> despesa, bool duplicar, const QJsonArray& contas,
                                     const QJsonArray& categorias, QString empresaId, QWidget* parent)
    : DialogoSalvando(!despesa || duplicar ? QStringLiteral("Nova despesa") : QStringLiteral("Editar despesa"), parent),
      m_despesa(std::move(despesa)), m_d(m_despesa.value_or(QJsonObject())), m_duplicar(duplicar),
      m_nova(!m_despesa || duplicar), m_empresaId(std::move(empresaId)), m_hoje(FinanceiroUi::hoje()),
      m_totalLido(F::valorDespesa(m_d)), m_pagoLido(F::valorPagoDespesa(m_d)), m_operacao(FinanceiroUi::novaOperacao())
{
    setObjectName(QStringLiteral("formDespesa"));
    allowWide();
    setMaximumSize(880, 780);
    addCloseButton(MaterialIcon::icon(QStringLiteral("close")), QStringLiteral("Fechar"));
    addText(QStringLiteral("Organize o lançamento e o vencimento em poucos passos"));
    m_corpo = new QWidget(this);
    m_grade = new QGridLayout(m_corpo);
    m_grade->setContentsMargins(0, 0, 0, 0);
    m_grade->setHorizontalSpacing(12);
    montarIdentificacao(contas, categorias);
    montarPagamento();
    // On an edit this is skipped, which leaves m_gerar, m_quantidade and m_erroQuantidade null.
    if (m_nova)
        montarRecorrencia();
    montarDetalhes();
    body()->addWidget(m_corpo);
    montarBotoes();
    limparErrosCorrigidos();
}

// Each error goes as soon as its field passes the save's check; the paid amount's also when the total grows, and
// not before it is within the total; the total's also when the paid amount drops, and not before it is at least
// what was already paid.
void DespesaFormDialog::limparErrosCorrigidos()
{
    PageParts::limparErroQuandoValido(m_descricao, m_erroDescricao,
                                      [](const QString& t) { return !t.trimmed().isEmpty(); });
    m_pago->setProperty("erroRevisto", true);
    m_total->setProperty("erroRevisto", true);
    // Both amounts are watched for both errors because each check compares the pair. With 150 paid
    // on a total of 100, either lowering the paid amount or raising the total to 150 clears the
    // paid error. When the other amount cannot be read, the comparison is skipped and a readable
    // value is enough.
    for (QLineEdit* e : {m_pago, m_total}) {
        PageParts::limparErroQuandoValido(e, &QLineEdit::textChanged, m_erroPago, [this] {
            const auto pago = NumeroBr::dinheiro(m_pago->text());
            const auto total = NumeroBr::dinheiro(m_total->text());
            return pago && !(total && pagoAcimaDoTotal(*pago, *total));
        });
        PageParts::limparErroQuandoValido(e, &QLineEdit::textChanged, m_erroTotal, [this] {
            const auto pago = NumeroBr::dinheiro(m_pago->text());
            const auto total = NumeroBr::dinheiro(m_total->text());
            return total && !(pago && jaPagoAcimaDoTotal(*pago, *total));
        });
    }
    if (m_gerar) {
        // Also run when the box is toggled: unticking it makes the count irrelevant, so its error
        // must go even though the text did not change.
        auto quantidadeValida = [this] { return !m_gerar->isChecked() || quantidadeSerie(); };
        PageParts::limparErroQuandoValido(m_quantidade, &QLineEdit::textChanged, m_erroQuantidade, quantidadeValida);
        PageParts::limparErroQuandoValido(m_gerar, &QCheckBox::toggled, m_erroQuantidade, quantidadeValida);
    }
}

// The database refuses a paid amount above the total (one already stored so is kept while it does not grow).
bool DespesaFormDialog::pagoAcimaDoTotal(double pago, double total) const
{
    // Compares whole cents, so tiny binary fractions in the doubles cannot make two equal amounts
    // look different.
    const auto centavos = [](double v) { return std::llround(NumeroBr::arredondadoAoCentavo(v) * 100); };
    // On an edit opened with 120 paid on a total of 100, keeping 120 passes and 121 is refused. On
    // a new expense or a copy, 120 over 100 is refused outright, since m_pagoLido does not count
    // there.
    return centavos(pago) > centavos(total) && (m_nova || centavos(pago) > centavos(m_pagoLido));
}

// The database refuses a total lowered under what was already paid: the amount paid before, or the one typed when
// it was lowered too.
std::optional<double> DespesaFormDialog::jaPagoAcimaDoTotal(double pago, double total) const
{
    const auto centavos = [](double v) { return std::llround(NumeroBr::arredondadoAoCentavo(v) * 100); };
    // Opened with a total of 100 and 80 paid, a total of 70 is refused with 80 as the answer. If
    // the paid amount is lowered to 60 as well, the smaller value is 60 and a total of 70 passes.
    // Raising the paid amount never raises this limit.
    const double jaPago = std::min(pago, m_pagoLido);
    // A total that was not lowered is never refused here, even if it was already under the paid
    // amount when read.
    if (m_nova || centavos(total) >= centavos(m_totalLido) || centavos(total) >= centavos(jaPago))
        return std::nullopt;
    return jaPago;
}

// toInt fails on blank text, decimals and numbers too large for an int, and 0 and 121 fall outside
// the range, so all of these give none. m_quantidade is null on an edit, so callers test m_gerar
// first.
std::optional<int> DespesaFormDialog::quantidadeSerie() const
{
    bool lido = false;
    const int quantidade = m_quantidade->text().trimmed().toInt(&lido);
    if (!lido || quantidade < 1 || quantidade > 120)
        return std::nullopt;
    return quantidade;
}

// The header spans both columns and takes a row of its own. Fields that share a row follow the
// same counter: the left one uses m_linhaGrade as it is and the right one advances it.
void DespesaFormDialog::secao(const QString& icone, const QString& titulo, const QString& linha)
{
    m_grade->addWidget(PageParts::sectionHeader(icone, titulo, linha, m_corpo), m_linhaGrade++, 0, 1, 2);
}

void DespesaFormDialog::montarIdentificacao(const QJsonArray& contas, const QJsonArray& categorias)
{
    secao(QStringLiteral("badge"), QStringLiteral("Identificação"),
          QStringLiteral("Informe o motivo e classifique a despesa"));
    const QString descricao = textoCampo(m_d, "descricao");
    m_descricao = campoTexto(m_corpo, QStringLiteral("descricaoDespesa"),
                             m_duplicar ? QStringLiteral("COPIA DE ") + descricao : descricao);
    m_erroDescricao = PageParts::errorLabel(m_corpo, QStringLiteral("erroDescricao"));
    m_grade->addWidget(PageParts::labeledField(QStringLiteral("Descrição *"), m_descricao, m_erroDescricao, m_corpo),
                       m_linhaGrade++, 0, 1, 2);
    m_status = new QComboBox(m_corpo);
    m_status->setObjectName(QStringLiteral("statusDespesa"));
    // The same text serves as label and data; linha sends the data.
    for (const char* s : {"PENDENTE", "PAGO", "PARCIAL", "CANCELADO"})
        m_status->addItem(QString::fromLatin1(s), QString::fromLatin1(s));
    // A copy also starts as PENDENTE, whatever the status of its source.
    const QString statusInicial = m_nova ? QStringLiteral("PENDENTE") : textoCampo(m_d, "status");
    // A stored status outside the four listed is added as an extra choice, so that editing such an
    // expense does not silently change it.
    if (m_status->findData(statusInicial) < 0 && !statusInicial.isEmpty())
        m_status->addItem(statusInicial, statusInicial);
    // findData gives -1 for an empty status, and the max turns that into index 0, PENDENTE.
    m_status->setCurrentIndex(std::max(0, m_status->findData(statusInicial)));
    m_conta = new QComboBox(m_corpo);
    m_conta->setObjectName(QStringLiteral("contaDespesa"));
    PageParts::fillChoice(m_conta, QStringLiteral("Nenhuma"), contas, textoCampo(m_d, "conta_id"),
                          FinanceiroUi::contaInativa(m_d));
    m_categoria = new QComboBox(m_corpo);
    m_categoria->setObjectName(QStringLiteral("categoriaDespesa"));
    PageParts::fillChoice(m_categoria, QStringLiteral("Nenhuma"), categorias, textoCampo(m_d, "categoria").trimmed(),
                          {}, {}, QStringLiteral("nome"));
    m_grade->addWidget(PageParts::labeledField(QStringLiteral("Status *"), m_status, nullptr, m_corpo), m_linhaGrade,
                       0);
    m_grade->addWidget(PageParts::labeledField(QStringLiteral("Conta"), m_conta, nullptr, m_corpo), m_linhaGrade++, 1);
    m_grade->addWidget(PageParts::labeledField(QStringLiteral("Categoria"), m_categoria, nullptr, m_corpo),
                       m_linhaGrade++, 0);
}

void DespesaFormDialog::montarPagamento()
{
    secao(QStringLiteral("payments"), QStringLiteral("Pagamento"),
          QStringLiteral("Defina valores, vencimento e quitação"));
    m_vencimento = CampoDataFinanceiro::criar(m_corpo, QStringLiteral("vencimentoDespesa"),
                                              DataBr::lerComTransporte(m_d.value(QStringLiteral("vencimento"))));
    // A copy keeps the due date of its source but starts with no payment date, in line with its
    // paid amount starting at 0.
    m_pagamento = CampoDataFinanceiro::criar(
        m_corpo, QStringLiteral("dataPagamentoDespesa"),
        m_duplicar ? std::nullopt : DataBr::lerComTransporte(m_d.value(QStringLiteral("data_pagamento"))));
    m_grade->addWidget(
        PageParts::labeledField(QStringLiteral("Vencimento"), m_vencimento->widget, m_vencimento->erro, m_corpo),
        m_linhaGrade, 0);
    m_grade->addWidget(
        PageParts::labeledField(QStringLiteral("Data pagamento"), m_pagamento->widget, m_pagamento->erro, m_corpo),
        m_linhaGrade++, 1);
    // Tests m_despesa and not m_nova, so a copy keeps the total of its source. The paid amount
    // below tests m_nova, so a copy starts unpaid.
    m_total =
        campoTexto(m_corpo, QStringLiteral("valorTotalDespesa"),
                   m_despesa ? numeroParaTexto(m_d.value(QStringLiteral("valor_total"))) : QStringLiteral("0"), false);
    m_pago = campoTexto(m_corpo, QStringLiteral("valorPagoDespesa"),
                        m_nova ? QStringLiteral("0") : numeroParaTexto(m_d.value(QStringLiteral("valor_pago"))), false);
    m_erroTotal = PageParts::errorLabel(m_corpo, QStringLiteral("erroValorTotal"));
    m_erroPago = PageParts::errorLabel(m_corpo, QStringLiteral("erroValorPago"));
    m_grade->addWidget(PageParts::labeledField(QStringLiteral("Valor total *"), m_total, m_erroTotal, m_corpo),
                       m_linhaGrade, 0);
    m_grade->addWidget(PageParts::labeledField(QStringLiteral("Valor pago *"), m_pago, m_erroPago, m_corpo),
                       m_linhaGrade++, 1);
}

void DespesaFormDialog::montarRecorrencia()
{
    secao(QStringLiteral("repeat"), QStringLiteral("Recorrência"),
          QStringLiteral("Repita automaticamente esta despesa por mês"));
    m_gerar = new QCheckBox(QStringLiteral("Gerar subsequentes  ·  Uma despesa por mes"), m_corpo);
    m_gerar->setObjectName(QStringLiteral("gerarSubsequentes"));
    m_quantidade = campoTexto(m_corpo, QStringLiteral("quantidadeDespesas"), QStringLiteral("1"), false);
    // Matches the box, which starts unticked; toggled fires only on a change, so the connection
    // alone would not set this first state.
    m_quantidade->setEnabled(false);
    m_erroQuantidade = PageParts::errorLabel(m_corpo, QStringLiteral("erroQuantidade"));
    connect(m_gerar, &QCheckBox::toggled, m_quantidade, &QLineEdit::setEnabled);
    m_grade->addWidget(m_gerar, m_linhaGrade, 0);
    m_grade->addWidget(
        PageParts::labeledField(QStringLiteral("Quantidade total"), m_quantidade, m_erroQuantidade, m_corpo),
        m_linhaGrade++, 1);
}

void DespesaFormDialog::montarDetalhes()
{
    secao(QStringLiteral("notes"), QStringLiteral("Detalhes"),
          QStringLiteral("Inclua observações e controle a disponibilidade"));
    // The stored note is put in capitals on loading, so saving an edit writes it back that way
    // even if nobody touched it.
    m_observacao = new QPlainTextEdit(textoCampo(m_d, "observacao").toUpper(), m_corpo);
    m_observacao->setObjectName(QStringLiteral("observacaoDespesa"));
    m_observacao->setFixedHeight(72);
    UpperCaseTextEditingController::keepUpper(m_observacao);
    m_grade->addWidget(PageParts::labeledField(QStringLiteral("Observação"), m_observacao, nullptr, m_corpo),
                       m_linhaGrade++, 0, 1, 2);
    m_ativo = new QCheckBox(QStringLiteral("Ativo"), m_corpo);
    m_ativo->setObjectName(QStringLiteral("ativoDespesa"));
    // A copy starts active even when its source is not. A missing or non-boolean value counts as
    // active, which also covers a blank form, where m_d is empty.
    m_ativo->setChecked(m_duplicar || m_d.value(QStringLiteral("ativo")).toBool(true));
    m_grade->addWidget(m_ativo, m_linhaGrade++, 0);
}

void DespesaFormDialog::montarBotoes()
{
    m_cancelar = addButton(QStringLiteral("Cancelar"), ThemedDialog::Role::Secondary);
    m_salvar = addButton(QStringLiteral("Salvar despesa"), ThemedDialog::Role::Primary, false);
    m_salvar->setObjectName(QStringLiteral("salvarDespesa"));
    m_salvar->setIcon(MaterialIcon::icon(QStringLiteral("check"), Qt::white));
    // The task returned by salvar is dropped by the connection. A QCoro task starts at once and
    // goes on without its handle, so the save may outlive the click and even the dialog.
    connect(m_salvar, &QPushButton::clicked, this, &DespesaFormDialog::salvar);
}

// Goes on after a refusal so that one pass marks all the refused fields; ok only gathers the
// results. The two date reads are separate statements for the same reason, as joining them with &&
// would skip the second when the first fails.
std::optional<DespesaFormDialog::Valores> DespesaFormDialog::validar()
{
    bool ok = true;
    const bool semDescricao = m_descricao->text().trimmed().isEmpty();
    PageParts::setError(m_erroDescricao, semDescricao ? QStringLiteral("Informe a descrição") : QString());
    ok &= !semDescricao;
    const auto total = FinanceiroUi::lerValor(m_total, m_erroTotal, false, QString());
    const auto pago = FinanceiroUi::lerValor(m_pago, m_erroPago, false, QString());
    ok &= total.has_value() && pago.has_value();
    // Said here under the fields, before saving.
    if (total && pago && pagoAcimaDoTotal(*pago, *total)) {
        PageParts::setError(
            m_erroPago,
            QStringLiteral("O valor pago não pode ser maior que o total (%1)").arg(NumeroBr::moeda(*total)));
        ok = false;
    }
    if (const auto jaPago = total && pago ? jaPagoAcimaDoTotal(*pago, *total) : std::nullopt) {
        PageParts::setError(
            m_erroTotal,
            QStringLiteral("O total não pode ser menor que o valor já pago (%1)").arg(NumeroBr::moeda(*jaPago)));
        ok = false;
    }
    ok &= m_vencimento->ler();
    ok &= m_pagamento->ler();
    // Stays 1 when the series is off, whatever number is left in the disabled field.
    int quantidade = 1;
    if (m_gerar && m_gerar->isChecked()) {
        const std::optional<int> serie = quantidadeSerie();
        const bool valido = serie.has_value();
        quantidade = serie.value_or(1);
        PageParts::setError(m_erroQuantidade, valido ? QString() : QStringLiteral("Informe uma quantidade de 1 a 120"));
        ok &= valido;
        // A series needs a due date, so a missing one stops the save here, with the reason given
        // in the message bar and not under the field.
        if (valido && !m_vencimento->data) {
            MessageBar::show(QStringLiteral("Informe um vencimento valido para gerar despesas subsequentes."));
            ok = false;
        }
    }
    if (!ok)
        return std::nullopt;
    // Both amounts hold a value here, because ok turned false if either could not be read.
    return Valores{*total, *pago, quantidade};
}

// Expects a form that validar has accepted: the amounts come from v, but the dates and the other
// fields are read straight from the widgets and are not checked again.
QJsonObject DespesaFormDialog::linha(const Valores& v) const
{
    QJsonObject linha;
    linha.insert(QStringLiteral("empresa_id"), m_empresaId);
    // A copy must not carry the id of its source, or the row sent would name the source expense.
    if (!m_nova)
        linha.insert(QStringLiteral("id"), m_d.value(QStringLiteral("id")));
    // The form has no field for this, so the value read is passed on. On a blank form it is
    // undefined, and inserting an undefined value into a QJsonObject leaves the key out. The
    // subcategory below has no field either and is carried over, in capitals.
    linha.insert(QStringLiteral("fornecedor_id"), m_d.value(QStringLiteral("fornecedor_id")));
    linha.insert(QStringLiteral("conta_id"), textoOuNulo(m_conta->currentData().toString()));
    linha.insert(QStringLiteral("descricao"), m_descricao->text().trimmed());
    linha.insert(QStringLiteral("categoria"), textoOuNulo(m_categoria->currentData().toString()));
    linha.insert(QStringLiteral("subcategoria"), textoOuNulo(textoCampo(m_d, "subcategoria").trimmed().toUpper()));
    // Kept on edit (a missing expense date stays missing); today for a new expense or a copy.
    linha.insert(QStringLiteral("data_despesa"),
                 m_nova ? QJsonValue(DataBr::iso(m_hoje))
                        : isoOuNulo(DataBr::lerComTransporte(m_d.value(QStringLiteral("data_despesa")))));
    linha.insert(QStringLiteral("vencimento"), isoOuNulo(m_vencimento->data));
    linha.insert(QStringLiteral("data_pagamento"), isoOuNulo(m_pagamento->data));
    linha.insert(QStringLiteral("valor_total"), v.total);
    linha.insert(QStringLiteral("valor_pago"), v.pago);
    // A copy points to the expense it was made from, while an edit keeps the link it already had.
    linha.insert(QStringLiteral("duplicado_de_id"),
                 m_duplicar ? m_d.value(QStringLiteral("id")) : m_d.value(QStringLiteral("duplicado_de_id")));
    linha.insert(QStringLiteral("status"), m_status->currentData().toString());
    linha.insert(QStringLiteral("observacao"), textoOuNulo(m_observacao->toPlainText().trimmed()));
    linha.insert(QStringLiteral("ativo"), m_ativo->isChecked());
    return linha;
}

QCoro::Task<void> DespesaFormDialog::salvar()
{
    // The dialog can be destroyed while a co_await is pending. This pointer then turns null, so it
    // is tested after each wait and before any member is touched.
    QPointer<DespesaFormDialog> vivo(this);
    const std::optional<Valores> v = validar();
    if (!v) {
        mostrarPrimeiroErro(this);
        co_return;
    }
    // Without a company id nothing is sent, and the dialog stays open.
    if (m_empresaId.isEmpty())
        co_return;
    // Asks when a blank form, or an expense read as active, is about to be saved inactive. One
    // read as already inactive is saved without the question.
    if (!m_ativo->isChecked() && (!m_despesa || m_d.value(QStringLiteral("ativo")).toBool(true))) {
        // Saved inactive it leaves this list for good: make sure.
        ThemedDialog* pergunta = new ThemedDialog(QStringLiteral("Salvar despesa inativa"), this);
        pergunta->addText(QStringLiteral("Com \"Ativo\" desligado a despesa deixa de aparecer na lista. "
                                         "Deseja continuar?"));
        pergunta->addButton(QStringLiteral("Cancelar"), ThemedDialog::Role::Secondary);
        pergunta->addButton(QStringLiteral("Salvar"), ThemedDialog::Role::Primary);
        // Any answer but 1 drops the save and leaves the form as it was filled in.
        if (co_await pergunta->ask() != 1 || !vivo)
            co_return;
    }
    QJsonObject params;
    params.insert(QStringLiteral("p_operacao_id"), m_operacao);
    params.insert(QStringLiteral("p_despesa"), linha(*v));
    params.insert(QStringLiteral("p_quantidade"), v->quantidade);
    // Null for a new expense or a copy. In a copy, m_pagoLido belongs to the source, so it must
    // not be sent as an earlier payment of the new row.
    params.insert(QStringLiteral("p_valor_pago_lido"), m_nova ? QJsonValue() : QJsonValue(m_pagoLido));
    m_salvar->setText(QStringLiteral("Salvando..."));
    const bool salvo = co_await chamar(QStringLiteral("salvar_despesa"), params,
                                       QStringLiteral("Erro ao salvar despesa: "), m_salvar, m_cancelar);
    if (!vivo)
        co_return;
    // Restored before the result is looked at, so a failed save leaves the form open with its
    // usual label and ready for another try with the same m_operacao.
    m_salvar->setText(QStringLiteral("Salvar despesa"));
    if (!salvo)
        co_return;
    // A ticked box counts as a series even with a count of 1. Set before accept, so that whoever
    // reacts to the closing dialog already reads the right value from varias.
    m_varias = v->quantidade > 1 || (m_gerar && m_gerar->isChecked());
    accept();
}
