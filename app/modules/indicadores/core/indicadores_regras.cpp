/*
 * Turns the indicators' JSON into display texts, chart values and the CSV and PDF exports. Both
 * exports walk listasTop and read every element through `top`, so they show the same rows and
 * differ only in how the cells are written. Lookups of missing sections give empty objects or
 * arrays, so a partial answer leaves rows out and does not stop an export. The only data kept
 * between calls are two constant lists, each built on first use.
 */
#include "indicadores_regras.h"

#include "core/data_br.h"
#include "core/numero_br.h"
#include "core/texto_json.h"
#include "platform/pdf_layout.h"

#include <QSet>

#include <cmath>

namespace IndicadoresRegras {

// The keys are what blocosSalvos compares saved choices with, so renaming one drops it from the
// choices already saved. The order here is also the default order.
const QList<Bloco>& catalogoBlocos()
{
    static const QList<Bloco> c = {
        {QStringLiteral("financeiro"), QStringLiteral("Receitas, despesas e resultado")},
        {QStringLiteral("recebimentos"), QStringLiteral("Contas a receber")},
        {QStringLiteral("os"), QStringLiteral("Ordens de servico")},
        {QStringLiteral("vendas"), QStringLiteral("Vendas e ticket medio")},
        {QStringLiteral("servicos"), QStringLiteral("Servicos mais executados")},
        {QStringLiteral("produtos"), QStringLiteral("Produtos mais vendidos")},
        {QStringLiteral("tecnicos"), QStringLiteral("Produtividade dos tecnicos")},
        {QStringLiteral("clientes"), QStringLiteral("Principais clientes")},
        {QStringLiteral("estoque"), QStringLiteral("Estoque e valorizacao")},
        {QStringLiteral("contratos"), QStringLiteral("Contratos recorrentes")},
    };
    return c;
}

QStringList blocosPadrao()
{
    QStringList out;
    for (const Bloco& b : catalogoBlocos())
        out << b.chave;
    return out;
}

// Anything but a non-empty array gives the default blocks. Otherwise the saved order is kept while
// unknown and repeated keys are dropped: ["os", "x", "os", "vendas"] gives "os" and "vendas". An
// array holding only unknown keys gives an empty list, not the default.
QStringList blocosSalvos(const QJsonValue& widgets)
{
    if (!widgets.isArray() || widgets.toArray().isEmpty())
        return blocosPadrao();
    const QStringList conhecidos = blocosPadrao();
    QStringList out;
    for (const QJsonValue& v : widgets.toArray()) {
        const QString chave = v.isString() ? v.toString() : v.toVariant().toString();
        if (conhecidos.contains(chave) && !out.contains(chave))
            out << chave;
    }
    return out;
}

// A missing key or a value of another type gives an empty object, so callers can look up further
// without testing.
QJsonObject mapa(const QJsonObject& dados, const QString& chave)
{
    return dados.value(chave).toObject();
}

// Gives an empty array in the same cases, which makes the loops over it run zero times.
QJsonArray lista(const QJsonObject& dados, const QString& chave)
{
    return dados.value(chave).toArray();
}

// A count of 12 is written "12", without decimals, and up to 15 significant digits are kept. Text
// is passed on as it came.
QString contagem(const QJsonValue& v)
{
    if (v.isUndefined() || v.isNull())
        return QStringLiteral("0");
    if (v.isDouble())
        return QString::number(v.toDouble(), 'g', 15);
    return v.toVariant().toString();
}

// Rounding comes before the sign test, so -0.004 becomes zero and gets no minus. The minus is put
// in front of the formatted absolute amount, ahead of the currency sign.
QString moeda(double v)
{
    const double c = NumeroBr::arredondadoAoCentavo(v);
    const QString texto = NumeroBr::moeda(std::fabs(c));
    return c < 0 ? QStringLiteral("-") + texto : texto;
}

// The change is relative to the size of the earlier value: 150 after 100 gives "+50,0%". With -50
// after -100 the difference of 50 is divided by 100, not by -100, so a smaller loss also counts as
// a rise.
Comparacao percent(double atual, double anterior)
{
    Comparacao c;
    // A zero base cannot be divided by. Two zeros count as no change, in green; any other current
    // value has no percentage and gets a dash in grey.
    if (anterior == 0) {
        if (atual == 0) {
            c.texto = QStringLiteral("+0,0% vs. periodo anterior");
            c.cor = Comparacao::Cor::Verde;
        } else {
            c.texto = QStringLiteral("— vs. periodo anterior");
            c.cor = Comparacao::Cor::Cinza;
        }
        return c;
    }
    double variacao = (atual - anterior) * 100 / std::fabs(anterior);
    const QString numeroTexto = NumeroBr::decimais(variacao, 1);
    // The sign is taken from the formatted text, so the plus and the colour agree with the digits
    // the user sees.
    const bool negativo = numeroTexto.startsWith(u'-');
    c.texto = (negativo ? QString() : QStringLiteral("+")) + numeroTexto + QStringLiteral("% vs. periodo anterior");
    c.cor = negativo ? Comparacao::Cor::Vermelho : Comparacao::Cor::Verde;
    return c;
}

// `rotulo` and `valor` are the key names to read in each row. Every row gives one entry, with an
// empty label where none was sent, so positions match the input.
QList<ValorGrafico> valoresGrafico(const QJsonArray& linhas, const QString& rotulo, const QString& valor)
{
    QList<ValorGrafico> out;
    for (const QJsonValue& v : linhas) {
        const QJsonObject o = v.toObject();
        const QJsonValue r = o.value(rotulo);
        out.append(
            {r.isUndefined() || r.isNull() ? QString() : r.toVariant().toString(), NumeroBr::valor(o.value(valor))});
    }
    return out;
}

// Each entry holds the CSV section, the PDF heading and the key of the list in the data. Adding an
// entry here adds it to both exports.
const QList<ListaTop>& listasTop()
{
    static const QList<ListaTop> l = {
        {QStringLiteral("os"), QStringLiteral("OS por status"), QStringLiteral("os_status")},
        {QStringLiteral("servicos"), QStringLiteral("Servicos mais executados"), QStringLiteral("servicos_top")},
        {QStringLiteral("produtos"), QStringLiteral("Produtos mais vendidos"), QStringLiteral("produtos_top")},
        {QStringLiteral("tecnicos"), QStringLiteral("Produtividade"), QStringLiteral("tecnicos")},
        {QStringLiteral("clientes"), QStringLiteral("Clientes"), QStringLiteral("clientes_top")},
    };
    return l;
}

namespace {

// The first of the keys present and not null.
QJsonValue primeiro(const QJsonObject& o, std::initializer_list<const char*> chaves)
{
    // The order of the keys is their priority: a later one is read only when those before it are
    // missing or null.
    for (const char* k : chaves) {
        const QJsonValue v = o.value(QLatin1String(k));
        if (!v.isUndefined() && !v.isNull())
            return v;
    }
    return {};
}

// A list element's name, quantity and amount.
struct Top
{
    QString nome;
    // The readings are kept whole, not as bare numbers, so the cell writers can tell a failed
    // reading from a zero.
    NumeroBr::Leitura quantidade, valor;
    QString quantidadeTexto, valorTexto; // as sent, for what does not read as a number
};

// The lists name their fields differently, and this brings them to one shape: an element with
// "status" and "quantidade" and one with "nome" and "concluidas" both end up with a name and a
// quantity.
Top top(const QJsonObject& e)
{
    const QJsonValue q = primeiro(e, {"quantidade", "concluidas", "atendimentos"});
    const QJsonValue v = primeiro(e, {"valor"});
    return {textoDe(primeiro(e, {"nome", "status"})), NumeroBr::ler(q), NumeroBr::ler(v), textoDe(q), textoDe(v)};
}

} // namespace

// Readable amounts become number cells without thousands grouping, meant for a spreadsheet to
// calculate with. What does not read is kept as a text cell, so nothing that was sent is lost.
QList<Csv::Celula> celulasTop(const QJsonObject& elemento)
{
    const Top t = top(elemento);
    return {Csv::Celula::deTexto(t.nome),
            t.quantidade.ok() ? Csv::Celula::deNumero(NumeroBr::quantidadeCampo(t.quantidade.valor))
                              : Csv::Celula::deTexto(t.quantidadeTexto),
            t.valor.ok() ? Csv::Celula::deNumero(NumeroBr::decimaisSemGrupo(t.valor.valor, 2))
                         : Csv::Celula::deTexto(t.valorTexto)};
}

// The same three cells for a reader: grouped quantity and currency amount, with the same fall back
// to the text as sent.
QStringList celulasTopPdf(const QJsonObject& elemento)
{
    const Top t = top(elemento);
    return {t.nome, t.quantidade.ok() ? NumeroBr::quantidade(t.quantidade.valor) : t.quantidadeTexto,
            t.valor.ok() ? moeda(t.valor.valor) : t.valorTexto};
}

// Each row is the section name followed by the three cells of celulasTop, so the order there has
// to match the four headings written first. An empty list adds no row.
QByteArray csv(const QJsonObject& dados)
{
    QList<QList<Csv::Celula>> linhas;
    linhas.append({Csv::Celula::deTexto(QStringLiteral("secao")), Csv::Celula::deTexto(QStringLiteral("nome")),
                   Csv::Celula::deTexto(QStringLiteral("quantidade")), Csv::Celula::deTexto(QStringLiteral("valor"))});
    for (const ListaTop& l : listasTop()) {
        for (const QJsonValue& v : lista(dados, l.chave))
            linhas.append(QList<Csv::Celula>{Csv::Celula::deTexto(l.secao)} + celulasTop(v.toObject()));
    }
    return Csv::escrever(linhas);
}

// The extension is given without its dot, and both limits are part of the name, so exports of
// different periods do not share a file name.
QString nomeArquivo(const QDate& inicio, const QDate& fim, const QString& extensao)
{
    return QStringLiteral("indicadores_") + DataBr::iso(inicio) + u'_' + DataBr::iso(fim) + u'.' + extensao;
}

// Both parts give "Tecnico: A; Cliente: B", one alone has no separator, and none gives an empty
// text, which `pdf` takes to mean unfiltered.
QString textoFiltro(const QString& tecnico, const QString& cliente)
{
    QStringList partes;
    if (!tecnico.isEmpty())
        partes << QStringLiteral("Tecnico: ") + tecnico;
    if (!cliente.isEmpty())
        partes << QStringLiteral("Cliente: ") + cliente;
    return partes.join(QStringLiteral("; "));
}

QString avisoFiltro()
{
    return QStringLiteral("Com filtro, as entradas sao as do filtro e as saidas sao as da empresa toda.");
}

// A filter narrows the money coming in but not the money going out, so the title has to say that
// these are the whole company's figures.
QString tituloSaidas(bool filtrado)
{
    return filtrado ? QStringLiteral("Saidas da empresa") : QStringLiteral("Saidas");
}

QString tituloResultado(bool filtrado)
{
    return filtrado ? QStringLiteral("Resultado (saidas da empresa)") : QStringLiteral("Resultado");
}

QString tituloDespesasMes(bool filtrado)
{
    return filtrado ? QStringLiteral("Despesas por mes (toda a empresa)") : QStringLiteral("Despesas por mes");
}

// Each row has two cells, matching the two columns that `pdf` declares for this table. Everything
// is written as money except the active contracts, which are a count.
QList<QStringList> resumoPdf(const QJsonObject& dados, bool filtrado)
{
    const QJsonObject fin = mapa(dados, QStringLiteral("resumo_financeiro"));
    const QJsonObject contratos = mapa(dados, QStringLiteral("contratos"));
    auto dinheiro = [](const QJsonObject& o, const char* k) {
        return moeda(NumeroBr::valor(o.value(QLatin1String(k))));
    };
    return {
        {QStringLiteral("Entradas"), dinheiro(fin, "entradas")},
        {tituloSaidas(filtrado), dinheiro(fin, "saidas")},
        {tituloResultado(filtrado), dinheiro(fin, "resultado")},
        {QStringLiteral("Recebimentos vencidos"), dinheiro(mapa(dados, QStringLiteral("recebimentos")), "vencido")},
        {QStringLiteral("Vendas"), dinheiro(mapa(dados, QStringLiteral("vendas")), "valor")},
        {QStringLiteral("Valor do estoque"), dinheiro(mapa(dados, QStringLiteral("estoque")), "valor_custo")},
        {QStringLiteral("Lucro total estimado"),
         dinheiro(mapa(dados, QStringLiteral("lucratividade")), "lucro_total_estimado")},
        {QStringLiteral("Contratos ativos"), contagem(contratos.value(QStringLiteral("ativos")))},
        {QStringLiteral("Receita recorrente"), dinheiro(contratos, "receita_recorrente")},
    };
}

// Elements appear in the order they are added. `filtro` is printed and also decides by its
// emptiness whether the notice and the company-wide titles are used.
QByteArray pdf(const QJsonObject& dados, const QDate& inicio, const QDate& fim, const QString& filtro)
{
    // Although this function is itself called pdf, a name in front of :: is looked up only among
    // namespaces and types, so it still finds the namespace.
    pdf::PageSetup setup;
    setup.margins = QMarginsF(30, 30, 30, 30);
    pdf::Document doc(setup);
    doc.setTitle(QStringLiteral("Indicadores"));
    pdf::TableStyle estilo;
    estilo.headerFont = pdf::Font(10);
    estilo.bodyFont = pdf::Font(10);
    doc.add(pdf::text(QStringLiteral("Indicadores do sistema"), pdf::Font(20, true)));
    doc.add(
        pdf::text(QStringLiteral("Periodo: ") + DataBr::texto(inicio) + QStringLiteral(" a ") + DataBr::texto(fim)));
    if (!filtro.isEmpty()) {
        doc.add(pdf::text(QStringLiteral("Filtro: ") + filtro));
        doc.add(pdf::text(avisoFiltro()));
    }
    doc.add(pdf::spacer(16));
    auto coluna = [](const QString& titulo) {
        pdf::TableColumn c;
        c.header = titulo;
        c.headerAlign = Qt::AlignHCenter;
        return c;
    };
    doc.add(pdf::table({coluna(QStringLiteral("Indicador")), coluna(QStringLiteral("Valor"))},
                       resumoPdf(dados, !filtro.isEmpty()), estilo));
    doc.add(pdf::spacer(18));
    for (const ListaTop& l : listasTop()) {
        QList<QStringList> linhas;
        for (const QJsonValue& v : lista(dados, l.chave))
            linhas << celulasTopPdf(v.toObject());
        // The heading and the table are added even for an empty list, which then shows its column
        // titles and no rows.
        doc.add(pdf::text(l.titulo, pdf::Font(12, true)));
        doc.add(pdf::table(
            {coluna(QStringLiteral("Nome")), coluna(QStringLiteral("Quantidade")), coluna(QStringLiteral("Valor"))},
            linhas, estilo));
        doc.add(pdf::spacer(12));
    }
    return doc.render().bytes;
}

} // namespace IndicadoresRegras
