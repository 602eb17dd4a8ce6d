#pragma once

#include "platform_ui/themed_dialog.h"

#include <QDate>

class BusyButton;
class QComboBox;
class QLineEdit;
class QPushButton;

// "Gerar despesa da comissão": the amount, the description, the due date and whether it is already paid. It
// cannot be closed while its insert runs.
class DespesaComissaoDialog final : public ThemedDialog
{
    Q_OBJECT
public:
    DespesaComissaoDialog(double comissao, const QString& descricao, const QString& observacao, QWidget* parent);

    QString descricao() const;
    QDate vencimento() const { return m_vencimento; }
    void setVencimento(const QDate& dia);
    bool pago() const;
    bool salvando() const { return m_salvando; }
    void setSalvando(bool salvando);

    QLineEdit* campoDescricao() const { return m_descricao; }
    QComboBox* campoSituacao() const { return m_situacao; }
    QPushButton* botaoVencimento() const { return m_botaoVencimento; }
    QPushButton* botaoCancelar() const { return m_cancelar; }
    QPushButton* botaoSalvar() const;

public slots:
    void reject() override;

private:
    QDate m_vencimento;
    bool m_salvando = false;
    QLineEdit* m_descricao;
    QPushButton* m_botaoVencimento;
    QComboBox* m_situacao;
    QPushButton* m_cancelar;
    BusyButton* m_salvar;
};
