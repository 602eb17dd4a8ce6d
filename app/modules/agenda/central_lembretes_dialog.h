#pragma once

#include "platform_ui/themed_dialog.h"

#include <QJsonObject>
#include <QList>

class AgendaPage;

// "Lembretes pendentes": a card per pending reminder with its actions. A press closes the dialog and leaves the
// choice for the agenda to carry out (the write runs after the dialog is gone).
class CentralLembretesDialog final : public ThemedDialog
{
    Q_OBJECT
public:
    enum class Acao { Nenhuma, Enviar, Adiar, Concluir };

    CentralLembretesDialog(AgendaPage* page, const QList<QJsonObject>& pendentes);

    Acao acao() const { return m_acao; }
    QJsonObject lembrete() const { return m_lembrete; }

private:
    QWidget* cartao(AgendaPage* page, const QJsonObject& lembrete, QWidget* parent);

    Acao m_acao = Acao::Nenhuma;
    QJsonObject m_lembrete;
};
