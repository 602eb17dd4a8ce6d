// Service-order receipt: from "Visualizar documento" to the PDF bytes for an order with 100 lines, a logo and a
// valid signature, against the running backend. Reports the median of the whole path and of its parts
// (reads, digest, image downloads, layout). Goal: median <= 250 ms.
//   VANTIRO_TEST_ENV=<build>/test-backend/backend.env recibo_os_bench [runs]
#include "backend/supabase_client.h"
#include "company_factory.h"
#include "core/documento_assinatura_service.h"
#include "core/documento_config_service.h"
#include "core/fuso_empresa.h"
#include "ordens/core/recibo_os_service.h"
#include "platform/app_paths.h"
#include "platform/network_image.h"
#include "platform/secure_store.h"
#include "test_env.h"
#include "test_images.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QUuid>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <vector>

using nlohmann::json;

namespace {

// Lets synchronous code wait for a coroutine: runner awaits the task while a local event loop
// keeps timers and network replies moving, and the outcome leaves through locals captured by
// reference. Those references stay valid because this function returns only once runner has
// finished. An application object must exist before the loop runs.
template <typename T> T run(QCoro::Task<T>&& task)
{
    QEventLoop loop;
    std::exception_ptr error;
    // std::optional cannot hold void, so bool stands in for it and stays unset. For other types
    // the optional also spares T a default constructor.
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> result;
    bool done = false;
    auto runner = [&]() -> QCoro::Task<void> {
        try {
            if constexpr (std::is_void_v<T>)
                co_await std::move(task);
            else
                result = co_await std::move(task);
        } catch (...) {
            // The exception is parked here and rethrown after the loop has ended, so the caller
            // sees it as if the call had been an ordinary one.
            error = std::current_exception();
        }
        done = true;
        loop.quit();
    };
    // The lambda needs a name: its captures live in the closure object, which a suspended
    // coroutine still uses when it resumes.
    auto running = runner();
    // A task that never suspends has finished by now, and its quit() came before the loop was
    // running and had no effect. Without this test exec() would then wait forever.
    if (!done)
        loop.exec();
    if (error)
        std::rethrow_exception(error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*result);
}

// Takes a copy, so sorting leaves the caller's samples in run order. An even count gives the upper
// of the two middle values: 30 samples yield index 15, the 16th smallest. No samples give 0.
double mediana(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    // Has to come before the application object, whose constructor picks the platform plugin. A
    // value already set in the environment wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv); // the PDF writer needs fonts
    // Text that is not a number becomes 0 in atoi and is then raised to 1, so there is at least
    // one sample.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
    try {
        // Lives until the end of the try block, so the folder is there for all the runs and is
        // deleted on success and on an exception alike.
        QTemporaryDir root;
        AppPaths::setRootForTests(root.path());
        SecureStore::setInstanceForTests(std::make_unique<MemorySecureStore>());
        const auto& env = vt::TestEnv::get();
        sb::ClientOptions o;
        o.url = QStringLiteral("https://localhost:%1").arg(env.port);
        o.anonKey = QString::fromStdString(env.anonKey);
        o.caFile = QString::fromStdString(env.caFile);
        auto& client = sb::SupabaseClient::initialize(o);
        const vt::TestCompany company = vt::createCompany();
        // Runs a statement whose only parameter is the company id and returns the "id" of its
        // first row. The statements cast that id to text because it is read as a string; a missing
        // row throws and ends the bench with status 1.
        const auto one = [&](const std::string& sql) {
            return vt::sqlAsSuperuser(sql, {company.id}).at(0).at("id").get<std::string>();
        };
        const std::string cliente = one("insert into public.clientes (empresa_id, nome, telefone) values ($1,"
                                        " 'CLIENTE BENCH', '(11) 2345-6789') returning id::text as id");
        const std::string servico =
            one("insert into public.servicos (empresa_id, nome) values ($1, 'MANUTENCAO') returning id::text as id");
        // Must outlive both loops, since its URL is stored as the company's logo and used again in
        // the split timing.
        vt::ServidorImagem logo(vt::png(600, 240, QColor(0x1E, 0x3A, 0x8A)));
        vt::sqlAsSuperuser("update public.empresas set logo_url = $2, cpf_cnpj = '12.345.678/0001-90',"
                           " telefone = '(11) 3333-4444', email = 'contato@bench.com.br' where id = $1",
                           {company.id, logo.url()});

        const std::string ordemId = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
        json linhas = json::array();
        // Unit values run from 150.25 to 249.25 with quantity 1, so the lines add up to 19975.00
        // before the discount of 10.50.
        for (int i = 0; i < 100; ++i)
            linhas.push_back({{"servico_id", servico},
                              {"descricao", "MANUTENCAO PREVENTIVA DO EQUIPAMENTO " + std::to_string(i + 1)},
                              {"quantidade", 1},
                              {"valor_unitario", 150.25 + i}});
        const json ordem{{"id", ordemId},
                         {"empresa_id", company.id},
                         {"cliente_id", cliente},
                         {"status", "ABERTA"},
                         {"data_abertura", "2026-12-14"},
                         {"desconto_valor", 10.5},
                         {"desconto_percentual", 0},
                         {"ativo", true}};
        const auto salvo = vt::sqlAsUser(
            company.admin.authUserId,
            "select public.salvar_ordem_servico($1::uuid, $2::jsonb, $3::jsonb,"
            " '[]'::jsonb, '{}'::jsonb, null)::text as r",
            {QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString(), ordem.dump(), linhas.dump()});
        // A refused save is reported in the result, so it has to be turned into an exception here.
        if (!salvo.ok)
            throw std::runtime_error(salvo.message);
        run(client.auth().signInWithPassword(QString::fromStdString(company.admin.email),
                                             QString::fromStdString(company.admin.password)));
        const QString id = QString::fromStdString(ordemId);
        const QString empresaId = QString::fromStdString(company.id);
        // Read once, outside the timers: both loops reuse this row, so fetching it counts in
        // neither the whole path nor the reads.
        const QJsonObject linhaOrdem = run(client.from(QStringLiteral("ordens_servico"))
                                               .select(QStringLiteral("*"))
                                               .eq(QStringLiteral("id"), id)
                                               .single());
        const QByteArray assinatura = vt::png(420, 140, Qt::white, true);
        // The callback stands where a person would sign: it hands back a fixed name and image at
        // once, so collecting needs no window.
        DocumentoAssinaturaService coleta(
            [assinatura](QString, QString) -> QCoro::Task<std::optional<AssinaturaCapturada>> {
                co_return AssinaturaCapturada{QStringLiteral("CLIENTE BENCH"), std::nullopt, assinatura};
            });
        // Must succeed before the loops: the first one demands a signature in each receipt, and
        // the second compares its digest with the one stored for it.
        if (!run(coleta.coletar(id, QStringLiteral("ORDEM_SERVICO"))))
            throw std::runtime_error("assinatura nao coletada");
        const QJsonObject cli{{QStringLiteral("id"), QString::fromStdString(cliente)},
                              {QStringLiteral("nome"), QStringLiteral("CLIENTE BENCH")}};

        // The whole path, as the page runs it.
        std::vector<double> total, leituras, digest, imagens, layout;
        qint64 bytes = 0;
        int paginas = 0;
        // One extra pass, whose time is dropped: 30 runs make 31 passes and 30 samples.
        for (int i = 0; i < runs + 1; ++i) {
            QElapsedTimer t;
            t.start();
            const ReciboOsEntrada e =
                run(ReciboOsService::preparar(empresaId, linhaOrdem, cli, QStringLiteral("PIX"), true));
            const auto pdf = ReciboOsPdf::montar(e);
            const double ms = t.nsecsElapsed() / 1e6;
            // Checked after the time is taken. Without it, a receipt lacking its images would do
            // less work and could meet the goal wrongly.
            if (!e.assinatura || e.logo.isEmpty())
                throw std::runtime_error("recibo sem assinatura ou sem logo");
            if (i > 0) // the first run warms the connections up
                total.push_back(ms);
            bytes = pdf.bytes.size();
            paginas = pdf.pages;
        }
        // The same steps one by one, to split the time.
        const auto& d = DocumentoAssinaturaService::descritor(QStringLiteral("ORDEM_SERVICO"));
        // No pass is dropped here, as the first loop has already warmed things up. Each step waits
        // for the one before, and medians are taken per part, so the parts need not add up to the
        // whole path.
        for (int i = 0; i < runs; ++i) {
            QElapsedTimer t;
            t.start();
            const auto lidas = run(ReciboOsService::lerEmpresaELinhas(empresaId, id));
            auto conteudo = run(DocumentoAssinaturaService().lerConteudo(QStringLiteral("ORDEM_SERVICO"), id));
            // With no valid signature the array is empty, at(0) gives an undefined value and the
            // stored digest reads as an empty string, which then goes into the comparison below.
            const QJsonArray linhaAssinatura = run(client.from(QStringLiteral("documento_assinaturas"))
                                                       .select(QStringLiteral("*"))
                                                       .eq(QStringLiteral("documento_id"), id)
                                                       .eq(QStringLiteral("valida"), true)
                                                       .limit(1)
                                                       .execute());
            const QJsonObject cfg = run(DocumentoConfigService().carregar());
            leituras.push_back(t.nsecsElapsed() / 1e6);
            // Restarting after each sample keeps the parts apart, so bookkeeping and checks
            // between them are not charged to the next one.
            t.restart();
            const QString hash = DocumentoAssinaturaService::hashDe(d, conteudo);
            digest.push_back(t.nsecsElapsed() / 1e6);
            // Shows that the content just read gives the same digest as the content that was
            // signed, so the timed digest covers the real input.
            if (hash != linhaAssinatura.at(0).toObject().value(QStringLiteral("documento_hash")).toString())
                throw std::runtime_error("digest difere do assinado");
            t.restart();
            ReciboOsEntrada e;
            e.logo = run(NetworkImage::logoDocumento(QString::fromStdString(logo.url())));
            const QByteArray img = run(DocumentoAssinaturaService::baixarImagem(
                linhaAssinatura.at(0).toObject().value(QStringLiteral("assinatura_path")).toString()));
            imagens.push_back(t.nsecsElapsed() / 1e6);
            // Filled by hand from what has already been read, before the timer restarts, so the
            // layout figure holds no waiting for the network.
            e.ordem = linhaOrdem;
            e.empresa = lidas.empresa;
            e.servicos = lidas.servicos;
            e.produtos = lidas.produtos;
            e.cliente = cli;
            e.formaPagamento = QStringLiteral("PIX");
            e.assinatura = DocumentoAssinatura{linhaAssinatura.at(0).toObject(), img};
            e.configuracao = cfg;
            e.hoje = FusoEmpresa::hoje();
            t.restart();
            ReciboOsPdf::montar(e);
            layout.push_back(t.nsecsElapsed() / 1e6);
        }
        std::printf("receipt of an order with 100 lines, a logo and a valid signature: %d runs, %d pages, %.1f kB\n",
                    runs, paginas, bytes / 1024.0);
        std::printf("whole path (median): %7.1f ms   goal <= 250 ms\n", mediana(total));
        std::printf("  reads (company, lines, document, signature row, settings): %7.1f ms\n", mediana(leituras));
        std::printf("  digest (canonical JSON + SHA-256):                          %7.1f ms\n", mediana(digest));
        std::printf("  image downloads (logo + signature):                         %7.1f ms\n", mediana(imagens));
        std::printf("  layout (PDF bytes):                                         %7.1f ms\n", mediana(layout));
        // Status 0 means the goal was met, 2 that it was missed, and 1 is kept for errors. The
        // unrounded median decides: 250.04 prints as 250.0 yet returns 2.
        return mediana(total) <= 250 ? 0 : 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "recibo_os_bench: %s\n", e.what());
        return 1;
    }
}
