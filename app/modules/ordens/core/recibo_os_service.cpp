/*
 * Collects from the backend what the receipt layout needs. lerOrdem() fetches a fresh order row,
 * which a caller can hand to preparar(); preparar() then awaits the remaining reads in turn and
 * fills one ReciboOsEntrada. An exception from an awaited step leaves preparar() at once, so no
 * partly filled input is returned.
 */
#include "recibo_os_service.h"

#include "backend/supabase_client.h"
#include "core/documento_config_service.h"
#include "core/fuso_empresa.h"
#include "ordem_servico_dados.h"
#include "platform/clock.h"
#include "platform/network_image.h"

#include <stdexcept>

namespace ReciboOsService {

// The ids are taken by value because the coroutine outlives the call expression: a reference to a
// temporary could dangle after the first suspension.
QCoro::Task<Leituras> lerEmpresaELinhas(QString empresaId, QString ordemId)
{
    auto& client = sb::SupabaseClient::instance();
    Leituras l;
    auto empresa = client.from(QStringLiteral("empresas"));
    empresa.select(QStringLiteral("*")).eq(QStringLiteral("id"), empresaId);
    l.empresa = co_await empresa.single();
    auto produtos = client.from(QStringLiteral("ordem_servico_produtos"));
    produtos.select(QStringLiteral("*")).eq(QStringLiteral("ordem_servico_id"), ordemId);
    l.produtos = co_await produtos.execute();
    auto servicos = client.from(QStringLiteral("ordem_servico_servicos"));
    servicos.select(QStringLiteral("*")).eq(QStringLiteral("ordem_servico_id"), ordemId);
    l.servicos = co_await servicos.execute();
    co_return l;
}

QCoro::Task<QJsonObject> lerOrdem(QString ordemId)
{
    auto q = sb::SupabaseClient::instance().from(QStringLiteral("ordens_servico"));
    q.select(QStringLiteral("*")).eq(QStringLiteral("id"), ordemId);
    const std::optional<QJsonObject> ordem = co_await q.maybeSingle();
    if (!ordem)
        throw std::runtime_error("Exception: OS nao encontrada.");
    co_return *ordem;
}

QCoro::Task<ReciboOsEntrada> preparar(QString empresaId, QJsonObject ordem, std::optional<QJsonObject> cliente,
                                      QString formaPagamento, bool incluirDeclaracao)
{
    // The id is checked before the first read, since the lines and the signature are all looked up
    // by it.
    const QString ordemId = OrdemServicoDados::idTexto(ordem.value(QStringLiteral("id")));
    if (ordemId.isEmpty())
        throw std::runtime_error("Exception: OS sem identificador.");
    Leituras l = co_await lerEmpresaELinhas(empresaId, ordemId);
    ReciboOsEntrada e;
    e.ordem = ordem;
    e.cliente = std::move(cliente);
    e.formaPagamento = formaPagamento;
    e.empresa = l.empresa;
    e.produtos = l.produtos;
    e.servicos = l.servicos;
    // A blank address skips the download and leaves `logo` empty, which makes the layout print the
    // company's name instead.
    const QString logoUrl = l.empresa.value(QStringLiteral("logo_url")).toString().trimmed();
    if (!logoUrl.isEmpty())
        e.logo = co_await NetworkImage::logoDocumento(logoUrl);
    const QString tipo = QStringLiteral("ORDEM_SERVICO");
    e.assinatura = co_await DocumentoAssinaturaService().buscarValida(ordemId, tipo);
    e.configuracao = co_await DocumentoConfigService().carregar();
    e.incluirDeclaracao = incluirDeclaracao;
    // The layout prints this date only when the order has no date text of its own.
    e.hoje = FusoEmpresa::hoje();
    co_return e;
}

} // namespace ReciboOsService
