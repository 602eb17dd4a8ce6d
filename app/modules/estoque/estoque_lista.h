#pragma once

#include <QColor>
#include <QList>
#include <QListView>
#include <QString>

class EstoqueListaModel;

// One card of the stock monitor's lists.
struct EstoqueLinha
{
    QString icone; // Material Icons name
    QColor corIcone;
    QColor fundo; // tinted card; plain when invalid
    QString titulo;
    qsizetype fimTitulo = 0;   // the title's last characters (a quantity), drawn whole when the rest must shorten
    QString detalhe;           // up to two lines
    QString acao;              // the button at the right; none when empty
    bool acaoContorno = false; // outlined button (else a text button)
    QString valor;             // bold text at the right; none when empty
};

// A list of cards drawn by one delegate (thousands of rows stay cheap): all the rows once, then which of them
// show, in order. A click on a card's button answers the row's position among all the rows.
class EstoqueLista final : public QListView
{
    Q_OBJECT
public:
    explicit EstoqueLista(const QString& nome, QWidget* parent = nullptr);

    void definir(QList<EstoqueLinha> linhas); // every row shows
    void mostrar(QList<int> visiveis);
    int visiveis() const;
    // The row (position among all) shown at `i`, and its card.
    int origem(int i) const;
    const EstoqueLinha& linha(int i) const;
    // Where the button of the card shown at `i` is, in the viewport.
    QRect areaAcao(int i) const;

signals:
    void acaoClicada(int origem);

protected:
    bool viewportEvent(QEvent* event) override;

private:
    EstoqueListaModel* m_model;
};
