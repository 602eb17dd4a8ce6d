/*
 * Collects what is needed to book a commission as an expense and shows the amount and note as
 * fixed text. The dialog writes nothing itself: its owner listens to the buttons, reads descricao,
 * vencimento and pago, and brackets the write with setSalvando. While that flag is set, reject
 * does nothing, so the dialog stays open to show the outcome.
 */
#include "despesa_comissao_dialog.h"

#include "comissoes/core/comissoes_regras.h"
#include "core/data_br.h"
#include "core/fuso_empresa.h"
#include "platform/clock.h"
#include "widgets/material_icon.h"
#include "widgets/page_parts.h"
#include "widgets/theme.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

DespesaComissaoDialog::DespesaComissaoDialog(double comissao, const QString& descricao, const QString& observacao,
                                             QWidget* parent)
    : ThemedDialog(QStringLiteral("Gerar despesa da comissão"), parent), m_vencimento(FusoEmpresa::hoje())
{
    setObjectName(QStringLiteral("dialogoDespesaComissao"));
    setFixedWidth(460);
    body()->addWidget(PageParts::label(QStringLiteral("Valor: ") + ComissoesRegras::moeda(comissao), 16, QFont::Bold,
                                       Theme::appBarText, this));
    auto* nota = PageParts::label(observacao, 9, QFont::Normal, Theme::mutedText, this);
    nota->setObjectName(QStringLiteral("observacao"));
    nota->setWordWrap(true);
    body()->addWidget(nota);
    m_descricao = new QLineEdit(descricao, this);
    m_descricao->setObjectName(QStringLiteral("descricao"));
    // The limit also cuts a prefilled description that is longer than 500 characters.
    m_descricao->setMaxLength(500);
    m_descricao->setMinimumHeight(38);
    body()->addWidget(PageParts::labeledField(QStringLiteral("Descrição"), m_descricao, nullptr, this));
    m_botaoVencimento = new QPushButton(MaterialIcon::icon(QStringLiteral("calendar_today")), QString(), this);
    m_botaoVencimento->setObjectName(QStringLiteral("vencimento"));
    m_botaoVencimento->setMinimumHeight(38);
    body()->addWidget(m_botaoVencimento);
    m_situacao = new QComboBox(this);
    m_situacao->setObjectName(QStringLiteral("situacao"));
    // The second argument is the item's data, which pago compares; the visible label can change
    // without affecting it.
    m_situacao->addItem(QStringLiteral("Pendente"), QStringLiteral("PENDENTE"));
    m_situacao->addItem(QStringLiteral("Já paga"), QStringLiteral("PAGO"));
    m_situacao->setMinimumHeight(38);
    body()->addWidget(PageParts::labeledField(QStringLiteral("Situação"), m_situacao, nullptr, this));
    m_cancelar = addButton(QStringLiteral("Cancelar"), Role::Secondary);
    m_salvar = new BusyButton(QStringLiteral("Gerar despesa"), this);
    m_salvar->setObjectName(QStringLiteral("confirmarDespesa"));
    Theme::markPrimary(m_salvar);
    m_salvar->setMinimumHeight(36);
    buttonRow()->addWidget(m_salvar);
    // The due date already holds today from the initialiser; this call gives the button its text,
    // so it must come after the button is created.
    setVencimento(m_vencimento);
}

QString DespesaComissaoDialog::descricao() const
{
    return m_descricao->text().trimmed();
}

void DespesaComissaoDialog::setVencimento(const QDate& dia)
{
    m_vencimento = dia;
    m_botaoVencimento->setText(QStringLiteral("Vencimento: ") + DataBr::texto(dia));
}

bool DespesaComissaoDialog::pago() const
{
    return m_situacao->currentData().toString() == QStringLiteral("PAGO");
}

QPushButton* DespesaComissaoDialog::botaoSalvar() const
{
    // Defined here because the header only forward-declares BusyButton, and the conversion to
    // QPushButton needs the full type.
    return m_salvar;
}

void DespesaComissaoDialog::setSalvando(bool salvando)
{
    m_salvando = salvando;
    m_salvar->setBusy(salvando, QString(), {m_cancelar, m_descricao, m_botaoVencimento, m_situacao});
}

void DespesaComissaoDialog::reject()
{
    // Escape and the window's close button also arrive here through QDialog, so this one test
    // covers them along with Cancel.
    if (!m_salvando)
        ThemedDialog::reject();
}
