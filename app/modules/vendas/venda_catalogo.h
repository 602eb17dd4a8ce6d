#pragma once

#include <QJsonObject>
#include <QList>
#include <QWidget>

class QLineEdit;

// The quick sale's catalogue: the search field and the products and services it finds, as the form's flags
// allow, each with its "Adicionar" button.
class VendaCatalogo final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kAlturaItem = 77;

    explicit VendaCatalogo(QWidget* parent);

    void mostrar(const QList<QJsonObject>& produtos, const QList<QJsonObject>& servicos, const QJsonObject& flags);
    void limparBusca();

signals:
    void produtoEscolhido(const QJsonObject& row);
    void servicoEscolhido(const QJsonObject& row);

private:
    void montarLista();
    void montarGrupo(const QList<QJsonObject>& itens, bool produto, bool comTitulo);
    QWidget* tile(const QJsonObject& row, bool produto, QWidget* parent);

    QList<QJsonObject> m_produtos, m_servicos;
    QJsonObject m_flags;
    QLineEdit* m_busca = nullptr;
    QWidget* m_lista = nullptr;
};
