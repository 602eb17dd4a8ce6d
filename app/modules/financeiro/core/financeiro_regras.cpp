#include "financeiro_regras.h"

#include "core/data_br.h"
#include "core/numero_br.h"
#include "core/texto_json.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>

namespace FinanceiroRegras {

namespace {

// An amount as the search reads it: the shortest text that reads back, so 19.99 is searched as typed, never
// "19.989999999999998".
QString valorBusca(const QJsonValue& v)
{
    return v.isDouble() ? NumeroBr::curto(v.toDouble()) : textoDe(v);
}

} // namespace

// Keeps the day of the month where the target month has it and otherwise takes that month's last
// day: 31 January 2023 plus 1 month gives 28 February 2023. meses may be negative.
QDate somarMesesMantendoDia(const QDate& data, int meses)
{
    const int m = data.month() - 1 + meses;
    // Integer division truncates toward zero, so a negative month index needs the -11 to round
    // down. January minus 1 month gives m = -1, then -12 / 12 = -1, the year before, and the next
    // line turns -1 into 12, December.
    const int ano = data.year() + (m >= 0 ? m / 12 : (m - 11) / 12);
    const int mes = ((m % 12) + 12) % 12 + 1;
    const QDate primeiro(ano, mes, 1);
    return QDate(ano, mes, std::min(data.day(), primeiro.daysInMonth()));
}

// Both ends of the result belong to the period. A word not tested here returns atual unchanged, so
// a range picked by hand survives.
Intervalo aplicarPeriodo(const QString& periodo, const QDate& hoje, const Intervalo& atual)
{
    if (periodo == QLatin1String("HOJE"))
        return {hoje, hoje};
    if (periodo == QLatin1String("MES_ATUAL")) {
        const QDate inicio(hoje.year(), hoje.month(), 1);
        // The day before the next month's first is this month's last, whatever its length: 1
        // February 2024 goes to 1 March, then back to 29 February.
        return {inicio, inicio.addMonths(1).addDays(-1)};
    }
    if (periodo == QLatin1String("TRIMESTRE")) {
        // Finds the quarter's first month by integer division: for August, 7 / 3 = 2, times 3 plus
        // 1 gives 7, July.
        const int q = (hoje.month() - 1) / 3 * 3 + 1;
        const QDate inicio(hoje.year(), q, 1);
        return {inicio, inicio.addMonths(3).addDays(-1)};
    }
    if (periodo == QLatin1String("ANO"))
        return {QDate(hoje.year(), 1, 1), QDate(hoje.year(), 12, 31)};
    return atual;
}

// Moves one end and pulls the other along if they would cross. With 10 to 20 May, a new start of
// 25 May gives 25 to 25 May. An end that is not set stays unset.
Intervalo escolherData(const Intervalo& atual, bool inicio, const QDate& dia)
{
    Intervalo r = atual;
    if (inicio) {
        r.inicio = dia;
        if (r.fim.isValid() && dia > r.fim)
            r.fim = dia;
    } else {
        r.fim = dia;
        if (r.inicio.isValid() && dia < r.inicio)
            r.inicio = dia;
    }
    return r;
}

double valor(const QJsonValue& v)
{
    return NumeroBr::valor(v);
}

double valorDespesa(const QJsonObject& d)
{
    return valor(d.value(QStringLiteral("valor_total")));
}

double valorPagoDespesa(const QJsonObject& d)
{
    return valor(d.value(QStringLiteral("valor_pago")));
}

double saldoDespesa(const QJsonObject& d)
{
    // Rounding clears the binary residue of the subtraction, which statusVisual would otherwise
    // take for an open balance or show as a wrong cent: 100.10 - 100.00 is 0.0999... as a double
    // and becomes 0.10. An overpaid expense gives 0, not a negative balance.
    return std::max(0.0, NumeroBr::arredondadoAoCentavo(valorDespesa(d) - valorPagoDespesa(d)));
}

// The order of the tests decides the result. A stored CANCELADO, PAGO or PARCIAL wins over the due
// date, so a partly paid expense stays PARCIAL after it falls due.
QString statusVisual(const QJsonObject& d, const QDate& hoje)
{
    const QString s = textoDe(d.value(QStringLiteral("status"))).toUpper();
    if (s == QLatin1String("CANCELADO") || s == QLatin1String("PAGO") || s == QLatin1String("PARCIAL"))
        return s;
    // Comes before the due date test, so an expense with nothing left to pay is not shown as
    // overdue.
    if (saldoDespesa(d) <= 0)
        return QStringLiteral("PAGO");
    const auto venc = DataBr::lerComTransporte(d.value(QStringLiteral("vencimento")));
    // Strictly earlier: an expense due today is not overdue yet, and one without a readable due
    // date does not become VENCIDO here.
    if (venc && *venc < hoje)
        return QStringLiteral("VENCIDO");
    return s.isEmpty() ? QStringLiteral("PENDENTE") : s;
}

// Replaces the whole list. Rows without an id are skipped, and of two rows with the same id the
// first keeps its name.
void Nomes::setLista(const QJsonArray& linhas)
{
    m_nomes.clear();
    for (const auto& v : linhas) {
        const QJsonObject o = v.toObject();
        const QString id = textoDe(o.value(QStringLiteral("id")));
        if (!id.isEmpty() && !m_nomes.contains(id))
            m_nomes.insert(id, textoDe(o.value(QStringLiteral("nome"))));
    }
}

// An unknown id and a known id with an empty name both give semNome, so callers need no test of
// their own.
QString Nomes::nome(const QJsonValue& id, const QString& semNome) const
{
    const QString n = m_nomes.value(textoDe(id));
    return n.isEmpty() ? semNome : n;
}

// An expense without a readable due date is filed under its expense date. Other fields have no
// such fallback and may give no date.
std::optional<QDate> dataFiltroDespesa(const QJsonObject& d, const QString& campoData)
{
    if (campoData == QLatin1String("vencimento")) {
        if (auto v = DataBr::lerComTransporte(d.value(QStringLiteral("vencimento"))))
            return v;
        return DataBr::lerComTransporte(d.value(QStringLiteral("data_despesa")));
    }
    return DataBr::lerComTransporte(d.value(campoData));
}

QString fornecedorValido(const QString& fornecedor, const Nomes& fornecedores)
{
    if (fornecedor == QLatin1String("TODOS") || fornecedor == QLatin1String("SEM") || fornecedores.contem(fornecedor))
        return fornecedor;
    return QStringLiteral("TODOS");
}

// Returns positions in despesas, newest first by the chosen date field. A row must pass the
// status, supplier, period and search tests together.
QList<int> filtrarDespesas(const QJsonArray& despesas, const FiltroDespesas& f, const ListasDespesas& listas,
                           const QDate& hoje)
{
    const QString busca = f.busca.trimmed().toLower();
    const QString fornecedor = fornecedorValido(f.fornecedor, listas.fornecedores);
    // Holds the date beside the position so that sorting does not parse the JSON again.
    QList<std::pair<QDate, int>> kept;
    for (int i = 0; i < despesas.size(); ++i) {
        const QJsonObject d = despesas[i].toObject();
        const QString status = statusVisual(d, hoje);
        // Compares the worked-out status, not the stored one, so a PENDENTE expense past its due
        // date is found under VENCIDO.
        if (f.status != QLatin1String("TODOS") && f.status != status)
            continue;
        const QString idFornecedor = textoDe(d.value(QStringLiteral("fornecedor_id")));
        if (fornecedor == QLatin1String("SEM") ? !idFornecedor.isEmpty()
                                               : fornecedor != QLatin1String("TODOS") && fornecedor != idFornecedor)
            continue;
        const auto data = dataFiltroDespesa(d, f.campoData);
        // Both limits are included. Once a period is chosen, a row without a date is dropped.
        if (f.periodo != QLatin1String("TODOS") && (!data || *data < f.intervalo.inicio || *data > f.intervalo.fim))
            continue;
        if (!busca.isEmpty()) {
            const QStringList textos{
                textoDe(d.value(QStringLiteral("descricao"))),
                textoDe(d.value(QStringLiteral("categoria"))),
                textoDe(d.value(QStringLiteral("subcategoria"))),
                status,
                valorBusca(d.value(QStringLiteral("valor_total"))),
                valorBusca(d.value(QStringLiteral("valor_pago"))),
                listas.fornecedores.nome(d.value(QStringLiteral("fornecedor_id")), QStringLiteral("Sem fornecedor")),
                listas.formas.nome(d.value(QStringLiteral("forma_pagamento_id")), QStringLiteral("Sem forma")),
                listas.contas.nome(d.value(QStringLiteral("conta_id")), QStringLiteral("Sem conta")),
                textoDe(d.value(QStringLiteral("vencimento")))};
            // One field holding the whole search is enough. Names go in with their fallback text,
            // so "sem forma" finds expenses without a payment method.
            if (std::none_of(textos.begin(), textos.end(),
                             [&](const QString& t) { return t.toLower().contains(busca); }))
                continue;
        }
        kept.append({data.value_or(QDate(1900, 1, 1)), i});
    }
    // A stable sort keeps rows of the same date in the order they had in despesas.
    std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    QList<int> out;
    out.reserve(kept.size());
    for (const auto& k : kept)
        out.append(k.second);
    return out;
}

// The positions in linhas must be valid for this very array. An overdue expense of 100 with 40
// paid adds 100 to total, 40 to pago and 60 to both aberto and vencido, so vencido is a part of
// aberto and not an extra sum.
TotaisDespesas totaisDespesas(const QJsonArray& despesas, const QList<int>& linhas, const QDate& hoje)
{
    TotaisDespesas t;
    for (int i : linhas) {
        const QJsonObject d = despesas[i].toObject();
        const QString status = statusVisual(d, hoje);
        t.total += valorDespesa(d);
        t.pago += valorPagoDespesa(d);
        if (status != QLatin1String("CANCELADO"))
            t.aberto += saldoDespesa(d);
        if (status == QLatin1String("VENCIDO"))
            t.vencido += saldoDespesa(d);
    }
    return t;
}

// Accepts both genders of each word in either letter case. PARCIAL is not among them, so
// totaisResumo counts such an entry by what is still pending.
bool statusQuitado(const QJsonObject& e)
{
    static const QSet<QString> quitados{QStringLiteral("PAGO"),       QStringLiteral("PAGA"),
                                        QStringLiteral("RECEBIDO"),   QStringLiteral("RECEBIDA"),
                                        QStringLiteral("QUITADO"),    QStringLiteral("QUITADA"),
                                        QStringLiteral("FINALIZADO"), QStringLiteral("FINALIZADA")};
    return quitados.contains(textoDe(e.value(QStringLiteral("status"))).toUpper());
}

bool statusCancelado(const QJsonObject& e)
{
    const QString s = textoDe(e.value(QStringLiteral("status"))).toUpper();
    return s == QLatin1String("CANCELADO") || s == QLatin1String("CANCELADA");
}

// An entry with no paid amount, or zero, counts with its full value, so a settled entry that never
// recorded a payment does not add 0.
double valorPagoOuTotal(const QJsonObject& e)
{
    const double pago = valor(e.value(QStringLiteral("valor_pago")));
    return pago > 0 ? pago : valor(e.value(QStringLiteral("valor")));
}

double valorPendente(const QJsonObject& e)
{
    return std::max(0.0, valor(e.value(QStringLiteral("valor"))) - valor(e.value(QStringLiteral("valor_pago"))));
}

// With a base of 200, a 2.5 percent rate and a fixed 0.50, the fee is 5.00 + 0.50 = 5.50.
double taxaCartao(const QJsonObject& e, double base, const QHash<QString, QJsonObject>& formas)
{
    if (base <= 0)
        return 0;
    const auto it = formas.constFind(textoDe(e.value(QStringLiteral("forma_pagamento_id"))));
    // An unknown payment method, or one without the flag set, carries no fee.
    if (it == formas.constEnd() || !it->value(QStringLiteral("descontar_taxa_financeiro")).toBool())
        return 0;
    // In cents, as each entry shows it, so the total card is the sum of the entries' fees.
    const double taxa =
        NumeroBr::arredondadoAoCentavo(valor(it->value(QStringLiteral("taxa_percentual"))) * base / 100.0 +
                                       valor(it->value(QStringLiteral("taxa_fixa"))));
    // The fee cannot exceed the amount it is taken from: a fixed 1.00 on a base of 0.60 gives
    // 0.60. The early return for base <= 0 also keeps the bounds in the order std::clamp requires.
    return std::clamp(taxa, 0.0, base);
}

QString origemLabel(const QString& origem)
{
    static const QHash<QString, QString> rotulos{
        {QStringLiteral("ORDEM_SERVICO"), QStringLiteral("Ordem de Servico")},
        {QStringLiteral("COMPRA_PRODUTOS"), QStringLiteral("Compra de Produtos")},
        {QStringLiteral("VENDA_RAPIDA"), QStringLiteral("Venda Rapida")},
        {QStringLiteral("DESPESA"), QStringLiteral("Despesa")},
        {QStringLiteral("CONTA_RECEBER"), QStringLiteral("Conta a Receber")},
        {QStringLiteral("CONTA_PAGAR"), QStringLiteral("Conta a Pagar")}};
    return rotulos.value(origem, QStringLiteral("Lancamento"));
}

// Takes record ids out of the text shown to the user. Quick sales and service orders are
// recognised by how the description starts; the rest just lose any id inside them.
QString descricaoAmigavel(const QJsonObject& e)
{
    static const QString uuidRe = QStringLiteral("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}");
    static const QRegularExpression venda(QStringLiteral("^Venda r[aá]pida\\s*#?") + uuidRe + QStringLiteral("\\s*"),
                                          QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression os(QStringLiteral("^OS\\s+#?") + uuidRe + QStringLiteral("\\s*-?\\s*"),
                                       QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression qualquer(uuidRe, QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression espacos(QStringLiteral("\\s{2,}"));
    QString t = textoDe(e.value(QStringLiteral("descricao"))).trimmed();
    if (textoDe(e.value(QStringLiteral("origem"))) == QLatin1String("VENDA_RAPIDA")) {
        const auto m = venda.match(t);
        return m.hasMatch() ? QStringLiteral("Venda rápida") + t.mid(m.capturedEnd()) : t;
    }
    const auto m = os.match(t);
    if (m.hasMatch()) {
        const QString resto = t.mid(m.capturedEnd()).trimmed();
        // Text left after the id is kept: "OS #<id> - 1/3" becomes "OS parcelada - 1/3", while "OS
        // #<id>" alone becomes "Ordem de serviço".
        return resto.isEmpty() ? QStringLiteral("Ordem de serviço") : QStringLiteral("OS parcelada - ") + resto;
    }
    t.remove(qualquer);
    // Removing an id from the middle leaves the spaces of both its sides, which are joined into
    // one here.
    t.replace(espacos, QStringLiteral(" "));
    return t.trimmed();
}

// Gives the calendar day of the sale in fuso. 2024-05-11T01:30:00Z in a zone three hours behind
// UTC belongs to 2024-05-10, so cutting the text at the T would file it a day late.
QString dataLocalVenda(const QJsonValue& dataVenda, const QTimeZone& fuso)
{
    const QString t = textoDe(dataVenda).trimmed();
    const QDateTime instante = QDateTime::fromString(t, Qt::ISODateWithMs);
    // Qt marks a time without an offset as LocalTime. Such a text names no fixed instant, so it is
    // not shifted and its date part is used as written, as is text that does not parse.
    if (instante.isValid() && instante.timeSpec() != Qt::LocalTime)
        return DataBr::iso(instante.toTimeZone(fuso).date());
    return t.section(QLatin1Char('T'), 0, 0).section(QLatin1Char(' '), 0, 0);
}

// Adds an entry for each sale that has none yet, then sorts everything newest first. Positions
// taken from lancamentos do not fit the returned array.
QJsonArray mesclarVendas(const QJsonArray& lancamentos, const QJsonArray& vendas, const QTimeZone& fuso)
{
    // The sales the quick-sale entries come from, by their origin; older entries named the sale's id in their
    // description instead. Found through a set instead of a text scan per sale.
    static const QRegularExpression uuidRe(
        QStringLiteral("[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}"));
    QSet<QString> comLancamento;
    for (const auto& v : lancamentos) {
        const QJsonObject e = v.toObject();
        if (textoDe(e.value(QStringLiteral("origem"))) != QLatin1String("VENDA_RAPIDA"))
            continue;
        if (const QString origem = textoDe(e.value(QStringLiteral("origem_id"))); !origem.isEmpty())
            comLancamento.insert(origem);
        for (auto it = uuidRe.globalMatch(textoDe(e.value(QStringLiteral("descricao")))); it.hasNext();)
            comLancamento.insert(it.next().captured(0));
    }
    QJsonArray todos = lancamentos;
    for (const auto& v : vendas) {
        const QJsonObject venda = v.toObject();
        const QString id = textoDe(venda.value(QStringLiteral("id")));
        // Without this test a sale already in the ledger would be counted twice in the totals.
        if (comLancamento.contains(id))
            continue;
        const double total = valor(venda.value(QStringLiteral("valor_total")));
        todos.append(QJsonObject{
            {QStringLiteral("id"), QStringLiteral("venda_rapida_") + id},
            {QStringLiteral("tipo"), QStringLiteral("ENTRADA")},
            {QStringLiteral("origem"), QStringLiteral("VENDA_RAPIDA")},
            {QStringLiteral("descricao"), QStringLiteral("Venda rápida")},
            {QStringLiteral("cliente_id"), venda.value(QStringLiteral("cliente_id"))},
            {QStringLiteral("fornecedor_id"), QJsonValue()},
            {QStringLiteral("conta_id"), QJsonValue()},
            {QStringLiteral("forma_pagamento_id"), venda.value(QStringLiteral("forma_pagamento_id"))},
            {QStringLiteral("valor"), total},
            {QStringLiteral("valor_pago"), total},
            {QStringLiteral("status"), QStringLiteral("RECEBIDO")},
            {QStringLiteral("data_lancamento"), dataLocalVenda(venda.value(QStringLiteral("data_venda")), fuso)},
            {QStringLiteral("ativo"), true}});
    }
    QList<std::pair<QString, QJsonValue>> ordem;
    ordem.reserve(todos.size());
    for (const auto& v : todos)
        ordem.append({textoDe(v.toObject().value(QStringLiteral("data_lancamento"))), v});
    // The dates are compared as text, which follows the calendar because ISO dates put the year
    // first. For equal texts the stable sort leaves stored entries ahead of the added sales.
    std::stable_sort(ordem.begin(), ordem.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    QJsonArray out;
    for (const auto& o : ordem)
        out.append(o.second);
    return out;
}

// Reads the JSON once, so that filtering and adding up can be repeated on plain values. It does
// not fill busca, which must be set before filtrarResumo gets a search text.
EntradaResumo prepararEntrada(const QJsonObject& e, const QHash<QString, QJsonObject>& formas)
{
    EntradaResumo r;
    r.tipo = textoDe(e.value(QStringLiteral("tipo")));
    r.status = textoDe(e.value(QStringLiteral("status")));
    r.data = DataBr::lerComTransporte(e.value(QStringLiteral("data_lancamento")));
    r.entrada = r.tipo == QLatin1String("ENTRADA");
    r.saida = r.tipo == QLatin1String("SAIDA");
    r.quitado = statusQuitado(e);
    r.cancelado = statusCancelado(e);
    r.pagoOuTotal = valorPagoOuTotal(e);
    r.pendente = valorPendente(e);
    // Only income can carry a card fee, worked out on the same amount totaisResumo adds to
    // entradas.
    r.taxa = r.entrada ? taxaCartao(e, r.pagoOuTotal, formas) : 0;
    return r;
}

QString textoBusca(const QJsonObject& e, const QString& pessoa, const QString& conta)
{
    // One text per entry, its parts apart by a character no search can hold (the field is one line, and the
    // database keeps no NUL), so a search never matches across two parts.
    const QChar sep(u'\0');
    return (textoDe(e.value(QStringLiteral("descricao"))) + sep +
            origemLabel(textoDe(e.value(QStringLiteral("origem")))) + sep + pessoa + sep + conta + sep +
            textoDe(e.value(QStringLiteral("status"))) + sep + valorBusca(e.value(QStringLiteral("valor"))) + sep +
            textoDe(e.value(QStringLiteral("data_lancamento"))))
        .toLower();
}

// Returns positions in entradas and keeps their order, so the sorting done by mesclarVendas
// carries through.
QList<int> filtrarResumo(const QList<EntradaResumo>& entradas, const FiltroResumo& f)
{
    const bool todosTipos = f.tipo == QLatin1String("TODOS");
    const bool todosStatus = f.status == QLatin1String("TODOS");
    const bool todoPeriodo = f.periodo == QLatin1String("TODOS");
    QList<int> out;
    for (int i = 0; i < entradas.size(); ++i) {
        const EntradaResumo& e = entradas[i];
        if (!todosTipos && e.tipo != f.tipo)
            continue;
        if (!todosStatus && e.status != f.status)
            continue;
        if (!todoPeriodo && (!e.data || *e.data < f.intervalo.inicio || *e.data > f.intervalo.fim))
            continue;
        // The search text is used as given. textoBusca lowers its result, so the caller has to
        // pass a lowercase search for it to match.
        if (!f.busca.isEmpty() && !e.busca.contains(f.busca))
            continue;
        out.append(i);
    }
    return out;
}

// Settled entries add the amount paid and the others only what is pending. Fees are gathered
// apart: a settled income of 200 with a fee of 5.50 adds 200 to entradas and 5.50 to taxas, with
// nothing subtracted.
TotaisResumo totaisResumo(const QList<EntradaResumo>& entradas, const QList<int>& linhas)
{
    TotaisResumo t;
    for (int i : linhas) {
        const EntradaResumo& e = entradas[i];
        // Cancelled entries, and types other than ENTRADA and SAIDA, count nowhere.
        if (e.cancelado || (!e.entrada && !e.saida))
            continue;
        if (e.quitado) {
            if (e.entrada) {
                t.entradas += e.pagoOuTotal;
                t.taxas += e.taxa;
            } else {
                t.saidas += e.pagoOuTotal;
            }
        } else {
            (e.entrada ? t.aReceber : t.aPagar) += e.pendente;
        }
    }
    return t;
}

// Prepares only the chosen rows and hands them to the other overload, so both follow the same
// rules.
TotaisResumo totaisResumo(const QJsonArray& lancamentos, const QList<int>& linhas,
                          const QHash<QString, QJsonObject>& formas)
{
    QList<EntradaResumo> entradas;
    QList<int> indices;
    for (int i : linhas) {
        entradas.append(prepararEntrada(lancamentos[i].toObject(), formas));
        // The chosen rows are renumbered from 0, since entradas holds just them: rows 4 and 9
        // become 0 and 1.
        indices.append(int(indices.size()));
    }
    return totaisResumo(entradas, indices);
}

// Rounded and held at zero like saldoDespesa, so a receivable paid above its total does not lower
// the open sum of the others.
double saldoReceber(const QJsonObject& c)
{
    return std::max(0.0, NumeroBr::arredondadoAoCentavo(valor(c.value(QStringLiteral("valor_total"))) -
                                                        valor(c.value(QStringLiteral("valor_recebido")))));
}

double totalAbertoReceber(const QJsonArray& contas, const QList<int>& linhas)
{
    double total = 0;
    for (int i : linhas) {
        const QJsonObject c = contas[i].toObject();
        // A cancelled receivable may still have a balance, but nobody is expected to pay it.
        if (textoDe(c.value(QStringLiteral("status"))).toUpper() != QLatin1String("CANCELADO"))
            total += saldoReceber(c);
    }
    return total;
}

} // namespace FinanceiroRegras
