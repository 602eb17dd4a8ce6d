#pragma once

#include <QFrame>
#include <QJsonArray>

class QLabel;
class QVBoxLayout;

// One of the order form's two item cards, products or services: the "Consultar" button, a row per line with its
// remove button, and the lines' total. The form keeps the lines; the card shows them and asks for changes.
class OrdemServicoItensCard final : public QFrame
{
    Q_OBJECT
public:
    OrdemServicoItensCard(bool produtos, QWidget* parent);

    void mostrar(const QJsonArray& linhas);

signals:
    void consultar();
    void remover(int indice);

private:
    bool m_produtos;
    QVBoxLayout* m_linhas = nullptr;
    QLabel* m_total = nullptr;
};
