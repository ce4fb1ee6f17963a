/*
 * Keeps one object of each data-access class, built on first request and all sharing the single
 * connection given to the constructor. Each accessor passes its own unique_ptr member to Obtem,
 * which constructs the object from that connection on the first call and returns the same object
 * on every later call. Whatever an object holds, such as the row it last loaded, is therefore seen
 * by every caller that uses the same accessor. The objects live exactly as long as this holder.
 */
#pragma once
// One object of each data-access class, created on first use and kept until
// the program unloads, as the routines expect of their cursors.
#include "data/Abastecimento.h"
#include "data/CadastroBico.h"
#include "data/CadastroCartao.h"
#include "data/ConexaoBanco.h"
#include "data/ConversaoBico.h"
#include "data/EncerranteAtual.h"
#include "data/Estoque.h"
#include "data/LiberacaoPendente.h"
#include "data/ParametroEmpresa.h"
#include "data/Produto.h"
#include "data/RegistroQuarentena.h"
#include "data/RevisaoAbastecimento.h"
#include "data/SolicitacaoFuncao.h"
#include <memory>

struct ObjetosDados {
    explicit ObjetosDados(ConexaoBanco& c) : conexao(c) {}
    // Only a reference is kept: the holder neither owns nor closes the connection, so the
    // connection must outlive the holder and every object built on it.
    ConexaoBanco& conexao;

    Abastecimento& abastecimento() { return Obtem(abastecimento_); }
    CadastroBico& cadastroBico() { return Obtem(cadastroBico_); }
    CadastroCartao& cadastroCartao() { return Obtem(cadastroCartao_); }
    ConversaoBico& conversaoBico() { return Obtem(conversaoBico_); }
    EncerranteAtual& encerranteAtual() { return Obtem(encerranteAtual_); }
    Estoque& estoque() { return Obtem(estoque_); }
    LiberacaoPendente& liberacaoPendente() { return Obtem(liberacaoPendente_); }
    ParametroEmpresa& parametroEmpresa() { return Obtem(parametroEmpresa_); }
    Produto& produto() { return Obtem(produto_); }
    RegistroQuarentena& registroQuarentena() { return Obtem(registroQuarentena_); }
    RevisaoAbastecimento& revisaoAbastecimento() { return Obtem(revisaoAbastecimento_); }
    SolicitacaoFuncao& solicitacaoFuncao() { return Obtem(solicitacaoFuncao_); }

private:
    template <class T>
    T& Obtem(std::unique_ptr<T>& p)
    {
        // A null pointer means the object was never asked for; once created it is never reset, so
        // references handed out earlier stay valid while the holder lives.
        if (!p) p = std::make_unique<T>(conexao);
        return *p;
    }
    std::unique_ptr<Abastecimento> abastecimento_;
    std::unique_ptr<CadastroBico> cadastroBico_;
    std::unique_ptr<CadastroCartao> cadastroCartao_;
    std::unique_ptr<ConversaoBico> conversaoBico_;
    std::unique_ptr<EncerranteAtual> encerranteAtual_;
    std::unique_ptr<Estoque> estoque_;
    std::unique_ptr<LiberacaoPendente> liberacaoPendente_;
    std::unique_ptr<ParametroEmpresa> parametroEmpresa_;
    std::unique_ptr<Produto> produto_;
    std::unique_ptr<RegistroQuarentena> registroQuarentena_;
    std::unique_ptr<RevisaoAbastecimento> revisaoAbastecimento_;
    std::unique_ptr<SolicitacaoFuncao> solicitacaoFuncao_;
};
