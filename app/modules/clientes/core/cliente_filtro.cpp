/*
 * Searches customers in memory. `setClientes` turns each row into lower-cased texts and phone
 * digits; `filtrar` normalises the query the same way, scans those texts and returns row indexes
 * for `cliente` and `textos`.
 */
#include "cliente_filtro.h"

#include "cliente_dados.h"
#include "core/telefone_busca.h"

using ClienteDados::texto;

ClienteFiltro::Textos ClienteFiltro::preparar(const QJsonObject& row)
{
    Textos t;
    t.nome = texto(row, "nome").toLower();
    const QString tel1 = texto(row, "telefone");
    const QString tel2 = texto(row, "telefone2");
    t.telefone = tel1.toLower();
    t.telefone2 = tel2.toLower();
    t.documento = texto(row, "cpf_cnpj").toLower();
    static const char* const endereco[] = {"logradouro", "numero", "bairro",      "cidade",
                                           "uf",         "cep",    "complemento", "referencia"};
    QStringList partes;
    for (const char* c : endereco)
        partes << texto(row, c);
    // Joining the parts lets a query span two fields: "10 centro" finds numero "10" with bairro
    // "Centro".
    t.endereco = partes.join(QLatin1Char(' ')).toLower();
    t.digitos = TelefoneBusca::digitosTelefones(tel1, tel2);
    return t;
}

void ClienteFiltro::setClientes(const QJsonArray& rows)
{
    // Both vectors are cleared and filled together, because index i must mean the same customer in
    // each.
    m_rows.clear();
    m_textos.clear();
    m_rows.reserve(rows.size());
    m_textos.reserve(rows.size());
    for (const QJsonValue& v : rows) {
        m_rows.append(v.toObject());
        m_textos.append(preparar(m_rows.constLast()));
    }
}

namespace {

// `query` must arrive trimmed, lower-cased and not empty, with `digitos` taken from it; both
// callers see to that. Phone digits are compared when no text contains the query.
bool casaPreparada(const ClienteFiltro::Textos& t, const QString& query, const QString& digitos)
{
    if (t.nome.contains(query) || t.telefone.contains(query) || t.telefone2.contains(query) ||
        t.documento.contains(query) || t.endereco.contains(query))
        return true;
    return TelefoneBusca::casa(digitos, t.digitos);
}

} // namespace

bool ClienteFiltro::casa(const Textos& t, const QString& busca)
{
    const QString query = busca.trimmed().toLower();
    return query.isEmpty() || casaPreparada(t, query, TelefoneBusca::digitos(query));
}

QVector<int> ClienteFiltro::filtrar(const QString& busca) const
{
    const QString query = busca.trimmed().toLower();
    QVector<int> out;
    out.reserve(m_textos.size());
    if (query.isEmpty()) {
        for (int i = 0; i < m_textos.size(); ++i)
            out.append(i);
        return out;
    }
    // Extracted once, outside the loop, since it depends on the query alone.
    const QString digitos = TelefoneBusca::digitos(query);
    for (int i = 0; i < m_textos.size(); ++i)
        if (casaPreparada(m_textos[i], query, digitos))
            out.append(i);
    return out;
}
