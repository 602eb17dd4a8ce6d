#pragma once

#include "core/canonical_json.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

// What the capture dialog hands back: the trimmed name, the trimmed CPF (none when blank) and the PNG.
struct AssinaturaCapturada
{
    QString nomeSignatario;
    std::optional<QString> cpfSignatario;
    QByteArray imagemPng;
};

// The current valid signature of a document: its `documento_assinaturas` row and image.
struct DocumentoAssinatura
{
    QJsonObject registro;
    QByteArray imagemPng;
};

// Customers' signatures on service orders, quotes and contracts. A signature is kept with the SHA-256 of the
// canonical JSON of what the signer accepted (the document without bookkeeping columns, its lines, the
// document settings); every check recomputes it and voids the signature when anything changed.
class DocumentoAssinaturaService final
{
public:
    static constexpr const char* kBucket = "assinaturas-documentos";

    struct TabelaLinhas
    {
        QString entrada; // key in the lines map ("servicos", "produtos", "itens")
        QString tabela;
    };
    struct Descritor
    {
        QString tipo; // as stored in tipo_documento
        QString tabela;
        QList<TabelaLinhas> linhas;
        QString colunaPai;
        QString colunaOrdem;      // lines are read by this column, descending, nulls last
        QString pasta;            // folder in the bucket
        QString titulo;           // title of the capture dialog
        QStringList colunasFluxo; // workflow columns of the document, outside the digest
    };
    // "ORDEM_SERVICO", "ORCAMENTO"; any other type is a contract.
    static const Descritor& descritor(const QString& tipo);

    // Shows the capture dialog (acceptance text, title); none when cancelled or the calling screen is gone.
    using Captura = std::function<QCoro::Task<std::optional<AssinaturaCapturada>>(QString, QString)>;
    explicit DocumentoAssinaturaService(Captura captura = {});

    QCoro::Task<QString> calcularHash(QString tipo, QString documentoId);
    // True when a signature was stored; false when the dialog was cancelled. Throws on failure.
    QCoro::Task<bool> coletar(QString documentoId, QString tipo);
    QCoro::Task<std::optional<DocumentoAssinatura>> buscarValida(QString documentoId, QString tipo);

    // The pieces of the digest, for the benchmark and tests: the reads, then the pure part.
    struct Conteudo
    {
        CanonicalJson::Value documento;
        std::vector<std::vector<CanonicalJson::Value>> linhas; // per line table of the descriptor
        QJsonObject personalizacao;
    };
    QCoro::Task<Conteudo> lerConteudo(QString tipo, QString documentoId);
    // The signed map: the row without its bookkeeping, the lines in a stable order, the fourteen settings.
    static CanonicalJson::Value conteudoAssinado(const Descritor& d, const Conteudo& conteudo);
    static QString hashDe(const Descritor& d, const Conteudo& conteudo);
    // The image of a row through a 60-second signed URL; empty when the download fails with a status.
    static QCoro::Task<QByteArray> baixarImagem(QString caminho);

private:
    Captura m_captura;
};
