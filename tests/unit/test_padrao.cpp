/*
 * Tests Padrao::Corresponde, a case-sensitive wildcard match over a table of cases run as a
 * value-parameterized suite. In it "*" takes any run, "?" one character, "#" one digit, and
 * brackets a character list or a negated list. The PrintTo overloads make gtest print QStrings and
 * cases readably when a check fails. A second test compares NomeCorresponde, which matches the
 * text as given, with NomeMaiusculoCorresponde, which upper-cases the text first, accented letters
 * included.
 */
#include "common/Padrao.h"

#include <gtest/gtest.h>
#include <ostream>

// QString lives in the global namespace, so gtest finds this global overload by argument-dependent
// lookup.
static void PrintTo(const QString& texto, std::ostream* os) { *os << '"' << texto.toStdString() << '"'; }

namespace {

struct CasoPadrao {
    const char* texto;
    const char* padrao;
    bool esperado;
};

// Prints a case as "text" Like "pattern", naming the failing parameter.
void PrintTo(const CasoPadrao& c, std::ostream* os)
{
    *os << '"' << c.texto << "\" Like \"" << c.padrao << '"';
}

class PadraoCorresponde : public ::testing::TestWithParam<CasoPadrao> {};

TEST_P(PadraoCorresponde, ComoOsNomesDosPostosSaoComparados)
{
    const CasoPadrao& c = GetParam();
    EXPECT_EQ(Padrao::Corresponde(QString::fromUtf8(c.texto), QString::fromUtf8(c.padrao)), c.esperado);
}

// A literal "#" in the text is not a digit. "a[]b" matches "ab", so an empty list consumes
// nothing. "[ab" without a closing bracket is matched literally. "*" and "?" inside brackets are
// plain characters.
INSTANTIATE_TEST_SUITE_P(
    Casos, PadraoCorresponde,
    ::testing::Values(
        // "*": any text, also none, anywhere.
        CasoPadrao{"POSTO V8 LTDA", "*V8*", true},
        CasoPadrao{"V8", "*V8*", true},
        CasoPadrao{"POSTO V 8", "*V8*", false},
        CasoPadrao{"", "*", true},
        CasoPadrao{"", "**", true},
        CasoPadrao{"", "", true},
        CasoPadrao{"a", "", false},
        CasoPadrao{"abc", "abc*", true},
        CasoPadrao{"abc", "ab", false},
        CasoPadrao{"ab", "abc", false},
        CasoPadrao{"abc", "*c", true},
        CasoPadrao{"abcd", "*c", false},
        // A star must give back characters it took too early.
        CasoPadrao{"mississippi", "*sip*", true},
        CasoPadrao{"mississippi", "*sipx*", false},
        CasoPadrao{"aXbYbZ", "*b?", true},
        CasoPadrao{"aXbYbZZ", "*b?", false},
        CasoPadrao{"POSTO DORE RUZEV OD LTDA", "*DORE RUZEV OD*", true},
        CasoPadrao{"POSTO DORE RUZEV  OD", "*DORE RUZEV OD*", false},
        // Case-sensitive.
        CasoPadrao{"posto v8", "*V8*", false},
        CasoPadrao{"LLLaLLL", "*A*", false},
        CasoPadrao{"LLLALLL", "*A*", true},
        // "?" one character, "#" one digit.
        CasoPadrao{"abc", "a?c", true},
        CasoPadrao{"ac", "a?c", false},
        CasoPadrao{"abbc", "a?c", false},
        CasoPadrao{"a1c", "a#c", true},
        CasoPadrao{"abc", "a#c", false},
        CasoPadrao{"a#", "a#", false},
        CasoPadrao{"", "?", false},
        // Character lists.
        CasoPadrao{"bx", "[a-c]x", true},
        CasoPadrao{"dx", "[a-c]x", false},
        CasoPadrao{"dx", "[!a-c]x", true},
        CasoPadrao{"bx", "[!a-c]x", false},
        CasoPadrao{"zx", "[xyz]x", true},
        CasoPadrao{"a*b", "a[*]b", true},
        CasoPadrao{"axb", "a[*]b", false},
        CasoPadrao{"a?b", "a[?]b", true},
        CasoPadrao{"ab", "a[]b", true},
        CasoPadrao{"[ab", "[ab", true},
        CasoPadrao{"xab", "[ab", false},
        // The long station pattern, whole and one letter short.
        CasoPadrao{"NOME DO POSTO COM BOMBAS COM CASAS DECIMAIS DIFERENTES",
                   "*NOME DO POSTO COM BOMBAS COM CASAS DECIMAIS DIFERENTES*", true},
        CasoPadrao{"NOME DO POSTO COM BOMBAS COM CASAS DECIMAIS DIFERENTE",
                   "*NOME DO POSTO COM BOMBAS COM CASAS DECIMAIS DIFERENTES*", false},
        CasoPadrao{"Posto Ação", "*AÇÃO*", false},
        CasoPadrao{"POSTO AÇÃO", "*AÇÃO*", true}));

TEST(PadraoNome, AsRegrasDoNomeComparamComoDigitadoOuEmMaiusculas)
{
    // NomeCorresponde keeps case, so lowercase text misses an uppercase pattern.
    // NomeMaiusculoCorresponde upper-cases the text, "ç" and "ã" included, before matching.
    EXPECT_FALSE(Padrao::NomeCorresponde(QStringLiteral("posto zedod ltda"), QStringLiteral("*ZEDOD LTDA*")));
    EXPECT_TRUE(Padrao::NomeCorresponde(QStringLiteral("POSTO ZEDOD LTDA"), QStringLiteral("*ZEDOD LTDA*")));
    EXPECT_TRUE(Padrao::NomeMaiusculoCorresponde(QStringLiteral("posto v8"), QStringLiteral("*V8*")));
    EXPECT_TRUE(Padrao::NomeMaiusculoCorresponde(QStringLiteral("Posto Ação"), QStringLiteral("*AÇÃO*")));
    EXPECT_FALSE(Padrao::NomeMaiusculoCorresponde(QStringLiteral("posto v9"), QStringLiteral("*V8*")));
}

}  // namespace
