/*
 * Holds the rules of the quick sale that need no screen: catalogue filtering, cart changes, price
 * checks and the stock left after sales still waiting to be sent. A catalogue row enters the cart
 * as an item with a quantity and a price kept as typed text, which is parsed again each time a
 * value is needed. Cart changes that may be refused return a message for the user, and an empty
 * string means there is nothing to report. An unreadable price counts as zero in totals and lines,
 * so the cart should be checked for one before it is saved.
 */
#include "vendas_regras.h"

#include "core/fuso_empresa.h"
#include "core/numero_br.h"

#include <QDateTime>
#include <QHash>

#include <algorithm>
#include <limits>

namespace VendasRegras {

QString moeda(double v)
{
    return NumeroBr::moeda(v);
}

// Gives ids one text form so that 42 and "42" compare equal. Anything else, null included, becomes
// empty, which callers treat as no id. Numbers pass through a double, so they are exact only up to
// 2^53.
QString idTexto(const QJsonValue& v)
{
    if (v.isString())
        return v.toString();
    if (v.isDouble())
        return QString::number(static_cast<qint64>(v.toDouble()));
    return {};
}

// An empty id is refused first; otherwise it would match a row that has no id.
std::optional<QJsonObject> linhaPorId(const QList<QJsonObject>& lista, const QString& id)
{
    if (id.isEmpty())
        return std::nullopt;
    for (const QJsonObject& o : lista)
        if (idTexto(o.value(QStringLiteral("id"))) == id)
            return o;
    return std::nullopt;
}

// Only ids longer than 8 characters are cut and upper-cased: "a1b2c3d4-e5f6" gives "A1B2C3D4",
// while "42" stays as it is.
QString idCurto(const QJsonValue& v)
{
    const QString t = idTexto(v);
    return t.size() > 8 ? t.left(8).toUpper() : t;
}

QString formatarDataVenda(const QJsonValue& v)
{
    const std::optional<QDateTime> d = FusoEmpresa::momento(v);
    // The quotes keep the word literal, since a bare s in a Qt format stands for seconds.
    return d ? d->toString(QStringLiteral("dd/MM/yyyy 'às' HH:mm")) : QStringLiteral("Data não informada");
}

// A flag that is missing or not a boolean counts as on, except permitirServicos, which has to be
// switched on explicitly.
bool flag(const QJsonObject& flags, const QString& chave)
{
    const QJsonValue v = flags.value(chave);
    if (v.isBool())
        return v.toBool();
    return chave != QLatin1String("permitirServicos");
}

// With both kinds switched off the title still falls back to products.
QString tituloCatalogo(const QJsonObject& flags)
{
    const bool produtos = flag(flags, QStringLiteral("permitirProdutos"));
    const bool servicos = flag(flags, QStringLiteral("permitirServicos"));
    if (produtos && servicos)
        return QStringLiteral("Produtos e serviços");
    if (servicos)
        return QStringLiteral("Serviços");
    return QStringLiteral("Produtos");
}

namespace {

QString textoMinusculo(const QJsonValue& v)
{
    return v.isString() ? v.toString().toLower() : QString();
}

} // namespace

// Matches the search anywhere in the name or the internal code, ignoring case; a blank search
// keeps every product. The result is sorted by lower-cased name.
QList<QJsonObject> produtosFiltrados(const QList<QJsonObject>& produtos, const QString& busca)
{
    const QString b = busca.trimmed().toLower();
    QList<QJsonObject> out;
    for (const QJsonObject& p : produtos) {
        if (b.isEmpty() || textoMinusculo(p.value(QStringLiteral("nome"))).contains(b) ||
            textoMinusculo(p.value(QStringLiteral("codigo_interno"))).contains(b))
            out.append(p);
    }
    // Compares Unicode values, not locale rules, so "água" comes after "zebra". Products with
    // equal names keep their incoming order.
    std::stable_sort(out.begin(), out.end(), [](const QJsonObject& a, const QJsonObject& b) {
        return textoMinusculo(a.value(QStringLiteral("nome"))) < textoMinusculo(b.value(QStringLiteral("nome")));
    });
    return out;
}

// Searches the name only and, unlike the products, keeps the order it was given.
QList<QJsonObject> servicosFiltrados(const QList<QJsonObject>& servicos, const QString& busca)
{
    const QString b = busca.trimmed().toLower();
    if (b.isEmpty())
        return servicos;
    QList<QJsonObject> out;
    for (const QJsonObject& s : servicos)
        if (textoMinusculo(s.value(QStringLiteral("nome"))).contains(b))
            out.append(s);
    return out;
}

QString ItemVenda::itemId() const
{
    return idTexto(row.value(QStringLiteral("id")));
}

QString ItemVenda::nome() const
{
    const QJsonValue n = row.value(QStringLiteral("nome"));
    return n.isString() ? n.toString() : tipo;
}

QString ItemVenda::codigo() const
{
    const QJsonValue c = row.value(QStringLiteral("codigo_interno"));
    return c.isString() ? c.toString().trimmed() : QString();
}

// Infinity for a service lets stock comparisons pass without a special case.
double ItemVenda::estoque() const
{
    return produto() ? NumeroBr::valor(row.value(QStringLiteral("estoque_atual")))
                     : std::numeric_limits<double>::infinity();
}

// No value means the text cannot be read as money or is negative. Zero is accepted.
std::optional<double> ItemVenda::precoUnitarioEmReais() const
{
    const NumeroBr::Leitura l = NumeroBr::lerDinheiro(precoTexto);
    if (l.invalido() || l.valor < 0)
        return std::nullopt;
    return NumeroBr::arredondadoAoCentavo(l.valor);
}

// The parser's own reason comes first; the general message covers the remaining cases, such as a
// negative price.
QString ItemVenda::erroPreco() const
{
    const NumeroBr::Leitura l = NumeroBr::lerDinheiro(precoTexto);
    if (!l.motivo.isEmpty())
        return l.motivo;
    return precoUnitarioEmReais() ? QString() : QStringLiteral("Informe um preço válido (ex.: 1.234,56).");
}

// An invalid price makes the line worth zero here instead of failing.
double ItemVenda::total() const
{
    return NumeroBr::totalLinha(quantidade, precoUnitarioEmReais().value_or(0));
}

QString precoInicial(const QJsonValue& v)
{
    return NumeroBr::decimais(NumeroBr::valor(v), 2);
}

QString estoqueTexto(double v)
{
    return NumeroBr::curto(v);
}

// Adds one unit, merging with a line of the same product. With a stock of 3 and 2 in the cart, 3 <
// 2 + 1 is false and the unit goes in; the next try finds 3 < 4 and is refused. A merged line
// keeps its typed price.
QString Carrinho::adicionarProduto(const QJsonObject& row)
{
    const double estoque = NumeroBr::valor(row.value(QStringLiteral("estoque_atual")));
    const QString nome = row.value(QStringLiteral("nome")).toString();
    if (estoque <= 0)
        return QStringLiteral("O produto ") + nome + QStringLiteral(" consta em falta.");
    const QString id = idTexto(row.value(QStringLiteral("id")));
    ItemVenda* noCarrinho = nullptr;
    for (ItemVenda& i : m_itens)
        if (i.produto() && i.itemId() == id)
            noCarrinho = &i;
    // One more unit, the first one too: a stock of 0,5 cannot give a whole unit.
    if (estoque < (noCarrinho ? noCarrinho->quantidade : 0) + 1)
        return QStringLiteral("Estoque insuficiente para ") + nome + QStringLiteral(". Disponivel: ") +
               estoqueTexto(estoque) + QStringLiteral(".");
    if (noCarrinho)
        noCarrinho->quantidade += 1;
    else
        m_itens.append({row, QStringLiteral("PRODUTO"), 1, precoInicial(row.value(QStringLiteral("preco_venda")))});
    return {};
}

// Repeats of a service also merge into one line, but no stock is checked. The kind is compared
// too, because a product and a service may share an id.
void Carrinho::adicionarServico(const QJsonObject& row)
{
    const QString id = idTexto(row.value(QStringLiteral("id")));
    for (ItemVenda& i : m_itens) {
        if (!i.produto() && i.itemId() == id) {
            i.quantidade += 1;
            return;
        }
    }
    m_itens.append({row, QStringLiteral("SERVICO"), 1, precoInicial(row.value(QStringLiteral("valor_padrao")))});
}

// An index out of range changes nothing and returns empty, just like a success. Only increases of
// products are checked against the stock, so a reduction is never refused.
QString Carrinho::alterarQuantidade(int indice, int passo)
{
    if (indice < 0 || indice >= m_itens.size())
        return {};
    ItemVenda& i = m_itens[indice];
    if (i.produto() && passo > 0 && i.estoque() < i.quantidade + passo)
        return QStringLiteral("O produto ") + i.nome() +
               QStringLiteral(" consta em falta para esta quantidade. Disponivel: ") + estoqueTexto(i.estoque()) +
               QStringLiteral(".");
    i.quantidade += passo;
    // A step of -1 on a quantity of 1 reaches 0 and drops the line. The reference i is invalid
    // after the removal and must not be used again.
    if (i.quantidade <= 0)
        m_itens.removeAt(indice);
    return {};
}

// Stores the text even when it is not a valid price, so that the user can go on typing.
void Carrinho::setPrecoTexto(int indice, const QString& texto)
{
    if (indice >= 0 && indice < m_itens.size())
        m_itens[indice].precoTexto = texto;
}

double Carrinho::total() const
{
    double t = 0;
    for (const ItemVenda& i : m_itens)
        t += i.total();
    return t;
}

// Index of the first line whose price cannot be used, or -1 when every price is valid.
int Carrinho::precoInvalido() const
{
    for (int k = 0; k < m_itens.size(); ++k)
        if (!m_itens[k].precoUnitarioEmReais())
            return k;
    return -1;
}

// Each line carries exactly one of the two ids, with null in the other. An invalid price would go
// out as 0, hence the need to check precoInvalido first.
QJsonArray Carrinho::linhas() const
{
    QJsonArray out;
    for (const ItemVenda& i : m_itens) {
        const QString id = i.itemId();
        out.append(QJsonObject{{QStringLiteral("tipo"), i.tipo},
                               {QStringLiteral("produto_id"), i.produto() ? QJsonValue(id) : QJsonValue()},
                               {QStringLiteral("servico_id"), i.produto() ? QJsonValue() : QJsonValue(id)},
                               {QStringLiteral("quantidade"), i.quantidade},
                               {QStringLiteral("valor_unitario"), i.precoUnitarioEmReais().value_or(0)}});
    }
    return out;
}

// Takes the quantities of unsent sales off the stock shown. A stock of 10 with pending sales of 3
// and 2 units becomes 5; the result may go below zero. The operation whose id equals exceto is not
// counted, and null or undefined leaves none out.
QList<QJsonObject> estoqueAposPendentes(const QList<QJsonObject>& produtos, const QJsonArray& pendentes,
                                        const QJsonValue& exceto)
{
    QHash<QString, double> tomado;
    for (const QJsonValue& p : pendentes) {
        const QJsonObject op = p.toObject();
        if (!exceto.isUndefined() && !exceto.isNull() && op.value(QStringLiteral("id")) == exceto)
            continue;
        for (const QJsonValue& v :
             op.value(QStringLiteral("data")).toObject().value(QStringLiteral("itens")).toArray()) {
            const QJsonObject l = v.toObject();
            const QString id = idTexto(l.value(QStringLiteral("produto_id")));
            // Service lines have no product id and so take no stock.
            if (!id.isEmpty())
                tomado[id] += NumeroBr::valor(l.value(QStringLiteral("quantidade")));
        }
    }
    if (tomado.isEmpty())
        return produtos;
    QList<QJsonObject> out = produtos;
    for (QJsonObject& p : out) {
        const auto it = tomado.constFind(idTexto(p.value(QStringLiteral("id"))));
        if (it != tomado.constEnd())
            p.insert(QStringLiteral("estoque_atual"), NumeroBr::valor(p.value(QStringLiteral("estoque_atual"))) - *it);
    }
    return out;
}

// Counts lines, not units: 2 x 10,00 and 1 x 5,50 give a count of 2 and a total of 25,50.
QString tituloPendente(const QJsonObject& payload)
{
    const QJsonArray itens = payload.value(QStringLiteral("itens")).toArray();
    double total = 0;
    for (const QJsonValue& v : itens) {
        const QJsonObject l = v.toObject();
        total += NumeroBr::totalLinha(NumeroBr::valor(l.value(QStringLiteral("quantidade"))),
                                      NumeroBr::valor(l.value(QStringLiteral("valor_unitario"))));
    }
    return QString::number(itens.size()) + QStringLiteral(" produto(s) - ") + moeda(total);
}

} // namespace VendasRegras
