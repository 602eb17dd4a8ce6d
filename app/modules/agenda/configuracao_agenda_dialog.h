#pragma once

#include "platform_ui/themed_dialog.h"

#include <QCoro/QCoroTask>
#include <QSet>

class BusyButton;
class QLabel;
class QPushButton;

// "Personalizar agenda": the days the calendar shows (at least one) and its visible hours. The agenda saves what
// it holds when "Salvar" is pressed.
class ConfiguracaoAgendaDialog final : public ThemedDialog
{
    Q_OBJECT
public:
    struct Valores
    {
        QSet<int> dias;
        double inicio;
        double fim;
    };

    ConfiguracaoAgendaDialog(Valores valores, QWidget* parent);

    const Valores& valores() const { return m_valores; }
    BusyButton* botaoSalvar() const { return m_salvar; }
    // While saving, the buttons wait and the dialog stays open.
    void setSalvando(bool salvando);
    void mostrarErro(const QString& mensagem);

signals:
    void salvarPedido();

protected:
    void reject() override;

private:
    void montarDias();
    void montarHorario();
    void atualizarHoras();
    QCoro::Task<void> escolherHorario(bool deInicio);

    Valores m_valores;
    bool m_salvando = false;
    QPushButton* m_inicio = nullptr;
    QPushButton* m_fim = nullptr;
    QLabel* m_erro = nullptr;
    QPushButton* m_cancelar = nullptr;
    BusyButton* m_salvar = nullptr;
};
