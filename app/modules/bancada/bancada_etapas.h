#pragma once

#include "platform_ui/themed_dialog.h"

#include <QJsonObject>
#include <QList>
#include <QString>

class QButtonGroup;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

// The steps of a bench order and the dialog of each. A confirmed dialog gives exactly the columns its step
// writes; "Voltar", Escape or closing the window give nothing.
namespace BancadaEtapas {

enum class Etapa { SemConserto, EnviarOrcamento, RespostaCliente, AvisarPronto, Devolver, Cancelar };

struct Entrada
{
    Etapa etapa;
    QString rotulo;
    QString icone; // Material icon name
};

// The step menu of an order, in menu order; empty for a returned or cancelled order. The customer's answer
// only after a quote was sent.
QList<Entrada> menu(const QJsonObject& ordem);

} // namespace BancadaEtapas

class BancadaEtapaDialog final : public ThemedDialog
{
    Q_OBJECT
public:
    BancadaEtapaDialog(BancadaEtapas::Etapa etapa, const QJsonObject& ordem, QWidget* parent);

    BancadaEtapas::Etapa etapa() const { return m_etapa; }
    // The columns to write, set when the dialog is accepted.
    const QJsonObject& valores() const { return m_valores; }

private:
    void confirmar(bool sim);
    void atualizarDevolucao();

    BancadaEtapas::Etapa m_etapa;
    QJsonObject m_valores;
    QLineEdit* m_valor = nullptr;
    QLabel* m_erro = nullptr;
    QWidget* m_campoValor = nullptr;
    QPushButton* m_comConserto = nullptr;
    QPushButton* m_semConserto = nullptr;
};
