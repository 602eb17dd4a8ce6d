#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QVector>

// The customer list's search, without screens. Each row's lower-cased texts and phone digits are prepared
// once per load, so a keystroke only scans them.
class ClienteFiltro
{
public:
    struct Textos
    {
        QString nome;
        QString telefone;
        QString telefone2;
        QString documento;
        QString endereco; // logradouro numero bairro cidade uf cep complemento referencia, single spaces
        QString digitos;  // telefone's digits directly followed by telefone2's
    };

    static Textos preparar(const QJsonObject& row);

    void setClientes(const QJsonArray& rows);
    int size() const { return int(m_rows.size()); }
    const QJsonObject& cliente(int i) const { return m_rows[i]; }
    const Textos& textos(int i) const { return m_textos[i]; }

    // Indexes of the matching rows, in row order; every row for a blank query.
    QVector<int> filtrar(const QString& busca) const;
    // One prepared row against one query.
    static bool casa(const Textos& t, const QString& busca);

private:
    QVector<QJsonObject> m_rows;
    QVector<Textos> m_textos;
};
