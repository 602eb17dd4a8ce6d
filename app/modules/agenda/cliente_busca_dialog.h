#pragma once

#include "platform_ui/themed_dialog.h"

#include <QJsonArray>
#include <QJsonObject>

#include <optional>

class QLabel;
class QLineEdit;
class QListWidget;

// The customer search of the appointment form: every customer at first, then the ones the text finds.
class ClienteBuscaDialog final : public ThemedDialog
{
    Q_OBJECT
public:
    ClienteBuscaDialog(const QJsonArray& clientes, QWidget* parent);
    QLineEdit* busca() const { return m_busca; }
    QListWidget* lista() const { return m_lista; }
    std::optional<QJsonObject> escolhido() const { return m_escolhido; }
    void escolher(int linha);

private:
    void filtrar(const QString& texto);

    QJsonArray m_clientes;
    QList<QJsonObject> m_mostrados;
    std::optional<QJsonObject> m_escolhido;
    QLineEdit* m_busca;
    QListWidget* m_lista;
    QLabel* m_vazio;
};
