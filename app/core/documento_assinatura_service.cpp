/*
 * Ties a customer's signature to the exact content signed and later decides whether it still
 * holds. Both paths go through one digest: lerConteudo reads the document row, its line tables and
 * the settings, conteudoAssinado strips and orders them, and hashDe turns the result into a
 * SHA-256. coletar stores that digest beside the uploaded image, while buscarValida recomputes it
 * and marks the row invalid on a mismatch. Stored digests are compared with fresh ones, so
 * changing the stripped columns, the line order or the map layout makes signatures already stored
 * stop matching.
 */
#include "core/documento_assinatura_service.h"

#include "backend/supabase_client.h"
#include "core/auth_service.h"
#include "core/documento_config_service.h"
#include "core/fuso_empresa.h"
#include "core/offline_service.h"

#include <QJsonArray>

#include <algorithm>
#include <stdexcept>

using CanonicalJson::Value;

namespace {

const QString kTabela = QStringLiteral("documento_assinaturas");
// Stored in motivo_invalidacao when buscarValida voids a row, so this text ends up as data in the
// table.
const QString kAlterado = QStringLiteral("Documento alterado apos a assinatura");

// Columns that are bookkeeping, not what the signer accepted: an online save gives lines new ids and times.
const QStringList kColunasRegistro{QStringLiteral("created_at"), QStringLiteral("updated_at")};
const QStringList kColunasLinha{QStringLiteral("id"), QStringLiteral("created_at"), QStringLiteral("updated_at")};

// Throws a std::runtime_error whose text starts with "Exception: " and is UTF-8, the encoding
// toStdString produces.
[[noreturn]] void falhar(const QString& mensagem)
{
    throw std::runtime_error((QStringLiteral("Exception: ") + mensagem).toStdString());
}

QString agoraLocal()
{
    return FusoEmpresa::agoraTexto();
}

// Refuses a reply whose JSON root is not a list, so callers can count and index rows without
// checking the kind. The items are copied out, since the reply comes in by const reference.
std::vector<Value> linhasDe(const Value& resposta)
{
    if (resposta.kind != Value::Kind::List)
        throw sb::PostgrestException(QStringLiteral("Resposta inválida do servidor."));
    return resposta.items;
}

// Orders quote lines by `ordem` descending (nulls last), everything else and ties by their canonical text,
// so the same lines give the same digest whatever order the backend returned them in.
void ordenarLinhas(std::vector<Value>& linhas, const QString& colunaOrdem)
{
    // Sort key built once per line, so the canonical text is not rendered again at every
    // comparison.
    struct Chave
    {
        std::optional<double> ordem;
        QByteArray texto;
        Value linha;
    };
    std::vector<Chave> chaves;
    chaves.reserve(linhas.size());
    for (Value& l : linhas) {
        // Must happen before the canonical text is taken below; otherwise a new id or time would
        // change both the order of ties and the digest.
        for (const QString& c : kColunasLinha)
            l.remove(c);
        std::optional<double> ordem;
        // `id` has just been removed from the lines, so tables ordered by it have no number to
        // read and sort by canonical text alone. A value that is not numeric also leaves `ordem`
        // empty.
        if (colunaOrdem != QLatin1String("id")) {
            if (const Value* o = l.find(colunaOrdem)) {
                if (o->kind == Value::Kind::Integer)
                    ordem = static_cast<double>(o->integer);
                else if (o->kind == Value::Kind::Double)
                    ordem = o->real;
            }
        }
        // Braced initialisers are evaluated from left to right, so the text is rendered before the
        // line is moved away. Swapping the members of Chave would break that.
        chaves.push_back({ordem, CanonicalJson::canonicalText(l), std::move(l)});
    }
    std::stable_sort(chaves.begin(), chaves.end(), [](const Chave& a, const Chave& b) {
        // Lines with a number go before lines without one: 1, none, 3 becomes 3, 1, none.
        if (a.ordem.has_value() != b.ordem.has_value())
            return a.ordem.has_value();
        if (a.ordem && *a.ordem != *b.ordem)
            return *a.ordem > *b.ordem;
        // Two lines with equal text here are identical in content, so their relative order cannot
        // affect the digest.
        return a.texto < b.texto;
    });
    linhas.clear();
    for (Chave& c : chaves)
        linhas.push_back(std::move(c.linha));
}

} // namespace

// The descriptors are function statics, so a reference to one stays valid across every co_await of
// a caller. Callers go on with d.tipo rather than the argument, which means an unknown type is
// hashed, stored and looked up as "CONTRATO".
const DocumentoAssinaturaService::Descritor& DocumentoAssinaturaService::descritor(const QString& tipo)
{
    // The initialisers are positional and must follow the members of Descritor; neighbouring ones
    // are plain strings, so a swap would still compile. The last list names columns whose change
    // leaves the signature standing, here for instance a new status.
    static const Descritor ordem{
        QStringLiteral("ORDEM_SERVICO"),
        QStringLiteral("ordens_servico"),
        {{QStringLiteral("servicos"), QStringLiteral("ordem_servico_servicos")},
         {QStringLiteral("produtos"), QStringLiteral("ordem_servico_produtos")}},
        QStringLiteral("ordem_servico_id"),
        QStringLiteral("id"),
        QStringLiteral("ordem_servico"),
        QStringLiteral("Assinar ordem de servico"),
        {QStringLiteral("status"), QStringLiteral("ativo"), QStringLiteral("estoque_baixado")},
    };
    // The one descriptor with a real ordering column, `ordem`. `ordem_servico_id` is outside the
    // digest, so filling it in on a signed quote does not void the signature.
    static const Descritor orcamento{
        QStringLiteral("ORCAMENTO"),
        QStringLiteral("orcamentos"),
        {{QStringLiteral("itens"), QStringLiteral("orcamento_itens")}},
        QStringLiteral("orcamento_id"),
        QStringLiteral("ordem"),
        QStringLiteral("orcamento"),
        QStringLiteral("Assinar orcamento"),
        {QStringLiteral("status"), QStringLiteral("ordem_servico_id")},
    };
    static const Descritor contrato{
        QStringLiteral("CONTRATO"),
        QStringLiteral("contratos"),
        {{QStringLiteral("servicos"), QStringLiteral("contrato_servicos")}},
        QStringLiteral("contrato_id"),
        QStringLiteral("id"),
        QStringLiteral("contrato"),
        QStringLiteral("Assinar contrato"),
        {QStringLiteral("status")},
    };
    if (tipo == ordem.tipo)
        return ordem;
    if (tipo == orcamento.tipo)
        return orcamento;
    return contrato;
}

// The capture callback may be empty: coletar then returns false, while hashing and checking never
// use it.
DocumentoAssinaturaService::DocumentoAssinaturaService(Captura captura) : m_captura(std::move(captura)) {}

// The parameters are taken by value because a coroutine keeps its own copies; a reference could
// dangle once the caller's temporaries are gone at the first suspension.
QCoro::Task<DocumentoAssinaturaService::Conteudo> DocumentoAssinaturaService::lerConteudo(QString tipo,
                                                                                          QString documentoId)
{
    const Descritor& d = descritor(tipo);
    auto& client = sb::SupabaseClient::instance();
    Conteudo c;
    // Raw bytes: 150.00 must stay a decimal for the digest.
    auto doc = client.from(d.tabela);
    doc.select(QStringLiteral("*")).eq(QStringLiteral("id"), documentoId);
    std::vector<Value> rows = linhasDe(CanonicalJson::parse(co_await doc.executeRaw()));
    // Zero rows raise the same error as several, in the shape PostgREST uses when a single object
    // was requested. This also guarantees that front() below has an element.
    if (rows.size() != 1)
        throw sb::PostgrestException(QStringLiteral("JSON object requested, multiple (or no) rows returned"),
                                     QStringLiteral("PGRST116"),
                                     QStringLiteral("The result contains %1 rows").arg(rows.size()), {}, 406);
    c.documento = std::move(rows.front());
    // Pushes one list per descriptor table, even an empty one, in the descriptor's order, because
    // conteudoAssinado pairs lists and tables by index. The order requested here does not reach
    // the digest, as ordenarLinhas sorts again.
    for (const TabelaLinhas& t : d.linhas) {
        auto q = client.from(t.tabela);
        q.select(QStringLiteral("*")).eq(d.colunaPai, documentoId).order(d.colunaOrdem, false, false);
        c.linhas.push_back(linhasDe(CanonicalJson::parse(co_await q.executeRaw())));
    }
    // The settings arrive laid over the defaults, so a key missing from the company's row enters
    // the digest with its default value. Changing a default therefore changes the digest for such
    // companies.
    c.personalizacao = co_await DocumentoConfigService().carregar();
    co_return c;
}

// Does no reads and works on copies, so the same Conteudo can be hashed repeatedly. The result has
// three keys: "documento", "itens" with one list per line table, and "personalizacao".
Value DocumentoAssinaturaService::conteudoAssinado(const Descritor& d, const Conteudo& conteudo)
{
    Value documento = conteudo.documento;
    for (const QString& c : kColunasRegistro)
        documento.remove(c);
    for (const QString& c : d.colunasFluxo)
        documento.remove(c);
    Value itens = Value::map();
    for (qsizetype i = 0; i < d.linhas.size(); ++i) {
        // A list missing from `conteudo` counts as empty, so each table of the descriptor still
        // gets its key in the map.
        std::vector<Value> linhas = static_cast<size_t>(i) < conteudo.linhas.size()
                                        ? conteudo.linhas[static_cast<size_t>(i)]
                                        : std::vector<Value>();
        ordenarLinhas(linhas, d.colunaOrdem);
        itens.insert(d.linhas[i].entrada, Value::list(std::move(linhas)));
    }
    // Only the fourteen settings: saving them unchanged rewrites the row's updated_at.
    Value personalizacao = Value::map();
    // Walking keys() leaves out extra columns that the settings row brings along. A key added to
    // that list becomes part of every digest computed from then on.
    for (const QString& k : DocumentoConfigService::keys())
        personalizacao.insert(k, CanonicalJson::fromQt(conteudo.personalizacao.value(k)));
    Value tudo = Value::map();
    tudo.insert(QStringLiteral("documento"), std::move(documento));
    tudo.insert(QStringLiteral("itens"), std::move(itens));
    tudo.insert(QStringLiteral("personalizacao"), std::move(personalizacao));
    return tudo;
}

QString DocumentoAssinaturaService::hashDe(const Descritor& d, const Conteudo& conteudo)
{
    return CanonicalJson::sha256Hex(CanonicalJson::canonicalText(conteudoAssinado(d, conteudo)));
}

// Reads everything again on each call, so the digest reflects what the backend holds and not what
// a screen has loaded. Throws when the document cannot be read.
QCoro::Task<QString> DocumentoAssinaturaService::calcularHash(QString tipo, QString documentoId)
{
    const Conteudo c = co_await lerConteudo(tipo, documentoId);
    co_return hashDe(descritor(tipo), c);
}

QCoro::Task<QByteArray> DocumentoAssinaturaService::baixarImagem(QString caminho)
{
    auto& storage = sb::SupabaseClient::instance().storage();
    auto bucket = storage.from(QLatin1String(kBucket));
    // The link expires after 60 seconds, so a new one is requested for each download and used at
    // once.
    const QString url = co_await bucket.createSignedUrl(caminho, 60);
    co_return co_await storage.downloadSignedUrl(url);
}

// Runs dialog, identity check, digest, image upload and row insert in that order. Nothing is
// stored before the dialog is confirmed and the user identified, and the digest describes the
// document as read after the dialog closed. The image goes up before the row, because the row
// carries its path.
QCoro::Task<bool> DocumentoAssinaturaService::coletar(QString documentoId, QString tipo)
{
    const Descritor& d = descritor(tipo);
    const QJsonObject settings = co_await DocumentoConfigService().carregar();
    // The setting may be something other than text: a stored null survives the overlay and becomes
    // an empty string here. The same text is shown to the signer and saved in the row.
    const QJsonValue aceite = settings.value(QStringLiteral("texto_aceite"));
    const QString textoAceite = aceite.isString() ? aceite.toString() : aceite.toVariant().toString();
    if (!m_captura)
        co_return false;
    const std::optional<AssinaturaCapturada> captura = co_await m_captura(textoAceite, d.titulo);
    if (!captura)
        co_return false;

    AuthService auth;
    const QString empresaId = co_await auth.getEmpresaIdUsuarioLogado();
    const std::optional<QJsonObject> usuario = co_await auth.getEmpresaUsuarioLogado();
    // A missing user and an id that is not a string both give an empty string, which the check
    // below turns into an error.
    const QString usuarioId = usuario ? usuario->value(QStringLiteral("id")).toString() : QString();
    if (empresaId.isEmpty() || usuarioId.isEmpty())
        falhar(QStringLiteral("Empresa ou usuario nao identificado."));

    const QString hash = co_await calcularHash(d.tipo, documentoId);
    // Hashes "empresa:tipo:documento:micros". The number from uniqueMicros is the part that varies
    // between two collections for the same document, so distinct operation ids and image paths
    // depend on it.
    const QString operacaoId =
        CanonicalJson::sha256Hex((empresaId + QLatin1Char(':') + d.tipo + QLatin1Char(':') + documentoId +
                                  QLatin1Char(':') + QString::number(OfflineService::uniqueMicros()))
                                     .toUtf8());
    const QString caminho = empresaId + QLatin1Char('/') + d.pasta + QLatin1Char('/') + documentoId + QLatin1Char('/') +
                            operacaoId + QStringLiteral(".png");
    auto& client = sb::SupabaseClient::instance();
    auto bucket = client.storage().from(QLatin1String(kBucket));
    const QString tipoImagem = QStringLiteral("image/png");
    const QString cache = QStringLiteral("3600");
    // If the upload throws, the function ends here and no row is written for an image that was not
    // stored.
    co_await bucket.upload(caminho, captura->imagemPng, tipoImagem, cache, false);

    QJsonObject row;
    row.insert(QStringLiteral("empresa_id"), empresaId);
    row.insert(QStringLiteral("tipo_documento"), d.tipo);
    row.insert(QStringLiteral("documento_id"), documentoId);
    row.insert(QStringLiteral("nome_assinante"), captura->nomeSignatario);
    // A signer without a CPF is stored as JSON null, not as an empty string.
    row.insert(QStringLiteral("cpf_assinante"),
               captura->cpfSignatario ? QJsonValue(*captura->cpfSignatario) : QJsonValue(QJsonValue::Null));
    row.insert(QStringLiteral("texto_aceite"), textoAceite);
    row.insert(QStringLiteral("assinatura_path"), caminho);
    row.insert(QStringLiteral("documento_hash"), hash);
    row.insert(QStringLiteral("arquivo_hash"), CanonicalJson::sha256Hex(captura->imagemPng));
    row.insert(QStringLiteral("operacao_id"), operacaoId);
    row.insert(QStringLiteral("coletado_por"), usuarioId);
    row.insert(QStringLiteral("valida"), true);
    // C++ does not allow co_await inside a catch handler, so the exception is kept here and the
    // image is removed after the handler has ended.
    std::exception_ptr falha;
    try {
        // The server voids the document's earlier valid signatures in the same transaction.
        auto q = client.from(kTabela);
        q.insert(row).select(QStringLiteral("id"));
        co_await q.single();
    } catch (...) {
        falha = std::current_exception();
    }
    if (falha) {
        // No image may stay without its row.
        try {
            const QStringList caminhos{caminho};
            // An error during this removal is swallowed, so the caller receives the insert's
            // failure, which is the original cause.
            co_await bucket.remove(caminhos);
        } catch (const std::exception&) {
        }
        std::rethrow_exception(falha);
    }
    co_return true;
}

// Returns nothing in three cases: no valid row exists, the digest no longer matches, or the image
// came back empty. The second case also writes, marking the row invalid, so this lookup is not a
// pure read. The document is read first, so one that cannot be read throws before any signature
// row is touched.
QCoro::Task<std::optional<DocumentoAssinatura>> DocumentoAssinaturaService::buscarValida(QString documentoId,
                                                                                         QString tipo)
{
    const Descritor& d = descritor(tipo);
    const QString hash = co_await calcularHash(d.tipo, documentoId);
    auto& client = sb::SupabaseClient::instance();
    auto q = client.from(kTabela);
    // Should several rows be marked valid, the newest by assinado_em is the one checked.
    q.select(QStringLiteral("*"))
        .eq(QStringLiteral("tipo_documento"), d.tipo)
        .eq(QStringLiteral("documento_id"), documentoId)
        .eq(QStringLiteral("valida"), true)
        .order(QStringLiteral("assinado_em"), false, false)
        .limit(1);
    const QJsonArray rows = co_await q.execute();
    if (rows.isEmpty())
        co_return std::nullopt;
    const QJsonObject registro = rows.at(0).toObject();
    // A row without a documento_hash yields an empty string, which never equals a hex digest, so
    // it is voided too.
    if (registro.value(QStringLiteral("documento_hash")).toString() != hash) {
        QJsonObject invalidar;
        invalidar.insert(QStringLiteral("valida"), false);
        invalidar.insert(QStringLiteral("invalidada_em"), agoraLocal());
        invalidar.insert(QStringLiteral("motivo_invalidacao"), kAlterado);
        auto u = client.from(kTabela);
        u.update(invalidar).eq(QStringLiteral("id"), registro.value(QStringLiteral("id")).toString());
        co_await u.execute();
        co_return std::nullopt;
    }
    const QString caminho = registro.value(QStringLiteral("assinatura_path")).toString();
    const QByteArray imagem = co_await baixarImagem(caminho);
    if (imagem.isEmpty())
        co_return std::nullopt; // the row stays valid; the next check tries again
    co_return DocumentoAssinatura{registro, imagem};
}
