/*
 * Holds the agenda's four tables as JSON arrays and answers lookups by id, turning appointments
 * into entries ready for the layout. Each array has a hash from id to row position, built by
 * indexar, so entradas can resolve customer, technician and service for every appointment without
 * scanning the tables. An array and its hash must change together, as setClientes does. The cache
 * form carries just the arrays, and loading it goes through the constructor, which builds the
 * hashes again.
 */
#include "agenda_dados.h"

#include "agenda_regras.h"
#include "core/texto_json.h"

#include <tuple>

using AgendaRegras::texto;

AgendaDados::AgendaDados(QJsonArray agendamentos, QJsonArray clientes, QJsonArray tecnicos, QJsonArray servicos)
    : m_agendamentos(std::move(agendamentos)), m_clientes(std::move(clientes)), m_tecnicos(std::move(tecnicos)),
      m_servicos(std::move(servicos))
{
    // Indexed from the members, since the parameters have been moved from by now.
    m_idxAgendamentos = indexar(m_agendamentos);
    m_idxClientes = indexar(m_clientes);
    m_idxTecnicos = indexar(m_tecnicos);
    m_idxServicos = indexar(m_servicos);
}

void AgendaDados::setClientes(QJsonArray clientes)
{
    m_clientes = std::move(clientes);
    m_idxClientes = indexar(m_clientes);
}

// Positions are stored instead of pointers, so they stay right when the whole object is copied. If
// an id appears twice, the first row wins: with the same id at 0 and 4, lookups return row 0.
QHash<QString, int> AgendaDados::indexar(const QJsonArray& linhas)
{
    QHash<QString, int> idx;
    idx.reserve(linhas.size());
    for (int i = 0; i < linhas.size(); ++i) {
        const QString id = textoDe(linhas.at(i).toObject().value(QStringLiteral("id")));
        if (!idx.contains(id))
            idx.insert(id, i);
    }
    return idx;
}

namespace {

// An unknown id gives an empty object, so callers can read fields from the result without checking
// first; each field then reads as undefined.
QJsonObject linha(const QJsonArray& linhas, const QHash<QString, int>& idx, const QString& id)
{
    const auto it = idx.constFind(id);
    return it == idx.constEnd() ? QJsonObject() : linhas.at(*it).toObject();
}

} // namespace

QJsonObject AgendaDados::agendamento(const QString& id) const
{
    return linha(m_agendamentos, m_idxAgendamentos, id);
}

QJsonObject AgendaDados::cliente(const QString& id) const
{
    return id.isEmpty() ? QJsonObject() : linha(m_clientes, m_idxClientes, id);
}

// The trim only decides whether the id counts as empty; the lookup itself uses the id exactly as
// given.
QJsonObject AgendaDados::tecnico(const QString& id) const
{
    return id.trimmed().isEmpty() ? QJsonObject() : linha(m_tecnicos, m_idxTecnicos, id);
}

// The fallback covers an empty id, an unknown customer and a null name alike, because all three
// end in a null or undefined value here.
QString AgendaDados::nomeCliente(const QString& id) const
{
    const QJsonValue n = cliente(id).value(QStringLiteral("nome"));
    return n.isNull() || n.isUndefined() ? QStringLiteral("Sem cliente") : textoDe(n);
}

QString AgendaDados::nomeTecnico(const QString& id) const
{
    const QJsonValue n = tecnico(id).value(QStringLiteral("nome"));
    return n.isNull() || n.isUndefined() ? QStringLiteral("Sem técnico") : textoDe(n);
}

// Has no placeholder text, unlike the customer and technician names: entradas tests for an empty
// result to choose its own wording.
QString AgendaDados::nomeServico(const QString& id) const
{
    if (id.isEmpty())
        return {};
    return textoDe(linha(m_servicos, m_idxServicos, id).value(QStringLiteral("nome")));
}

// For an unknown technician the stored colour is undefined, and AgendaRegras settles the colour
// from the id and that value.
QColor AgendaDados::corTecnico(const QString& tecnicoId) const
{
    return AgendaRegras::corTecnico(tecnicoId, tecnico(tecnicoId).value(QStringLiteral("cor_agenda")));
}

// Open appointments take their technician's colour; with any other status, the status decides.
QColor AgendaDados::corAgendamento(const QJsonObject& a) const
{
    const QString status = AgendaRegras::normalizarStatus(a.value(QStringLiteral("status")));
    if (status == QLatin1String("ABERTO"))
        return corTecnico(texto(a, "tecnico_id"));
    return AgendaRegras::corStatus(status);
}

// Gives one entry per appointment, in the order of the array.
QList<AgendaLayout::Entrada> AgendaDados::entradas() const
{
    QList<AgendaLayout::Entrada> r;
    r.reserve(m_agendamentos.size());
    for (const QJsonValue& v : m_agendamentos) {
        const QJsonObject a = v.toObject();
        AgendaLayout::Entrada e;
        e.id = texto(a, "id");
        std::tie(e.inicio, e.fim) = AgendaRegras::intervalo(a);
        const QString clienteId = texto(a, "cliente_id");
        e.cliente = nomeCliente(clienteId);
        const QString servico = nomeServico(texto(a, "servico_id"));
        const QString titulo = texto(a, "titulo").trimmed();
        // The appointment's own title comes first in all three texts, and they differ when it is
        // blank. For customer ANA and service CORTE, assunto is "ANA - CORTE" while texto and
        // titulo are "CORTE". Without a service, assunto and texto are "ANA" and titulo is
        // "Compromisso".
        e.assunto = !titulo.isEmpty()   ? titulo
                    : servico.isEmpty() ? e.cliente
                                        : e.cliente + QStringLiteral(" - ") + servico;
        e.texto = !titulo.isEmpty() ? titulo : !servico.isEmpty() ? servico : e.assunto;
        e.cor = corAgendamento(a);
        e.titulo = !titulo.isEmpty() ? titulo : !servico.isEmpty() ? servico : QStringLiteral("Compromisso");
        e.status = AgendaRegras::labelStatus(AgendaRegras::normalizarStatus(a.value(QStringLiteral("status"))));
        e.tecnico = nomeTecnico(texto(a, "tecnico_id"));
        const QJsonObject c = cliente(clienteId);
        // The address is worked out from both the appointment and its customer, and c is an empty
        // object when the customer is unknown.
        e.endereco = AgendaRegras::enderecoResumido(a, c);
        e.temTelefone = !AgendaRegras::telefonePrincipalCliente(c).isEmpty();
        r.append(e);
    }
    return r;
}

// The keys must stay equal to the ones doCache reads.
QJsonObject AgendaDados::paraCache() const
{
    return {{QStringLiteral("agendamentos"), m_agendamentos},
            {QStringLiteral("clientes"), m_clientes},
            {QStringLiteral("tecnicos"), m_tecnicos},
            {QStringLiteral("servicos"), m_servicos}};
}

// A missing key or one that is not an array reads as an empty array, so an incomplete cache yields
// empty tables instead of an error.
AgendaDados AgendaDados::doCache(const QJsonObject& c)
{
    return AgendaDados(c.value(QStringLiteral("agendamentos")).toArray(), c.value(QStringLiteral("clientes")).toArray(),
                       c.value(QStringLiteral("tecnicos")).toArray(), c.value(QStringLiteral("servicos")).toArray());
}
