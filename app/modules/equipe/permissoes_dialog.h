/*
 * Declares the dialog that edits one employee's set of permission keys and saves it with a
 * coroutine, staying locked until the save ends.
 */
#pragma once

#include "platform_ui/themed_dialog.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QPointer>
#include <QSet>

class BusyButton;
class FuncionariosPage;
class QCheckBox;
class QPushButton;

// "Permissoes - <nome>": the module keys of one employee, grouped as the catalogue groups them.
class PermissoesDialog final : public ThemedDialog
{
    Q_OBJECT
public:
    PermissoesDialog(FuncionariosPage* page, QJsonObject row, QString id, QSet<QString> selecionadas);

    QCoro::Task<void> salvar();
    QSet<QString> selecionadas() const { return m_selecionadas; }
    void marcar(const QString& chave, bool on);

private:
    void setSalvando(bool on);

    // Weak, as the page can go while a save waits.
    QPointer<FuncionariosPage> m_page;
    QString m_id;
    // Working copy: toggles change it, the save sends it.
    QSet<QString> m_selecionadas;
    bool m_salvando = false;
    QList<QCheckBox*> m_caixas;
    QPushButton* m_cancelar;
    BusyButton* m_salvar;
};
