"""Generated SQLite stores for the benchmark: the schema of a source tree, the demo store's sign-in
context and rewards settings, and N pending documents of L lines with their upload triggers.

The documents are drawn from a seeded generator, so two builds given the same arguments get the same
store byte for byte. They mix sales and returns, document and line discounts, promotions, vouchers,
save-your-change and redeem rows, missing departments and tills, and texts with quotes, slashes,
tabs and non-ASCII characters, so that a comparison of outputs covers the builder's branches.
"""

import pathlib
import random
import sqlite3

CO = "CO1"
BRANCH = "BR1"

DEPARTMENTS = [
    ("DAI", "Dairy"),
    ("BAK", "Bakery"),
    ("GRO", "Groceries"),
    ("FRZ", "Frozen / Chilled"),
    ("CAF", "Caf\u00e9 \u2013 Deli"),
    ("EMP", "   "),  # blank name: the number stands in
]
# Departments named by stock items but without a row: sent as "N/A".
MISSING_DEPARTMENTS = ["NOD", ""]

TILLS = ["T01", "T02"]  # T02 has no POSTillMaster row: empty cashier name


def _read(path):
    return pathlib.Path(path).read_text(encoding="utf-8")


def _connect(path):
    con = sqlite3.connect(path)
    con.execute("PRAGMA journal_mode = DELETE")
    return con


def create_common(path, schema_dir, store_folder, visits):
    """The common database: one service row per store visit, all for the same store, interval 0."""
    con = _connect(path)
    try:
        con.executescript(_read(pathlib.Path(schema_dir) / "common.sql"))
        seed = _read(pathlib.Path(schema_dir) / "demo-common.sql")
        con.executescript(seed.replace("@STOREHOST@", str(store_folder).replace("'", "''")))
        con.execute("UPDATE vcVersions SET Version = '0.00.01'")
        con.execute("UPDATE vcServices SET RunInterval0 = 0")
        for _ in range(visits - 1):
            con.execute("INSERT INTO vcServices SELECT * FROM vcServices WHERE rowid = 1")
        con.commit()
    finally:
        con.close()


def _money(x):
    return round(x + 0.0, 2)


class _Generator:
    def __init__(self, seed, lines):
        self.rnd = random.Random(seed)
        self.lines = lines
        self.items = []

    def stock(self, count):
        rnd = self.rnd
        names = ["Milk 1L", "Bread 700g", 'Rice "Long Grain" 2kg', "Jam/Preserve", "Cr\u00e8me fra\u00eeche",
                 "Tea\tBags 100", "O'Brien Chips", "Coffee \u2615 250g", "Eggs x18", "Butter 500g"]
        depts = [d for d, _ in DEPARTMENTS] + MISSING_DEPARTMENTS
        for i in range(count):
            code = "ITEM%04d" % i
            link = "" if i % 3 else "L%04d" % i
            barcode = "" if i % 5 == 0 else "600%010d" % (i * 7919)
            desc = names[i % len(names)] + " #%d" % i
            stock_type = rnd.choice(["S", "S", "S", "S", "N", "E", "M", "X", "s"])
            self.items.append((CO, BRANCH, code, link, barcode, desc, depts[i % len(depts)], stock_type))
        return self.items

    def document(self, n):
        rnd = self.rnd
        tx = rnd.choices(["POSCSH", "POSASL", "POSCSR", "POSART"], [50, 20, 20, 10])[0]
        sale = tx in ("POSCSH", "POSASL")
        doc_no = "%s%06d" % (tx[3:], n)
        account = "CASH" if rnd.random() < 0.3 else "D%04d" % rnd.randrange(10000)
        if rnd.random() < 0.05:
            account = " CASH "  # the default cash account after trimming
        name = rnd.choice(["Cash Customer", "John Smith", "Ren\u00e9e O'Neil", "A/B Traders", ""])
        till = rnd.choice(TILLS)
        date = "2025/%02d/%02d" % (1 + n % 12, 1 + n % 28)
        time = "%02d:%02d:%02d" % (8 + n % 12, n % 60, (n * 7) % 60)
        slip = rnd.choice(["", "  ", "Thank you for shopping", "Danke sch\u00f6n \u2013 see you",
                           'Tab\there "quoted" \\ back/slash', "Line1\r\nLine2"])
        card = "" if rnd.random() < 0.4 else "6000%012d" % rnd.randrange(10 ** 12)
        ufield4 = rnd.choice(["", "", "6000%012d - Holder" % rnd.randrange(10 ** 12), "-dash only",
                              "6000123412341234"])
        unallocated = rnd.choice(["N", "Y", "n"])
        doc_discount = _money(rnd.uniform(1, 30)) if rnd.random() < 0.15 else 0.0

        lines = []
        for k in range(self.lines):
            item = self.items[rnd.randrange(len(self.items))]
            qty = rnd.randint(1, 5)
            rate = 15 if rnd.random() < 0.8 else 0
            total = _money(qty * rnd.uniform(0.5, 120))
            vat = _money(total * rate / (100 + rate))
            line_discount = _money(rnd.uniform(0.1, 5)) if rnd.random() < 0.2 else 0.0
            promotion = rnd.choices(["N", "Y", "Y ", "y", ""], [70, 15, 5, 5, 5])[0]
            promo_code = "PR%03d" % rnd.randrange(1000) if promotion.strip() == "Y" else ""
            text1 = rnd.choice(["", "", "", "PROMO/%d" % k])
            base_ref, base_type = "", ""
            if not sale:
                base_ref = "CSH%06d" % rnd.randrange(n + 1)
                base_type = rnd.choice(["POSCSH", "posasl", "POSINV", ""])
            lines.append((CO, BRANCH, tx, doc_no, account, item[2], item[3], qty, rate, total, vat,
                          line_discount, promotion, promo_code, text1, base_ref, base_type))
        lines_total = _money(sum(line[9] for line in lines))
        total_incl = _money(lines_total - doc_discount)
        if total_incl + doc_discount == 0:
            total_incl = 1.0
        total_vat = _money(sum(line[10] for line in lines))

        tenders = dict.fromkeys(["Cash", "Cheques", "CreditCards", "Vouchers", "Transfers", "Wallets",
                                 "TenderAmount1", "TenderAmount2", "TenderAmount3", "TenderAmount4"], 0.0)
        kinds = rnd.choices(list(tenders), [40, 5, 25, 10, 5, 5, 3, 3, 2, 2], k=rnd.randint(0, 2))
        remaining = total_incl
        for i, kind in enumerate(kinds):
            amount = remaining if i == len(kinds) - 1 else _money(remaining * rnd.uniform(0.2, 0.8))
            tenders[kind] = _money(tenders[kind] + amount)
            remaining = _money(remaining - amount)
        change = _money(rnd.uniform(0, 20)) if tenders["Cash"] > 0 and rnd.random() < 0.5 else 0.0
        rounding_up = _money(rnd.choice([0, 0, 0.01, 0.02]))
        rounding_down = _money(-rnd.choice([0, 0, 0.01, 0.03]))
        header = (CO, BRANCH, tx, doc_no, account, name, till, date, time, slip, ufield4, unallocated,
                  total_incl, total_vat, doc_discount) + tuple(tenders.values()) + (change, rounding_up,
                                                                                      rounding_down)
        payments = [(CO, BRANCH, tx, doc_no, "CA", "", tenders["Cash"])]
        if rnd.random() < 0.1:
            payments.append((CO, BRANCH, tx, doc_no, "VC", "J", _money(rnd.uniform(0.5, 9.5))))
        if rnd.random() < 0.1:
            payments.append((CO, BRANCH, tx, doc_no, "VC", "I", tenders["Vouchers"]))
        trigger = ("0", CO, BRANCH, "POSTSO", card, account, doc_no, tx)
        return header, lines, payments, trigger


HEADER_COLUMNS = ("CO, SourceBranch, TxTp, DocNo, Account, Name, TillNo, TranDate, TranTime, UField3, "
                  "UField4, UnAllocated, TotalIncl, TotalVAT, DocDiscount, Cash, Cheques, CreditCards, "
                  "Vouchers, Transfers, Wallets, TenderAmount1, TenderAmount2, TenderAmount3, "
                  "TenderAmount4, TenderChange, RoundingUp, RoundingDown")
LINE_COLUMNS = ("CO, SourceBranch, TxTp, DocNo, Account, StockCode, LinkCode, Quantity, VATRate, "
                "LineTotalIncl, LineVAT, LineDiscount, Promotion, PromotionCode, Text1, BaseRef, BaseType")


def _insert(con, table, columns, rows):
    marks = ", ".join("?" * len(columns.split(",")))
    con.executemany("INSERT INTO %s (%s) VALUES (%s)" % (table, columns, marks), rows)


def _trigger_time(n):
    return "2025/01/01", "%02d:%02d:%02d.%06d" % (n // 3600000 % 24, n // 60000 % 60, n // 1000 % 60, n)


def create_store(path, schema_dir, base_url, documents, lines, processed=0, seed=11, broken=False):
    """A store with `documents` pending documents of `lines` lines, oldest trigger first, and
    `processed` triggers already marked. With `broken`, one document in every fifty has no line
    with a stock item, which fails its whole batch."""
    schema_dir = pathlib.Path(schema_dir)
    con = _connect(path)
    try:
        con.executescript(_read(schema_dir / "store.sql"))
        con.executescript(_read(schema_dir / "demo-store.sql").replace("@BASEURL@",
                                                                        base_url.replace("'", "''")))
        for table in ("SvrVIPTrig", "DOCHeader", "DOCDetails", "DOCPayments", "STKMaster", "STKDept"):
            con.execute("DELETE FROM %s" % table)
        con.executemany("INSERT INTO STKDept (CO, DeptCode, Description) VALUES (?, ?, ?)",
                        [(CO, d, name) for d, name in DEPARTMENTS])
        gen = _Generator(seed, lines)
        _insert(con, "STKMaster", "CO, Branch, StockCode, LinkCode, Barcode, Description1, DeptCode, StockType",
                gen.stock(120))

        # Processed triggers first: they are older than every pending one.
        batch = []
        for n in range(processed):
            batch.append(("9", CO, BRANCH, "POSTSO", "", "CASH", "OLD%07d" % n, "POSCSH", "2024/12/31",
                          "%02d:%02d:%02d" % (n // 3600 % 24, n // 60 % 60, n % 60), "Successfully Processed!"))
            if len(batch) == 50000:
                _insert(con, "SvrVIPTrig", "Status, CO, Branch, TxTp, StockCode, Account, DocNo, Text1, "
                        "CreateDate, CreateTime, ReturnMsg", batch)
                batch = []
        if batch:
            _insert(con, "SvrVIPTrig", "Status, CO, Branch, TxTp, StockCode, Account, DocNo, Text1, "
                    "CreateDate, CreateTime, ReturnMsg", batch)

        for n in range(documents):
            header, doc_lines, payments, trigger = gen.document(n)
            if broken and n % 50 == 7:
                doc_lines = [line[:5] + ("NO-ITEM",) + line[6:] for line in doc_lines]
            _insert(con, "DOCHeader", HEADER_COLUMNS, [header])
            _insert(con, "DOCDetails", LINE_COLUMNS, doc_lines)
            _insert(con, "DOCPayments", "CO, Branch, TxTp, DocNo, PayCode, VoucherType, Amount", payments)
            _insert(con, "SvrVIPTrig", "Status, CO, Branch, TxTp, StockCode, Account, DocNo, Text1, CreateDate, "
                    "CreateTime", [trigger + _trigger_time(n)])
        # Triggers the selection must pass over.
        for status, branch, txtp, text1 in (("5", BRANCH, "POSTSO", "POSCSH"), ("0", "BR2", "POSTSO", "POSCSH"),
                                            ("0", BRANCH, "POSXXX", "POSCSH"), ("0", BRANCH, "POSTSO", "POSINV")):
            con.execute("INSERT INTO SvrVIPTrig (Status, CO, Branch, TxTp, DocNo, Text1, CreateDate, CreateTime)"
                        " VALUES (?, ?, ?, ?, 'SKIP', ?, '2000/01/01', '00:00:00')",
                        (status, CO, branch, txtp, text1))
        con.commit()
    finally:
        con.close()
