#pragma once
// The station database schema, written once and turned into each engine's DDL.
// The station's other programs read and write these tables by these names, so a
// change here is a migration (a new step in Migracoes) and a line in
// docs/ESQUEMA-BANCO.md, never an edit of an applied step.
#include "data/ConexaoBanco.h"

#include <QStringList>
#include <vector>

namespace Esquema {

enum class TipoColuna {
    Inteiro16,  // SMALLINT
    Inteiro32,  // INTEGER
    Inteiro64,  // BIGINT
    Moeda,      // NUMERIC(18,4) on PostgreSQL, INTEGER ten-thousandths on SQLite
    Texto,      // TEXT
    Data,       // DATE on PostgreSQL, "YYYY-MM-DD" text on SQLite
    Hora,       // TIME(0) on PostgreSQL, "HH:MM:SS" text on SQLite
    Logico,     // BOOLEAN on PostgreSQL, 0/1 on SQLite
    Gerado,     // 32-bit number the database hands out (identity / autoincrement), the key
};

struct Coluna {
    const char* nome;
    TipoColuna tipo;
    // NOT NULL with the type's neutral default (0, '', false); dates and times
    // have no default, so a required one must be given.
    bool obrigatoria;
};

struct Indice {
    const char* nome;
    const char* colunas;  // "CodigoEmpresa, Data, Hora, Bico"
    bool unico;
};

struct Tabela {
    const char* nome;
    std::vector<Coluna> colunas;
    const char* chavePrimaria;  // column list, or nullptr when a Gerado column is the key
    std::vector<const char*> unicas;  // further UNIQUE column lists
    std::vector<Indice> indices;
};

// The tables as the current schema version has them.
const std::vector<Tabela>& Tabelas();

// SQL of one migration step for the engine; step n takes the schema from
// version n-1 to n. Every statement is idempotent (IF NOT EXISTS), so a step
// may meet tables that another program created first.
QStringList Migracao(int versao, ConfiguracaoBanco::Tipo tipo);
int VersaoAtual();

QString CriaTabela(const Tabela& t, ConfiguracaoBanco::Tipo tipo);
}
