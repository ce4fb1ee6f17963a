#!/usr/bin/env python3
"""Writes the seed corpora under corpus/<target>/: records, answers, INI and
request files as the station's equipment and programs write them, plus the
odd cases the unit tests hold. Run from this folder; the fuzzers add their
own finds beside these."""
import os


def w(alvo, nome, data):
    d = f'corpus/{alvo}'
    os.makedirs(d, exist_ok=True)
    with open(f'{d}/{nome}', 'wb') as f:
        f.write(data if isinstance(data, bytes) else data.encode('cp1252'))


def reg(total="001234", litros="002500", preco="4990", v="00", tempo="0130", bico="01", dia="15",
        hora="14", minuto="30", mes="12", r="0001", enc="0001234567", s="00", k="00"):
    x = "(" + total + litros + preco + v + tempo + bico + dia + hora + minuto + mes + r + enc + s + k + ")"
    assert len(x) == 52, len(x)
    return x


# Sale: name, litres/price/amount places, nozzle, IdentFid, month; the record.
# Names by the fuzz target's table: 0 plain, 1 *V8*, 2 *VUDURIV*, 3 *DEDUZIZ*,
# 4 pumps with different places, 5 V8+VUDURIV+DEDUZIZ, 6 ZEDOD, 7 DORE RUZEV OD,
# 8 empty. Every name on every layout.
COMUM, V8, VUDURIV, DEDUZIZ, DIFERENTES, TODAS, ZEDOD, DORE, VAZIO = range(9)
std = reg()
curto = std[:33] + ")"


def card(r52):
    x = ("(0" + r52[1:50] + "0123456789ABCDEF").ljust(74, "0") + ")"
    assert len(x) == 75
    return x


cartao = card(std)
assert len(curto) == 34 and len(cartao) == 75
i = 0
for nome in range(9):
    for casas in [(3, 3, 2), (2, 2, 2), (0, 0, 0), (4, 4, 4), (2, 3, 2)]:
        for r in [std, curto, cartao]:
            w('fuzz_venda', f'semente{i:03d}', bytes([nome, *casas, (i % 11) + 1, i % 2, i % 4]) + r.encode())
            i += 1


def venda(nome, arquivo, casas, bico, r, identfid=1, mes=0):
    w('fuzz_venda', arquivo, bytes([nome, *casas, bico, identfid, mes]) + r.encode())


# Each decimal setting, 0 to 9 (9 is refused), of each field on each layout:
# distinct digits in every field, with a last digit that rounds beyond four places.
bordas = reg(total="012345", litros="023457", preco="4987")
for campo, rotulo in enumerate(['litros', 'preco', 'total']):
    for casas in range(10):
        cs = [3, 3, 2]
        cs[campo] = casas
        for layout, r in [('curto', bordas[:33] + ")"), ('padrao', bordas), ('cartao', card(bordas))]:
            venda(COMUM, f'casas_{rotulo}{casas}_{layout}', cs, 1, r)

# A card sale without its amount, at every name: litres times price, unless
# the name drops the price or litres or price are zero; a standard record with
# a zero amount is never repaired.
for nome in range(9):
    venda(nome, f'cartao_sem_valor_nome{nome}', (3, 3, 2), 2, card(reg(total="000000")))
venda(COMUM, 'cartao_sem_valor_sem_preco', (3, 3, 2), 2, card(reg(total="000000", preco="0000")))
venda(COMUM, 'cartao_sem_valor_sem_litros', (3, 3, 2), 2, card(reg(total="000000", litros="000000")))
venda(COMUM, 'cartao_sem_valor_casas8', (8, 8, 8), 2, card(reg(total="000000")))
venda(COMUM, 'padrao_sem_valor', (3, 3, 2), 2, reg(total="000000"))
venda(COMUM, 'curto_sem_valor', (3, 3, 2), 2, reg(total="000000")[:33] + ")")

# Each station-name rule at its edge.
for layout, r in [('padrao', std), ('cartao', cartao)]:
    venda(V8, f'v8_bico9_litros2_{layout}', (2, 3, 2), 9, r)
    venda(V8, f'v8_bico9_litros3_{layout}', (3, 3, 2), 9, r)
    venda(V8, f'v8_bico8_litros2_{layout}', (2, 3, 2), 8, r)
    venda(TODAS, f'todas_bico9_litros2_{layout}', (2, 2, 2), 9, r)
    for bico in (4, 5, 6, 7):
        venda(VUDURIV, f'vuduriv_bico{bico}_{layout}', (3, 3, 2), bico, r)
        venda(TODAS, f'todas_bico{bico}_{layout}', (3, 2, 2), bico, reg(preco="5990") if layout == 'padrao'
              else card(reg(preco="5990")))
        for litros in (0, 2, 3, 9):
            venda(DIFERENTES, f'diferentes_bico{bico}_litros{litros}_{layout}', (litros, 3, 2), bico, r)
    venda(DEDUZIZ, f'deduziz_{layout}', (3, 3, 2), 1, r)
for layout, f in [('curto', lambda r: r[:33] + ")"), ('padrao', lambda r: r), ('cartao', card)]:
    for preco in ("5990", "0599"):
        for valor in (2, 3):
            venda(VUDURIV, f'vuduriv_preco{preco}_valor{valor}_{layout}', (3, valor, 2), 1, f(reg(preco=preco)))

# Lengths around each layout: decoded with the standard positions, a
# totalizer only at 52 and 75.
for n in (0, 3, 33, 35, 51, 53, 74, 76):
    venda(COMUM, f'tamanho{n}', (3, 3, 2), 1, (std * 2)[:n])
w('fuzz_venda', 'cartao_sem_valor', bytes([3, 3, 3, 2, 1, 1, 0]) + ("(0000000" + cartao[8:]).encode())
w('fuzz_venda', 'hora_invalida', bytes([0, 3, 3, 2, 1, 0, 0]) + reg(hora="25").encode())
w('fuzz_venda', 'dia_31_fevereiro', bytes([0, 3, 3, 2, 1, 0, 0]) + reg(dia="31").encode())
w('fuzz_venda', 'bico9_v8', bytes([1, 2, 2, 2, 9, 0, 0]) + reg(bico="09").encode())
w('fuzz_venda', 'bico5_vuduriv', bytes([2, 3, 2, 2, 5, 0, 0]) + reg(bico="05", preco="5990").encode())
w('fuzz_venda', 'casas_diferentes', bytes([4, 3, 3, 2, 6, 0, 0]) + reg(bico="06").encode())
w('fuzz_venda', 'letra_no_total', bytes([0, 3, 3, 2, 1, 0, 0]) + reg(total="00A234").encode())
w('fuzz_venda', 'vazio', b'\0' * 7)
w('fuzz_venda', 'tres', b'\0' * 7 + b'(0)')

# Status: frame-test name flag; the answer.
st = "(S" + "L" * 8 + "A" + "L" * 23 + "00" + "0164" + "V1.2" + "0000" + "0000000000"
w('fuzz_status', 'completo', b'\0' + st.encode())
w('fuzz_status', 'aguardando', b'\1' + st.replace('A', 'P').encode())
w('fuzz_status', 'curto', b'\0' + st[:40].encode())
w('fuzz_status', 'longo', b'\0' + (st + "X" * 20 + ")").encode())
w('fuzz_status', 'modelo_letra', b'\0' + (st[:38] + "X" + st[39:]).encode())

# In progress and authorisation.
w('fuzz_andamento', 'um_bico', b'\0(01123456)')
w('fuzz_andamento', 'dois_bicos', b'\1(0112345602000100)')
w('fuzz_andamento', 'cinco_bicos', b'\0(' + b'01123456' * 5 + b')')
w('fuzz_andamento', 'seis_bicos', b'\0(' + b'01123456' * 6 + b')')
w('fuzz_andamento', 'litros_letras', b'\0(01ABC456)')
w('fuzz_andamento', 'sem_moldura', b'\1X01123456Y')
w('fuzz_andamento', 'autorizacao', b'\1(030123456789ABCDEF)')
w('fuzz_andamento', 'autorizacao_errada', b'\1X030123456789ABCDEFY')
w('fuzz_andamento', 'vazio', b'\0')
w('fuzz_andamento', 'hex', b'\0(01&H7FFF)')
w('fuzz_andamento', 'expoente', b'\0(011E+300)')
# Volumes the strict conversion reads (blanks, sign, one decimal point,
# rounded half to even) and ones it refuses, at both names, one to five nozzles.
numeros = ["123456", "+12345", "-01234", " 1234 ", "12.345", "1.5   ", "2.5   ", "-2.5  ", ".5    ", "5.    ",
           "0.5001", "\t12345", "\xa012345"]
recusados = [".     ", "+     ", "      ", "1 2 34", "--1234", "1.2.34", "12345…", "\xb212345", "1,5   "]
for n, litros in enumerate(numeros + recusados):
    assert len(litros) == 6, litros
    bicos = ["01000100", "02" + litros, "03002000"][:1 + n % 3]
    w('fuzz_andamento', f'litros{n:02d}', bytes([n % 2]) + ("(" + "".join(bicos) + ")").encode('cp1252'))
w('fuzz_andamento', 'cinco_bicos_um_recusado', b'\1(' + b'01123456' * 2 + b'02 1.2.3' + b'01123456' * 2 + b')')

# Card answers: frame-test name flag, register asked for; the answer.
resp52 = ("(F0" + "000005" + "000012" + "0123456789ABCDEF").ljust(51, "0") + ")"
assert len(resp52) == 52
w('fuzz_cartao', 'registro', b'\0\5' + resp52.encode())
w('fuzz_cartao', 'fim_lista', b'\1\0' + (resp52[:15] + "F" * 16 + resp52[31:]).encode())
w('fuzz_cartao', 'vazio_registro', b'\0\0' + (resp52[:15] + "0" * 16 + resp52[31:]).encode())
curta = ("(000005000005" + "00" + "0123456789ABCDEF").ljust(49, "0") + ")"
assert len(curta) == 50
w('fuzz_cartao', 'exclusao_curta', b'\0\5' + curta.encode())
inex = "(A0123456789ABCDEF011512300120010000)"
assert len(inex) == 37, len(inex)
w('fuzz_cartao', 'inexistente', b'\0\0' + inex.encode())
w('fuzz_cartao', 'sem_moldura', b'\1\0' + ("X" + resp52[1:51] + "Y").encode())
w('fuzz_cartao', 'separador', b'\0\0' + ("(F0|@|005000012|@|456789ABCDEF".ljust(51, "0") + ")").encode())
# A line end or blank glued to an answer: read by position, logged whole.
w('fuzz_cartao', 'registro_com_cr', b'\0\5' + (resp52 + "\r").encode())
w('fuzz_cartao', 'registro_com_espacos', b'\1\5' + (" " + resp52 + " ").encode())

# Frame bodies.
for n, b in [('status', '?V'), ('preco', '&U0100004990'), ('le_registro', '?LF000007'),
             ('inclui', '?F27G0123456789ABCDEF0000000000000000'), ('altos', b'\x80\x80\xff'),
             ('acentos', 'Ação'), ('vazio', '')]:
    w('fuzz_quadro', n, b)

# INI files.
ini = ("[OUTRAS]\r\nCodigo da Empresa=1\r\nNome da Empresa=POSTO AÇÃO\r\n[AUTOMACAO]\r\nNome do Fabricante=CBC\r\n"
       "Porta de Comunicacao = COM1 \r\nCasas decimais da litragem=3\r\n[LOCALIZACAO]\r\nPasta da automacao=\"Automacao\"\r\n")
w('fuzz_ini', 'exemplo', ini)
w('fuzz_ini', 'chave_dada', b'LOCALIZACAO\0pasta DA automacao\0' + ini.encode('cp1252'))
w('fuzz_ini', 'secao_repetida', "[AUTOMACAO]\nX=1\n[automacao]\nPorta de Comunicacao=COM2\n")
w('fuzz_ini', 'aspas', "[ AUTOMACAO ]\r\n Porta de Comunicacao = 'COM3' \r\nPorta de Comunicacao=COM4\r\n")
w('fuzz_ini', 'longo', "[AUTOMACAO]\nPorta de Comunicacao=" + "x" * 400 + "\n")
w('fuzz_ini', 'sem_fecho', "[AUTOMACAO\nPorta de Comunicacao=COM5")
w('fuzz_ini', 'bytes_indefinidos', b"[AUTOMACAO]\r\nPorta de Comunicacao=\x81\x8d\x8f\x90\x9d\x80\r\n")

# Fields.
for n, (k, t) in enumerate([(1, '000001|@|0123456789ABCDEF|@|'), (2, '000001|@|0123456789ABCDEF|@|'), (3, 'a|@|b'),
                            (1, '|@||@|'), (2, '||@@||'), (1, ''), (0, 'x|@|'), (255, 'x|@|'), (1, 'OK|@|000001|@|')]):
    w('fuzz_pegacampo', f'semente{n}', bytes([k]) + t.encode('cp1252'))


# Request files: name, NUL, content.
def req(nome, cmd, origem, param):
    return (nome.encode() + b'\0' +
            f"[PEDIDO AUTOMACAO]\r\nComando={cmd}\r\nOrigem={origem}\r\nParametro={param}\r\n".encode('cp1252'))


w('fuzz_requisicao', 'inclui', req('Pedido_202612131200001.AUT', 'AUTOMACAO INCLUI CARTAO', 'PDV01', '0123456789ABCDEF|@|'))
w('fuzz_requisicao', 'exclui', req('Pedido_202612131200002.AUT', 'AUTOMACAO EXCLUI CARTAO', 'PDV01', '0123456789ABCDEF|@|000005|@|'))
w('fuzz_requisicao', 'preco', req('pedido_202612131200003.aut', 'AUTOMACAO ALTERA PRECO', 'CAIXA-2', '1|@|4990|@|'))
w('fuzz_requisicao', 'origem_fora', req('Pedido_202612131200004.AUT', 'AUTOMACAO ATIVADA', '..\\..\\etc', 'x'))
w('fuzz_requisicao', 'nome_com_pontos', req('Pedido_...............AUT', 'AUTOMACAO ATIVADA', 'PDV01', ''))
w('fuzz_requisicao', 'cartao_com_comando', req('Pedido_202612131200005.AUT', 'AUTOMACAO INCLUI CARTAO', 'PDV01', '12)(&I)3456789AB|@|'))
w('fuzz_requisicao', 'nome_curto', req('Pedido_1.AUT', 'AUTOMACAO ATIVADA', 'PDV01', ''))
w('fuzz_requisicao', 'bico_grande', req('Pedido_202612131200006.AUT', 'AUTOMACAO ALTERA PRECO', 'PDV01', '99999|@|1|@|'))
# Origem and names that must not lead a path out of its folder.
for n, origem in enumerate(['a/b', '..', '.', 'a..b', '', 'a\\b', 'PDV:1', 'PDV 01', 'PDV\x01', 'x' * 256, 'PDV/..',
                            'Ção']):
    w('fuzz_requisicao', f'origem{n:02d}', req('Pedido_202612131200007.AUT', 'AUTOMACAO ATIVADA', origem, ''))
for n, nome in enumerate(['Pedido_2026/1213120001.AUT', 'Pedido_..\\..\\..\\x.AUT', 'Pedido_20261213:200001.AUT',
                          'pedido_.AUT', 'Pedido_/../../../..AUT', 'Pedido_..............x.AUT', 'Pedido_açãoçãoçãoçãoç.AUT',
                          'Pedido_2026121312\t0001.AUT', 'Pedido_\\\\host\\x\\y.AUT']):
    w('fuzz_requisicao', f'nome{n:02d}', req(nome, 'AUTOMACAO ATIVADA', 'PDV01', ''))
