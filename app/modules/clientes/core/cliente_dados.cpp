/*
 * Turns a customer's JSON row into display text, and a filled form back into a row to save.
 * Reading goes through texto; montarLinha walks colunasTexto and asks mantemCaixa about each
 * column, so those two functions decide which text fields are written and which keep their letter
 * case.
 */
#include "cliente_dados.h"

#include "core/texto_json.h"

#include <QTextBoundaryFinder>

namespace ClienteDados {

QString texto(const QJsonObject& row, const char* coluna)
{
    return textoDe(row.value(QLatin1String(coluna)));
}

QString letraAvatar(const QJsonObject& row)
{
    const QString nome = texto(row, "nome").trimmed();
    if (nome.isEmpty())
        return QStringLiteral("C");
    // One user-perceived character ("É" written as E plus an accent stays whole).
    QTextBoundaryFinder f(QTextBoundaryFinder::Grapheme, nome);
    // toNextBoundary gives -1 when it finds no boundary; the first code unit is then taken
    // instead.
    const qsizetype fim = f.toNextBoundary();
    return nome.left(fim > 0 ? fim : 1).toUpper();
}

QString subtitulo(const QJsonObject& row)
{
    QStringList partes;
    const QString tel = texto(row, "telefone");
    const QString doc = texto(row, "cpf_cnpj");
    const QString cidade = texto(row, "cidade");
    if (!tel.isEmpty())
        partes << QStringLiteral("Tel: ") + tel;
    if (!doc.isEmpty())
        partes << QStringLiteral("Doc: ") + doc;
    if (!cidade.isEmpty())
        partes << QStringLiteral("Cidade: ") + cidade;
    // With telefone 123, no cpf_cnpj and cidade SANTOS this gives "Tel: 123  |  Cidade: SANTOS".
    return partes.isEmpty() ? QStringLiteral("Sem dados complementares") : partes.join(QStringLiteral("  |  "));
}

const QStringList& colunasTexto()
{
    static const QStringList c = {
        QStringLiteral("nome"),       QStringLiteral("nome_fantasia"), QStringLiteral("cpf_cnpj"),
        QStringLiteral("rg_ie"),      QStringLiteral("telefone"),      QStringLiteral("telefone2"),
        QStringLiteral("email"),      QStringLiteral("cep"),           QStringLiteral("logradouro"),
        QStringLiteral("numero"),     QStringLiteral("bairro"),        QStringLiteral("cidade"),
        QStringLiteral("uf"),         QStringLiteral("complemento"),   QStringLiteral("referencia"),
        QStringLiteral("observacao"),
    };
    return c;
}

bool mantemCaixa(const QString& coluna)
{
    return coluna == QLatin1String("email") || coluna == QLatin1String("cep");
}

QJsonObject montarLinha(const Formulario& f)
{
    QJsonObject row;
    // A customer without an id gets no id key at all, rather than an empty one.
    if (!f.id.isEmpty())
        row.insert(QStringLiteral("id"), f.id);
    row.insert(QStringLiteral("empresa_id"), f.empresaId);
    row.insert(QStringLiteral("tipo_pessoa"), f.tipoPessoa.isEmpty() ? QStringLiteral("FISICA") : f.tipoPessoa);
    for (const QString& coluna : colunasTexto()) {
        // A column absent from f.textos reads as empty and goes out as null, so the form must
        // supply each value it wants kept. A logradouro of " rua a " becomes "RUA A", and a cidade
        // of only spaces becomes null.
        QString t = f.textos.value(coluna).trimmed();
        if (!mantemCaixa(coluna))
            t = t.toUpper();
        if (coluna == QLatin1String("nome"))
            row.insert(coluna, t); // required: the form checks it before saving, the table refuses a blank one
        else
            row.insert(coluna, t.isEmpty() ? QJsonValue() : QJsonValue(t));
    }
    row.insert(QStringLiteral("ativo"), f.ativo);
    return row;
}

} // namespace ClienteDados
