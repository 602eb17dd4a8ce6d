#pragma once

#include <QJsonObject>
#include <QSet>
#include <QStackedWidget>

class OrdemServicoFiltro;
class OrdensListaModel;
class QLabel;
class QListView;
class QTableView;

// The result area of the orders page: a loading page, the empty message, the wide table or the narrow tiles.
// Clicks on a row's status or actions ask the page for the matching menu.
class OrdensLista final : public QStackedWidget
{
    Q_OBJECT
public:
    explicit OrdensLista(QWidget* parent = nullptr);

    void setFiltro(const OrdemServicoFiltro* filtro, QVector<int> visiveis);
    void setOcupados(const QSet<QString>& ids);
    // Loading, empty, or the orders as a table (`tabela`) or as tiles.
    void escolherVisao(bool carregando, bool tabela);
    int quantidade() const;
    QJsonObject ordem(int row) const;

signals:
    void statusPedido(const QJsonObject& ordem, const QPoint& global);
    void acoesPedidas(const QJsonObject& ordem, const QPoint& global, bool naTabela);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void montarTabela();
    void montarTiles();
    void ajustarColunas();

    QLabel* m_vazio = nullptr;
    QTableView* m_tabela = nullptr;
    QListView* m_tiles = nullptr;
    OrdensListaModel* m_model = nullptr;
};
