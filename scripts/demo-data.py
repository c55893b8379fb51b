#!/usr/bin/env python3
"""Writes the SQL of the demo data: a clothing and shoe retailer's head store
and three branches, with movements dated relative to a given day.

    demo-data.py --out DIR --today YYYY-MM-DD --port N --databases DIR
                 --customer-comment TEXT
    demo-data.py --out DIR --port N --databases DIR --directory-only

Writes DIR/store.sql, DIR/branch-<n>.sql for each branch and
DIR/directory.sql (the central directory rows). The data are the same on
every run (fixed seed); only the dates follow --today. scripts/demo-data.sh
loads the files.

What the data are made to show, for "yesterday to today" and for the last 30
days alike: every branch sold something on both days; the head store's stock
is short of what to send for some of the branch's best sellers and negative
for a few; shipments of several sale types went out weekly, some of them more
than the branch sold since (nothing left to send). Each branch holds stock of
its own: months of cover for some of what it sells, none or a negative
quantity for others, so that "Repor para N dias" sends less than the default
mode where the shelf is full and more where it is bare.
"""

import argparse
import datetime as dt
import os
import random

CUSTOMER = 2718  # the head store's customer number in the central directory

STORE = {
    "name": "Bela Vista Modas e Calçados Ltda",
    "cnpj_root": "23456789",
}

# Number, name in the central directory, weekday of the weekly shipment
# (Monday 0), how busy the branch is.
BRANCHES = [
    (1, "Filial Campinas Centro", 0, 1.0),
    (2, "Filial São Paulo Tatuapé", 2, 1.3),
    (3, "Filial Ribeirão Preto", 4, 0.8),
]

SALE_TYPES = [(1, "VAREJO"), (2, "ATACADO"), (3, "CONSIGNADO")]

COLOURS = [
    (1, "BR", "Branco"), (2, "PT", "Preto"), (3, "AM", "Azul Marinho"),
    (4, "VM", "Vermelho"), (5, "CM", "Cinza Mescla"), (6, "BG", "Bege"),
    (7, "VD", "Verde Militar"), (8, "RS", "Rosa Bebê"), (9, "CR", "Caramelo"),
    (10, "IN", "Azul Índigo"), (11, "MR", "Marrom Café"), (12, "AO", "Amarelo Ouro"),
    (13, "OW", "Off-White"), (14, "VN", "Vinho"), (15, "LL", "Lilás"),
    (16, "JE", "Jeans Estonado"), (17, "FL", "Estampado Floral"), (18, "CQ", "Cáqui"),
]

ADULT = ["PP", "P", "M", "G", "GG"]
ADULT_XG = ["P", "M", "G", "GG", "XG"]
JEANS = ["36", "38", "40", "42", "44", "46"]
SHOES_F = ["34", "35", "36", "37", "38", "39"]
SHOES_M = ["38", "39", "40", "41", "42", "43", "44"]
KIDS = ["2", "4", "6", "8", "10", "12"]
BABY = ["RN", "P", "M", "G"]
KIDS_SHOES = ["22", "24", "26", "28", "30"]
BELTS = ["85", "90", "95", "100", "105"]
ONE = ["U"]

BASIC = [1, 2, 3, 5, 4, 13]
SPRING = [1, 8, 15, 12, 17, 13]
DENIM = [16, 10, 2, 1]
EARTH = [6, 7, 9, 11, 18, 2]
LEATHER = [2, 11, 9, 6, 1]

# Base name, sizes, colour pool, how well it sells.
FAMILIES = [
    ("Camiseta Básica Algodão", ADULT_XG, BASIC, 3.0),
    ("Camiseta Estampada", ADULT, BASIC + [7], 2.0),
    ("Camisa Polo Piquê", ADULT_XG, [3, 1, 2, 4, 7, 14], 1.6),
    ("Camisa Social Slim", ADULT, [1, 3, 10, 15], 1.0),
    ("Camisa Xadrez Flanela", ADULT, [4, 3, 7, 14], 0.8),
    ("Blusa Manga Longa Viscose", ADULT, SPRING, 1.2),
    ("Blusa de Tricô", ADULT, EARTH + [15], 0.9),
    ("Regata Canelada", ADULT, SPRING, 1.5),
    ("Cropped Canelado", ["PP", "P", "M", "G"], SPRING, 1.3),
    ("Vestido Midi Floral", ADULT, [17, 2, 3, 14], 1.1),
    ("Vestido Tubinho", ADULT, [2, 14, 3, 4], 0.8),
    ("Saia Plissada Midi", ADULT, [2, 6, 15, 7], 0.7),
    ("Saia Jeans Curta", JEANS, DENIM, 0.9),
    ("Calça Jeans Skinny", JEANS, DENIM, 2.2),
    ("Calça Jeans Reta", JEANS, DENIM, 1.6),
    ("Calça Sarja Chino", JEANS, EARTH + [3], 1.0),
    ("Calça Pantalona Linho", ADULT, [13, 6, 2, 18], 0.7),
    ("Calça Jogger Moletom", ADULT_XG, [5, 2, 3, 7], 1.2),
    ("Bermuda Sarja", JEANS, EARTH + [3], 1.3),
    ("Bermuda Jeans", JEANS, DENIM, 1.2),
    ("Shorts Jeans Cintura Alta", JEANS, DENIM, 1.4),
    ("Short de Praia Tactel", ADULT, [3, 4, 12, 17, 7], 1.0),
    ("Jaqueta Jeans", ADULT, DENIM, 0.6),
    ("Jaqueta Corta-Vento", ADULT_XG, [2, 3, 7, 12], 0.5),
    ("Moletom com Capuz", ADULT_XG, [5, 2, 3, 14], 1.0),
    ("Cardigã de Tricô", ADULT, EARTH + [8], 0.6),
    ("Macacão Pantalona", ADULT, [2, 17, 7, 13], 0.5),
    ("Legging Suplex", ["P", "M", "G", "GG"], [2, 3, 14, 5], 1.5),
    ("Top Fitness", ["P", "M", "G"], [2, 8, 15, 3], 1.1),
    ("Pijama Curto Algodão", ADULT, [8, 3, 5, 15], 0.7),
    ("Cueca Boxer Algodão", ADULT_XG, [2, 3, 5, 4], 1.8),
    ("Calcinha Renda", ["P", "M", "G", "GG"], [2, 1, 8, 4, 14], 1.6),
    ("Sutiã com Bojo", ["40", "42", "44", "46", "48"], [2, 1, 8, 6], 1.0),
    ("Tênis Casual Couro", SHOES_M, [1, 2, 11], 1.4),
    ("Tênis de Corrida", SHOES_M, [2, 3, 5, 12], 1.2),
    ("Tênis Slip-On Lona", SHOES_F, [1, 2, 3, 8], 1.1),
    ("Sapatênis Camurça", SHOES_M, [11, 3, 9], 0.8),
    ("Sapato Social Couro", SHOES_M, [2, 11], 0.6),
    ("Mocassim Drive", SHOES_M, LEATHER, 0.5),
    ("Bota Coturno", SHOES_F, [2, 11, 9], 0.7),
    ("Bota Cano Curto Salto Bloco", SHOES_F, [2, 9, 14], 0.6),
    ("Sandália Rasteira", SHOES_F, [9, 2, 12, 1], 1.5),
    ("Sandália Salto Fino", SHOES_F, [2, 4, 6, 12], 0.8),
    ("Scarpin Verniz", SHOES_F, [2, 4, 6, 14], 0.6),
    ("Sapatilha Bico Fino", SHOES_F, [2, 6, 4, 8], 1.0),
    ("Chinelo Slide", ["34", "36", "38", "40", "42", "44"], [2, 1, 3, 8], 1.8),
    ("Papete Feminina", SHOES_F, [2, 9, 1], 0.7),
    ("Boné Aba Curva", ONE, [2, 3, 1, 4, 7], 1.2),
    ("Chapéu de Palha", ONE, [6, 18], 0.6),
    ("Cinto de Couro", BELTS, [2, 11, 9], 0.9),
    ("Meia Cano Médio Kit 3 Pares", ONE, [1, 2, 5], 2.0),
    ("Bolsa Tiracolo", ONE, [2, 9, 6, 14], 0.8),
    ("Mochila Escolar", ONE, [2, 3, 8, 4], 0.6),
    ("Carteira de Couro", ONE, [2, 11], 0.7),
    ("Óculos de Sol", ONE, [2, 11, 12], 0.7),
    ("Lenço de Seda", ONE, [17, 15, 4], 0.4),
    ("Conjunto Infantil Moletom", KIDS, [5, 3, 8, 4], 0.8),
    ("Vestido Infantil Babado", KIDS, [8, 17, 15, 1], 0.7),
    ("Tênis Infantil Velcro", KIDS_SHOES, [3, 8, 4, 1], 0.8),
    ("Body Bebê Manga Curta", BABY, [1, 8, 3, 12], 0.9),
]

COLLECTIONS = ["Ipanema", "Búzios", "Paraty", "Gramado", "Trancoso", "Olinda",
               "Itacaré", "Maragogi", "Bonito", "Ouro Preto", "Jericoacoara", "Floripa"]

PEOPLE = [
    "Maria Aparecida da Silva", "João Pedro Oliveira", "Ana Clara Souza",
    "Luiz Fernando Pereira", "Francisca das Chagas Lima", "José Antônio Rodrigues",
    "Márcia Cristina Gonçalves", "Sebastião Ferreira Neto", "Patrícia Nogueira Alves",
    "Thiago Araújo Mendes", "Fernanda Conceição Ribeiro", "Raimundo Nonato Costa",
    "Luíza Helena Barbosa", "Antônio Carlos Teixeira", "Cláudia Regina Martins",
    "Benedito Gomes de Sá", "Juliana Castro Peixoto", "Otávio Luís Brandão",
]
SHOPS = [
    "Boutique Flor de Lis ME", "Calçados Passo Certo Ltda", "Moda Íntima Jasmim ME",
    "Brechó da Estação Eireli",
]


def cnpj(root8, branch4):
    digits = [int(c) for c in root8 + branch4]
    for weights in ([5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2], [6, 5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2]):
        rest = sum(d * w for d, w in zip(digits, weights)) % 11
        digits.append(0 if rest < 2 else 11 - rest)
    s = "".join(map(str, digits))
    return f"{s[0:2]}.{s[2:5]}.{s[5:8]}/{s[8:12]}-{s[12:14]}"


def cpf(rng):
    digits = [rng.randrange(10) for _ in range(9)]
    for n in (10, 11):
        rest = sum(d * w for d, w in zip(digits, range(n, 1, -1))) * 10 % 11
        digits.append(0 if rest == 10 else rest)
    s = "".join(map(str, digits))
    return f"{s[0:3]}.{s[3:6]}.{s[6:9]}-{s[9:11]}"


def ean13(item):
    body = f"7894512{item:05d}"
    total = sum(int(c) * (3 if i % 2 else 1) for i, c in enumerate(body))
    return body + str((10 - total % 10) % 10)


def q(text):
    return "'" + str(text).replace("'", "''") + "'"


def sql_date(day):
    return q(day.isoformat())


def qty(value):
    return str(int(value)) if float(value).is_integer() else repr(float(value))


class Catalogue:
    def __init__(self, rng):
        self.products = []  # (code, name, location, sizes, colours, weight)
        item = 1
        for base, sizes, pool, weight in FAMILIES:
            for collection in rng.sample(COLLECTIONS, rng.randint(3, 5)):
                name = f"{base} {collection}"
                if len(name) > 40:
                    name = base[:40]
                colours = rng.sample(pool, min(len(pool), rng.randint(2, 4)))
                location = f"Rua {rng.choice('ABCDEFGH')}, Prat. {rng.randint(1, 24):02d}, Nív. {rng.randint(1, 4)}"
                self.products.append((ean13(item), name, location, sizes, colours,
                                      weight * rng.uniform(0.4, 1.6)))
                item += 1
        self.skus = [(p[0], size, colour) for p in self.products for size in p[3] for colour in p[4]]

    def statements(self):
        out = [f"insert into CORES (NUMERO, COD_COR, NOME) values ({n}, {q(c)}, {q(name)});"
               for n, c, name in COLOURS]
        out += [f"insert into PRODUTOS (CODIGO, NOME, LOCALIZACAO) values ({q(code)}, {q(name)}, {q(loc)});"
                for code, name, loc, *_ in self.products]
        out += [f"insert into TIPO_VENDA (CODIGO, DESCRICAO) values ({c}, {q(d)});" for c, d in SALE_TYPES]
        return out


def size_weights(sizes):
    # Middle sizes sell best.
    mid = (len(sizes) - 1) / 2
    return [1.0 / (1 + abs(i - mid)) for i in range(len(sizes))]


class Branch:
    def __init__(self, number, name, ship_weekday, busy, catalogue, rng):
        self.number, self.name, self.ship_weekday, self.busy = number, name, ship_weekday, busy
        self.cnpj = cnpj(STORE["cnpj_root"], f"{number + 1:04d}")
        # Each branch has best sellers of its own.
        self.weights = [p[5] * rng.uniform(0.2, 2.0) for p in catalogue.products]
        self.sales = []    # (numero, day, canc, [(code, size, colour, qty)])
        self.returns = []  # same form

    def pick(self, catalogue, rng):
        product = rng.choices(catalogue.products, self.weights)[0]
        size = rng.choices(product[3], size_weights(product[3]))[0]
        return product[0], size, rng.choice(product[4])


def line_quantity(rng):
    return rng.choices([1, 2, 3, 4, 6], [70, 20, 6, 3, 1])[0]


def movement_statements(kind, doc):
    numero, day, canc, lines, extra = doc
    out = []
    if kind == "sale":
        cols = "NUMERO, TIPO, DATA, CANC, COD_CLI, TIPO_VENDA"
        tipo, cod_cli, tipo_venda = extra
        out.append(f"insert into NOTA_PUBL ({cols}) values ({numero}, {q(tipo)}, {sql_date(day)}, "
                   f"{q(canc)}, {cod_cli if cod_cli is not None else 'null'}, {tipo_venda});")
        for code, size, colour, n in lines:
            out.append("insert into ITENS_SAIDA_COR (NUMERO, TIPO, COD_PROD, TAMANHO, COR, QUANT) "
                       f"values ({numero}, {q(tipo)}, {q(code)}, {q(size)}, {colour}, {qty(n)});")
    else:
        out.append(f"insert into DEVOLUCAO (NUMERO, DATA, CANC) values ({numero}, {sql_date(day)}, {q(canc)});")
        for code, size, colour, n in lines:
            out.append("insert into ITENS_DEV_COR (NUMERO, COD_PROD, TAMANHO, COR, QUANT) "
                       f"values ({numero}, {q(code)}, {q(size)}, {colour}, {qty(n)});")
    return out


def write_directory(out, port, databases):
    """The central directory's rows: this store's branches at the demo
    server, and another customer's, which this store never sees."""
    os.makedirs(out, exist_ok=True)
    with open(os.path.join(out, "directory.sql"), "w", encoding="utf-8") as f:
        w = lambda s: f.write(s + "\n")
        for number, name, *_ in BRANCHES:
            path = os.path.join(databases, f"filial{number:02d}.fdb")
            w("insert into ips_filiais (empresa, filial, ip, porta, arquivo) values "
              f"({CUSTOMER}, {number}, '127.0.0.1', {q(port)}, {q(path)});")
            w("insert into export_produtos_notas_filiais (empresa, filial, nome) values "
              f"({CUSTOMER}, {number}, {q(name)});")
        for n, name in ((1, "Filial Curitiba Batel"), (2, "Filial Joinville")):
            w("insert into ips_filiais (empresa, filial, ip, porta, arquivo) values "
              f"(3141, {n}, '127.0.0.1', '', '/dados/outra/filial{n}.fdb');")
            w(f"insert into export_produtos_notas_filiais (empresa, filial, nome) values (3141, {n}, {q(name)});")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--out", required=True)
    ap.add_argument("--today")
    ap.add_argument("--port", required=True, type=int)
    ap.add_argument("--databases", required=True)
    ap.add_argument("--customer-comment")
    ap.add_argument("--directory-only", action="store_true")
    args = ap.parse_args()
    if args.directory_only:
        write_directory(args.out, args.port, args.databases)
        return
    if not args.today or args.customer_comment is None:
        ap.error("--today and --customer-comment are needed for the databases")
    today = dt.date.fromisoformat(args.today)
    rng = random.Random(CUSTOMER)
    catalogue = Catalogue(rng)
    days = [today - dt.timedelta(days=d) for d in range(44, -1, -1)]  # oldest first
    weekday_docs = [8, 8, 9, 10, 12, 16, 5]

    branches = [Branch(n, name, wd, busy, catalogue, rng) for n, name, wd, busy in BRANCHES]
    for b in branches:
        numero = 100000 * b.number
        dev = 5000 * b.number
        for day in days:
            count = max(3, round(weekday_docs[day.weekday()] * b.busy * rng.uniform(0.7, 1.3)))
            for _ in range(count):
                numero += 1
                lines = {}
                for _ in range(rng.choices([1, 2, 3, 4], [45, 30, 17, 8])[0]):
                    key = b.pick(catalogue, rng)
                    lines[key] = lines.get(key, 0) + line_quantity(rng)
                canc = "S" if rng.random() < 0.03 else "N"
                b.sales.append((numero, day, canc, [k + (n,) for k, n in lines.items()],
                                ("NFC", None, 1)))
            # Exchanges: something sold in the days before comes back.
            if rng.random() < 0.55:
                recent = [line for s in b.sales if s[2] == "N" and 0 < (day - s[1]).days <= 10
                          for line in s[3]]
                if recent:
                    dev += 1
                    picked = rng.sample(recent, min(len(recent), rng.randint(1, 2)))
                    b.returns.append((dev, day, "S" if rng.random() < 0.03 else "N",
                                      [(c, s, k, 1) for c, s, k, _ in picked], None))

    # Every branch took back today something it sold yesterday.
    yesterday = today - dt.timedelta(days=1)
    for b in branches:
        sold = [line for s in b.sales if s[1] == yesterday and s[2] == "N" for line in s[3]]
        c, sz, k, _ = sold[-1]
        b.returns.append((5000 * b.number + 999, today, "N", [(c, sz, k, 1)], None))

    # Head store customers: people and shops buying retail, then the branches
    # (the last branch also has an older record for consigned goods).
    customers = []
    for i, name in enumerate(PEOPLE, start=1):
        customers.append((i, name, cpf(rng)))
    for i, name in enumerate(SHOPS, start=len(PEOPLE) + 1):
        customers.append((i, name, cnpj(f"{rng.randrange(10**8):08d}", "0001")))
    branch_codes = {}
    for b in branches:
        code = 900 + b.number
        customers.append((code, b.name, b.cnpj))
        branch_codes[b.number] = [code]
    last = branches[-1]
    customers.append((910, last.name + " (consignação)", last.cnpj))
    branch_codes[last.number].append(910)

    # Weekly shipments to each branch: most of what it sold the week before,
    # sometimes more. The last branch gets wholesale and consigned goods on
    # alternate weeks.
    shipments = []
    numero = 40000
    for b in branches:
        for week, day in enumerate(d for d in days if d.weekday() == b.ship_weekday and d < today):
            sold = {}
            for s in b.sales:
                if s[2] == "N" and 1 <= (day - s[1]).days <= 7:
                    for c, sz, k, n in s[3]:
                        sold[(c, sz, k)] = sold.get((c, sz, k), 0) + n
            lines = [(c, sz, k, round(n * rng.uniform(0.3, 1.25)))
                     for (c, sz, k), n in sorted(sold.items()) if rng.random() < 0.7]
            lines = [line for line in lines if line[3] > 0]
            if not lines:
                continue
            tipo_venda, cod_cli = 2, branch_codes[b.number][0]
            if b is last and week % 2 == 1:
                tipo_venda, cod_cli = 3, branch_codes[b.number][1]
            numero += 1
            shipments.append((numero, day, "N", lines, ("NF", cod_cli, tipo_venda)))
    # An urgent shipment to the first branch today of some of what it sold
    # yesterday, and a cancelled one, which counts for nothing.
    first = branches[0]
    yesterday = today - dt.timedelta(days=1)
    urgent = [line for s in first.sales if s[1] == yesterday and s[2] == "N" for line in s[3]][:4]
    numero += 1
    shipments.append((numero, today, "N", [(c, s, k, 1) for c, s, k, _ in urgent],
                      ("NF", branch_codes[first.number][0], 2)))
    numero += 1
    shipments.append((numero, today, "S", [(c, s, k, 50) for c, s, k, _ in urgent],
                      ("NF", branch_codes[first.number][0], 2)))

    # Retail sales of the head store itself.
    retail = []
    numero = 700000
    for day in days:
        for _ in range(rng.randint(2, 6)):
            numero += 1
            lines = {}
            for _ in range(rng.randint(1, 3)):
                key = first.pick(catalogue, rng)
                lines[key] = lines.get(key, 0) + line_quantity(rng)
            retail.append((numero, day, "N", [k + (n,) for k, n in lines.items()],
                           ("NFC", rng.randint(1, len(PEOPLE) + len(SHOPS)), 1)))

    # Head store stock: mostly enough, some short, a few without a row and a
    # few negative (sold before the goods were entered).
    stock = {}
    for sku in catalogue.skus:
        r = rng.random()
        if r < 0.08:
            continue
        if r < 0.22:
            stock[sku] = rng.randint(1, 3)
        elif r < 0.24:
            stock[sku] = -rng.randint(1, 3)
        else:
            stock[sku] = rng.randint(4, 30)
    # Make sure each grid the demo shows has its shortages: for every branch
    # some of what it most needs over the last 30 days, and some of what it
    # sold yesterday and today, is short in the store.
    def to_send(b, start):
        need = {}
        for s in b.sales:
            if s[2] == "N" and s[1] >= start:
                for c, sz, k, n in s[3]:
                    need[(c, sz, k)] = need.get((c, sz, k), 0) + n
        for s in b.returns:
            if s[2] == "N" and s[1] >= start:
                for c, sz, k, n in s[3]:
                    need[(c, sz, k)] = need.get((c, sz, k), 0) - n
        for s in shipments:
            if s[2] == "N" and s[1] >= start and s[4][1] in branch_codes[b.number] and s[4][2] == 2:
                for c, sz, k, n in s[3]:
                    if (c, sz, k) in need:
                        need[(c, sz, k)] -= n
        return sorted(need.items(), key=lambda kv: (-kv[1], kv[0]))
    for b in branches:
        month = [kv for kv in to_send(b, today - dt.timedelta(days=30)) if kv[1] >= 3][:12]
        for i, (sku, n) in enumerate(month):
            if i % 3 == 0:
                stock[sku] = rng.randint(0, n - 1)
        if len(month) > 1:
            stock[month[1][0]] = -2
        recent = [kv for kv in to_send(b, yesterday) if kv[1] >= 1]
        for sku, n in recent[:3]:
            stock[sku] = n - 1 if n > 1 else 0

    # Each branch's own shelf, drawn apart so that everything above stays as
    # it was: of what it sold in the last 30 days, some sizes with months of
    # cover, some empty (no row or 0), a few negative, the rest a few days to
    # a month; and a few sizes it did not sell lately.
    def branch_stock(b):
        brng = random.Random(CUSTOMER * 100 + b.number)
        sold = {}
        for s in b.sales:
            if s[2] == "N" and s[1] >= today - dt.timedelta(days=30):
                for c, sz, k, n in s[3]:
                    sold[(c, sz, k)] = sold.get((c, sz, k), 0) + n
        rows = {}
        for sku, n in sorted(sold.items()):
            r = brng.random()
            if r < 0.12:
                continue
            if r < 0.24:
                rows[sku] = 0
            elif r < 0.30:
                rows[sku] = -brng.randint(1, 3)
            elif r < 0.50:
                rows[sku] = n * brng.randint(3, 6)
            else:
                rows[sku] = brng.randint(0, max(1, n))
        for sku in brng.sample(catalogue.skus, 12):
            rows.setdefault(sku, brng.randint(1, 8))
        return rows

    os.makedirs(args.out, exist_ok=True)
    head = catalogue.statements()
    with open(os.path.join(args.out, "store.sql"), "w", encoding="utf-8") as f:
        w = lambda s: f.write(s + "\n")
        w(f"insert into AGENTE (CNPJ, NUM_EMPR, NOME) values ({q(cnpj(STORE['cnpj_root'], '0001'))}, "
          f"{CUSTOMER}, {q(STORE['name'])});")
        w(f"comment on column AGENTE.NUM_EMPR is {q(args.customer_comment)};")
        for s in head:
            w(s)
        for code, name, doc in customers:
            w(f"insert into CLIENTES (CODIGO, NOME, CNPJ_CPF) values ({code}, {q(name)}, {q(doc)});")
        for doc in shipments + retail:
            for s in movement_statements("sale", doc):
                w(s)
        for (code, size, colour), n in sorted(stock.items()):
            w("insert into ESTOQUE_DETALHADO (COD_PROD, TAMANHO, COR, QUANT) "
              f"values ({q(code)}, {q(size)}, {colour}, {qty(n)});")
        w("commit;")
    for b in branches:
        with open(os.path.join(args.out, f"branch-{b.number}.sql"), "w", encoding="utf-8") as f:
            w = lambda s: f.write(s + "\n")
            w(f"insert into AGENTE (CNPJ, NUM_EMPR, NOME) values ({q(b.cnpj)}, {CUSTOMER}, "
              f"{q(STORE['name'] + ' - ' + b.name)});")
            for s in head:
                w(s)
            for doc in b.sales:
                for s in movement_statements("sale", doc):
                    w(s)
            for doc in b.returns:
                for s in movement_statements("return", doc):
                    w(s)
            for (code, size, colour), n in sorted(branch_stock(b).items()):
                w("insert into ESTOQUE_DETALHADO (COD_PROD, TAMANHO, COR, QUANT) "
                  f"values ({q(code)}, {q(size)}, {colour}, {qty(n)});")
            w("commit;")
    write_directory(args.out, args.port, args.databases)


if __name__ == "__main__":
    main()
