// The updates and deletes of the shared services that the user is told about, each as a user the access rules
// hide the row from: the database answers 204 with nothing written, and each place reports a failure and leaves
// the row as it was.
#include "company_factory.h"
#include "screen_test.h"

#include "bancada/core/os_bancada_service.h"
#include "core/avisos_service.h"
#include "core/fotos_operacao_service.h"

#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

struct Lugar
{
    const char* nome;
    // Stores the row as the database owner; answers its id.
    std::string (*linha)(const vt::TestCompany&);
    QCoro::Task<void> (*escrever)(const vt::TestCompany&, QString id);
    const char* falha;   // what the place throws
    const char* intacta; // counts the row as it was stored ($1 its id)
};

std::string inserir(const std::string& sql, const std::vector<std::string>& params)
{
    return vt::sqlAsSuperuser(sql, params).at(0).at("id");
}

std::string aviso(const vt::TestCompany& c)
{
    return inserir("insert into public.notificacoes_usuarios (empresa_id, destinatario_id, titulo)"
                   " values ($1, $2, 'PARA O ADMINISTRADOR') returning id",
                   {c.id, c.admin.empresaUsuarioId});
}

std::string lembrete(const vt::TestCompany& c)
{
    const std::string ag = inserir("insert into public.agendamentos (empresa_id, data_agendada, tecnico_id)"
                                   " values ($1, current_date, $2) returning id",
                                   {c.id, c.admin.empresaUsuarioId});
    return inserir("insert into public.agendamento_lembretes (empresa_id, agendamento_id, lembrar_em)"
                   " values ($1, $2, now()) returning id",
                   {c.id, ag});
}

std::string foto(const vt::TestCompany& c)
{
    return inserir("insert into public.fotos_operacao (empresa_id, entidade_tipo, entidade_id, storage_path,"
                   " nome_arquivo, tamanho_bytes, mime_type) select $1::uuid, 'ORDEM_SERVICO', e,"
                   " $1::text || '/ordem_servico/' || e || '/foto.jpg', 'foto.jpg', 1, 'image/jpeg'"
                   " from gen_random_uuid() e returning id",
                   {c.id});
}

std::string osDeBancada(const vt::TestCompany& c)
{
    return inserir("insert into public.ordens_servico_bancada (empresa_id, numero_os, equipamento)"
                   " values ($1, 1, 'TV') returning id",
                   {c.id});
}

QCoro::Task<void> marcarLido(const vt::TestCompany&, QString id, QString tipo)
{
    // Built before the await: a temporary kept across it would hold the literals' arrays.
    const QJsonObject item{{QStringLiteral("id"), id}, {QStringLiteral("_kind"), tipo}};
    AvisosService avisos;
    co_await avisos.marcarLido(item);
}

QCoro::Task<void> marcarAvisoLido(const vt::TestCompany& c, QString id)
{
    co_await marcarLido(c, id, QStringLiteral("SISTEMA"));
}

QCoro::Task<void> marcarLembreteLido(const vt::TestCompany& c, QString id)
{
    co_await marcarLido(c, id, QStringLiteral("AGENDA"));
}

QCoro::Task<void> excluirFoto(const vt::TestCompany& c, QString id)
{
    const auto row = vt::sqlAsSuperuser(
        "select entidade_id::text as e, storage_path from public.fotos_operacao where id = $1", {id.toStdString()});
    const QJsonObject foto{{QStringLiteral("id"), id},
                           {QStringLiteral("storage_path"), QString::fromStdString(row.at(0).at("storage_path"))}};
    FotosOperacaoService fotos(QString::fromStdString(c.id), QStringLiteral("ORDEM_SERVICO"),
                               QString::fromStdString(row.at(0).at("e")));
    co_await fotos.excluir(foto);
}

QCoro::Task<void> passarEtapaDaBancada(const vt::TestCompany&, QString id)
{
    const QJsonObject valores{{QStringLiteral("status"), QStringLiteral("SEM_CONSERTO")}};
    OsBancadaService bancada;
    co_await bancada.atualizarStatus(id, valores);
}

const Lugar kLugares[] = {
    {"aviso_marcado_como_lido", aviso, marcarAvisoLido, "Exception: Aviso não encontrado.",
     "select count(*) from public.notificacoes_usuarios where id = $1 and not lida"},
    {"lembrete_marcado_como_lido", lembrete, marcarLembreteLido, "Exception: Aviso não encontrado.",
     "select count(*) from public.agendamento_lembretes where id = $1 and status_interno = 'PENDENTE'"},
    {"foto_excluida", foto, excluirFoto, "Exception: Foto não encontrada ou sem permissão para excluí-la.",
     "select count(*) from public.fotos_operacao where id = $1"},
    {"etapa_da_os_de_bancada", osDeBancada, passarEtapaDaBancada, "Exception: OS de bancada não encontrada.",
     "select count(*) from public.ordens_servico_bancada where id = $1 and status = 'RECEBIDO'"},
};

class EscritasConfirmadas : public vt::ScreenTest, public testing::WithParamInterface<Lugar>
{
protected:
    // An employee with a key of no use here: the rows are of the company, the rules hide them from the employee.
    vt::CompanyOptions companyOptions() const override { return {.employees = {{.permissoes = {"clientes"}}}}; }
};

TEST_P(EscritasConfirmadas, NothingWrittenIsReportedAsAFailure)
{
    const Lugar& l = GetParam();
    const std::string id = l.linha(company);
    signIn(company.employees.at(0));
    std::string falha;
    try {
        vt::wait(l.escrever(company, QString::fromStdString(id)));
    } catch (const std::exception& e) {
        falha = e.what();
    }
    EXPECT_EQ(falha, std::string(l.falha));
    EXPECT_EQ(vt::sqlAsSuperuser(l.intacta, {id}).at(0).at("count"), "1");
}

INSTANTIATE_TEST_SUITE_P(Lugares, EscritasConfirmadas, testing::ValuesIn(kLugares),
                         [](const auto& info) { return std::string(info.param.nome); });

} // namespace
