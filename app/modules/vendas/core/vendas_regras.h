#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// The counter sale's rules without a screen: the catalogue's filters, the cart and its stock rules, the sale
// lines and the queued payload, and the texts the history shows.
namespace VendasRegras {

// "R$ 1234,56".
QString moeda(double v);
// The row's id (text or number) as text; empty when missing.
QString idTexto(const QJsonValue& v);
// Longer than 8 characters: its first 8 in upper case; else unchanged.
QString idCurto(const QJsonValue& v);
// The row of `lista` with that id; none for an empty id.
std::optional<QJsonObject> linhaPorId(const QList<QJsonObject>& lista, const QString& id);
// "dd/MM/yyyy às HH:mm" in the company's zone; "Data não informada" when missing or unreadable.
QString formatarDataVenda(const QJsonValue& v);

// Field flags of the form "vendaRapida" with their defaults for missing keys.
bool flag(const QJsonObject& flags, const QString& chave);
QString tituloCatalogo(const QJsonObject& flags);

// Products whose name or internal code contains the search text, sorted by lower-cased name; services whose
// name contains it, in loaded order.
QList<QJsonObject> produtosFiltrados(const QList<QJsonObject>& produtos, const QString& busca);
QList<QJsonObject> servicosFiltrados(const QList<QJsonObject>& servicos, const QString& busca);

// One cart line: the catalogue row it came from (for an edited finished sale, a copy whose stock includes what
// the sale took) and the unit price as typed.
struct ItemVenda
{
    QJsonObject row;
    QString tipo; // "PRODUTO" or "SERVICO"
    double quantidade = 1;
    QString precoTexto;

    bool produto() const { return tipo == QLatin1String("PRODUTO"); }
    QString itemId() const;
    QString nome() const;
    QString codigo() const;
    double estoque() const; // infinite for a service
    // The unit price as typed, in reais (rounded to the cent); nullopt when the text is unreadable, negative or finer
    // than a cent (an empty text is 0).
    std::optional<double> precoUnitarioEmReais() const;
    // What to show under the price field; empty when it reads.
    QString erroPreco() const;
    // Rounded to cents as the sale stores it: the cart sums these.
    double total() const;
};

// The price text a line starts with: the value with two decimals and a comma.
QString precoInicial(const QJsonValue& v);

class Carrinho
{
public:
    const QList<ItemVenda>& itens() const { return m_itens; }
    bool vazio() const { return m_itens.isEmpty(); }
    // Each gives the refusal to show, or empty when the cart changed.
    QString adicionarProduto(const QJsonObject& row);
    void adicionarServico(const QJsonObject& row);
    QString alterarQuantidade(int indice, int passo);
    // A line of a saved sale opened again, as it was saved: its stock was checked when it was sold or is checked
    // when the queue sends it.
    void retomar(ItemVenda item) { m_itens.append(std::move(item)); }
    void setPrecoTexto(int indice, const QString& texto);
    void remover(int indice) { m_itens.removeAt(indice); }
    void limpar() { m_itens.clear(); }
    double total() const;
    // The first line whose price cannot be read, or -1.
    int precoInvalido() const;
    // The lines as the RPCs and the queue take them.
    QJsonArray linhas() const;

private:
    QList<ItemVenda> m_itens;
};

// The stock figure as the messages write it: "2.0", "2.5".
QString estoqueTexto(double v);

// The products with the stock the queued sales (pending operations, their payload under "data") leave: offline the
// catalogue must not offer again what a queued sale already took. The queued sale `exceto` (being edited) is left
// out, so its own quantities stay on offer.
QList<QJsonObject> estoqueAposPendentes(const QList<QJsonObject>& produtos, const QJsonArray& pendentes,
                                        const QJsonValue& exceto = {});

// The pending-sale card's title: "<n> produto(s) - R$ ...".
QString tituloPendente(const QJsonObject& payload);

} // namespace VendasRegras
