// The pure parts of `autotarvelo pedido`: the service's environment file it
// reads the station's folders from, and the fields it refuses before filing.
#include "app/Pedido.h"
#include "requests/RegrasRequisicao.h"
#include <gtest/gtest.h>

namespace {

namespace RR = RegrasRequisicao;

// The expectations fix the reader's rules: comment and blank lines are skipped, a trailing CR is
// dropped, leading spaces and an "export " prefix go, spaces around the name and the equals sign
// are trimmed, and one pair of matching outer quotes, double or single, is removed.
TEST(PedidoArquivoAmbiente, LeComoOSystemdLe)
{
    // The commented-out PGPASSFILE line is followed by a real one, so only the count at the end
    // shows that the comment line added no key of its own.
    const QByteArray conteudo = "# Ambiente do servico autotarvelo\n"
                                "AUTOTARVELO_RAIZ=/var/lib/autotarvelo/C\r\n"
                                "  export AUTOTARVELO_REDE = \"/srv/rede do posto\"  \n"
                                "\n"
                                "# PGPASSFILE=/nao/vale\n"
                                "PGPASSFILE='/var/lib/autotarvelo/.pgpass'\n"
                                "SEM_SINAL_DE_IGUAL\n"
                                "=sem nome\n"
                                "VAZIO=\n"
                                "ASPAS_SO_DE_UM_LADO=\"abc\n";
    const QMap<QString, QString> v = Pedido::LeArquivoAmbiente(conteudo);
    EXPECT_EQ(v.value(QStringLiteral("AUTOTARVELO_RAIZ")), QStringLiteral("/var/lib/autotarvelo/C"));
    EXPECT_EQ(v.value(QStringLiteral("AUTOTARVELO_REDE")), QStringLiteral("/srv/rede do posto"));
    EXPECT_EQ(v.value(QStringLiteral("PGPASSFILE")), QStringLiteral("/var/lib/autotarvelo/.pgpass"));
    // value() gives an empty QString for a missing key too, so contains() is what proves that an
    // empty value still makes an entry.
    EXPECT_TRUE(v.contains(QStringLiteral("VAZIO")));
    EXPECT_EQ(v.value(QStringLiteral("VAZIO")), QString());
    // A quote on one side only is not a pair, so it stays in the value.
    EXPECT_EQ(v.value(QStringLiteral("ASPAS_SO_DE_UM_LADO")), QStringLiteral("\"abc"));
    // The five keys are RAIZ, REDE, PGPASSFILE, VAZIO and ASPAS_SO_DE_UM_LADO; the line without
    // "=" and the line with an empty name add none.
    EXPECT_EQ(v.size(), 5);
}

// CampoRecusado returns an empty text for a value it accepts and a non-empty reason otherwise.
// Price must be exactly four digits. Nozzle must be a plain decimal from 1 to 32767, with no sign,
// point, space or empty text. Card must be 16 letters or digits in either case. Position must be
// exactly six digits.
TEST(PedidoCampos, SoOQueAPonteAceitaSemSurpresa)
{
    struct Caso {
        RR::Campo campo;
        const char* valor;
        bool aceito;
    };
    const Caso casos[] {
        {RR::Campo::Preco, "2759", true},      {RR::Campo::Preco, "0000", true},
        {RR::Campo::Preco, "27a9", false},     {RR::Campo::Preco, "275", false},
        {RR::Campo::Preco, "27590", false},    {RR::Campo::Preco, " 2759", false},
        {RR::Campo::Bico, "3", true},          {RR::Campo::Bico, "32767", true},
        {RR::Campo::Bico, "0", false},         {RR::Campo::Bico, "32768", false},
        {RR::Campo::Bico, "-3", false},        {RR::Campo::Bico, "3.0", false},
        {RR::Campo::Bico, " 3", false},        {RR::Campo::Bico, "", false},
        {RR::Campo::Cartao, "AAAA000000000001", true}, {RR::Campo::Cartao, "aaaa00000000000Z", true},
        {RR::Campo::Cartao, "AAAA00000000001", false}, {RR::Campo::Cartao, "AAAA00000000001)", false},
        {RR::Campo::Cartao, "AAAA0000000000012", false},
        {RR::Campo::Posicao, "000001", true},  {RR::Campo::Posicao, "00001", false},
        {RR::Campo::Posicao, "00000A", false},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(std::string(c.valor) + " as " + RR::NomeCampo(c.campo).toStdString());
        EXPECT_EQ(RR::CampoRecusado(c.campo, QString::fromUtf8(c.valor)).isEmpty(), c.aceito);
    }
}

// Every field ends with "|@|", the last one included, so {"3","2759"} gives "3|@|2759|@|"; no
// fields give an empty text, not a lone separator.
TEST(PedidoCampos, CadaCampoFechadoPeloSeparador)
{
    EXPECT_EQ(RR::JuntaCampos({QStringLiteral("3"), QStringLiteral("2759")}), QStringLiteral("3|@|2759|@|"));
    EXPECT_EQ(RR::JuntaCampos({}), QString());
}

}  // namespace
