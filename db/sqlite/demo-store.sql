-- Demo seed of the store database, applied after store.sql.
-- @BASEURL@ is replaced by the demo script with the rewards sandbox's address.

-- Service user and its context.
INSERT INTO SysUserGroup (CO, UserGroup, Description) VALUES ('CO1', 'ADMIN', 'Administrators');

INSERT INTO SysUser (UserCode, UserName, UserPswd, UserGroup, Status, DefCO, DefBranch, DefWH, DefAccount)
VALUES ('TRSVR', 'Tamsora Upload Service', 'service-secret', 'ADMIN', 'A', 'CO1', 'BR1', 'MAIN', 'CASH');

INSERT INTO SysUserComp (UserCode, CO, Branch) VALUES ('TRSVR', 'CO1', 'BR1');

INSERT INTO SysCompany (CO, COName, COBusAddress1, COBusAddress2, COBusAddress3, COBusAddress4,
                        COPostAddress1, COPostAddress2, COPostAddress3, COPostAddress4,
                        COPhone, COFax, COEMail, CORegNo, COVatNo, COWebSite)
VALUES ('CO1', 'Demo Retail Ltd', '12 Market Street', 'Central', 'Springfield', '8001',
        'PO Box 100', 'Central', 'Springfield', '8000',
        '021 555 0100', '021 555 0101', 'info@demo-retail.example', '2020/000001/07', '4000000001',
        'www.demo-retail.example');

INSERT INTO SysBranch (CO, Branch, BRName, ShortName, BRBusAddress1, BRBusAddress2, BRBusAddress3,
                       BRBusAddress4, BRPostAddress1, BRPostAddress2, BRPostAddress3, BRPostAddress4,
                       BRTel, BRFax, BRWebSite, Online, BranchType, TradingBranch, BranchCategory)
VALUES ('CO1', 'BR1', 'Demo Supermarket', 'DEMO', 'Shop 4, Riverside Mall', 'Main Road', 'Springfield',
        '8001', 'PO Box 100', 'Central', 'Springfield', '8000',
        '021 555 0200', '021 555 0201', 'www.demo-retail.example/riverside', 'Y', 'S', 'Y', 'RETAIL');

INSERT INTO SYSAP (CO, AP, FromDate, ToDate, APOpen, APActive) VALUES
    ('CO1', 1, '2019/01/01', '2019/12/31', 'N', 'N'),
    ('CO1', 2, '2020/01/01', '2099/12/31', 'Y', 'Y');

INSERT INTO GLGBankMaster (CO, BankCode, BankName, BranchCode, BankAccNo)
VALUES ('CO1', 'BNK1', 'Demo Bank', '250655', '62000000001');

-- Parameter overrides: company rows carry an empty branch and module; the rewards settings
-- (module SYS) are read at branch level.
INSERT INTO SYSParameter (CO, Branch, ModCode, UserCode, ParamNo, ParamValue) VALUES
    ('CO1', '',    '',    '', 69,  'BNK1'),
    ('CO1', '',    '',    '', 76,  'CASH'),
    ('CO1', 'BR1', 'SYS', '', 211, '@BASEURL@'),
    ('CO1', 'BR1', 'SYS', '', 212, 'demo-user'),
    ('CO1', 'BR1', 'SYS', '', 213, 'demo-password'),
    ('CO1', 'BR1', 'SYS', '', 214, 'POS'),
    ('CO1', 'BR1', 'SYS', '', 215, 'P-1001');

INSERT INTO SysTax (SeqNo, TaxCode, TaxDesc, TaxRate, FromDate, ToDate)
VALUES (1, 'S', 'Standard Rate', 15, '2020/01/01', '2099/12/31');

-- Till, departments and stock.
INSERT INTO POSTillMaster (CO, Branch, TillNo, Name) VALUES ('CO1', 'BR1', 'T01', 'Jane Cashier');

INSERT INTO STKDept (CO, DeptCode, Description) VALUES
    ('CO1', 'DAI', 'Dairy'),
    ('CO1', 'BAK', 'Bakery'),
    ('CO1', 'GRO', 'Groceries');

INSERT INTO STKMaster (CO, Branch, StockCode, LinkCode, Barcode, Description1, DeptCode, StockType) VALUES
    ('CO1', 'BR1', 'MILK1L',  '',      '6001234500011', 'Full Cream Milk 1L',  'DAI', 'S'),
    ('CO1', 'BR1', 'BREAD',   '',      '',              'White Bread 700g',    'BAK', 'S'),
    ('CO1', 'BR1', 'RICE2KG', 'RICE2', '6001234500028', 'Long Grain Rice 2kg', 'GRO', 'S');

-- CSH0001: walk-in cash sale, 70.00 tendered, 7.52 change.
INSERT INTO DOCHeader (CO, SourceBranch, TxTp, DocNo, Account, Name, TillNo, TranDate, TranTime,
                       UField3, UField4, UnAllocated, TotalIncl, TotalVAT, DocDiscount,
                       Cash, CreditCards, TenderChange)
VALUES ('CO1', 'BR1', 'POSCSH', 'CSH0001', 'CASH', 'Cash Customer', 'T01', '2025/03/14', '09:15:02',
        'Thank you for shopping at Demo Supermarket', '', 'Y', 62.48, 8.15, 0,
        70.00, 0, 7.52);

INSERT INTO DOCDetails (CO, SourceBranch, TxTp, DocNo, Account, StockCode, LinkCode, Quantity, VATRate,
                        LineTotalIncl, LineVAT, LineDiscount, Promotion, PromotionCode, Text1, BaseRef, BaseType)
VALUES
    ('CO1', 'BR1', 'POSCSH', 'CSH0001', 'CASH', 'MILK1L', '', 2, 15, 43.98, 5.74, 0, 'N', '', '', '', ''),
    ('CO1', 'BR1', 'POSCSH', 'CSH0001', 'CASH', 'BREAD',  '', 1, 15, 18.50, 2.41, 0, 'N', '', '', '', '');

INSERT INTO DOCPayments (CO, Branch, TxTp, DocNo, PayCode, VoucherType, Amount)
VALUES ('CO1', 'BR1', 'POSCSH', 'CSH0001', 'CA', '', 70.00);

-- CSH0002: account customer paying by card and cash; the card number is on the slip (UField4).
INSERT INTO DOCHeader (CO, SourceBranch, TxTp, DocNo, Account, Name, TillNo, TranDate, TranTime,
                       UField3, UField4, UnAllocated, TotalIncl, TotalVAT, DocDiscount,
                       Cash, CreditCards, TenderChange)
VALUES ('CO1', 'BR1', 'POSCSH', 'CSH0002', 'D1001', 'John Smith', 'T01', '2025/03/14', '10:42:37',
        '', '6000123400002222 - John Smith', 'Y', 76.98, 10.04, 0,
        26.98, 50.00, 0);

INSERT INTO DOCDetails (CO, SourceBranch, TxTp, DocNo, Account, StockCode, LinkCode, Quantity, VATRate,
                        LineTotalIncl, LineVAT, LineDiscount, Promotion, PromotionCode, Text1, BaseRef, BaseType)
VALUES
    ('CO1', 'BR1', 'POSCSH', 'CSH0002', 'D1001', 'RICE2KG', 'RICE2', 1, 15, 54.99, 7.17, 0, 'N', '', '', '', ''),
    ('CO1', 'BR1', 'POSCSH', 'CSH0002', 'D1001', 'MILK1L',  '',      1, 15, 21.99, 2.87, 0, 'Y', 'MILKWEEK', '', '', '');

INSERT INTO DOCPayments (CO, Branch, TxTp, DocNo, PayCode, VoucherType, Amount) VALUES
    ('CO1', 'BR1', 'POSCSH', 'CSH0002', 'CC', '', 50.00),
    ('CO1', 'BR1', 'POSCSH', 'CSH0002', 'CA', '', 26.98);

-- CSR0001: the rice of CSH0002 returned, refunded in cash.
INSERT INTO DOCHeader (CO, SourceBranch, TxTp, DocNo, Account, Name, TillNo, TranDate, TranTime,
                       UField3, UField4, UnAllocated, TotalIncl, TotalVAT, DocDiscount,
                       Cash, CreditCards, TenderChange)
VALUES ('CO1', 'BR1', 'POSCSR', 'CSR0001', 'D1001', 'John Smith', 'T01', '2025/03/14', '11:05:10',
        '', '', 'N', 54.99, 7.17, 0,
        54.99, 0, 0);

INSERT INTO DOCDetails (CO, SourceBranch, TxTp, DocNo, Account, StockCode, LinkCode, Quantity, VATRate,
                        LineTotalIncl, LineVAT, LineDiscount, Promotion, PromotionCode, Text1, BaseRef, BaseType)
VALUES ('CO1', 'BR1', 'POSCSR', 'CSR0001', 'D1001', 'RICE2KG', 'RICE2', 1, 15, 54.99, 7.17, 0, 'N', '', '',
        'CSH0002', 'POSCSH');

INSERT INTO DOCPayments (CO, Branch, TxTp, DocNo, PayCode, VoucherType, Amount)
VALUES ('CO1', 'BR1', 'POSCSR', 'CSR0001', 'CA', '', 54.99);

-- One pending upload trigger per document, oldest first.
INSERT INTO SvrVIPTrig (Status, CO, Branch, TxTp, StockCode, Account, DocNo, Text1, CreateDate, CreateTime)
VALUES
    ('0', 'CO1', 'BR1', 'POSTSO', '6000123400001111', 'CASH',  'CSH0001', 'POSCSH', '2025/03/14', '09:15:30'),
    ('0', 'CO1', 'BR1', 'POSTSO', '',                 'D1001', 'CSH0002', 'POSCSH', '2025/03/14', '10:42:55'),
    ('0', 'CO1', 'BR1', 'POSTSO', '6000123400002222', 'D1001', 'CSR0001', 'POSCSR', '2025/03/14', '11:05:40');
